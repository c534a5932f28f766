/*
 * Tests Box sentinels and insertion, its measures and corner order, the inside checks, strict x-z
 * overlap, segment hits in both directions and distance, then cBox growth, whole-record copies and
 * radius.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "numerix/box.h"
#include "numerix/cbox.h"

namespace {

TEST(Box, EmptyBox) {
  const Box b;
  // The two patterns differ only in the sign bit, matching max = -min.
  EXPECT_EQ(std::bit_cast<uint32_t>(b.min.x), 0x60AD78ECu);
  EXPECT_EQ(std::bit_cast<uint32_t>(b.max.z), 0xE0AD78ECu);
  EXPECT_FALSE(b.isValid());
  const Vector3 p(1, -2, 3);
  Box first;
  first.InsertPoint(p, true);
  Box grown;
  // Inserting without first into an empty box gives the same result, since every side starts
  // beyond any point.
  grown.InsertPoint(p, false);
  for (const Box* x : {&first, &grown}) {
    EXPECT_EQ(x->min, p);
    EXPECT_EQ(x->max, p);
    EXPECT_TRUE(x->isValid());
  }
  Box r(0, 0, 0, 1, 1, 1);
  r.reset();
  EXPECT_EQ(r, Box());
  Box ib;
  ib.insertBox(Box(1, 2, 3, 4, 5, 6));
  EXPECT_EQ(ib, Box(1, 2, 3, 4, 5, 6));
}

TEST(Box, Measures) {
  const Box b(-1, -2, -3, 3, 2, 1);
  EXPECT_EQ(b.DX(), 4);
  EXPECT_EQ(b.DY(), 4);
  EXPECT_EQ(b.DZ(), 4);
  EXPECT_EQ(b.center(), Vector3(1, 0, -1));
  // Each side is 4, so the diagonal is sqrt(48); the corners (-1,-2,-3) and (3,2,1) both have
  // length sqrt(14).
  EXPECT_FLOAT_EQ(b.diameter(), std::sqrt(48.0f));
  EXPECT_FLOAT_EQ(b.radius(), std::sqrt(14.0f));
  EXPECT_EQ(b.xyz(), b.min);
  EXPECT_EQ(b.XYZ(), b.max);
  EXPECT_EQ(b.xYz(), Vector3(-1, 2, -3));
  EXPECT_EQ(b.XyZ(), Vector3(3, -2, 1));
  const Vector3 corners[8] = {b.xyz(), b.xyZ(), b.xYz(), b.xYZ(), b.Xyz(), b.XyZ(), b.XYz(), b.XYZ()};
  // Index bits 4, 2 and 1 pick max for x, y and z, so 0 to 7 run in the order of the named
  // corners.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(b.corner(i), corners[i]) << i;
  // A negative side gives the same cube, and side 4 about (1,1,1) spans -1 to 3.
  EXPECT_EQ(Box(Vector3(1, 1, 1), -4), Box(Vector3(1, 1, 1), 4));
  EXPECT_EQ(Box(Vector3(1, 1, 1), 4), Box(-1, -1, -1, 3, 3, 3));
}

TEST(Box, Inside) {
  const Box b(0, 0, 0, 10, 10, 10);
  struct Case { const char* name; Vector3 p; bool inside, insideXZ; };
  // Bounds count as inside, and isInsideXZ ignores y.
  const Case cases[] = {{"centre", {5, 5, 5}, true, true},
                        {"on edge", {10, 10, 0}, true, true},
                        {"above", {5, 50, 5}, false, true},
                        {"xz edge, below", {0, -1, 10}, false, true},
                        {"outside x", {11, 5, 5}, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(b.isInside(c.p), c.inside);
    EXPECT_EQ(b.isInsideXZ(c.p), c.insideXZ);
  }
}

TEST(Box, IntersectionXZ) {
  const Box a(0, 0, 0, 10, 10, 10);
  struct Case { const char* name; Box b; bool hit; float minx, maxx, minz, maxz; };
  // Boxes that only touch along an edge do not intersect, because the overlap tests are strict.
  const Case cases[] = {{"overlap", {5, 100, 2, 20, 200, 8}, true, 5, 10, 2, 8},
                        {"touch along x edge", {10, 0, 0, 20, 10, 10}, false, 0, 0, 0, 0},
                        {"touch along z edge", {0, 0, -5, 10, 10, 0}, false, 0, 0, 0, 0},
                        {"apart", {20, 0, 0, 30, 10, 10}, false, 0, 0, 0, 0},
                        {"contained", {1, 1, 1, 2, 2, 2}, true, 1, 2, 1, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // y is preset to 7 and 9 to show that it stays untouched.
    Box out(0, 7, 0, 0, 9, 0);
    EXPECT_EQ(a.intersectionXZ(c.b, out), c.hit);
    EXPECT_EQ(a.intersectionXZ(c.b), c.hit);
    if (c.hit) {
      EXPECT_EQ(out.min.x, c.minx);
      EXPECT_EQ(out.max.x, c.maxx);
      EXPECT_EQ(out.min.z, c.minz);
      EXPECT_EQ(out.max.z, c.maxz);
      EXPECT_EQ(out.min.y, 7);  // y left alone
      EXPECT_EQ(out.max.y, 9);
    }
  }
}

TEST(Box, IntersectSegment) {
  const Box b(0, 0, 0, 10, 10, 10);
  struct Case { const char* name; Vector3 a, c; bool hit; };
  // Misses diagonally: no quick reject applies. The plane x = 0 is met at t = 0.4, where z = 11.8,
  // and the plane z = 10 at t = 1/7, where x is about -1.29; both points lie outside the faces.
  const Case cases[] = {{"inside", {1, 1, 1}, {2, 2, 2}, true},
                        {"through", {-5, 5, 5}, {15, 5, 5}, true},
                        {"diagonal through", {-1, -1, -1}, {11, 11, 11}, true},
                        {"both below x", {-5, 5, 5}, {-1, 5, 5}, false},
                        {"passes by corner", {-5, 5, 12}, {5, 5, 20}, false},
                        {"misses diagonally", {-2, 5, 9}, {3, 5, 16}, false},
                        {"grazes face", {-5, 10, 5}, {15, 10, 5}, true},
                        {"vertical through", {5, -5, 5}, {5, 15, 5}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(b.intersectSegment(c.a, c.c), c.hit);
    // Swapping the ends must not change the answer.
    EXPECT_EQ(b.intersectSegment(c.c, c.a), c.hit);
  }
}

TEST(Box, DistanceTo) {
  const Box b(-1, -1, -1, 1, 1, 1);
  struct Case { const char* name; Vector3 p; float d; };
  // In the corner case p - max = (3, 4, 0), so the distance is 5.
  const Case cases[] = {{"inside", {0.5f, -0.5f, 0}, 0},
                        {"beyond max x", {4, 0, 0}, 3},
                        {"below min y", {0, -5, 0}, 4},
                        {"corner", {4, 5, 0}, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(b.distanceTo(c.p), c.d);
  }
}

TEST(CBox, GrowAndRadius) {
  cBox b{};
  // The box is value-initialised, then reserved is marked to show which calls overwrite it.
  b.reserved = 42;
  AddVertexToBox(b, E3::Vector(1, 2, 3), true);
  AddVertexToBox(b, E3::Vector(-1, 4, 3), false);
  EXPECT_EQ(b.min, E3::Vector(-1, 2, 3));
  EXPECT_EQ(b.max, E3::Vector(1, 4, 3));
  EXPECT_EQ(b.reserved, 42);
  // The fields in order: min, max, radius 9, reserved 7.
  cBox o{E3::Vector(0, 0, 0), E3::Vector(2, 2, 2), 9, 7};
  AddBoxToBox(b, o, false);
  EXPECT_EQ(b.min, E3::Vector(-1, 0, 0));
  EXPECT_EQ(b.max, E3::Vector(2, 4, 3));
  EXPECT_EQ(b.reserved, 42);
  AddBoxToBox(b, o, true);  // the whole record
  EXPECT_EQ(b.reserved, 7);
  EXPECT_EQ(b.radius, 9);
  CalcRadius(b);
  // Half the diagonal of (0,0,0)-(2,2,2) is sqrt(12) / 2.
  EXPECT_FLOAT_EQ(b.radius, std::sqrt(12.0f) / 2);
  // Adding a vector moves both corners.
  b += E3::Vector(1, 1, 1);
  EXPECT_EQ(b.min, E3::Vector(1, 1, 1));
  EXPECT_EQ(b.max, E3::Vector(3, 3, 3));
}

}  // namespace

/*
 * Checks each volume's answers on hand-picked squares and boxes whose expected results are worked
 * from the geometry. It also checks the plane helpers the volumes build on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "numerix/clip_volume_box.h"
#include "numerix/clip_volume_camera.h"
#include "numerix/clip_volume_compound.h"
#include "numerix/clip_volume_cone.h"
#include "numerix/clip_volume_inclined.h"
#include "numerix/clip_volume_planes.h"
#include "numerix/clip_volume_segment.h"
#include "numerix/plane.h"
#include "numerix/plane3d.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

struct Square { const char* name; float x0, z0, x1, z1; IntersectionType expected; };
struct BoxCase { const char* name; float x0, y0, z0, x1, y1, z1; IntersectionType expected; };

void checkSquares(ClipVolume& v, std::initializer_list<Square> cases) {
  for (const Square& c : cases) {
    // SCOPED_TRACE tags any failure with the case name, so one loop can hold many cases.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(v.IntersectSquare(c.x0, c.z0, c.x1, c.z1), c.expected);
  }
}

void checkBoxes(ClipVolume& v, std::initializer_list<BoxCase> cases) {
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(v.IntersectBox(c.x0, c.y0, c.z0, c.x1, c.y1, c.z1), c.expected);
  }
}

TEST(Plane, ConstructionNormalises) {
  // The normal and d are both divided by the normal's length 2, so (0,2,0,-4) becomes (0,1,0,-2).
  const Plane a(0, 2, 0, -4);
  EXPECT_EQ(a.normal, Vector3(0, 1, 0));
  EXPECT_EQ(a.d, -2);
  // The normal (0,0,3) normalises to z and the plane passes through (0,5,0), so d is 0 and the
  // distance of (1,1,4) is its z, 4.
  const Plane b(Vector3(0, 5, 0), Vector3(0, 0, 3));
  EXPECT_EQ(b.normal, Vector3(0, 0, 1));
  EXPECT_EQ(b.distanceToPoint(Vector3(1, 1, 4)), 4);
  const Plane c(Vector3(0, 1, 0), Vector3(0, 1, 1), Vector3(1, 1, 0));
  EXPECT_EQ(c.normal, Vector3(0, 1, 0));
  EXPECT_FLOAT_EQ(c.d, -1);
  EXPECT_EQ((-c).normal, Vector3(0, -1, 0));
  const float abcd[4] = {3, 0, 4, 10};
  EXPECT_EQ(Plane(abcd), Plane(0.6f, 0, 0.8f, 2));
  EXPECT_NE(Plane(abcd), -Plane(abcd));
  // Plane a is y = 2 and plane c is y = 1, so they are parallel and no single point is common; the
  // zero vector is expected.
  EXPECT_EQ(IntersectPlanes(a, b, c), Vector3(0, 0, 0));
}

TEST(Plane3D, TransformProjectAndClipPlanes) {
  const Plane3D def;
  EXPECT_EQ(def.normal, Vector3(1, 0, 0));
  Plane3D p(Vector3(0, 2, 0), -2);  // y = 1
  EXPECT_EQ(p.d, -1);
  const Vector3 q = p.Intersect(Vector3(3, 7, -2));
  EXPECT_FLOAT_EQ(q.x, 3);
  EXPECT_FLOAT_EQ(q.y, 1);
  EXPECT_FLOAT_EQ(q.z, -2);
  // Moving the plane y = 1 by the origin (0, 5, 0): y = 6.
  Position3 m;
  m.origin = Vector3(0, 5, 0);
  p.Transform(m);
  EXPECT_FLOAT_EQ(p.d, -6);
  Plane3D s;
  s.ClipLe(kPi / 2);
  EXPECT_NEAR(s.normal.x, -std::sqrt(0.5f), 1e-6f);
  EXPECT_NEAR(s.normal.z, -std::sqrt(0.5f), 1e-6f);
  s.ClipUp(kPi / 2);
  EXPECT_NEAR(s.normal.y, std::sqrt(0.5f), 1e-6f);
  s.ClipFa(100);
  EXPECT_EQ(s.d, -100);
  s.ClipNe(1);
  EXPECT_EQ(s.normal, Vector3(0, 0, -1));
  EXPECT_EQ(s.d, 1);
}

TEST(ClipVolumeBox, SquaresAndBoxes) {
  ClipVolumeBox v(0, 0, 0, 10, 10, 10);
  v.Prepare(0, 0, 0, 0, 0);
  // Against 0..10, "touching edge" has x -5..0, which is neither within nor covering, while z 2..8
  // lies within. One inside axis gives Intersects.
  checkSquares(v, {{"touching edge", -5, 2, 0, 8, Intersects},
                   {"beside", -5, 2, -1, 8, Outside},
                   {"larger on both axes", -1, -1, 11, 11, Contains},
                   {"inside", 2, 2, 8, 8, Inside},
                   {"across one side", 5, 2, 15, 8, Intersects},
                   {"covers x only", -1, 2, 11, 8, Intersects}});
  checkBoxes(v, {{"inside", 1, 1, 1, 9, 9, 9, Inside},
                 {"taller", 1, -5, 1, 9, 20, 9, Intersects},
                 {"covers horizontally", -1, 2, -1, 11, 3, 11, Contains},
                 {"above", 1, 11, 1, 9, 12, 9, Outside}});
  ClipVolumeBox w(Box(-1, -1, -1, 1, 1, 1));
  // The argument is the shape here. The bounds 0..10 of v neither fit inside nor cover -1..1 on x,
  // so the answer is Intersects.
  EXPECT_EQ(w.IntersectShape(&v), Intersects);
  ClipVolumeBox small(2, 2, 2, 3, 3, 3);
  EXPECT_EQ(v.IntersectShape(&small), Inside);
}

TEST(ClipVolumePlanes, NoPlanesAndHalfSpace) {
  ClipVolumePlanes none;
  checkBoxes(none, {{"anything", -1e6f, -1e6f, -1e6f, 1e6f, 1e6f, 1e6f, Inside}});
  EXPECT_EQ(none.GetPlane(3), Plane());
  ClipVolumePlanes half;
  half.AddPlane(Plane(1, 0, 0, -5));  // inside: x < 5
  ASSERT_EQ(half.GetPlaneCount(), 1);
  // For plane x - 5, a box reaching x 5 has its far corner at distance 0, which counts as cutting.
  checkBoxes(half, {{"inside", 0, 0, 0, 4, 1, 1, Inside},
                    {"touching", 0, 0, 0, 5, 1, 1, Intersects},
                    {"across", 4, 0, 0, 6, 1, 1, Intersects},
                    {"outside", 6, 0, 0, 7, 1, 1, Outside}});
  // The normal has no y part, so the square's tall column stays Inside.
  checkSquares(half, {{"square inside", 0, 0, 4, 4, Inside}});
}

TEST(ClipVolumeCamera, Frustum) {
  ClipVolumeCamera cam(cPosition(), 100, kPi / 4, 1);
  cam.Prepare(0, 0, 0, 0, 0);
  ASSERT_EQ(cam.GetPlaneCount(), 5);
  // tan(pi/4) is 1, so the far corners sit at x 100, z ±100, and minX 0 comes from the camera
  // origin.
  EXPECT_FLOAT_EQ(cam.bounds.minX, 0);
  EXPECT_FLOAT_EQ(cam.bounds.maxX, 100);
  EXPECT_FLOAT_EQ(cam.bounds.maxZ, 100);
  // Each square becomes a tall column that crosses the top and bottom planes, which gives
  // Intersects. "beside the side plane" lies within the bounds but beyond the plane z = x.
  checkSquares(cam, {{"in front, unbounded height", 10, -1, 12, 1, Intersects},
                     {"behind", -20, -1, -10, 1, Outside},
                     {"covers the bounds", -1, -200, 200, 200, Contains},
                     {"beside the side plane", 10, 50, 20, 60, Outside}});
  // "beyond far" starts past x 100, so it misses the bounds before any plane is tried.
  checkBoxes(cam, {{"small box inside", 50, -1, -1, 52, 1, 1, Inside},
                   {"beyond far", 101, -1, -1, 120, 1, 1, Outside}});
  // A turned camera built from a Position3 looks along its own x axis.
  cPosition turned;
  turned.rotY(kPi / 2);  // x axis now along -z
  ClipVolumeCamera cam2(static_cast<Position3>(turned), 100, kPi / 4, 1);
  cam2.Prepare(0, 0, 0, 0, 0);
  // After the turn the camera looks toward -z, so the box at z -52..-50 is ahead of it.
  checkBoxes(cam2, {{"ahead", -1, -1, -52, 1, 1, -50, Inside},
                    {"behind", -1, -1, 50, 1, 1, 52, Outside}});
}

TEST(ClipVolumeCone, Sector) {
  cPosition pos;
  pos.x = E3::Vector(2, 0, 0);  // normalised by Prepare
  ClipVolumeCone cone(pos, 100, kPi / 6);
  cone.Prepare(0, 0, 0, 0, 0);
  // Once x is normalised, halfAngle pi/6 and length 100 put the far corners at x 100 cos 30° ≈
  // 86.6 and z ±50.
  EXPECT_FLOAT_EQ(cone.bounds.minX, 0);
  EXPECT_NEAR(cone.bounds.maxX, 100 * std::cos(kPi / 6), 1e-3f);
  EXPECT_NEAR(cone.bounds.maxZ, 50, 1e-3f);
  EXPECT_EQ(cone.bounds.minY, -1000);
  // "outside the side line" lies within the bounds, but at x 10 the sector reaches only z ≈ 5.8,
  // below the square's z 30.
  checkSquares(cone, {{"inside", 40, -1, 42, 1, Inside},
                      {"across an edge", 40, 20, 50, 30, Intersects},
                      {"covers", -10, -60, 100, 60, Contains},
                      {"outside by bounds", -20, 0, -10, 5, Outside},
                      {"outside the side line", 5, 30, 10, 40, Outside}});
  // IntersectBox drops y, so a box at y 5000 still answers Inside.
  checkBoxes(cone, {{"height ignored", 40, 5000, -1, 42, 6000, 1, Inside}});
}

TEST(ClipVolumeInclined, SweptBox) {
  ClipVolumeInclined v(Box(0, 0, 0, 1, 1, 1), Vector3(1, 0, 0), 10);
  v.Prepare(0, 0, 0, 0, 0);
  EXPECT_EQ(v.bounds.maxX, 11);
  checkSquares(v, {{"along the sweep", 5, 0.2f, 6, 0.8f, Inside}, {"past it", 12, 0, 13, 1, Outside}});
  v.Prepare(0, 0, 0, 0, 0);  // grows again
  // The second Prepare sweeps the already grown box again, so maxX goes from 11 to 21.
  EXPECT_EQ(v.bounds.maxX, 21);
}

TEST(ClipVolumeSegment, Crossings) {
  ClipVolumeSegment seg(E3::Vector(0, 0, 0), E3::Vector(10, 2, 10));
  seg.Prepare(0, 0, 0, 0, 0);
  EXPECT_FLOAT_EQ(seg.length, std::sqrt(204.0f));
  // "beside within bounds" misses the segment, which has z = x: at x 6 its z is 6, above the
  // square's 3, and over z 0..3 its x stays below 6.
  checkSquares(seg, {{"wholly inside", -1, -1, 11, 11, Contains},
                     {"through", 4, 4, 6, 6, Intersects},
                     {"beside within bounds", 6, 0, 9, 3, Outside},
                     {"outside bounds", 20, 20, 30, 30, Outside}});
  checkBoxes(seg, {{"covers", -1, -1, -1, 11, 3, 11, Contains},
                   {"through", 4, 0, 4, 6, 2, 6, Intersects},
                   {"below it", 4, -5, 4, 6, 0.5f, 6, Outside},
                   {"beside", 6, 0, 0, 9, 2, 3, Outside}});
  ClipVolumeSegment vertical(E3::Vector(5, 0, 5), E3::Vector(5, 10, 5));
  vertical.Prepare(0, 0, 0, 0, 0);
  checkBoxes(vertical, {{"pierced through its floor", 4, 2, 4, 6, 3, 6, Intersects}});
}

TEST(ClipVolumeCompound, HoldsPartsNotOwned) {
  struct AnyOf : ClipVolumeCompound {
    void Prepare(float, float, float, float, int) override {}
    IntersectionType IntersectSquare(float x0, float z0, float x1, float z1) override {
      for (ClipVolume* p : parts)
        if (p->IntersectSquare(x0, z0, x1, z1) != Outside) return Intersects;
      return Outside;
    }
    IntersectionType IntersectBox(float x0, float, float z0, float x1, float, float z1) override {
      return IntersectSquare(x0, z0, x1, z1);
    }
  };
  ClipVolumeBox a(0, 0, 0, 1, 1, 1), b(5, 0, 5, 6, 1, 6);
  AnyOf any;
  any.AddPart(&a);
  any.AddPart(&b);
  EXPECT_EQ(any.parts.size(), 2u);
  // The small square lies in b, so one part answers and the compound gives Intersects.
  EXPECT_EQ(any.IntersectSquare(5.5f, 5.5f, 5.6f, 5.6f), Intersects);
  EXPECT_EQ(any.IntersectSquare(3, 3, 4, 4), Outside);
  // Copying copies the list of pointers, so the copy refers to the same parts a and b.
  AnyOf copy = any;
  EXPECT_EQ(copy.parts.front(), &a);
}

}  // namespace

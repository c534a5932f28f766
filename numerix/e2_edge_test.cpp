/*
 * Checks E2::Edge with small hand-worked cases in GoogleTest. It tests one point for each Side
 * against the edge (0,0)->(2,0), intersect and cross on parallel, collinear, crossing and
 * non-crossing pairs, and the derived edges. The out parameters start at -7 so a test can see when
 * a call leaves them unwritten.
 */
#include <gtest/gtest.h>

#include "numerix/e2_edge.h"

namespace {

TEST(E2Edge, Classify) {
  const E2::Edge e(E2::Vector(0, 0), E2::Vector(2, 0));
  struct Case { const char* name; E2::Vector p; int side; };
  const Case cases[] = {{"left", {1, 1}, E2::Edge::LEFT},        {"right", {1, -1}, E2::Edge::RIGHT},
                        {"beyond", {3, 0}, E2::Edge::BEYOND},    {"behind", {-1, 0}, E2::Edge::BEHIND},
                        {"between", {1, 0}, E2::Edge::BETWEEN},  {"origin", {0, 0}, E2::Edge::ORIGIN},
                        {"destination", {2, 0}, E2::Edge::DESTINATION}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(e.classify(c.p), c.side);
  }
}

TEST(E2Edge, IntersectAndCross) {
  const E2::Edge a(E2::Vector(0, 0), E2::Vector(2, 0));
  double t = -7, s = -7;
  EXPECT_EQ(a.intersect(E2::Edge(E2::Vector(0, 1), E2::Vector(2, 1)), t), E2::Edge::PARALLEL);
  EXPECT_EQ(t, -7);
  EXPECT_EQ(a.intersect(E2::Edge(E2::Vector(3, 0), E2::Vector(5, 0)), t), E2::Edge::COLLINEAR);
  const E2::Edge b(E2::Vector(1, -1), E2::Vector(1, 3));
  EXPECT_EQ(a.intersect(b, t), E2::Edge::SKEW);
  // b is the line x = 1, reached halfway along a.
  EXPECT_DOUBLE_EQ(t, 0.5);
  EXPECT_EQ(a.cross(b, s, t), E2::Edge::SKEW_CROSS);
  EXPECT_DOUBLE_EQ(s, 0.5);   // along a
  // Along b, which runs from y = -1 to y = 3, y = 0 lies a quarter of the way.
  EXPECT_DOUBLE_EQ(t, 0.25);  // along b
  // The lines meet outside the other edge: the first test fails and s stays 1e20.
  const E2::Edge c(E2::Vector(1, 1), E2::Vector(1, 3));
  EXPECT_EQ(a.cross(c, s, t), E2::Edge::SKEW_NO_CROSS);
  EXPECT_EQ(s, 1e20);
  // Meeting within the other edge but outside this one.
  const E2::Edge d(E2::Vector(5, -1), E2::Vector(5, 1));
  EXPECT_EQ(a.cross(d, s, t), E2::Edge::SKEW_NO_CROSS);
  // d is the line x = 5, and 5 / 2 = 2.5 lies past a's end.
  EXPECT_DOUBLE_EQ(s, 2.5);
  EXPECT_EQ(a.cross(E2::Edge(E2::Vector(0, 1), E2::Vector(2, 1)), s, t), E2::Edge::PARALLEL);
}

TEST(E2Edge, Shapes) {
  const E2::Edge a(E2::Vector(1, 1), E2::Vector(3, 1));
  EXPECT_EQ(a.vector(), E2::Vector(2, 0));
  EXPECT_EQ(a.point(0.5), E2::Vector(2, 1));
  EXPECT_EQ(a.flip(), E2::Edge(E2::Vector(3, 1), E2::Vector(1, 1)));
  EXPECT_EQ(a.invert(), E2::Edge(E2::Vector(1, 1), E2::Vector(-1, 1)));
  EXPECT_EQ(a.rotNorm(), E2::Edge(E2::Vector(1, 1), E2::Vector(1, 3)));
  // A half turn of (2,0) with float trig lands only near (-2,0), hence the tolerance.
  const E2::Edge r = a.rot(3.14159265358979);
  EXPECT_NEAR(r.dest.x, -1, 1e-6f);
  EXPECT_NEAR(r.dest.y, 1, 1e-6f);
}

}  // namespace

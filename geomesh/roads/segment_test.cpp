/*
 * Checks roads::Segment against sampled oracles and hand-worked cases. cases() supplies a fixed
 * table of lines and arcs: plain, wrapping through heading 0, inverted, reversed and degenerate.
 * The property tests run each of them through distance, projection, length, tangent, cut, reverse
 * and circle checks, comparing with a polyline from testing::sample or with finite differences.
 * queries() supplies the probe points; its generator has a fixed seed, so every run sees the same
 * points. The remaining tests trace single cases whose answers are worked by hand, plus guards
 * against huge, zero and non-finite input.
 */
#include "geomesh/roads/segment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "geomesh/roads/angles.h"
#include "geomesh/roads/point_on_road.h"
#include "geomesh/roads/test_support.h"
#include "numerix/legacy_rand.h"

namespace roads {
namespace {

using testing::arc;
using testing::distZX;
using testing::Near;

// NaN compares unequal to everything, so the tests that use it only check counts or bounds, or
// that the call returns at all.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A named segment, so that SCOPED_TRACE reports which one failed.
struct Case {
  const char* name;
  Segment seg;
};

// A fresh copy of the table on each call, so a test may modify its cases freely.
std::vector<Case> cases() {
  // Start is above end, so heights fall as t rises.
  Segment reversedLine(E3::Vector(100, 10, 50), E3::Vector(0, 0, 0));
  Segment reversedArc = arc(0.5f, 2.0f, E3::Vector(10, 0, -20), 100, false, 3, 8);
  // Reverse toggles the inverted flag but keeps angles 0.5 and 2.0, giving an inverted arc whose
  // angles are in ascending order.
  reversedArc.Reverse();
  // Wrapping case sweeps 0.5 + 2pi - 5.5, about 1.28 rad, through heading 0.
  return {
      {"line", Segment(E3::Vector(0, 0, 0), E3::Vector(100, 10, 50))},
      {"line along the x axis", Segment(E3::Vector(-50, 0, 0), E3::Vector(50, 0, 0))},
      {"reversed line", reversedLine},
      {"arc", arc(0.5f, 2.0f, E3::Vector(10, 0, -20), 100, false, 3, 8)},
      {"arc wrapping through 0", arc(5.5f, 0.5f, E3::Vector(0, 0, 0), 80, false, 0, 4)},
      {"inverted arc", arc(2.0f, 0.5f, E3::Vector(10, 0, -20), 100, true, 3, 8)},
      {"inverted arc wrapping", arc(0.5f, 5.5f, E3::Vector(0, 0, 0), 80, true)},
      {"reversed arc", reversedArc},
      {"degenerate line", Segment(E3::Vector(5, 1, 5), E3::Vector(5, 1, 5))},
  };
}

// Query points around a segment: its ends, the arc centre, points on axes through them and
// pseudo-random points of the surrounding box.
std::vector<E3::Vector> queries(const Segment& s) {
  // Ends and midpoint lie on the segment, so their expected distance is 0.
  std::vector<E3::Vector> q = {s.getStartPoint(), s.getEndPoint(), s.getPointByParam(0.5f)};
  // Arc extras: the centre (exactly radius away from every arc point) and points at headings 0 and
  // pi/2. Only the wrapping arc covers heading 0; for the others these points fall outside the
  // range and exercise the nearest-end choice.
  if (s.IsArc()) {
    const E3::Vector c = s.center;
    q.push_back(c);
    q.push_back(c + E3::Vector(0, 0, s.radius));       // heading 0
    q.push_back(c + E3::Vector(0, 0, s.radius + 7));
    q.push_back(c + E3::Vector(s.radius, 0, 0));       // heading pi/2
  }
  // BuildBox holds only the end points; the 150 margin on each side spreads the probes well around
  // them.
  Box b;
  s.BuildBox(b);
  // Seed 7 gives the same probes on every run. With u between 0 and 1, a box spanning x 0..100
  // gives x from -150 (u = 0) to 250 (u = 1).
  numerix::LegacyRand rnd(7);
  for (int i = 0; i < 60; ++i) {
    const float u = rnd.next() / 32767.0f, v = rnd.next() / 32767.0f;
    // y is fixed at 2; distances are x-z, so it does not affect the oracle.
    q.emplace_back(b.min.x - 150 + (b.max.x - b.min.x + 300) * u, 2,
                   b.min.z - 150 + (b.max.z - b.min.z + 300) * v);
  }
  return q;
}

TEST(SegmentGeometry, DistanceProjectionAndLengthAgreeWithSampling) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const Segment& s = c.seg;
    const std::vector<E3::Vector> pts = testing::sample(s);
    // Relative tolerance: a length of 100 allows about 0.1.
    EXPECT_NEAR(s.getLength(), testing::sampledLength(pts), 1e-3 * (1 + s.getLength()));
    EXPECT_TRUE(Near(s.getPointByParam(0), s.getStartPoint(), 1e-3f));
    EXPECT_TRUE(Near(s.getPointByParam(1), s.getEndPoint(), 1e-3f));
    for (const E3::Vector& p : queries(s)) {
      SCOPED_TRACE(::testing::Message() << "p = (" << p.x << ", " << p.z << ")");
      const float oracle = testing::sampledDistance(pts, p);
      const float d = s.DistanceFromPoint(p);
      // An oracle distance of 100 allows about 0.2; near the segment the bound tightens to 0.002.
      EXPECT_NEAR(d, oracle, 2e-3f * (1 + oracle));
      PointOnRoad por;
      s.ProjectPoint(p, por);
      EXPECT_NEAR(distZX(p, por.point), oracle, 2e-3f * (1 + oracle));
      EXPECT_GE(por.param, 0.0f);
      EXPECT_LE(por.param, 1.0f);
      // The projected point must be the one getPointByParam gives for its own param.
      EXPECT_TRUE(Near(s.getPointByParam(por.param), por.point, 2e-3f));
    }
  }
}

// A central difference, one-sided at t = 0 and t = 1 because of the clamping; both vectors are
// normalised since the tangent's length is not 1.
TEST(SegmentGeometry, TangentFollowsTheParameterisation) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const Segment& s = c.seg;
    // A degenerate segment has a zero step, which cannot be normalised.
    if (s.IsDegradateSegment()) continue;
    for (float t : {0.0f, 0.3f, 0.7f, 1.0f}) {
      const float h = 1e-3f;
      const float t0 = std::fmax(0.0f, t - h), t1 = std::fmin(1.0f, t + h);
      E3::Vector step = s.getPointByParam(t1) - s.getPointByParam(t0);
      E3::Vector tan = s.getTangentByParam(t);
      // Same direction in 3D (the height part follows the grade).
      step.norm();
      tan.norm();
      EXPECT_TRUE(Near(step, tan, 2e-3f)) << "t = " << t;
    }
  }
}

TEST(SegmentGeometry, ProjectionAtBoundaries) {
  // Along x with height rising 20 over 100, so param = x / 100 and height = 20 * param.
  const Segment line(E3::Vector(0, 0, 0), E3::Vector(100, 20, 0));
  PointOnRoad por;
  line.ProjectPoint(E3::Vector(-5, 0, 3), por);  // before the start
  EXPECT_EQ(por.param, 0.0f);
  EXPECT_TRUE(Near(por.point, E3::Vector(0, 0, 0), 0));
  line.ProjectPoint(E3::Vector(130, 0, -3), por);  // beyond the end
  EXPECT_EQ(por.param, 1.0f);
  EXPECT_TRUE(Near(por.point, E3::Vector(100, 20, 0), 0));
  // x = 25 gives param 0.25 and height 0.25 * 20 = 5.
  line.ProjectPoint(E3::Vector(25, 0, 9), por);  // heights interpolated
  EXPECT_FLOAT_EQ(por.param, 0.25f);
  EXPECT_TRUE(Near(por.point, E3::Vector(25, 5, 0), 1e-4f));

  // Off an arc's range: the nearer end; at equal distance the end point.
  Segment a;  // from (-8, 0, 6) through heading 0 to (8, 0, 6)
  a.kind = Segment::kArc;
  a.startPoint = E3::Vector(-8, 0, 6);
  a.endPoint = E3::Vector(8, 0, 6);
  a.radius = 10.0f;
  a.startAngle = static_cast<float>(E3::Vector(-8, 0, 6).polarZX());
  a.endAngle = static_cast<float>(E3::Vector(8, 0, 6).polarZX());
  // Both ends are sqrt(64 + 121) away, so the tie goes to the end point, param 1.
  a.ProjectPoint(E3::Vector(0, 0, -5), por);  // both ends equally far
  EXPECT_EQ(por.param, 1.0f);
  EXPECT_TRUE(Near(por.point, E3::Vector(8, 0, 6), 0));
  // Start is sqrt(146) away and end sqrt(242), so the start wins with param 0.
  a.ProjectPoint(E3::Vector(-3, 0, -5), por);
  EXPECT_EQ(por.param, 0.0f);

  // A wrapping arc covers headings above 5.5 and below 0.5, heading 0 included.
  const Segment w = arc(5.5f, 0.5f, E3::Vector(0, 0, 0), 10, false);
  // Heading 0 is inside the wrapping range, so a point at radius 12 there is 2 from the arc.
  EXPECT_NEAR(w.DistanceFromPoint(E3::Vector(0, 0, 12)), 2.0f, 1e-5f);
  EXPECT_NEAR(w.DistanceFromPoint(E3::Vector(0, 0, 10)), 0.0f, 1e-5f);
  EXPECT_TRUE(w.IsPointOnRoad(E3::Vector(0, 0, 10), 0.5f));
  w.ProjectPoint(E3::Vector(0, 0, 12), por);
  EXPECT_TRUE(Near(por.point, E3::Vector(0, 0, 10), 1e-5f));
  // Worked: (2pi - 5.5) / (0.5 + 2pi - 5.5) is about 0.783 / 1.283, about 0.61.
  EXPECT_NEAR(por.param, (kTwoPi - 5.5) / (0.5 + kTwoPi - 5.5), 1e-5);
  // Heading 3 is 2.5 from both 5.5 and 0.5, a tie resolved to the end point, as with the
  // hand-built arc.
  EXPECT_NEAR(w.DistanceFromPoint(E3::Vector(12 * std::sin(3.0f), 0, 12 * std::cos(3.0f))),
              distZX(E3::Vector(12 * std::sin(3.0f), 0, 12 * std::cos(3.0f)), w.getEndPoint()), 1e-4f);
}

TEST(SegmentGeometry, OnRoadTestUsesFullDistance) {
  const Segment line(E3::Vector(0, 0, 0), E3::Vector(100, 0, 0));
  // Exactly w away still counts as on the road.
  EXPECT_TRUE(line.IsPointOnRoad(E3::Vector(50, 0, 3), 3));   // on the edge of the width
  // 3D distance sqrt(9 + 9), about 4.24, exceeds 3 even though the x-z distance is 3.
  EXPECT_FALSE(line.IsPointOnRoad(E3::Vector(50, 3, 3), 3));  // too high
  const Segment a = arc(0.0f, 1.5f, E3::Vector(0, 50, 0), 100, false, 0, 0);  // centre's y unused
  EXPECT_TRUE(a.IsPointOnRoad(E3::Vector(100 * std::sin(0.7f), 0, 100 * std::cos(0.7f)), 1));
  // Radius 102 is 2 from the arc (within 2.1); radius 103 is 3 (beyond 2.9).
  EXPECT_TRUE(a.IsPointOnRoad(E3::Vector(102 * std::sin(0.7f), 0, 102 * std::cos(0.7f)), 2.1f));
  EXPECT_FALSE(a.IsPointOnRoad(E3::Vector(103 * std::sin(0.7f), 0, 103 * std::cos(0.7f)), 2.9f));
}

TEST(SegmentGeometry, ApproximationCountsAndGuards) {
  const Segment quarter = arc(0.0f, static_cast<float>(kPi / 2), E3::Vector(0, 0, 0), 100, false);
  // Worked: acos(0.99) is about 0.1415, (pi/2) / 0.1415 is about 11.1, giving 11 + 1 = 12 pieces.
  EXPECT_EQ(quarter.getNumApproxSeg(1), static_cast<int>(quarter.ArcAngle() / std::acos(0.99)) + 1);
  std::vector<E3::Vector> out;
  quarter.Approx(1, out);
  ASSERT_EQ(static_cast<int>(out.size()), quarter.getNumApproxSeg(1));
  EXPECT_TRUE(Near(out.back(), quarter.getEndPoint(), 1e-3f));
  // Every approximated point of the quarter must lie on the radius-100 circle.
  for (const E3::Vector& p : out) EXPECT_NEAR(distZX(p, E3::Vector(0, 0, 0)), 100, 1e-3f);

  const Segment line(E3::Vector(0, 0, 0), E3::Vector(10, 0, 0));
  out.clear();
  // A line gives one piece at any tolerance, and Approx omits the start, so only the end point is
  // appended.
  line.Approx(0.01f, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(Near(out[0], line.getEndPoint(), 0));

  // Tolerances that break the formula: at or above the diameter, zero, non-finite.
  struct Tol {
    const char* name;
    float tol;
    int lo, hi;
  };
  // Each row gives the accepted count range: zero forces the cap, non-finite forces 1, a tolerance
  // at or above the diameter allows 1 or 2.
  const Tol tols[] = {{"twice the radius", 200, 1, 2},      {"above the diameter", 1e6f, 1, 2},
                      {"zero", 0, Segment::kMaxApproxPieces, Segment::kMaxApproxPieces},
                      {"negative", -5, 1, Segment::kMaxApproxPieces},
                      {"NaN", kNaN, 1, 1},                  {"infinite", kInf, 1, 1}};
  for (const Tol& t : tols) {
    SCOPED_TRACE(t.name);
    const int n = quarter.getNumApproxSeg(t.tol);
    EXPECT_GE(n, t.lo);
    EXPECT_LE(n, t.hi);
  }
  Segment huge = quarter;
  // A radius of 1e30 against a tolerance of 1e-30 would need a huge count; it must clamp to the
  // cap.
  huge.radius = 1e30f;
  EXPECT_EQ(huge.getNumApproxSeg(1e-30f), Segment::kMaxApproxPieces);
  huge.radius = kNaN;
  EXPECT_EQ(huge.getNumApproxSeg(1), 1);
}

TEST(SegmentGeometry, HugeAndNonFiniteAnglesEndAndWrap) {
  Segment s = arc(0.5f, 1.0f, E3::Vector(0, 0, 0), 10, false);
  // Rotating by 1e30 must still leave startAngle in [0, 2pi).
  s.Rotate(E3::Vector(0, 0, 0), 1e30f);
  EXPECT_GE(s.startAngle.get(), 0.0f);
  EXPECT_LT(s.startAngle.get(), kTwoPiF);
  s.Rotate(E3::Vector(0, 0, 0), kInf);
  EXPECT_TRUE(std::isfinite(s.startAngle.get()));

  Segment t = arc(0, 1, E3::Vector(0, 0, 0), 10, false);
  // Cut must bring angles this large back below 2pi in the piece.
  t.startAngle = 1e30f;
  t.endAngle = 3e30f;
  Segment piece;
  t.Cut(0.2f, 0.4f, piece);
  EXPECT_LT(piece.startAngle.get(), kTwoPiF);
  EXPECT_LT(piece.endAngle.get(), kTwoPiF);

  Segment u;
  // SetArc turns infinite and NaN angles into 0.
  u.SetArc(kInf, kNaN, E3::Vector(0, 0, 0), 10, false);
  EXPECT_EQ(u.startAngle.get(), 0.0f);
  EXPECT_EQ(u.endAngle.get(), 0.0f);

  // wrapAngle maps into [0, period), with the period itself giving 0; reduceAngle leaves -0.5
  // negative.
  EXPECT_DOUBLE_EQ(wrapAngle(-0.5, kTwoPi), kTwoPi - 0.5);
  EXPECT_DOUBLE_EQ(wrapAngle(kTwoPi, kTwoPi), 0);
  EXPECT_DOUBLE_EQ(wrapAngle(3 * kTwoPi + 1, kTwoPi), std::fmod(3 * kTwoPi + 1, kTwoPi));
  EXPECT_DOUBLE_EQ(reduceAngle(-0.5, kTwoPi), -0.5);
}

TEST(SegmentEditing, CutPiecesFollowTheOriginal) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const Segment& s = c.seg;
    Segment piece;
    // Cutting [0.25, 0.75] gives a piece whose t = u matches the original at 0.25 + 0.5u, so its
    // length is half.
    s.Cut(0.25f, 0.75f, piece);
    EXPECT_EQ(piece.kind.get(), s.kind.get());
    EXPECT_EQ(piece.length.get(), 0.0f);
    for (float u : {0.0f, 0.5f, 1.0f}) {
      // In x-z the piece's own parameterisation runs over the cut range; heights are the
      // original's at the cut ends.
      const E3::Vector want = s.getPointByParam(0.25f + 0.5f * u), got = piece.getPointByParam(u);
      EXPECT_NEAR(got.x, want.x, 2e-3f);
      EXPECT_NEAR(got.z, want.z, 2e-3f);
    }
    EXPECT_NEAR(piece.getLength(), 0.5f * s.getLength(), 1e-3f * (1 + s.getLength()));
  }
}

TEST(SegmentEditing, ReverseSwapsEndsAndKeepsThePath) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    Segment r = c.seg;
    r.Reverse();
    for (float t : {0.0f, 0.3f, 1.0f})
      EXPECT_TRUE(Near(r.getPointByParam(t), c.seg.getPointByParam(1 - t), 2e-3f));
    EXPECT_NEAR(r.getLength(), c.seg.getLength(), 1e-3f);
  }
}

TEST(SegmentEditing, FlagsDefaultsAndTextures) {
  Segment d;
  EXPECT_EQ(d.kind.get(), -1);
  // 0xFAC has bits 0x4 and 0x8 set and 0x1 and 0x2 clear: town and tunnel, not bridge.
  EXPECT_EQ(d.flags.get(), 0xFACu);
  EXPECT_TRUE(d.isTown());
  EXPECT_TRUE(d.isTunnel());
  EXPECT_FALSE(d.isBridge());
  EXPECT_TRUE(d.isTunnelOrBridge());
  d.SetArcInverted(true);
  // Bit 0 was set just before, so SetFlags(0x4) yields 0x5 and SetFlags(0) yields 0x1.
  d.SetFlags(0x4);
  EXPECT_EQ(d.flags.get(), 0x5u);  // bit 0 kept
  d.SetFlags(0x0);
  EXPECT_EQ(d.flags.get(), 0x1u);

  struct Tex {
    uint32_t flags;
    int net, variant;
    const char* want;
  };
  // Rows are flags, network, variant and expected name; bridge, tunnel and network 2 give null.
  const Tex texs[] = {{0x4, 0, 1, "town_RB_0.tga"}, {0x4, 0, 0, "town_R_0.tga"}, {0, 0, 1, "RB_0.tga"},
                      {0, 0, 2, "R_0.tga"},         {0, 1, 0, "railroad2.tga"},  {0, 2, 0, nullptr},
                      {0x2, 0, 0, nullptr},         {0x8, 1, 0, nullptr}};
  for (const Tex& t : texs) {
    Segment s(E3::Vector(), E3::Vector(1, 0, 0));
    // Plain assignment replaces all flags, so the default tunnel bit does not reach the texture
    // lookup.
    s.flags = t.flags;
    const char* got = s.getSegmentTexture(t.net, t.variant);
    if (t.want == nullptr) {
      EXPECT_EQ(got, nullptr);
    } else {
      ASSERT_NE(got, nullptr);
      EXPECT_STREQ(got, t.want);
    }
  }
}

TEST(SegmentEditing, OffsetMovesSideways) {
  // Travel along +z, so its left is -x: an offset of 5 moves x to -5 and keeps the heights.
  Segment line(E3::Vector(0, 0, 0), E3::Vector(0, 10, 100));  // climbing along +z
  ASSERT_TRUE(line.Offset(5));
  EXPECT_TRUE(Near(line.getStartPoint(), E3::Vector(-5, 0, 0), 1e-5f));  // heights kept
  EXPECT_TRUE(Near(line.getEndPoint(), E3::Vector(-5, 10, 100), 1e-5f));

  // No x-z length, so Offset fails and the points stay.
  Segment vertical(E3::Vector(1, 0, 1), E3::Vector(1, 10, 1));
  EXPECT_FALSE(vertical.Offset(5));
  EXPECT_TRUE(Near(vertical.getStartPoint(), E3::Vector(1, 0, 1), 0));

  Segment a = arc(0.5f, 1.5f, E3::Vector(0, 0, 0), 100, false, 1, 2);
  // Runs in angle order, so the radius grows from 100 to 105; the inverted arc shrinks to 95
  // instead.
  ASSERT_TRUE(a.Offset(5));
  EXPECT_FLOAT_EQ(a.radius.get(), 105);
  EXPECT_NEAR(distZX(a.getStartPoint(), E3::Vector(0, 0, 0)), 105, 1e-3f);
  EXPECT_FLOAT_EQ(a.getStartPoint().y, 1);
  Segment inv = arc(1.5f, 0.5f, E3::Vector(0, 0, 0), 100, true);
  ASSERT_TRUE(inv.Offset(5));
  EXPECT_FLOAT_EQ(inv.radius.get(), 95);
  // 95 - 200 would be negative, so Offset fails and 95 stays.
  EXPECT_FALSE(inv.Offset(200));
  EXPECT_FLOAT_EQ(inv.radius.get(), 95);
}

TEST(SegmentEditing, MovePointDragsTheFarEndByTheExcess) {
  Segment line(E3::Vector(0, 0, 0), E3::Vector(100, 0, 0));
  // Length 100 times 0.1 allows 10; the start moves 30, so the end moves by the excess 20, from x
  // 100 to 80.
  const E3::Vector far = line.MovePoint(true, E3::Vector(-30, 0, 0), 0.1f);  // allowed 10
  EXPECT_TRUE(Near(line.getStartPoint(), E3::Vector(-30, 0, 0), 1e-5f));
  EXPECT_TRUE(Near(far, E3::Vector(80, 0, 0), 1e-4f));
  EXPECT_TRUE(Near(line.getEndPoint(), far, 0));

  Segment a = arc(0.5f, 1.5f, E3::Vector(0, 0, 0), 10, false);
  const E3::Vector end = a.getEndPoint();
  // An arc moves whole: end and centre shift by the same (1, 0, 2), whatever fraction is given.
  a.MovePoint(true, a.getStartPoint() + E3::Vector(1, 0, 2), 0);
  EXPECT_TRUE(Near(a.getEndPoint(), end + E3::Vector(1, 0, 2), 1e-5f));
  EXPECT_TRUE(Near(a.center.get(), E3::Vector(1, 0, 2), 1e-5f));
}

TEST(SegmentConstruction, BuildArcLeavesAndArrivesAlongTheDirections) {
  struct Turn {
    const char* name;
    E3::Vector start, from, to;
  };
  // The sloped case has a height part in its start direction, which BuildArc ignores; the
  // comparison below drops y as well.
  const Turn turns[] = {{"right", E3::Vector(0, 0, 0), E3::Vector(0, 0, 1), E3::Vector(1, 0, 0)},
                        {"left", E3::Vector(5, 2, 5), E3::Vector(0, 0, 1), E3::Vector(-1, 0, 0)},
                        {"through heading 0", E3::Vector(0, 0, 0), E3::Vector(-1, 0, 1), E3::Vector(1, 0, 1)},
                        {"sloped start direction", E3::Vector(0, 0, 0), E3::Vector(0, 3, 1), E3::Vector(1, 0, 0)}};
  for (const Turn& t : turns) {
    SCOPED_TRACE(t.name);
    Segment s;
    s.startPoint = t.start;
    s.endPoint = t.start;
    s.BuildArc(t.start, t.from, t.to, 20);
    EXPECT_TRUE(s.IsArc());
    EXPECT_NEAR(distZX(s.getStartPoint(), t.start), 0, 1e-3f);
    E3::Vector a = s.getStartTangent(), b = s.getEndTangent(), f = t.from, g = t.to;
    // Only x-z directions are compared, after zeroing y and normalising with ort.
    a.y = b.y = f.y = g.y = 0;
    EXPECT_TRUE(Near(a.ort(), f.ort(), 1e-4f));
    EXPECT_TRUE(Near(b.ort(), g.ort(), 1e-4f));
  }
}

TEST(SegmentConstruction, FilletIsTangentToBothTrimmedSegments) {
  struct Corner {
    const char* name;
    E3::Vector a0, corner, b1;
  };
  const Corner corners[] = {{"right turn", E3::Vector(0, 0, -100), E3::Vector(0, 0, 0), E3::Vector(100, 0, 0)},
                            {"left turn", E3::Vector(0, 0, -100), E3::Vector(0, 0, 0), E3::Vector(-100, 0, 0)},
                            {"obtuse", E3::Vector(-100, 0, -100), E3::Vector(0, 5, 0), E3::Vector(100, 0, -30)}};
  for (const Corner& c : corners) {
    SCOPED_TRACE(c.name);
    Segment a(c.a0, c.corner), b(c.corner, c.b1), f;
    ASSERT_TRUE(f.BuildFillet(a, b, 10));
    EXPECT_TRUE(Near(a.getEndPoint(), f.getStartPoint(), 1e-2f));
    EXPECT_TRUE(Near(f.getEndPoint(), b.getStartPoint(), 1e-2f));
    E3::Vector ta = a.getEndTangent(), fa = f.getStartTangent(), fb = f.getEndTangent(),
               tb = b.getStartTangent();
    ta.y = fa.y = fb.y = tb.y = 0;
    EXPECT_TRUE(Near(ta.ort(), fa.ort(), 1e-3f));
    EXPECT_TRUE(Near(fb.ort(), tb.ort(), 1e-3f));
    EXPECT_NEAR(f.radius.get(), 10, 1e-6f);
  }
  // Parallel segments have no fillet; nothing changes.
  Segment a(E3::Vector(0, 0, 0), E3::Vector(0, 0, 100)), b(E3::Vector(5, 0, 0), E3::Vector(5, 0, 100)), f;
  EXPECT_FALSE(f.BuildFillet(a, b, 10));
  EXPECT_EQ(f.kind.get(), Segment::kUnset);
  EXPECT_TRUE(Near(a.getEndPoint(), E3::Vector(0, 0, 100), 0));
}

TEST(SegmentIntersections, LinesArcsAndCircles) {
  PointOnRoad por[2];
  const Segment line(E3::Vector(0, 0, 0), E3::Vector(100, 0, 0));
  // Through a vertex, along an edge, at round coordinates.
  struct Cross {
    const char* name;
    E3::Vector a, b;
    int count;
    float param;
  };
  // The line runs x 0..100, so each expected param is x / 100; touching at an end counts, overlap
  // counts 0.
  const Cross crosses[] = {{"middle", E3::Vector(50, 0, -10), E3::Vector(50, 0, 10), 1, 0.5f},
                           {"through the start", E3::Vector(0, 0, -10), E3::Vector(0, 0, 10), 1, 0.0f},
                           {"ending on the line", E3::Vector(25, 0, -10), E3::Vector(25, 0, 0), 1, 0.25f},
                           {"missing it", E3::Vector(150, 0, -10), E3::Vector(150, 0, 10), 0, 0},
                           {"parallel", E3::Vector(0, 0, 1), E3::Vector(100, 0, 1), 0, 0},
                           {"collinear", E3::Vector(-10, 0, 0), E3::Vector(10, 0, 0), 0, 0}};
  for (const Cross& c : crosses) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(line.SegmentIntersection(c.a, c.b, por), c.count);
    if (c.count == 1) {
      EXPECT_FLOAT_EQ(por[0].param, c.param);
    }
  }

  // Radius 50 from heading 0.5 to 2.5. The ray along +x meets it at heading pi/2, param (pi/2 -
  // 0.5) / 2, about 0.535.
  const Segment a = arc(0.5f, 2.5f, E3::Vector(0, 0, 0), 50, false);
  ASSERT_EQ(a.SegmentIntersection(E3::Vector(0, 0, 0), E3::Vector(100, 0, 0), por), 1);
  EXPECT_TRUE(Near(por[0].point, E3::Vector(50, 0, 0), 1e-3f));
  EXPECT_NEAR(por[0].param, (kPi / 2 - 0.5) / 2.0, 1e-5);
  // x = 30 meets the circle at z = +-40 (30^2 + 40^2 = 50^2), at headings about 0.64 and 2.50,
  // both inside the range.
  ASSERT_EQ(a.SegmentIntersection(E3::Vector(30, 0, -100), E3::Vector(30, 0, 100), por), 2);
  EXPECT_TRUE(Near(a.getPointByParam(por[0].param), por[0].point, 1e-3f));
  // A line against an arc: params on the line.
  const Segment chord(E3::Vector(30, 0, -100), E3::Vector(30, 0, 100));
  ASSERT_EQ(chord.SegmentIntersection(a, por), 2);
  // The chord runs z -100..100, so z = -40 is param 0.3 and z = 40 is 0.7.
  EXPECT_NEAR(chord.getPointByParam(por[0].param).z, -40, 1e-2f);
  EXPECT_NEAR(chord.getPointByParam(por[1].param).z, 40, 1e-2f);
  EXPECT_EQ(a.SegmentIntersection(a, por), 0);

  // Circles: params ascending, checked on the points they give.
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    if (c.seg.IsDegradateSegment()) continue;
    // The centre sits about 3.2 from the segment at t = 0.4, well inside radius 20, so at least
    // one crossing exists.
    const E3::Vector centre = c.seg.getPointByParam(0.4f) + E3::Vector(3, 0, 1);
    const int n = c.seg.CircleIntersection(centre, 20, por);
    ASSERT_GE(n, 1);
    for (int i = 0; i < n; ++i)
      EXPECT_NEAR(distZX(c.seg.getPointByParam(por[i].param), centre), 20, 1e-2f);
    if (n == 2) {
      EXPECT_LE(por[0].param, por[1].param);
    }
    // A null array must give the same count.
    EXPECT_EQ(c.seg.CircleIntersection(centre, 20, nullptr), n);
  }
}

TEST(SegmentIntersections, BoxCrossingsAreSorted) {
  // Length 120 from x = -10, so crossing x = 0 is 10/120 and x = 100 is 110/120.
  const Segment line(E3::Vector(-10, 0, 5), E3::Vector(110, 0, 5));
  const E3::Vector corners[4] = {E3::Vector(0, 0, 0), E3::Vector(100, 0, 0), E3::Vector(100, 0, 100),
                                 E3::Vector(0, 0, 100)};
  std::vector<PointOnRoad> out(1);
  out[0].param = 0.9f;  // entries already there are left alone
  line.BoxIntersection(corners, out);
  ASSERT_EQ(out.size(), 3u);
  // The preset 0.9 stays first; only appended entries are sorted.
  EXPECT_EQ(out[0].param, 0.9f);
  EXPECT_NEAR(out[1].param, 10.0f / 120, 1e-6f);
  EXPECT_NEAR(out[2].param, 110.0f / 120, 1e-6f);
}

TEST(SegmentGeometry, NonFiniteInputGivesNoCrash) {
  // Each value is fed in as a coordinate, an angle, a radius, a tolerance and an offset; the only
  // checked result is the Approx bound.
  const float bad[] = {kNaN, kInf, -kInf, 1e38f};
  for (float v : bad) {
    Segment l(E3::Vector(0, 0, 0), E3::Vector(v, 0, 1));
    Segment a = arc(0.5f, v, E3::Vector(v, 0, 0), v, false);
    for (const Segment* s : {&l, &a}) {
      PointOnRoad por[2];
      const E3::Vector p(v, v, 3);
      s->DistanceFromPoint(p);
      s->ProjectPoint(p, por[0]);
      s->IsPointOnRoad(p, 1);
      std::vector<E3::Vector> pts;
      s->Approx(0.5f, pts);
      EXPECT_LE(static_cast<int>(pts.size()), Segment::kMaxApproxPieces);
      s->SegmentIntersection(E3::Vector(0, 0, 0), p, por);
      s->CircleIntersection(p, v, por);
      Segment c = *s;
      c.Offset(v);
      c.Rotate(p, v);
      c.ConvertSmallArc2Seg();
    }
  }
}

}  // namespace
}  // namespace roads

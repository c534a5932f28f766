// Heights of points on paths over a loaded terrain: the ground, bridges, the ramps beside them,
// tunnels between their portals, and the ends of roads where neighbours are missing.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "geomesh/path/path_network.h"
#include "geomesh/roads/road.h"
#include "geomesh/terrain/testing/terrain_fixture.h"

namespace path {
namespace {

using landscape::testing::at;
using landscape::testing::kLow;
using roads::Segment;

// Tests each way of getting a path point's height by building a small road with RoadOf from points
// and per-segment flags. Each test then sets road, segment and param on a PointOnPath and compares
// getHeigth with a value recomputed from terrain heights. Cases sit in tables, and SCOPED_TRACE
// makes a failure name its case. kPlain clears both the bridge and tunnel bits from the default
// flags, so only the flags each case gives decide a segment's kind.
constexpr uint32_t kPlain = Segment::kDefaultFlags & ~(Segment::kBridge | Segment::kTunnel);

// Makes one segment per pair of consecutive points, reading flags[i] for each, so flags needs at
// least pts.size() - 1 entries; length and box are computed only after the segments are set.
std::unique_ptr<roads::Road> RoadOf(const std::vector<E3::Vector>& pts, const std::vector<uint32_t>& flags) {
  std::unique_ptr<roads::Road> r(new roads::Road());
  std::vector<Segment> segs;
  for (size_t i = 0; i + 1 < pts.size(); ++i) {
    segs.emplace_back(pts[i], pts[i + 1]);
    segs.back().flags = flags[i];
  }
  r->setSegments(segs.data(), static_cast<int>(segs.size()));
  r->CalcLength();
  r->BuildBox();
  return r;
}

class PointOnPathTest : public ::testing::Test {
 protected:
  landscape::testing::TerrainFixture terrain_;

  // Uses a fresh walker, so expected values never share state with the walker inside the
  // PointOnPath under test.
  static float ground(const E3::Vector& p) {
    landscape::lPointOnSurface w;
    w.set(p.x, p.z);
    return w.getHeight();
  }
  static float groundMid(const Segment& s) { return ground((s.getStartPoint() + s.getEndPoint()) * 0.5f); }
};

TEST_F(PointOnPathTest, HeightsAlongARoad) {
  // West to east: plain, tunnel, tunnel, plain, bridge, plain, plain; roads 7 m up, the bridge 20.
  std::vector<E3::Vector> pts;
  for (int i = 0; i <= 7; ++i) pts.push_back(at(kLow, -4000.0f + 1000.0f * static_cast<float>(i), -1000) + E3::Vector(0, 7, 0));
  pts[4].y = pts[5].y = 20;
  const uint32_t tunnel = kPlain | Segment::kTunnel, bridge = kPlain | Segment::kBridge;
  auto r = RoadOf(pts, {kPlain, tunnel, tunnel, kPlain, bridge, kPlain, kPlain});
  const Segment* s = r->getSegment(0);
  // Same ramp target that getHeigth computes: ground under the bridge's x-z middle plus the
  // bridge's own y at its middle, which is 20 here.
  const float hb = groundMid(s[4]) + s[4].getPointByParam(0.5f).y;

  struct Case {
    const char* name;
    int segment;
    float param;
    float want;
  };
  // Segment 3 precedes the bridge, so it blends ground at its start (param 0) toward hb (param 1),
  // and at 0.25 gives 0.75 ground plus 0.25 hb. Segment 5 follows it and blends hb toward ground
  // at its end. Segments 1 and 2 form one tunnel run from pts[1] to pts[3], so param 0.5 of
  // segment 1 is a quarter of the way along it, plus the road's 7 m.
  const Case cases[] = {
      {"first segment, no neighbour before", 0, 0.5f, ground(s[0].getPointByParam(0.5f))},
      {"first segment at its start", 0, 0, ground(pts[0])},
      {"tunnel: a quarter of the way between the portals", 1, 0.5f,
       0.75f * ground(pts[1]) + 0.25f * ground(pts[3]) + 7},
      {"tunnel at its far portal", 2, 1, ground(pts[3]) + 7},
      {"ramp up to the bridge", 3, 0.25f, 0.75f * ground(pts[3]) + 0.25f * hb},
      {"bridge", 4, 0.3f, groundMid(s[4]) + 20},
      {"ramp down from the bridge", 5, 0.6f, 0.4f * hb + 0.6f * ground(pts[6])},
      {"last segment, no neighbour after", 6, 1, ground(pts[7])},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PointOnPath p;
    p.road = r.get();
    p.segment = static_cast<uint16_t>(c.segment);
    p.param = c.param;
    EXPECT_NEAR(p.getHeigth(), c.want, 1e-3f);
    PointOnPath copy = p;  // copies carry the walker along
    EXPECT_NEAR(copy.getHeigth(), c.want, 1e-3f);
  }
  EXPECT_GT(ground(pts[3]), 10);  // the terrain is there
}

TEST_F(PointOnPathTest, TunnelsAndBridgesAtTheRoadsEnds) {
  const E3::Vector a = at(kLow, 500, 500), b = at(kLow, 1500, 500);
  const uint32_t tunnel = kPlain | Segment::kTunnel, bridge = kPlain | Segment::kBridge;
  struct Case {
    const char* name;
    std::vector<E3::Vector> pts;
    std::vector<uint32_t> flags;
    int segment;
    float param;
    float want;
  };
  // A zero-length tunnel has total distance 0, so t falls back to 0 instead of dividing by zero.
  // The ramp case has its bridge after it, so at param 0 it returns the ground at its own start.
  const Case cases[] = {
      {"a tunnel of length 0", {a, a}, {tunnel}, 0, 0.5f, ground(a)},
      {"a lone tunnel", {a, b}, {tunnel}, 0, 0.5f, 0.5f * ground(a) + 0.5f * ground(b)},
      {"a lone bridge", {a, b}, {bridge}, 0, 0.5f, ground((a + b) * 0.5f)},
      {"a ramp first, its bridge after", {a, b, b + E3::Vector(500, 0, 0)}, {kPlain, bridge}, 0, 0, ground(a)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = RoadOf(c.pts, c.flags);
    PointOnPath p;
    p.road = r.get();
    p.segment = static_cast<uint16_t>(c.segment);
    p.param = c.param;
    const float h = p.getHeigth();
    EXPECT_TRUE(std::isfinite(h));
    EXPECT_NEAR(h, c.want, 1e-3f);
  }
}

// Both a missing road and a segment index past the road's one segment yield 0.
TEST_F(PointOnPathTest, NoRoadOrNoSuchSegmentGivesZero) {
  PointOnPath none;
  EXPECT_EQ(none.getHeigth(), 0);
  EXPECT_EQ(none.path, nullptr);
  auto r = RoadOf({at(kLow, 0, 0), at(kLow, 100, 0)}, {kPlain});
  PointOnPath past;
  past.road = r.get();
  past.segment = 1;
  EXPECT_EQ(past.getHeigth(), 0);
}

}  // namespace
}  // namespace path

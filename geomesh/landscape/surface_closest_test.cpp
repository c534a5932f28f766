// The nearest water or land: the spiral search of findClosest against the same spiral walked with
// the surface's own queries, a coast at a known place, no match, and unbounded radii.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "geomesh/frame/grid.h"
#include "geomesh/landscape/ground_probe.h"
#include "geomesh/landscape/surface_impl.h"
#include "geomesh/landscape/testing/surface_fixture.h"
#include "platform/testing/temp_dir.h"

namespace landscape {
namespace {

constexpr int kN = 8;  // quads of 1250 m
float ground(float x, float z) { return 20.0f + 0.001f * x + 10.0f * std::sin(z / 900.0f); }
// Square (10, 16): the west two quad columns sea (its coast at local x = -2500).
const char* seaWest(intpoint s, int i, int) { return s == intpoint(10, 16) && i < 2 ? "Sea" : "Land"; }
const char* allLand(intpoint, int, int) { return "Land"; }
const char* allSea(intpoint, int, int) { return "Sea"; }

// The search as the surface's queries see it: the spiral of findClosest, each place judged by
// getFaceId and getFaceType.
bool reference(lSurface& s, const E3::Vector& from, E3::Vector& found, bool water, float maxRadius) {
  float step = 5, r = 10;
  E3::Vector offset(0, 0, r);
  float x = from.x, z = from.z;
  while (r < maxRadius) {
    uint32_t face;
    intpoint sq;
    s.getFaceId(x, z, face, sq);
    const uint32_t type = s.getFaceType(x, z);
    const bool isWater = face != kNoTriangle && IsWaterType(type);
    if (water ? isWater : face != kNoTriangle && !isWater) {
      E3::Vector c;
      GetAbsoluteSquare(x, z, &c);
      found = E3::Vector(x, s.getSquare(sq, 0)->getHeight(face, x - c.x, z - c.z), z);
      return true;
    }
    x = from.x + offset.x;
    z = from.z + offset.z;
    offset = offset.rotY(step / r);
    const float k = step * step / (2 * std::numbers::pi_v<float> * r * r);
    offset += offset * k;
    r = r + r * k;
    step = step + step * k * 0.67f;
  }
  return false;
}

class ClosestTest : public ::testing::Test {
 protected:
  void open(testing::SurfaceFixture::Semantic semantic, int squares = 2) {
    testing::SurfaceFixture f;
    for (int x = 10; x < 10 + squares; ++x) {
      for (int z = 16; z < 16 + squares; ++z) f.build(intpoint(x, z), 0, kN, ground, semantic);
    }
    f.write(path);
    ASSERT_TRUE(f.failed.empty()) << f.log;
    surface.Init(nullptr, path.c_str());
  }
  platform::testing::TempDir dir;
  std::string path = dir.file("surface.bin");
  lSurfaceImpl surface;
};

TEST_F(ClosestTest, CoastAtAKnownPlace) {
  open(seaWest);
  const E3::Vector c = GetSquarePosition(intpoint(10, 16));
  const float coast = c.x - 2500;
  for (float d : {40.0f, 300.0f, 2000.0f}) {
    SCOPED_TRACE(d);
    const E3::Vector from(coast + d, 0, c.z + 123);
    E3::Vector found, want;
    ASSERT_TRUE(surface.findClosest(from, found, true, 10000));
    ASSERT_TRUE(reference(surface, from, want, true, 10000));
    EXPECT_EQ(found.x, want.x);
    EXPECT_EQ(found.y, want.y);
    EXPECT_EQ(found.z, want.z);
    EXPECT_LE(found.x, coast);
    const float dist = std::hypot(found.x - from.x, found.z - from.z);
    EXPECT_GE(dist, d);
    EXPECT_LE(dist, d * 1.25f + 20);  // the spiral's arms lie about a step apart
    // And back: the nearest land from the sea.
    const E3::Vector sea(coast - d, 0, c.z - 77);
    ASSERT_TRUE(surface.findClosest(sea, found, false, 10000));
    ASSERT_TRUE(reference(surface, sea, want, false, 10000));
    EXPECT_EQ(found.x, want.x);
    EXPECT_EQ(found.z, want.z);
    EXPECT_GE(found.x, coast);
  }
}

TEST_F(ClosestTest, NoMatchAndRadii) {
  open(allLand);
  const E3::Vector from = GetSquarePosition(intpoint(10, 16));
  E3::Vector found(1, 2, 3);
  EXPECT_FALSE(surface.findClosest(from, found, true, 3000));
  // Unbounded radii end at the far corner of the surface.
  EXPECT_FALSE(surface.findClosest(from, found, true, std::numeric_limits<float>::infinity()));
  EXPECT_FALSE(surface.findClosest(from, found, true, 3e38f));
  EXPECT_FALSE(surface.findClosest(E3::Vector(4e8f, 0, -4e8f), found, true, std::numeric_limits<float>::infinity()));
  EXPECT_FALSE(surface.findClosest(E3::Vector(1e30f, 0, 0), found, false, std::numeric_limits<float>::infinity()));
  // Land right here, but a radius of 10 or less tests nothing.
  EXPECT_FALSE(surface.findClosest(from, found, false, 10));
  EXPECT_FALSE(surface.findClosest(from, found, false, -5));
  EXPECT_TRUE(surface.findClosest(from, found, false, 10.5f));
  EXPECT_EQ(found.x, from.x);
  EXPECT_EQ(found.z, from.z);
  // Not-a-number.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(surface.findClosest(E3::Vector(nan, 0, from.z), found, false, 1000));
  EXPECT_FALSE(surface.findClosest(from, found, false, nan));
  EXPECT_EQ(found.x, from.x);  // untouched
  // Closed.
  surface.Exit();
  EXPECT_FALSE(surface.findClosest(from, found, false, 1000));
}

// Beyond the surface there is no ground: that is not land. From far off, the nearest land is the
// surface's edge.
TEST_F(ClosestTest, NoGroundIsNotLand) {
  open(allSea, 1);
  const E3::Vector c = GetSquarePosition(intpoint(10, 16));
  E3::Vector found;
  EXPECT_FALSE(surface.findClosest(c, found, false, std::numeric_limits<float>::infinity()));
  EXPECT_TRUE(surface.findClosest(E3::Vector(c.x + 9000, 0, c.z), found, true, 1e9f));
  EXPECT_NEAR(found.x, c.x + 5000, 600);
}

// The search reads this surface's file, whichever surface is current elsewhere.
TEST_F(ClosestTest, ProbesItsOwnFile) {
  open(seaWest);
  lSurfaceImpl other;  // closed
  const E3::Vector c = GetSquarePosition(intpoint(10, 16));
  E3::Vector found;
  EXPECT_TRUE(surface.findClosest(E3::Vector(c.x, 0, c.z), found, true, 5000));
  EXPECT_FALSE(other.findClosest(E3::Vector(c.x, 0, c.z), found, true, 5000));
}

// Probes answer as the surface's queries, and drop nothing when the surface stays open; the
// generation moves with every opening and closing.
TEST_F(ClosestTest, ProbeAndGeneration) {
  const uint64_t g0 = TerrainGeneration();
  open(seaWest);
  const uint64_t g1 = TerrainGeneration();
  EXPECT_GT(g1, g0);
  const GroundProbe probe(&surface);
  const E3::Vector c = GetSquarePosition(intpoint(10, 16));
  GroundSample s;
  for (float dx = -5000; dx <= 15000; dx += 625) {
    const float x = c.x + dx, z = c.z + dx * 0.5f;
    probe.sample(x, z, s);
    uint32_t face;
    intpoint sq;
    surface.getFaceId(x, z, face, sq);
    EXPECT_EQ(s.face, face);
    EXPECT_EQ(s.square, sq);
    EXPECT_EQ(s.type, face == kNoTriangle ? 0u : surface.getFaceType(x, z));
  }
  EXPECT_EQ(TerrainGeneration(), g1);
  surface.Exit();
  EXPECT_GT(TerrainGeneration(), g1);
  const GroundProbe closed(&surface);
  closed.sample(c.x, c.z, s);
  EXPECT_EQ(s.record, nullptr);
  EXPECT_EQ(s.face, kNoTriangle);
}

}  // namespace
}  // namespace landscape

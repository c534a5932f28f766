// Several threads, each moving its own point over one loaded terrain: the points share the
// surface file, the checks of its records and the walk hints (made by whichever thread comes
// first), the superficial and road files. Each answer equals the surface's own, computed before
// in one thread. Run under ThreadSanitizer too (scripts/test, the tsan stage).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "geomesh/terrain/point_on_surface.h"
#include "geomesh/terrain/testing/terrain_fixture.h"

namespace landscape {
namespace {

using testing::at;
using testing::kLow;

struct Step {
  float x, z;
  float height;
  uint32_t type;
  bool runway, water, road;
};

TEST(PointThreads, OnePointPerThreadOverOneTerrain) {
  testing::TerrainFixture t;
  constexpr int kThreads = 4, kSteps = 3000;
  const E3::Vector lo = at(kLow, -5000, -5000);
  // The paths and the answers, asked of the surface and the files in this thread (the surface's
  // own queries fill caches: one thread).
  std::vector<std::vector<Step>> paths(kThreads);
  for (int k = 0; k < kThreads; ++k) {
    std::mt19937 rng(100 + k);
    std::uniform_real_distribution<float> unit(0, 1);
    float x = lo.x + 1000 + 7000 * k, z = lo.z + 500;
    for (int i = 0; i < kSteps; ++i) {
      const float len = i % 50 == 0 ? 4000 : 0.5f + 60 * unit(rng);
      const float dir = unit(rng) * 6.2831853f;
      x = std::fmod(x - lo.x + len * std::sin(dir) + 30000, 30000) + lo.x;
      z = std::fmod(z - lo.z + len * std::cos(dir) + 30000, 30000) + lo.z;
      Step s{x, z, 0, 0, false, false, false};
      uint32_t face;
      intpoint sq;
      t.surface->getFaceId(x, z, face, sq);
      if (face != kNoTriangle) {
        E3::Vector c;
        GetAbsoluteSquare(x, z, &c);
        s.height = t.surface->getSquare(sq, 0)->getHeight(face, x - c.x, z - c.z);
        s.type = t.surface->getFaceType(x, z);
      }
      const E3::Vector p(x, s.height, z);
      for (superficial::lSuperficialFile* f : t.dispatch->getSuperficials()) {
        s.runway |= f->IsSemantic("Runway", p);
        s.water |= f->IsSemantic("Sea", p) || f->IsSemantic("River", p) || f->IsSemantic("Lake", p);
      }
      s.water |= s.type == 1 || s.type == 4 || s.type == 7 || s.type == 10 || s.type == 15;
      s.road = t.roadFile->IsPointOnRoad(p, nullptr);
      paths[k].push_back(s);
    }
  }
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int k = 0; k < kThreads; ++k) {
    threads.emplace_back([&, k] {
      lPointOnSurface point;
      for (const Step& s : paths[k]) {
        point.set(s.x, s.z);
        E3::Vector n;
        point.getNormal(n);
        const bool ok = point.getHeight() == s.height && point.getTypeSurface() == s.type &&
                        point.IsOnRunway() == s.runway && point.IsOnWater() == s.water &&
                        point.IsOnRoad() == s.road && n.y > 0;
        wrong[k] += ok ? 0 : 1;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int k = 0; k < kThreads; ++k) EXPECT_EQ(wrong[k], 0) << "thread " << k;
}

}  // namespace
}  // namespace landscape

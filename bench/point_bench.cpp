// Moving points on the surface (landscape::lPointOnSurface) against Embree vertical rays at the
// same positions (threads=1) and against the floor: a plain bilinear lookup in a height grid of
// the same spacing. The surface is 4 x 4 squares of 10 km with 100 m grid triangles (320000
// triangles), as in landscape_bench. Vehicles drive with a slowly turning heading, stepping 0.5,
// 5 and 50 m a frame: one vehicle, and 1024 vehicles asked in turn each frame (each its own
// point). Per position: set then getHeight ("height"), or set then getHeight, getNormal and
// getTypeSurface ("all"; Embree's ray gives the normal, its triangle's type from a table). And
// random cold points: one point set anywhere on the map each time. Before timing, every height
// is checked against the surface's own query (bit for bit) and Embree's (within 1 cm).
// Timing alternates ours and the peer: the fastest of several rounds of each, by the clock and by
// the processor time of this program (on a shared machine the second counts other work least).
#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_terrain.h"
#include "bench/peer_timing.h"
#include "geomesh/frame/grid.h"
#include "geomesh/landscape/surface_impl.h"
#include "geomesh/landscape/testing/surface_fixture.h"
#include "geomesh/terrain/point_on_surface.h"
#include "geomesh/terrain/terra_dispatch.h"
#include "platform/testing/temp_dir.h"

namespace {

using namespace landscape;
using namespace bench_terrain;

constexpr int kGrid = kSquares * kQuads + 1;  // height grid vertices per side

const char* semantic(intpoint, int i, int j) { return (i / 10 + j / 10) % 3 == 0 ? "Field" : "Land"; }

struct World {
  platform::testing::TempDir dir;
  std::unique_ptr<testing::SurfaceFixture> fixture;
  lTerraDispatch* dispatch = nullptr;
  lSurface* surface = nullptr;
  RTCDevice device = nullptr;
  RTCScene scene = nullptr;
  std::vector<std::vector<uint32_t>> types;  // per Embree geometry, per triangle
  std::vector<float> grid;                   // kGrid x kGrid vertex heights, x-major
  float x0, z0, x1, z1;

  World() {
    fixture = std::make_unique<testing::SurfaceFixture>(512 << 20);
    for (int i = 0; i < kSquares; ++i) {
      for (int j = 0; j < kSquares; ++j)
        fixture->build(intpoint(kFirst.x + i, kFirst.y + j), 0, kQuads, terrain, semantic);
    }
    const std::string path = dir.file("surface.bin");
    fixture->write(path);
    if (!fixture->failed.empty()) {
      std::fprintf(stderr, "build failed: %s\n", fixture->log.c_str());
      std::exit(1);
    }
    dispatch = CreateTerraDispatch();
    surface = dispatch->createSurface();
    surface->Init(nullptr, path.c_str());
    SetTerraDispatch(dispatch);
    const E3::Vector lo = GetSquarePosition(kFirst);
    x0 = lo.x - 5000, z0 = lo.z - 5000;
    x1 = x0 + 10000.0f * kSquares, z1 = z0 + 10000.0f * kSquares;

    device = rtcNewDevice("threads=1");
    scene = rtcNewScene(device);
    for (int i = 0; i < kSquares; ++i) {
      for (int j = 0; j < kSquares; ++j) {
        const intpoint sq(kFirst.x + i, kFirst.y + j);
        const Square* s = surface->getSquare(sq, 0);
        const E3::Vector c = GetSquarePosition(sq);
        RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        auto* v = static_cast<float*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                              3 * sizeof(float), s->verts.count()));
        for (int k = 0; k < s->verts.count(); ++k) {
          v[3 * k] = s->verts[k].x + c.x;
          v[3 * k + 1] = s->verts[k].y;
          v[3 * k + 2] = s->verts[k].z + c.z;
        }
        auto* t = static_cast<unsigned*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                                 3 * sizeof(unsigned), s->faces.count()));
        std::vector<uint32_t> ty(static_cast<size_t>(s->faces.count()));
        for (int k = 0; k < s->faces.count(); ++k) {
          t[3 * k] = static_cast<unsigned>(s->faces[k].a);
          t[3 * k + 1] = static_cast<unsigned>(s->faces[k].b);
          t[3 * k + 2] = static_cast<unsigned>(s->faces[k].c);
          ty[static_cast<size_t>(k)] = static_cast<uint32_t>(s->getFaceSemanticType(k));
        }
        rtcCommitGeometry(g);
        types.resize(std::max(types.size(), static_cast<size_t>(rtcAttachGeometry(scene, g)) + 1));
        types.back() = std::move(ty);
        rtcReleaseGeometry(g);
      }
    }
    rtcCommitScene(scene);

    grid.resize(static_cast<size_t>(kGrid) * kGrid);
    const float step = 10000.0f / kQuads;
    for (int i = 0; i < kGrid; ++i) {
      for (int j = 0; j < kGrid; ++j) grid[static_cast<size_t>(i) * kGrid + j] = terrain(x0 + step * i, z0 + step * j);
    }
  }
  ~World() {
    rtcReleaseScene(scene);
    rtcReleaseDevice(device);
    DestroyTerraDispatch(dispatch);
    surface->Release();
  }
};

World& world() {
  static World w;
  return w;
}

constexpr float kTop = 5000.0f;
struct RayAnswer {
  float height;
  E3::Vector normal;
  uint32_t type;
};
inline RayAnswer embree(World& w, float x, float z) {
  RTCIntersectContext ctx;
  rtcInitIntersectContext(&ctx);
  RTCRayHit rh{};
  rh.ray.org_x = x, rh.ray.org_y = kTop, rh.ray.org_z = z;
  rh.ray.dir_y = -1;
  rh.ray.tfar = 1e9f;
  rh.ray.mask = 0xFFFFFFFF;
  rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
  rtcIntersect1(w.scene, &ctx, &rh);
  if (rh.hit.geomID == RTC_INVALID_GEOMETRY_ID) return {0, E3::Vector(0, 1, 0), 0};
  return {kTop - rh.ray.tfar, E3::Vector(rh.hit.Ng_x, rh.hit.Ng_y, rh.hit.Ng_z), w.types[rh.hit.geomID][rh.hit.primID]};
}

// The floor: bilinear interpolation in the vertex grid (100 m spacing).
inline float bilinear(const World& w, float x, float z) {
  const float fx = (x - w.x0) * (kQuads / 10000.0f), fz = (z - w.z0) * (kQuads / 10000.0f);
  const int i = std::clamp(static_cast<int>(fx), 0, kGrid - 2), j = std::clamp(static_cast<int>(fz), 0, kGrid - 2);
  const float u = fx - static_cast<float>(i), v = fz - static_cast<float>(j);
  const float* g = &w.grid[static_cast<size_t>(i) * kGrid + j];
  const float a = g[0] + (g[1] - g[0]) * v, b = g[kGrid] + (g[kGrid + 1] - g[kGrid]) * v;
  return a + (b - a) * u;
}

// Positions of vehicles frame by frame, vehicle by vehicle: position i is vehicle i % n at frame
// i / n. Each drives with a heading that turns a little each frame and bounces off the map's
// border (100 m inside).
std::vector<E3::Vector> drive(int vehicles, int frames, float step, uint32_t seed) {
  World& w = world();
  Rand r;
  r.x = seed;
  struct Car {
    float x, z, heading;
  };
  std::vector<Car> cars(static_cast<size_t>(vehicles));
  for (Car& c : cars) {
    c.x = w.x0 + 100 + r.next() * (w.x1 - w.x0 - 200);
    c.z = w.z0 + 100 + r.next() * (w.z1 - w.z0 - 200);
    c.heading = r.next() * 6.2831853f;
  }
  std::vector<E3::Vector> out;
  out.reserve(static_cast<size_t>(vehicles) * frames);
  for (int f = 0; f < frames; ++f) {
    for (Car& c : cars) {
      c.heading += (r.next() - 0.5f) * 0.05f;
      float nx = c.x + step * std::sin(c.heading), nz = c.z + step * std::cos(c.heading);
      if (nx < w.x0 + 100 || nx > w.x1 - 100 || nz < w.z0 + 100 || nz > w.z1 - 100) {
        c.heading += 3.14159265f;
        nx = c.x, nz = c.z;
      }
      c.x = nx, c.z = nz;
      out.emplace_back(c.x, 0, c.z);
    }
  }
  return out;
}

std::vector<E3::Vector> cold(int n) {
  World& w = world();
  Rand r;
  r.x = 777;
  std::vector<E3::Vector> out;
  for (int i = 0; i < n; ++i) out.emplace_back(w.x0 + 1 + r.next() * (w.x1 - w.x0 - 2), 0, w.z0 + 1 + r.next() * (w.z1 - w.z0 - 2));
  return out;
}

struct Case {
  std::string name;
  int vehicles;
  std::vector<E3::Vector> positions;
};

std::vector<Case>& cases() {
  static std::vector<Case> c = [] {
    std::vector<Case> v;
    constexpr int kPositions = 1 << 18;
    for (float step : {0.5f, 5.0f, 50.0f}) {
      for (int vehicles : {1, 1024}) {
        char name[64];
        std::snprintf(name, sizeof name, "%gm_%d", step, vehicles);
        v.push_back({name, vehicles, drive(vehicles, kPositions / vehicles, step, static_cast<uint32_t>(step * 100 + vehicles))});
      }
    }
    v.push_back({"cold", 1, cold(1 << 16)});
    return v;
  }();
  return c;
}

bool check() {
  World& w = world();
  int bad = 0, far = 0;
  double worst = 0;
  for (const Case& c : cases()) {
    std::vector<lPointOnSurface> points(static_cast<size_t>(c.vehicles));
    for (size_t i = 0; i < c.positions.size(); ++i) {
      const E3::Vector& p = c.positions[i];
      lPointOnSurface& pt = points[i % points.size()];
      pt.set(p.x, p.z);
      const float h = pt.getHeight();
      // The surface's height query finds the square in single precision: where that differs
      // (within rounding of a square's side) the triangle the point stands on answers.
      float want = w.surface->getHeight(p.x, p.z);
      E3::Vector centre;
      const intpoint sq = GetAbsoluteSquare(p.x, p.z, &centre);
      if (GetLevelSquare(p.x, p.z, 0) != sq) {
        uint32_t face;
        intpoint at;
        w.surface->getFaceId(p.x, p.z, face, at);
        want = w.surface->getSquare(sq, 0)->getHeight(face, p.x - centre.x, p.z - centre.z);
      }
      if (h != want) {
        if (++bad < 5) std::printf("at %.9g, %.9g: %.9g, the surface's %.9g\n", p.x, p.z, h, want);
      }
      const double d = std::fabs(h - embree(w, p.x, p.z).height);
      worst = std::max(worst, d);
      if (d > 0.01) ++far;
    }
  }
  std::printf("heights: %d differ from the surface's, %d from Embree's by more than 1 cm (largest %.4f m)\n", bad,
              far, worst);
  return bad == 0 && far == 0;
}

// As AlternateRuns, timed by the processor time of this program (its one thread) as well as by the
// clock: other work on a shared machine then counts least. Prints the fastest round of each.
template <class Ours, class Peer>
void AlternateTimes(const std::string& name, const char* peer, int queries, Ours ours, Peer theirs, int rounds) {
  using Clock = std::chrono::steady_clock;
  double wall[2] = {1e30, 1e30}, cpu[2] = {1e30, 1e30};
  for (int round = 0; round < rounds; ++round) {
    for (int side = 0; side < 2; ++side) {
      const std::clock_t c0 = std::clock();
      const auto t0 = Clock::now();
      int sink = 0;
      for (int i = 0; i < queries; ++i) sink += side == 0 ? ours(i) : theirs(i);
      benchmark::DoNotOptimize(sink);
      const double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
      const double cns = static_cast<double>(std::clock() - c0) * (1e9 / CLOCKS_PER_SEC);
      wall[side] = std::min(wall[side], ns / queries);
      cpu[side] = std::min(cpu[side], cns / queries);
    }
  }
  std::printf("  %-20s ours %7.1f ns  %-11s %7.1f ns  ratio %5.2f   processor time: %7.1f / %7.1f ns  ratio %5.2f\n",
              name.c_str(), wall[0], peer, wall[1], wall[1] / wall[0], cpu[0], cpu[1], cpu[1] / cpu[0]);
}

void alternated() {
  World& w = world();
  std::printf("\nfastest of 9 rounds per position (ratio: peer time / ours; by the clock, then by processor time)\n");
  for (const Case& c : cases()) {
    const std::vector<E3::Vector>& p = c.positions;
    const int n = static_cast<int>(p.size());
    std::vector<lPointOnSurface> points(static_cast<size_t>(c.vehicles));
    const size_t mask = points.size() - 1;  // 1 or 1024 vehicles
    auto height = [&](int i) {
      lPointOnSurface& pt = points[static_cast<size_t>(i) & mask];
      pt.set(p[i].x, p[i].z);
      return pt.getHeight() > 0 ? 1 : 0;
    };
    auto all = [&](int i) {
      lPointOnSurface& pt = points[static_cast<size_t>(i) & mask];
      pt.set(p[i].x, p[i].z);
      E3::Vector nrm;
      pt.getNormal(nrm);
      return (pt.getHeight() > 0 ? 1 : 0) + (nrm.y > 0 ? 1 : 0) + static_cast<int>(pt.getTypeSurface());
    };
    AlternateTimes(c.name + " height", "embree_ray", n, height,
                   [&](int i) { return embree(w, p[i].x, p[i].z).height > 0 ? 1 : 0; }, 9);
    AlternateTimes(c.name + " height", "bilinear", n, height,
                   [&](int i) { return bilinear(w, p[i].x, p[i].z) > 0 ? 1 : 0; }, 9);
    AlternateTimes(c.name + " all", "embree_ray", n, all, [&](int i) {
      const RayAnswer a = embree(w, p[i].x, p[i].z);
      return (a.height > 0 ? 1 : 0) + (a.normal.y > 0 ? 1 : 0) + static_cast<int>(a.type);
    }, 9);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  benchmark::Initialize(&argc, argv);
  if (std::getenv("POINT_BENCH_NO_CHECK") == nullptr && !check()) std::printf("RESULTS DIFFER\n");
  alternated();
  benchmark::Shutdown();
  return 0;
}

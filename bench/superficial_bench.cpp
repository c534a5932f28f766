// Semantic point queries of second-generation superficial files against Embree on the very same
// triangles, single thread: "is there road under this point" at random points (ours:
// lSuperficialFile::IsSemantic; Embree: a vertical ray, rtcOccluded1 for the yes or no and
// rtcIntersect1 for a hit record). Road networks of 4 x 4 squares of 10 km at several densities,
// from tens to thousands of triangles a square: strips 10 m wide and 60 to 400 m long, with a
// few wide aprons, built by the superficial builder into a file that is opened as a host opens
// it. Two sets of points: anywhere on the map, and every other one on a road (as a vehicle that
// drives on roads asks). The plain scan of the square's triangles (lSemanticSquare::Test) is
// timed alongside.
// Before timing, every query is checked to answer the same on all sides.
#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench/peer_timing.h"
#include "geomesh/frame/grid.h"
#include "geomesh/geometry/test_support.h"
#include "geomesh/superficial/point_grid.h"
#include "geomesh/superficial/superficial2.h"
#include "numerix/legacy_rand.h"
#include "platform/testing/temp_dir.h"

namespace {

using geometry::GeometryItem;
using geometry::GeometrySource;
using superficial::lSuperficialFile;

constexpr int kSquares = 4;     // per side
constexpr int kQueries = 8192;  // distinct points per density, cycled
constexpr int kDensities[] = {30, 300, 1000, 3000};  // triangles a square
const intpoint kFirst(10, 16);

float unit(numerix::LegacyRand& r) { return static_cast<float>(r.next()) / 32768.0f; }

// Road strips (and an apron every 100 strips) in one square, centre-relative, as quads whose
// triangles turn the way the point test counts as inside.
geometry::testing::Mesh roads(int triangles, numerix::LegacyRand& r) {
  geometry::testing::Mesh m;
  for (int q = 0; q < triangles / 2; ++q) {
    const bool apron = q % 100 == 99;
    const float length = apron ? 300 : 60 + 340 * unit(r), width = apron ? 200 : 10;
    // Inside the square, as the converters cut them: a query asks the square under the point.
    const float x = -4400 + 8800 * unit(r), z = -4400 + 8800 * unit(r), a = 6.2831853f * unit(r);
    const float ux = std::sin(a), uz = std::cos(a);  // along the strip
    const float vx = uz, vz = -ux;                   // across it
    const E3::Vector p0(x, 0, z), p1(x + ux * length, 0, z + uz * length);
    const E3::Vector c[4] = {p0, p1, {p0.x + vx * width, 0, p0.z + vz * width},
                             {p1.x + vx * width, 0, p1.z + vz * width}};
    const auto base = static_cast<int16_t>(m.verts.size());
    m.verts.insert(m.verts.end(), c, c + 4);
    // (0, 1, 2), (3, 2, 1) as the test quads: check the turn and flip both when it is the other.
    const float turn = (c[1].z - c[0].z) * (c[2].x - c[0].x) - (c[2].z - c[0].z) * (c[1].x - c[0].x);
    if (turn >= 0) {
      m.faces.push_back({base, int16_t(base + 1), int16_t(base + 2)});
      m.faces.push_back({int16_t(base + 3), int16_t(base + 2), int16_t(base + 1)});
    } else {
      m.faces.push_back({base, int16_t(base + 2), int16_t(base + 1)});
      m.faces.push_back({int16_t(base + 3), int16_t(base + 1), int16_t(base + 2)});
    }
  }
  return m;
}

struct World {
  int density;
  platform::testing::TempDir dir;
  misc::mmf file;
  lSuperficialFile* header = nullptr;
  RTCDevice device = nullptr;
  RTCScene scene = nullptr;
  std::vector<E3::Vector> points;  // anywhere on the map
  std::vector<E3::Vector> driven;  // every other one on a road, as a vehicle asks
  float x0, z0;
  int triangles = 0, hits = 0, drivenHits = 0;

  explicit World(int d) : density(d) {
    geometry::testing::Image in;
    material::Material* road = geometry::testing::makeMaterial(in.w, "asphalt", "Road");
    numerix::LegacyRand r(static_cast<uint32_t>(d));
    std::vector<std::unique_ptr<GeometryItem>> items;
    std::vector<geometry::testing::Mesh> meshes;
    std::list<lSuperficialFile::Source> sources;
    for (int i = 0; i < kSquares; ++i) {
      for (int j = 0; j < kSquares; ++j) {
        meshes.push_back(roads(d, r));
        GeometrySource* s = geometry::testing::makeSource(in.w, meshes.back());
        items.emplace_back(new GeometryItem(s, 0, 0, s->faces.count(), s->verts.count(), road));
        sources.emplace_back(intpoint(kFirst.x + i, kFirst.y + j), 1, lSuperficialFile::kSemanticKey, items.back().get());
      }
    }
    const std::string path = dir.file("roads.sup2");
    {
      misc::mmf_write w(1);
      w.Create(path.c_str(), 1 << 28);
      lSuperficialFile::BuildFile(sources, w);  // prints its progress dots
      w.Close();
      std::printf("\n");
    }
    header = lSuperficialFile::Open(path.c_str(), file);
    if (header == nullptr) {
      std::fprintf(stderr, "cannot open the built file\n");
      std::exit(1);
    }

    device = rtcNewDevice("threads=1");
    scene = rtcNewScene(device);
    for (int i = 0; i < kSquares; ++i) {
      for (int j = 0; j < kSquares; ++j) {
        const geometry::testing::Mesh& m = meshes[static_cast<size_t>(i * kSquares + j)];
        const E3::Vector c = GetSquarePosition(intpoint(kFirst.x + i, kFirst.y + j));
        RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        auto* v = static_cast<float*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                               3 * sizeof(float), m.verts.size()));
        for (size_t k = 0; k < m.verts.size(); ++k) {
          v[3 * k] = m.verts[k].x + c.x, v[3 * k + 1] = 0, v[3 * k + 2] = m.verts[k].z + c.z;
        }
        auto* t = static_cast<unsigned*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                                  3 * sizeof(unsigned), m.faces.size()));
        for (size_t k = 0; k < m.faces.size(); ++k) {
          t[3 * k] = static_cast<unsigned>(m.faces[k].a);
          t[3 * k + 1] = static_cast<unsigned>(m.faces[k].b);
          t[3 * k + 2] = static_cast<unsigned>(m.faces[k].c);
        }
        triangles += static_cast<int>(m.faces.size());
        rtcCommitGeometry(g);
        rtcAttachGeometry(scene, g);
        rtcReleaseGeometry(g);
      }
    }
    rtcCommitScene(scene);

    const E3::Vector lo = GetSquarePosition(kFirst);
    x0 = lo.x - 5000, z0 = lo.z - 5000;
    numerix::LegacyRand p(99);
    const float side = 10000.0f * kSquares;
    for (int i = 0; i < kQueries; ++i) points.emplace_back(x0 + side * unit(p), 0, z0 + side * unit(p));
    for (int i = 0; i < kQueries; ++i) {
      if (i % 2 == 0) {
        driven.push_back(points[static_cast<size_t>(i)]);
        continue;
      }
      const size_t sq = static_cast<size_t>(p.next()) % meshes.size();
      const geometry::testing::Mesh& m = meshes[sq];
      const li3V& f = m.faces[static_cast<size_t>(p.next()) % m.faces.size()];
      float u = unit(p), v = unit(p);
      if (u + v > 1) u = 1 - u, v = 1 - v;
      const E3::Vector &a = m.verts[f.a], &b = m.verts[f.b], &c = m.verts[f.c];
      const E3::Vector centre = GetSquarePosition(intpoint(kFirst.x + static_cast<int>(sq) / kSquares,
                                                           kFirst.y + static_cast<int>(sq) % kSquares));
      driven.emplace_back(centre.x + a.x + u * (b.x - a.x) + v * (c.x - a.x), 0,
                          centre.z + a.z + u * (b.z - a.z) + v * (c.z - a.z));
    }
  }
  ~World() {
    rtcReleaseScene(scene);
    rtcReleaseDevice(device);
  }
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  bool ours(const E3::Vector& p) const { return header->IsSemantic("Road", p); }
  // The square's triangles scanned one by one, as files without the cell index are answered.
  bool plain(const E3::Vector& p) const {
    const intpoint sq = GetLevelSquare(p.x, p.z, 0);
    const superficial::lSemanticSquare* s = header->getSemanticSquare(0, sq);
    const E3::Vector c = GetLevelSquarePosition(sq, 0);
    return s != nullptr && s->Test(p.x - c.x, p.z - c.z);
  }
  RTCRay ray(const E3::Vector& p) const {
    RTCRay r{};
    r.org_x = p.x, r.org_y = 10, r.org_z = p.z;
    r.dir_x = 0, r.dir_y = -1, r.dir_z = 0;
    r.tnear = 0, r.tfar = 20;
    r.mask = 0xFFFFFFFF;
    return r;
  }
  bool embreeOccluded(const E3::Vector& p) const {
    RTCIntersectContext ctx;
    rtcInitIntersectContext(&ctx);
    RTCRay r = ray(p);
    rtcOccluded1(scene, &ctx, &r);
    return r.tfar < 0;
  }
  bool embreeIntersect(const E3::Vector& p) const {
    RTCIntersectContext ctx;
    rtcInitIntersectContext(&ctx);
    RTCRayHit rh{};
    rh.ray = ray(p);
    rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    rtcIntersect1(scene, &ctx, &rh);
    return rh.hit.geomID != RTC_INVALID_GEOMETRY_ID;
  }
};

std::map<int, std::unique_ptr<World>>& worlds() {
  static std::map<int, std::unique_ptr<World>> w;
  return w;
}

World& world(int density) {
  auto& w = worlds()[density];
  if (!w) w = std::make_unique<World>(density);
  return *w;
}

// The bytes of the point grids of a file.
long long gridBytes(const lSuperficialFile& h) {
  const superficial::PointGridTable* t = h.getPointGrids();
  if (t == nullptr) return 0;
  std::set<const superficial::PointGrid*> seen;
  long long bytes = sizeof *t;
  for (const auto& cells : t->grids) {
    bytes += 4LL * cells.count();
    for (const auto& p : cells) {
      const superficial::PointGrid* g = p.get();
      if (g == nullptr || !seen.insert(g).second) continue;
      bytes += sizeof *g + 4LL * g->starts.count() +
               static_cast<long long>(sizeof(superficial::GridTriangle)) * g->tris.count();
    }
  }
  return bytes;
}

bool check() {
  bool same = true;
  for (int d : kDensities) {
    World& w = world(d);
    int differ = 0;
    for (auto* set : {&w.points, &w.driven}) {
      for (const E3::Vector& p : *set) {
        const bool a = w.ours(p);
        (set == &w.points ? w.hits : w.drivenHits) += a;
        if (a != w.plain(p) || a != w.embreeOccluded(p) || a != w.embreeIntersect(p)) {
          ++differ;
          std::printf("  at (%.9g, %.9g): ours %d, plain scan %d, Embree occluded %d, intersect %d\n", p.x, p.z, a,
                      w.plain(p), w.embreeOccluded(p), w.embreeIntersect(p));
        }
      }
    }
    std::printf("%5d triangles a square (%6d in all): on road %4d of %d random points, %4d of %d driven; %d answers differ\n",
                d, w.triangles, w.hits, kQueries, w.drivenHits, kQueries, differ);
    std::printf("      file %u bytes, of which point grids %lld\n", w.file.getSize(), gridBytes(*w.header));
    same = same && differ == 0;
  }
  if (!same) std::printf("RESULTS DIFFER\n");
  return same;
}


void alternated() {
  std::printf("\nalternating runs, fastest of 15 rounds of %d queries (ratio above 1: ours is faster)\n", kQueries);
  for (int d : kDensities) {
    World& w = world(d);
    for (const auto* set : {&w.points, &w.driven}) {
      const auto& p = *set;
      const std::string name = std::to_string(d) + (set == &w.points ? "/random" : "/driven");
      auto ours = [&](int i) { return w.ours(p[static_cast<size_t>(i)]) ? 1 : 0; };
      AlternateRuns(name, "embree_occluded", kQueries, ours, [&](int i) { return w.embreeOccluded(p[static_cast<size_t>(i)]) ? 1 : 0; });
      AlternateRuns(name, "embree_intersect", kQueries, ours, [&](int i) { return w.embreeIntersect(p[static_cast<size_t>(i)]) ? 1 : 0; });
      AlternateRuns(name, "plain_scan", kQueries, ours, [&](int i) { return w.plain(p[static_cast<size_t>(i)]) ? 1 : 0; });
    }
  }
  std::printf("\n");
}

template <bool (World::*query)(const E3::Vector&) const>
void run(benchmark::State& s, int density, bool driven) {
  World& w = world(density);
  const std::vector<E3::Vector>& points = driven ? w.driven : w.points;
  size_t i = 0;
  for (auto _ : s) benchmark::DoNotOptimize((w.*query)(points[i++ & (kQueries - 1)]));
}


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  check();
  if (std::getenv("GM_BENCH_NO_ALTERNATE") == nullptr) alternated();  // quiet runs for profilers
  for (int d : kDensities) {
    for (bool driven : {false, true}) {
      const std::string kase = "/triangles_" + std::to_string(d) + (driven ? "_driven" : "_random");
      benchmark::RegisterBenchmark(("ours" + kase).c_str(), run<&World::ours>, d, driven);
      benchmark::RegisterBenchmark(("embree_occluded" + kase).c_str(), run<&World::embreeOccluded>, d, driven);
      benchmark::RegisterBenchmark(("embree_intersect" + kase).c_str(), run<&World::embreeIntersect>, d, driven);
      benchmark::RegisterBenchmark(("plain_scan" + kase).c_str(), run<&World::plain>, d, driven);
    }
  }
  ThroughputRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  worlds().clear();
  return 0;
}

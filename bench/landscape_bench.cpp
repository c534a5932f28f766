// Ground queries of the surface against Embree on the very same triangles, single thread:
// heights under random points (ours: getHeight; Embree: a vertical ray), and where segments of
// 100 m, 1 km and 5 km from low (2 m above the ground) and high (300 m) observers meet the ground
// (ours: segmentIntersect; Embree: rtcOccluded1 for the answer, rtcIntersect1 for the point).
// The surface is 4 x 4 squares of 10 km with 100 m grid triangles (320000 triangles) over a
// smooth heightfield, built by the square builder and written by UpdateFile. Before timing, every
// query is checked to answer the same on both sides; the summary prints the ratio of times. Also
// reported: the memory our acceleration data takes per square touched, the time of the first
// queries in a fresh square when they build its data and when they walk plainly (as they do until
// the square has been asked about often enough), and the ratios again with a budget of a quarter
// of the map's squares (queries hopping over the map then walk the squares not held plainly).
#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_terrain.h"
#include "bench/peer_timing.h"
#include "geomesh/frame/grid.h"
#include "geomesh/landscape/square_accel.h"
#include "geomesh/landscape/surface_impl.h"
#include "geomesh/landscape/testing/surface_fixture.h"
#include "platform/testing/temp_dir.h"

namespace {

using namespace landscape;
using namespace bench_terrain;

constexpr int kQueries = 8192;   // distinct queries per case, cycled


struct World {
  platform::testing::TempDir dir;
  std::unique_ptr<testing::SurfaceFixture> fixture;
  lSurface* surface = nullptr;
  RTCDevice device = nullptr;
  RTCScene scene = nullptr;
  float x0, z0, x1, z1;  // the map's world rectangle
  size_t triangles = 0;

  World() {
    fixture = std::make_unique<testing::SurfaceFixture>(512 << 20);
    for (int i = 0; i < kSquares; ++i) {
      for (int j = 0; j < kSquares; ++j) {
        fixture->build(intpoint(kFirst.x + i, kFirst.y + j), 0, kQuads, terrain,
                       [](intpoint, int, int) { return "Land"; });
      }
    }
    const std::string path = dir.file("surface.bin");
    fixture->write(path);
    if (!fixture->failed.empty()) {
      std::fprintf(stderr, "build failed: %s\n", fixture->log.c_str());
      std::exit(1);
    }
    surface = CreateLandSurface();
    surface->Init(nullptr, path.c_str());
    const E3::Vector lo = GetSquarePosition(kFirst);
    x0 = lo.x - 5000, z0 = lo.z - 5000;
    x1 = x0 + 10000.0f * kSquares, z1 = z0 + 10000.0f * kSquares;

    // The same triangles, in world coordinates, for Embree.
    device = rtcNewDevice("threads=1");
    scene = rtcNewScene(device);
    for (int i = 0; i < kSquares; ++i) {
      for (int j = 0; j < kSquares; ++j) {
        const intpoint sq(kFirst.x + i, kFirst.y + j);
        const Square* s = surface->getSquare(sq, 0);
        const E3::Vector c = GetSquarePosition(sq);
        RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        auto* v = static_cast<float*>(rtcSetNewGeometryBuffer(
            g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), s->verts.count()));
        for (int k = 0; k < s->verts.count(); ++k) {
          v[3 * k] = s->verts[k].x + c.x;
          v[3 * k + 1] = s->verts[k].y;
          v[3 * k + 2] = s->verts[k].z + c.z;
        }
        auto* t = static_cast<unsigned*>(rtcSetNewGeometryBuffer(
            g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), s->faces.count()));
        for (int k = 0; k < s->faces.count(); ++k) {
          t[3 * k] = static_cast<unsigned>(s->faces[k].a);
          t[3 * k + 1] = static_cast<unsigned>(s->faces[k].b);
          t[3 * k + 2] = static_cast<unsigned>(s->faces[k].c);
        }
        triangles += static_cast<size_t>(s->faces.count());
        rtcCommitGeometry(g);
        rtcAttachGeometry(scene, g);
        rtcReleaseGeometry(g);
      }
    }
    rtcCommitScene(scene);
  }
  ~World() {
    rtcReleaseScene(scene);
    rtcReleaseDevice(device);
    surface->Release();
  }
};

World& world() {
  static World w;
  return w;
}

RTCRayHit makeRay(const E3::Vector& from, const E3::Vector& dir, float tfar) {
  RTCRayHit rh{};
  rh.ray.org_x = from.x, rh.ray.org_y = from.y, rh.ray.org_z = from.z;
  rh.ray.dir_x = dir.x, rh.ray.dir_y = dir.y, rh.ray.dir_z = dir.z;
  rh.ray.tnear = 0, rh.ray.tfar = tfar;
  rh.ray.mask = 0xFFFFFFFF;
  rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
  return rh;
}

// Embree's height under a point: a ray down from above the highest ground.
constexpr float kTop = 5000.0f;
float embreeHeight(World& w, float x, float z) {
  RTCIntersectContext ctx;
  rtcInitIntersectContext(&ctx);
  RTCRayHit rh = makeRay(E3::Vector(x, kTop, z), E3::Vector(0, -1, 0), 1e9f);
  rtcIntersect1(w.scene, &ctx, &rh);
  return rh.hit.geomID == RTC_INVALID_GEOMETRY_ID ? 0.0f : kTop - rh.ray.tfar;
}

bool embreeOccluded(World& w, const E3::Vector& a, const E3::Vector& b) {
  RTCIntersectContext ctx;
  rtcInitIntersectContext(&ctx);
  RTCRayHit rh = makeRay(a, b - a, 1.0f);
  rtcOccluded1(w.scene, &ctx, &rh.ray);
  return rh.ray.tfar < 0;  // set to -inf on a hit
}

bool embreeHit(World& w, const E3::Vector& a, const E3::Vector& b, E3::Vector* hit) {
  RTCIntersectContext ctx;
  rtcInitIntersectContext(&ctx);
  RTCRayHit rh = makeRay(a, b - a, 1.0f);
  rtcIntersect1(w.scene, &ctx, &rh);
  if (rh.hit.geomID == RTC_INVALID_GEOMETRY_ID) return false;
  if (hit) *hit = a + (b - a) * rh.ray.tfar;
  return true;
}

std::vector<E3::Vector>& points() {
  static std::vector<E3::Vector> p = [] {
    World& w = world();
    Rand r;
    std::vector<E3::Vector> v;
    for (int i = 0; i < kQueries; ++i) {
      v.emplace_back(w.x0 + 1 + r.next() * (w.x1 - w.x0 - 2), 0, w.z0 + 1 + r.next() * (w.z1 - w.z0 - 2));
    }
    return v;
  }();
  return p;
}

struct Segment {
  E3::Vector a, b;
};

// Segments of a length from observers at a height above the ground to a target 2 m above it.
std::vector<Segment> makeSegments(float length, float observer) {
  World& w = world();
  Rand r;
  r.x = static_cast<uint32_t>(length * 7 + observer);
  std::vector<Segment> v;
  const float margin = length + 10;
  while (v.size() < static_cast<size_t>(kQueries)) {
    const float x = w.x0 + margin + r.next() * (w.x1 - w.x0 - 2 * margin);
    const float z = w.z0 + margin + r.next() * (w.z1 - w.z0 - 2 * margin);
    const float angle = r.next() * 6.2831853f;
    const float tx = x + length * std::sin(angle), tz = z + length * std::cos(angle);
    v.push_back({E3::Vector(x, w.surface->getHeight(x, z) + observer, z),
                 E3::Vector(tx, w.surface->getHeight(tx, tz) + 2.0f, tz)});
  }
  return v;
}

struct SegmentCase {
  const char* name;
  float length, observer;
};
constexpr SegmentCase kSegmentCases[] = {
    {"segment_100m_low", 100, 2},   {"segment_1km_low", 1000, 2},   {"segment_5km_low", 5000, 2},
    {"segment_100m_high", 100, 300}, {"segment_1km_high", 1000, 300}, {"segment_5km_high", 5000, 300}};

std::map<std::string, std::vector<Segment>>& segments() {
  static std::map<std::string, std::vector<Segment>> m;
  return m;
}

// Both sides answer the same: hit or miss, and where (within 5 cm, a triangle edge's rounding).
void check() {
  World& w = world();
  int bad = 0;
  double worst = 0;
  for (const E3::Vector& p : points()) {
    const double d = std::fabs(w.surface->getHeight(p.x, p.z) - embreeHeight(w, p.x, p.z));
    worst = std::max(worst, d);
    if (d > 0.01) ++bad;
  }
  std::printf("heights: %d of %d differ by more than 1 cm (largest %.4f m)\n", bad, kQueries, worst);
  int total = 0, hits = 0, mismatch = 0, far = 0;
  for (const SegmentCase& c : kSegmentCases) {
    auto& segs = segments()[c.name] = makeSegments(c.length, c.observer);
    int caseHits = 0;
    for (const Segment& s : segs) {
      E3::Vector ours, theirs;
      const bool a = w.surface->segmentIntersect(s.a, s.b, &ours);
      const bool b = embreeHit(w, s.a, s.b, &theirs);
      const bool occluded = embreeOccluded(w, s.a, s.b);
      ++total;
      if (a != b || b != occluded) {
        ++mismatch;
        continue;
      }
      if (a) {
        ++hits, ++caseHits;
        if ((ours - theirs).norma() > 0.05f) ++far;
      }
    }
    std::printf("%-18s %5d of %d segments hit the ground\n", c.name, caseHits, kQueries);
  }
  std::printf("segments: %d checked, %d hits, %d disagree on hit/miss, %d hit points > 5 cm apart\n",
              total, hits, mismatch, far);
  if (bad != 0 || mismatch != 0 || far != 0) {
    std::printf("RESULTS DIFFER\n");
  }
  std::printf("%zu triangles\n", w.triangles);
}


// Memory per square touched, and the first queries in a fresh square: a height (which builds the
// square's acceleration data) and then a 5 km segment across it (which fills the block bounds it
// looks at). Each square is queried in a fresh cache. Times are of the processor (this program's
// one thread), so that other work on the machine does not count.
void firstQueries() {
  World& w = world();
  auto& accel = static_cast<lSurfaceImpl*>(w.surface)->accel();
  struct Clock {
    using time_point = std::chrono::duration<double>;
    static time_point now() { return time_point(static_cast<double>(std::clock()) / CLOCKS_PER_SEC); }
  };
  double point = 0, pointMax = 0, segment = 0, segmentMax = 0;
  double plain = 0, plainMax = 0;
  int n = 0;
  // With the data built on first use: the first queries pay for the build.
  const double admission = accel.admission();
  accel.setAdmission(0);
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < kSquares; ++i) {
      for (int j = 0; j < kSquares; ++j) {
        accel.clear();
        const E3::Vector c = GetSquarePosition(intpoint(kFirst.x + i, kFirst.y + j));
        auto t0 = Clock::now();
        const float h = w.surface->getHeight(c.x + 123, c.z - 321);
        auto t1 = Clock::now();
        E3::Vector hit;
        w.surface->segmentIntersect(E3::Vector(c.x - 2500, h + 2, c.z - 2000),
                                    E3::Vector(c.x + 2500, h + 40, c.z + 1000), &hit);
        auto t2 = Clock::now();
        const double a = (t1 - t0).count() * 1e3;
        const double b = (t2 - t1).count() * 1e3;
        point += a, segment += b, ++n;
        pointMax = std::max(pointMax, a), segmentMax = std::max(segmentMax, b);
      }
    }
  }
  // As a host's queries run: the first ones in a square walk plainly.
  accel.setAdmission(admission);
  for (int i = 0; i < kSquares; ++i) {
    for (int j = 0; j < kSquares; ++j) {
      accel.clear();
      const E3::Vector c = GetSquarePosition(intpoint(kFirst.x + i, kFirst.y + j));
      auto t0 = Clock::now();
      const float h = w.surface->getHeight(c.x + 123, c.z - 321);
      E3::Vector hit;
      w.surface->segmentIntersect(E3::Vector(c.x - 2500, h + 2, c.z - 2000),
                                  E3::Vector(c.x + 2500, h + 40, c.z + 1000), &hit);
      const double a = ((Clock::now() - t0).count()) * 1e3;
      plain += a, plainMax = std::max(plainMax, a);
    }
  }
  accel.clear();
  accel.setAdmission(0);
  for (int i = 0; i < kSquares; ++i)
    for (int j = 0; j < kSquares; ++j) {
      const E3::Vector c = GetSquarePosition(intpoint(kFirst.x + i, kFirst.y + j));
      w.surface->getHeight(c.x, c.z);
    }
  std::printf("acceleration data: %.2f MB per square touched (%zu squares, %d triangles each)\n",
              accel.used() / 1e6 / static_cast<double>(accel.entries()), accel.entries(),
              static_cast<int>(w.triangles / (kSquares * kSquares)));
  std::printf("first height in a fresh square (processor time): mean %.2f ms, most %.2f ms; then the first 5 km "
              "segment there: mean %.2f ms, most %.2f ms\n",
              point / n, pointMax, segment / n, segmentMax);
  std::printf("the same two queries walked plainly (as the first %.0f x sqrt(triangles) queries in a "
              "square are): mean %.3f ms, most %.3f ms\n",
              admission, plain / (kSquares * kSquares), plainMax);
  accel.setAdmission(admission);
}

void alternated(const char* title, int queries, int rounds) {
  World& w = world();
  const auto& p = points();
  std::printf("\nalternating runs%s, fastest of %d rounds of %d queries (ratio above 1: ours is faster)\n",
              title, rounds, queries);
  AlternateRuns("height", "embree_ray", queries,
            [&](int i) { return w.surface->getHeight(p[i].x, p[i].z) > 0 ? 1 : 0; },
            [&](int i) { return embreeHeight(w, p[i].x, p[i].z) > 0 ? 1 : 0; }, rounds);
  for (const SegmentCase& c : kSegmentCases) {
    const auto& v = segments()[c.name];
    E3::Vector hit;
    AlternateRuns(c.name, "embree_occluded", queries,
              [&](int i) { return w.surface->segmentIntersect(v[i].a, v[i].b, &hit) ? 1 : 0; },
              [&](int i) { return embreeOccluded(w, v[i].a, v[i].b) ? 1 : 0; }, rounds);
    AlternateRuns(c.name, "embree_intersect", queries,
              [&](int i) { return w.surface->segmentIntersect(v[i].a, v[i].b, &hit) ? 1 : 0; },
              [&](int i) { return embreeHit(w, v[i].a, v[i].b, &hit) ? 1 : 0; }, rounds);
  }
  std::printf("\n");
}

void BM_HeightOurs(benchmark::State& s) {
  World& w = world();
  const auto& p = points();
  size_t i = 0;
  for (auto _ : s) {
    const E3::Vector& q = p[i++ & (kQueries - 1)];
    benchmark::DoNotOptimize(w.surface->getHeight(q.x, q.z));
  }
}

void BM_HeightEmbree(benchmark::State& s) {
  World& w = world();
  const auto& p = points();
  size_t i = 0;
  for (auto _ : s) {
    const E3::Vector& q = p[i++ & (kQueries - 1)];
    benchmark::DoNotOptimize(embreeHeight(w, q.x, q.z));
  }
}

void segmentOurs(benchmark::State& s, const char* name) {
  World& w = world();
  const auto& v = segments()[name];
  size_t i = 0;
  E3::Vector hit;
  for (auto _ : s) {
    const Segment& q = v[i++ & (kQueries - 1)];
    benchmark::DoNotOptimize(w.surface->segmentIntersect(q.a, q.b, &hit));
  }
}

void segmentOccluded(benchmark::State& s, const char* name) {
  World& w = world();
  const auto& v = segments()[name];
  size_t i = 0;
  for (auto _ : s) {
    const Segment& q = v[i++ & (kQueries - 1)];
    benchmark::DoNotOptimize(embreeOccluded(w, q.a, q.b));
  }
}

void segmentIntersect(benchmark::State& s, const char* name) {
  World& w = world();
  const auto& v = segments()[name];
  size_t i = 0;
  E3::Vector hit;
  for (auto _ : s) {
    const Segment& q = v[i++ & (kQueries - 1)];
    benchmark::DoNotOptimize(embreeHit(w, q.a, q.b, &hit));
  }
}


}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  benchmark::Initialize(&argc, argv);
  check();
  firstQueries();
  alternated("", kQueries, 15);
  {
    // A budget of a quarter of the squares' data: queries hopping over the whole map then mostly
    // rebuild, so fewer of them.
    auto& accel = static_cast<lSurfaceImpl*>(world().surface)->accel();
    const size_t budget = accel.budget();
    accel.setBudget(accel.used() / 4);
    char title[96];
    std::snprintf(title, sizeof title, " with a budget of %.1f MB (a quarter of the squares)", accel.budget() / 1e6);
    alternated(title, 512, 2);
    accel.setBudget(budget);
  }
  benchmark::RegisterBenchmark("ours/height", BM_HeightOurs);
  benchmark::RegisterBenchmark("embree_ray/height", BM_HeightEmbree);
  for (const SegmentCase& c : kSegmentCases) {
    benchmark::RegisterBenchmark((std::string("ours/") + c.name).c_str(), segmentOurs, c.name);
    benchmark::RegisterBenchmark((std::string("embree_occluded/") + c.name).c_str(),
                                 segmentOccluded, c.name);
    benchmark::RegisterBenchmark((std::string("embree_intersect/") + c.name).c_str(),
                                 segmentIntersect, c.name);
  }
  ThroughputRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

// The previous surface generation against the current one and Embree, single thread: a folder of
// 2 x 2 squares with 100 m grid triangles (20000 per square) over the landscape benchmarks'
// heightfield, written by the old-folder writer of the tests, is opened as a previous-generation
// surface (landscape_old::lSurface over the area and square files) and converted into a surface
// file (LandAreaFile::ConvertToNewFormat) that the current surface opens; Embree holds the same
// triangles. Heights under random points and where 100 m, 1 km and 5 km segments from 2 m and
// 300 m above the ground meet it are timed in alternation; before timing, the old and the current
// generation's answers are compared (they walk the same triangles). Then GenerateSquareMipLevel
// against meshoptimizer's simplifier (edge collapse with the border locked) reducing one
// 20000-triangle square to a quarter. Ratios above 1: the previous generation (or our
// reduction) is faster.
#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>
#include <meshoptimizer.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_terrain.h"
#include "bench/peer_timing.h"
#include "geomesh/frame/grid.h"
#include "geomesh/landscape/surface.h"
#include "geomesh/landscape_old/land_area_file.h"
#include "geomesh/landscape_old/land_edit.h"
#include "geomesh/landscape_old/surface.h"
#include "geomesh/landscape_old/testing/old_folder_fixture.h"
#include "misc/mmf_write.h"
#include "platform/testing/temp_dir.h"

namespace {

using namespace bench_terrain;
using landscape_old::SquareRecord;
using landscape_old::testing::Bytes;
using landscape_old::testing::OldFolderFixture;

// Two squares per side here, against four in the shared terrain header; the rectangle below and
// the loops all use this count.
constexpr int kOldSquares = 2;  // per side
// Points and segments per case; the alternated runs and BM_Height index into vectors of this size.
constexpr int kQueries = 4096;

struct Segment {
  E3::Vector a, b;
};

// Built once through world(); its destructor releases Embree and both surfaces in the body, before
// the members go, so dir, declared first, is removed last.
struct World {
  platform::testing::TempDir dir;
  OldFolderFixture fixture;
  // Serialized square records; the Embree geometry and mip read them back as SquareRecord.
  std::vector<Bytes> records;
  landscape_old::lSurface* old = nullptr;
  landscape::lSurface* current = nullptr;
  RTCDevice device = nullptr;
  RTCScene scene = nullptr;
  float x0, z0, x1, z1;

  World() {
    landscape_old::testing::AreaLayout area;
    area.minX = kFirst.x, area.maxX = kFirst.x + kOldSquares;
    area.minZ = kFirst.y, area.maxZ = kFirst.y + kOldSquares;
    auto land = OldFolderFixture::all("Land");
    // The area's square and region templates are flat (height 0); only the records below carry the
    // terrain.
    area.squareTemplates = {fixture.square(intpoint(0, 0), 0, 2, [](float, float) { return 0.0f; }, land)};
    area.regionTemplates = {fixture.region(intpoint(0, 0), 3, 2, [](float, float) { return 0.0f; }, land)};
    for (int i = 0; i < kOldSquares; ++i)
      for (int j = 0; j < kOldSquares; ++j)
        records.push_back(fixture.square(intpoint(kFirst.x + i, kFirst.y + j), 0, kQuads, terrain, land));
    const std::string areaPath = dir.file("area.dat"), out = dir.file("converted.surface");
    landscape_old::testing::writeFile(areaPath, landscape_old::testing::makeAreaFile(area));
    landscape_old::testing::writeFile(dir.file("squares.ls"), landscape_old::testing::makeSquareFile(records));

    landscape_old::LandAreaFile folder;
    FILETIME version;
    folder.SetProgress([](int, int) {});
    // Opening the area and converting it must both succeed; either failure prints the folder's
    // error and ends the program.
    if (!folder.Open(areaPath.c_str(), version, true) || !folder.ConvertToNewFormat(out.c_str())) {
      std::fprintf(stderr, "conversion failed: %s\n", folder.GetError());
      std::exit(1);
    }
    // The old surface reads the area file and the current one the converted file, so both answer
    // over the same triangles.
    old = landscape_old::CreateLandSurface();
    old->Init(nullptr, areaPath.c_str());
    current = landscape::CreateLandSurface();
    current->Init(nullptr, out.c_str());

    const E3::Vector lo = GetSquarePosition(kFirst);
    // With two squares the rectangle is 20000 wide in x and z, starting 5000 before the first
    // square's position.
    x0 = lo.x - 5000, z0 = lo.z - 5000;
    x1 = x0 + 10000.0f * kOldSquares, z1 = z0 + 10000.0f * kOldSquares;

    // One Embree thread, to match the single-thread timing of the surfaces.
    device = rtcNewDevice("threads=1");
    scene = rtcNewScene(device);
    for (const Bytes& b : records) {
      const auto& r = *reinterpret_cast<const SquareRecord*>(b.data());
      const E3::Vector c = GetSquarePosition(r.pos);
      RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
      auto* v = static_cast<float*>(
          rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), r.vertexCount));
      // Record vertices are offset by the square's position in x and z only; y is kept as stored.
      for (uint32_t k = 0; k < r.vertexCount; ++k) {
        v[3 * k] = r.getVrts()[k].x + c.x, v[3 * k + 1] = r.getVrts()[k].y, v[3 * k + 2] = r.getVrts()[k].z + c.z;
      }
      auto* t = static_cast<unsigned*>(
          rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), r.faceCount));
      for (uint32_t k = 0; k < r.faceCount; ++k) {
        const li3V f = r.getFaces()[k];
        t[3 * k] = static_cast<unsigned>(f.a), t[3 * k + 1] = static_cast<unsigned>(f.b), t[3 * k + 2] = static_cast<unsigned>(f.c);
      }
      rtcCommitGeometry(g);
      rtcAttachGeometry(scene, g);
      // The scene keeps the geometry after attaching, so the local reference is dropped here.
      rtcReleaseGeometry(g);
    }
    rtcCommitScene(scene);
  }
  ~World() {
    rtcReleaseScene(scene);
    rtcReleaseDevice(device);
    old->Release();
    current->Release();
  }
};

// The first call, from queries() in main, pays for the whole build.
World& world() {
  static World w;
  return w;
}

// The direction is not normalized, so tfar is measured in lengths of dir; geomID starts invalid so
// a miss can be told from a hit.
RTCRayHit makeRay(const E3::Vector& from, const E3::Vector& dir, float tfar) {
  RTCRayHit rh{};
  rh.ray.org_x = from.x, rh.ray.org_y = from.y, rh.ray.org_z = from.z;
  rh.ray.dir_x = dir.x, rh.ray.dir_y = dir.y, rh.ray.dir_z = dir.z;
  rh.ray.tnear = 0, rh.ray.tfar = tfar;
  rh.ray.mask = 0xFFFFFFFF;
  rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
  return rh;
}

constexpr float kTop = 5000.0f;
float embreeHeight(World& w, float x, float z) {
  RTCIntersectContext ctx;
  rtcInitIntersectContext(&ctx);
  RTCRayHit rh = makeRay(E3::Vector(x, kTop, z), E3::Vector(0, -1, 0), 1e9f);
  rtcIntersect1(w.scene, &ctx, &rh);
  // Height is kTop minus the distance travelled down: a hit at tfar 4600 gives 400. The terrain
  // stays under 725 (400+250+60+15), well below kTop; a miss gives 0.
  return rh.hit.geomID == RTC_INVALID_GEOMETRY_ID ? 0.0f : kTop - rh.ray.tfar;
}

bool embreeHit(World& w, const E3::Vector& a, const E3::Vector& b) {
  RTCIntersectContext ctx;
  rtcInitIntersectContext(&ctx);
  // With dir b - a and tfar 1 the ray stops at b, so only the segment itself is tested.
  RTCRayHit rh = makeRay(a, b - a, 1.0f);
  rtcIntersect1(w.scene, &ctx, &rh);
  return rh.hit.geomID != RTC_INVALID_GEOMETRY_ID;
}

std::vector<E3::Vector> makePoints(World& w) {
  Rand r;
  std::vector<E3::Vector> v;
  for (int i = 0; i < kQueries; ++i)
    v.emplace_back(w.x0 + 1 + r.next() * (w.x1 - w.x0 - 2), 0, w.z0 + 1 + r.next() * (w.z1 - w.z0 - 2));
  return v;
}

std::vector<Segment> makeSegments(World& w, float length, float lift) {
  Rand r;
  std::vector<Segment> v;
  while (static_cast<int>(v.size()) < kQueries) {
    // Every case draws the same sequence of starts and angles; which of them are kept depends on
    // the length.
    const float x = w.x0 + r.next() * (w.x1 - w.x0), z = w.z0 + r.next() * (w.z1 - w.z0);
    const float angle = r.next() * 6.2831853f;
    const float tx = x + length * std::sin(angle), tz = z + length * std::cos(angle);
    // Segments whose far end leaves the rectangle are drawn again, so each case still gets
    // kQueries segments.
    if (tx < w.x0 || tx > w.x1 || tz < w.z0 || tz > w.z1) continue;
    // Ends are placed with the analytic terrain(), not the triangulated surface, so a 2 m lift is
    // relative to the smooth function.
    v.push_back(Segment{E3::Vector(x, terrain(x, z) + lift, z), E3::Vector(tx, terrain(tx, tz) + 2.0f, tz)});
  }
  return v;
}

// The old and the current generation answer alike (and as Embree, to its precision).
void compare(World& w, const std::vector<E3::Vector>& points) {
  int heights = 0, embree = 0;
  for (const E3::Vector& p : points) {
    const float a = w.old->getHeight(p.x, p.z), b = w.current->getHeight(p.x, p.z);
    // Exact float equality between the generations, while Embree is allowed 5 cm; both counts are
    // only printed, never fatal.
    if (a != b) ++heights;
    if (std::fabs(a - embreeHeight(w, p.x, p.z)) > 0.05f) ++embree;
  }
  std::printf("heights: %d of %zu differ between the generations, %d from Embree by more than 5 cm\n", heights,
              points.size(), embree);
}

void queries() {
  World& w = world();
  const std::vector<E3::Vector> p = makePoints(w);
  compare(w, p);
  std::printf("\nalternating runs, fastest of 15 rounds of %d queries (ratio above 1: the previous generation is faster)\n",
              kQueries);
  // Each query returns 1 for a positive height so the work has a result; the first function is the
  // previous generation in every call.
  AlternateRuns("height", "current", kQueries, [&](int i) { return w.old->getHeight(p[i].x, p[i].z) > 0 ? 1 : 0; },
                [&](int i) { return w.current->getHeight(p[i].x, p[i].z) > 0 ? 1 : 0; });
  AlternateRuns("height", "embree_ray", kQueries, [&](int i) { return w.old->getHeight(p[i].x, p[i].z) > 0 ? 1 : 0; },
                [&](int i) { return embreeHeight(w, p[i].x, p[i].z) > 0 ? 1 : 0; });
  struct Case {
    const char* name;
    float length, lift;
  };
  const Case cases[] = {{"seg_100m_low", 100, 2}, {"seg_1km_low", 1000, 2}, {"seg_1km_high", 1000, 300}, {"seg_5km_high", 5000, 300}};
  for (const Case& c : cases) {
    const std::vector<Segment> s = makeSegments(w, c.length, c.lift);
    int differ = 0, differEmbree = 0;
    E3::Vector hit;
    for (const Segment& q : s) {
      // Both write the same hit; only the hit or miss answers are compared.
      const bool a = w.old->segmentIntersect(q.a, q.b, &hit), b = w.current->segmentIntersect(q.a, q.b, &hit);
      differ += a != b;
      differEmbree += a != embreeHit(w, q.a, q.b);
    }
    std::printf("%s: %d answers differ between the generations, %d from Embree\n", c.name, differ, differEmbree);
    AlternateRuns(c.name, "current", kQueries, [&](int i) { return w.old->segmentIntersect(s[i].a, s[i].b, &hit) ? 1 : 0; },
                  [&](int i) { return w.current->segmentIntersect(s[i].a, s[i].b, &hit) ? 1 : 0; });
    AlternateRuns(c.name, "embree_intersect", kQueries,
                  [&](int i) { return w.old->segmentIntersect(s[i].a, s[i].b, &hit) ? 1 : 0; },
                  [&](int i) { return embreeHit(w, s[i].a, s[i].b) ? 1 : 0; });
  }
}

// One 20000-triangle square reduced to a quarter by both.
void mip() {
  World& w = world();
  auto* source = reinterpret_cast<SquareRecord*>(w.records.front().data());
  misc::mmf_write image(8);
  image.Create(nullptr, 64 << 20);
  auto* dest = static_cast<SquareRecord*>(image.AllocateBlock(sizeof(SquareRecord) + sizeof(SquareRecord::Part) * source->partCount));
  // The image's fill once dest is allocated; each run resets to it, so every run discards what the
  // previous one allocated and starts alike.
  const int used = image.getUsed();
  // out has room for every source index, the most meshopt_simplify can write.
  std::vector<unsigned> indices, out(source->faceCount * 3);
  for (uint32_t k = 0; k < source->faceCount; ++k) {
    const li3V f = source->getFaces()[k];
    indices.insert(indices.end(), {unsigned(f.a), unsigned(f.b), unsigned(f.c)});
  }
  // A quarter of the faces: 20000 gives 5000 triangles, passed to meshoptimizer as 15000 indices.
  const size_t target = source->faceCount / 4;
  size_t theirs = 0;
  uint32_t ours = 0;
  std::printf("\nreducing one square of %u triangles to %zu (ratio above 1: ours is faster)\n", source->faceCount, target);
  AlternateRuns(
      "mip_level", "meshoptimizer", 1,
      [&](int) {
        image.setUsed(used);
        landscape_old::GenerateSquareMipLevel(source, dest, image, 0.25f, 1 << 30, false, nullptr);
        ours = dest->faceCount;
        return 1;
      },
      [&](int) {
        // Positions are read from the record's vertices with E3::Vector as stride; the return is
        // an index count, divided by 3 for triangles. The border lock keeps the square's edge
        // vertices in place.
        theirs = meshopt_simplify(out.data(), indices.data(), indices.size(), &source->getVrts()[0].x, source->vertexCount,
                                  sizeof(E3::Vector), target * 3, 1.0f, meshopt_SimplifyLockBorder, nullptr) / 3;
        return 1;
      },
      5);
  // Counts from the last run of each side.
  std::printf("  triangles left: ours %u, meshoptimizer %zu\n", ours, theirs);
}

void BM_Height(benchmark::State& s) {
  World& w = world();
  // Built on the first run and shared by both arguments; Arg 0 times the previous generation, Arg
  // 1 the current one.
  static const std::vector<E3::Vector> p = makePoints(w);
  size_t i = 0;
  for (auto _ : s) {
    const E3::Vector& q = p[i++ % p.size()];
    benchmark::DoNotOptimize(s.range(0) == 0 ? w.old->getHeight(q.x, q.z) : w.current->getHeight(q.x, q.z));
  }
}
BENCHMARK(BM_Height)->Arg(0)->Arg(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The alternated comparisons and the reduction run before the registered benchmark, after
  // Initialize has taken its flags.
  queries();
  mip();
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}

// Queries over a built road network against a Boost.Geometry rtree of the same segments: a
// network of 3000 roads of 20 straight segments (random walks of 100..400 m steps over 8 x 8
// squares of 10 km, all at height 0), built with lRoadFile::Build and BuildSquares; the rtree
// holds every segment in x-z, bulk-loaded. Cases:
//   on-road point:   lRoadFile::IsPointOnRoad (width 6) / rtree box query within 6 m, then the
//                    exact distance, first hit wins;
//   closest road:    lRoadFile::FindClosestRoad within 300 m / rtree nearest segment, kept when
//                    within 300 m;
//   crossings 1 km, crossings 10 km: lRoadFile::SegmentIntersection / rtree segment query with
//                    the crossing's parameter on the road segment.
// Before timing every query is checked to answer the same on both sides (query points keep 6 m
// from square edges, where the square index by end squares and a global index may differ by
// design, and away from ties). Each case is first timed in alternation, then by Google Benchmark;
// both print throughput ratios ours/rtree (above 1: ours is faster).
#include <benchmark/benchmark.h>

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/segment.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "bench/peer_timing.h"
#include "geomesh/frame/grid.h"
#include "geomesh/roads/road_file.h"
#include "numerix/legacy_rand.h"

namespace {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using BPoint = bg::model::d2::point_xy<float>;
using BSeg = bg::model::segment<BPoint>;
using BBox = bg::model::box<BPoint>;
using Value = std::pair<BSeg, uint32_t>;  // road << 8 | segment
using Tree = bgi::rtree<Value, bgi::rstar<16>>;

constexpr int kRoads = 3000, kSegments = 20, kQueries = 4096;
constexpr float kWidth = 6, kRadius = 300, kArea = 80000;

struct Data {
  misc::mmf_write image{1};
  roads::lRoadFile* file = nullptr;
  std::unique_ptr<Tree> tree;
  std::vector<E3::Vector> onRoad, closest;
  std::vector<std::pair<E3::Vector, E3::Vector>> lines1, lines10;
};

uint32_t idOf(const roads::lRoadFile& f, const roads::Road* r, int segment) {
  return static_cast<uint32_t>(r - f.roads.data()) << 8 | static_cast<uint32_t>(segment);
}

float distanceToEdge(float v) {
  const float m = std::fmod(v, SQUARE_SIZE);
  return std::min(m, SQUARE_SIZE - m);
}

// The peer's answers.
bool peerOnRoad(const Tree& t, const E3::Vector& p) {
  const BPoint q(p.x, p.z);
  const BBox box(BPoint(p.x - kWidth, p.z - kWidth), BPoint(p.x + kWidth, p.z + kWidth));
  for (auto it = t.qbegin(bgi::intersects(box)); it != t.qend(); ++it)
    if (bg::comparable_distance(q, it->first) <= kWidth * kWidth) return true;
  return false;
}

// The nearest segment's distance, or -1 beyond the radius.
double peerClosest(const Tree& t, const E3::Vector& p, uint32_t* id = nullptr) {
  const BPoint q(p.x, p.z);
  for (auto it = t.qbegin(bgi::nearest(q, 1)); it != t.qend(); ++it) {
    const double d = bg::distance(q, it->first);
    if (id != nullptr) *id = it->second;
    return d <= kRadius ? d : -1;
  }
  return -1;
}

// Crossings of a-b with the road segments: (id, parameter on the road segment).
int peerCrossings(const Tree& t, const E3::Vector& a, const E3::Vector& b, std::vector<Value>& hits,
                  std::vector<std::pair<uint32_t, float>>& out) {
  hits.clear();
  out.clear();
  const BSeg line(BPoint(a.x, a.z), BPoint(b.x, b.z));
  t.query(bgi::intersects(line), std::back_inserter(hits));
  const float dx = b.x - a.x, dz = b.z - a.z;
  for (const Value& v : hits) {
    const BPoint s0 = v.first.first, s1 = v.first.second;
    const float ex = s1.x() - s0.x(), ez = s1.y() - s0.y();
    const float den = dx * ez - dz * ex;
    const float u = den != 0 ? (dx * (a.z - s0.y()) - dz * (a.x - s0.x())) / den : 0;
    out.emplace_back(v.second, u);
  }
  return static_cast<int>(out.size());
}

// Ours: the closest road within the radius.
roads::Road* oursClosest(const roads::lRoadFile& f, const E3::Vector& p, float& dist) {
  int segment = 0;
  dist = kRadius;
  return f.FindClosestRoad(p, segment, dist, nullptr);
}

const Data& data() {
  static Data* d = [] {
    auto* d = new Data();
    numerix::LegacyRand rnd(7);
    auto unit = [&rnd] { return static_cast<float>(rnd.next()) / (numerix::LegacyRand::kMax + 1); };
    std::vector<std::unique_ptr<roads::Road>> heap;
    std::list<roads::Road*> list;
    for (int r = 0; r < kRoads; ++r) {
      std::vector<E3::Vector> pts = {E3::Vector(kArea * unit(), 0, kArea * unit())};
      float heading = 6.2831853f * unit();
      for (int i = 0; i < kSegments; ++i) {
        heading += (unit() - 0.5f) * 0.6f;
        const float step = 100 + 300 * unit();
        E3::Vector next = pts.back() + E3::Vector(step * std::sin(heading), 0, step * std::cos(heading));
        if (next.x < 0 || next.x >= kArea || next.z < 0 || next.z >= kArea) {
          heading += 3.1415927f;
          next = pts.back() + E3::Vector(step * std::sin(heading), 0, step * std::cos(heading));
        }
        pts.push_back(next);
      }
      std::vector<roads::Segment> segs;
      for (int i = 0; i < kSegments; ++i) segs.emplace_back(pts[static_cast<size_t>(i)], pts[static_cast<size_t>(i) + 1]);
      heap.emplace_back(new roads::Road());
      heap.back()->setSegments(segs.data(), kSegments);
      heap.back()->width = kWidth;
      list.push_back(heap.back().get());
    }
    d->image.Create(nullptr, 64 << 20);
    d->file = ::new (d->image) roads::lRoadFile(roads::lRoadFile::ROADS, "bench");
    d->file->Build(list, {}, d->image);
    d->file->BuildSquares(d->image);

    std::vector<Value> values;
    for (const roads::Road& r : d->file->roads)
      for (int i = 0; i < r.getSegmentCount(); ++i) {
        const roads::Segment& s = r.segments[static_cast<size_t>(i)];
        const E3::Vector a = s.startPoint, b = s.endPoint;
        values.emplace_back(BSeg(BPoint(a.x, a.z), BPoint(b.x, b.z)), idOf(*d->file, &r, i));
      }
    d->tree.reset(new Tree(values.begin(), values.end()));

    // Query points: half beside a random segment (within 12 m), half anywhere; away from
    // square edges and from the width's and the radius's boundaries.
    auto nearRoad = [&] {
      const roads::Road& r = d->file->roads[static_cast<size_t>(rnd.next() % kRoads)];
      const roads::Segment& s = r.segments[static_cast<size_t>(rnd.next() % kSegments)];
      const E3::Vector p = s.getPointByParam(unit());
      return p + E3::Vector(24 * unit() - 12, 0, 24 * unit() - 12);
    };
    while (d->onRoad.size() < kQueries) {
      const E3::Vector p = d->onRoad.size() % 2 ? nearRoad() : E3::Vector(kArea * unit(), 0, kArea * unit());
      if (distanceToEdge(p.x) < 2 * kWidth || distanceToEdge(p.z) < 2 * kWidth) continue;
      const double dist = std::fabs(peerClosest(*d->tree, p));
      if (std::fabs(dist - kWidth) < 0.01) continue;
      d->onRoad.push_back(p);
    }
    while (d->closest.size() < kQueries) {
      const E3::Vector p = d->closest.size() % 2 ? nearRoad() : E3::Vector(kArea * unit(), 0, kArea * unit());
      const double dist = peerClosest(*d->tree, p);
      if (std::fabs(dist - kRadius) < 0.01) continue;
      d->closest.push_back(p);
    }
    for (auto* lines : {&d->lines1, &d->lines10}) {
      const float length = lines == &d->lines1 ? 1000 : 10000;
      while (lines->size() < kQueries) {
        const E3::Vector a(kArea * unit(), 0, kArea * unit());
        const float h = 6.2831853f * unit();
        lines->emplace_back(a, a + E3::Vector(length * std::sin(h), 0, length * std::cos(h)));
      }
    }
    return d;
  }();
  return *d;
}

// Both sides agree on every query, or the run stops.
void check() {
  const Data& d = data();
  int bad = 0, onRoad = 0, found = 0;
  long long crossings = 0;
  for (const E3::Vector& p : d.onRoad) {
    const bool ours = d.file->IsPointOnRoad(p, nullptr);
    onRoad += ours;
    if (ours != peerOnRoad(*d.tree, p)) std::printf("on-road %g %g: ours %d\n", p.x, p.z, ours), ++bad;
  }
  for (const E3::Vector& p : d.closest) {
    float dist = 0;
    const roads::Road* r = oursClosest(*d.file, p, dist);
    uint32_t id = 0;
    const double peer = peerClosest(*d.tree, p, &id);
    found += r != nullptr;
    // Ours takes the distance in float as d^2 - projection^2: near a segment the difference
    // loses up to sqrt(eps) * 400 m, some 0.14 m; the peer works in double.
    if ((r != nullptr) != (peer >= 0) || (r != nullptr && std::fabs(dist - peer) > 0.25))
      std::printf("closest %g %g: ours %g peer %g\n", p.x, p.z, r ? dist : -1.0f, peer), ++bad;
  }
  std::vector<roads::PointOnRoad> hits;
  std::vector<Value> scratch;
  std::vector<std::pair<uint32_t, float>> peerHits;
  for (const auto* lines : {&d.lines1, &d.lines10}) {
    for (const auto& [a, b] : *lines) {
      d.file->SegmentIntersection(a, b, hits);
      std::set<uint32_t> ours, peer;
      for (const roads::PointOnRoad& h : hits) ours.insert(idOf(*d.file, h.road, h.segment));
      peerCrossings(*d.tree, a, b, scratch, peerHits);
      for (const auto& [id, u] : peerHits) peer.insert(id);
      crossings += static_cast<long long>(peer.size());
      if (ours != peer) std::printf("line %g %g - %g %g: ours %zu peer %zu\n", a.x, a.z, b.x, b.z, ours.size(), peer.size()), ++bad;
    }
  }
  std::printf("%d segments; %d of %d points on a road, %d of %d with a road within %.0f m, %lld crossings; "
              "%d disagreements\n",
              kRoads * kSegments, onRoad, kQueries, found, kQueries, static_cast<double>(kRadius), crossings, bad);
  if (bad != 0) {
    std::fprintf(stderr, "ours and the rtree disagree\n");
    std::exit(1);
  }
}

void BM_OnRoad_Ours(benchmark::State& s) {
  const Data& d = data();
  size_t i = 0;
  for (auto _ : s) {
    benchmark::DoNotOptimize(d.file->IsPointOnRoad(d.onRoad[i], nullptr));
    i = (i + 1) % kQueries;
  }
}

void BM_OnRoad_Rtree(benchmark::State& s) {
  const Data& d = data();
  size_t i = 0;
  for (auto _ : s) {
    benchmark::DoNotOptimize(peerOnRoad(*d.tree, d.onRoad[i]));
    i = (i + 1) % kQueries;
  }
}

void BM_Closest_Ours(benchmark::State& s) {
  const Data& d = data();
  size_t i = 0;
  float dist = 0;
  for (auto _ : s) {
    benchmark::DoNotOptimize(oursClosest(*d.file, d.closest[i], dist));
    i = (i + 1) % kQueries;
  }
}

void BM_Closest_Rtree(benchmark::State& s) {
  const Data& d = data();
  size_t i = 0;
  for (auto _ : s) {
    benchmark::DoNotOptimize(peerClosest(*d.tree, d.closest[i]));
    i = (i + 1) % kQueries;
  }
}

void crossingsOurs(benchmark::State& s, const std::vector<std::pair<E3::Vector, E3::Vector>>& lines) {
  const Data& d = data();
  std::vector<roads::PointOnRoad> hits;
  size_t i = 0;
  for (auto _ : s) {
    benchmark::DoNotOptimize(d.file->SegmentIntersection(lines[i].first, lines[i].second, hits));
    i = (i + 1) % kQueries;
  }
}

void crossingsRtree(benchmark::State& s, const std::vector<std::pair<E3::Vector, E3::Vector>>& lines) {
  const Data& d = data();
  std::vector<Value> scratch;
  std::vector<std::pair<uint32_t, float>> hits;
  size_t i = 0;
  for (auto _ : s) {
    benchmark::DoNotOptimize(peerCrossings(*d.tree, lines[i].first, lines[i].second, scratch, hits));
    i = (i + 1) % kQueries;
  }
}

void BM_Cross1_Ours(benchmark::State& s) { crossingsOurs(s, data().lines1); }
void BM_Cross1_Rtree(benchmark::State& s) { crossingsRtree(s, data().lines1); }
void BM_Cross10_Ours(benchmark::State& s) { crossingsOurs(s, data().lines10); }
void BM_Cross10_Rtree(benchmark::State& s) { crossingsRtree(s, data().lines10); }

BENCHMARK(BM_OnRoad_Ours)->Name("ours/on-road point");
BENCHMARK(BM_OnRoad_Rtree)->Name("rtree/on-road point");
BENCHMARK(BM_Closest_Ours)->Name("ours/closest road 300 m");
BENCHMARK(BM_Closest_Rtree)->Name("rtree/closest road 300 m");
BENCHMARK(BM_Cross1_Ours)->Name("ours/crossings 1 km");
BENCHMARK(BM_Cross1_Rtree)->Name("rtree/crossings 1 km");
BENCHMARK(BM_Cross10_Ours)->Name("ours/crossings 10 km");
BENCHMARK(BM_Cross10_Rtree)->Name("rtree/crossings 10 km");

}  // namespace

// Each case's queries, ours and the rtree's in alternation: the ratio least disturbed by load.
void alternated() {
  const Data& d = data();
  std::printf("alternated rounds, fastest time per query:\n");
  AlternateRuns("on-road point", "rtree", kQueries,
                [&](int i) { return d.file->IsPointOnRoad(d.onRoad[static_cast<size_t>(i)], nullptr) ? 1 : 0; },
                [&](int i) { return peerOnRoad(*d.tree, d.onRoad[static_cast<size_t>(i)]) ? 1 : 0; });
  float dist = 0;
  AlternateRuns("closest road 300 m", "rtree", kQueries,
                [&](int i) { return oursClosest(*d.file, d.closest[static_cast<size_t>(i)], dist) != nullptr ? 1 : 0; },
                [&](int i) { return peerClosest(*d.tree, d.closest[static_cast<size_t>(i)]) >= 0 ? 1 : 0; });
  std::vector<roads::PointOnRoad> hits;
  std::vector<Value> scratch;
  std::vector<std::pair<uint32_t, float>> peerHits;
  for (const auto* lines : {&d.lines1, &d.lines10}) {
    AlternateRuns(lines == &d.lines1 ? "crossings 1 km" : "crossings 10 km", "rtree", kQueries,
                  [&](int i) {
                    const auto& l = (*lines)[static_cast<size_t>(i)];
                    return d.file->SegmentIntersection(l.first, l.second, hits);
                  },
                  [&](int i) {
                    const auto& l = (*lines)[static_cast<size_t>(i)];
                    return peerCrossings(*d.tree, l.first, l.second, scratch, peerHits);
                  });
  }
  std::printf("\n");
}

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  check();
  if (std::getenv("GM_BENCH_NO_ALTERNATE") == nullptr) alternated();  // quiet runs for profilers
  ThroughputRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

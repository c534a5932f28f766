// Positions and distances along a road against Boost.Geometry on the very same polyline: a
// road of 1000 straight segments (a random walk of 20..80 m steps) and the same points as a
// Boost linestring in x-z. Cases:
//   interpolate: the point at a distance along the road (ours: PointOnRoad::SetToLength then
//                GetPoint; Boost: line_interpolate);
//   distance:    the x-z distance from a point to the road (ours: Road::DistanceFromPoint;
//                Boost: distance(point, linestring)).
// Before timing every query is checked to answer the same on both sides; the summary prints the
// ratio of times (below 1: ours is faster).
#include <benchmark/benchmark.h>

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/linestring.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/numerix_bench_ratio.h"
#include "geomesh/roads/road.h"
#include "numerix/legacy_rand.h"

namespace {

namespace bg = boost::geometry;
using BPoint = bg::model::d2::point_xy<float>;
using BLine = bg::model::linestring<BPoint>;

constexpr int kSegments = 1000;
constexpr int kQueries = 4096;

struct Data {
  std::unique_ptr<roads::Road> road;
  BLine line;
  std::vector<float> lengths;          // distances along the road
  std::vector<E3::Vector> points;      // query points near the road
  std::vector<BPoint> bpoints;
};

const Data& data() {
  static const Data d = [] {
    Data d;
    numerix::LegacyRand rnd(11);
    auto unit = [&rnd] { return static_cast<float>(rnd.next()) / (numerix::LegacyRand::kMax + 1); };
    std::vector<E3::Vector> pts = {E3::Vector(0, 0, 0)};
    float heading = 0;
    for (int i = 0; i < kSegments; ++i) {
      heading += (unit() - 0.5f) * 1.2f;
      const float step = 20 + 60 * unit();
      pts.push_back(pts.back() + E3::Vector(step * std::sin(heading), 0, step * std::cos(heading)));
    }
    std::vector<roads::Segment> segs;
    for (int i = 0; i < kSegments; ++i) segs.emplace_back(pts[static_cast<size_t>(i)], pts[static_cast<size_t>(i) + 1]);
    d.road.reset(new roads::Road());
    d.road->setSegments(segs.data(), kSegments);
    d.road->CalcLength();
    for (const E3::Vector& p : pts) d.line.push_back(BPoint(p.x, p.z));
    const float total = d.road->getLength();
    Box box;
    d.road->BuildBox();
    box = d.road->getBox();
    for (int i = 0; i < kQueries; ++i) {
      d.lengths.push_back(total * unit());
      const E3::Vector q(box.min.x + (box.max.x - box.min.x) * unit(), 0,
                         box.min.z + (box.max.z - box.min.z) * unit());
      d.points.push_back(q);
      d.bpoints.push_back(BPoint(q.x, q.z));
    }
    return d;
  }();
  return d;
}

// Both sides agree on every query (float rounding apart), or the run stops.
void check() {
  const Data& d = data();
  double worstPoint = 0, worstDistance = 0;
  for (int i = 0; i < kQueries; ++i) {
    roads::PointOnRoad por(d.road.get(), 0, 0.0f);
    por.SetToLength(d.lengths[static_cast<size_t>(i)]);
    const E3::Vector ours = por.GetPoint();
    BPoint theirs;
    bg::line_interpolate(d.line, static_cast<double>(d.lengths[static_cast<size_t>(i)]), theirs);
    worstPoint = std::max(worstPoint, std::hypot(static_cast<double>(ours.x) - theirs.x(), static_cast<double>(ours.z) - theirs.y()));
    const double a = d.road->DistanceFromPoint(d.points[static_cast<size_t>(i)]);
    const double b = bg::distance(d.bpoints[static_cast<size_t>(i)], d.line);
    worstDistance = std::max(worstDistance, std::fabs(a - b));
  }
  // Ours works in float, as the road records are stored; Boost in double.
  std::printf("largest difference: point %.4g m, distance %.4g m\n", worstPoint, worstDistance);
  if (worstPoint > 0.05 || worstDistance > 0.01) {
    std::fprintf(stderr, "ours and Boost.Geometry disagree\n");
    std::exit(1);
  }
}

void BM_Interpolate_Ours(benchmark::State& s) {
  const Data& d = data();
  roads::PointOnRoad por(d.road.get(), 0, 0.0f);
  size_t i = 0;
  for (auto _ : s) {
    por.SetToLength(d.lengths[i]);
    benchmark::DoNotOptimize(por.GetPoint());
    i = (i + 1) % kQueries;
  }
}

void BM_Interpolate_Boost(benchmark::State& s) {
  const Data& d = data();
  BPoint p;
  size_t i = 0;
  for (auto _ : s) {
    bg::line_interpolate(d.line, static_cast<double>(d.lengths[i]), p);
    benchmark::DoNotOptimize(p);
    i = (i + 1) % kQueries;
  }
}

void BM_Distance_Ours(benchmark::State& s) {
  const Data& d = data();
  size_t i = 0;
  for (auto _ : s) {
    benchmark::DoNotOptimize(d.road->DistanceFromPoint(d.points[i]));
    i = (i + 1) % kQueries;
  }
}

void BM_Distance_Boost(benchmark::State& s) {
  const Data& d = data();
  size_t i = 0;
  for (auto _ : s) {
    benchmark::DoNotOptimize(bg::distance(d.bpoints[i], d.line));
    i = (i + 1) % kQueries;
  }
}

BENCHMARK(BM_Interpolate_Ours)->Name("ours/interpolate 1000 segments");
BENCHMARK(BM_Interpolate_Boost)->Name("boost/interpolate 1000 segments");
BENCHMARK(BM_Distance_Ours)->Name("ours/distance 1000 segments");
BENCHMARK(BM_Distance_Boost)->Name("boost/distance 1000 segments");

}  // namespace

int main(int argc, char** argv) {
  check();
  return RunNumerixBenchmarks(argc, argv);
}

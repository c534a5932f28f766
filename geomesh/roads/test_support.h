// Helpers of the road tests: oracles computed by dense sampling, and small roads on the heap.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <vector>

#include "geomesh/roads/road.h"

namespace roads::testing {

inline float distZX(const E3::Vector& a, const E3::Vector& b) {
  return std::sqrt((a - b).length2_ZX());
}

inline ::testing::AssertionResult Near(const E3::Vector& a, const E3::Vector& b, float tol) {
  if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs ("
                                       << b.x << ", " << b.y << ", " << b.z << ")";
}

// Samples of a segment's points at t = i / n.
inline std::vector<E3::Vector> sample(const Segment& s, int n = 4000) {
  std::vector<E3::Vector> pts;
  pts.reserve(static_cast<size_t>(n) + 1);
  for (int i = 0; i <= n; ++i) pts.push_back(s.getPointByParam(static_cast<float>(i) / n));
  return pts;
}

// The x-z distance from p to the sampled polyline.
inline float sampledDistance(const std::vector<E3::Vector>& pts, const E3::Vector& p) {
  float best = 1e30f;
  for (size_t i = 0; i + 1 < pts.size(); ++i) {
    const E3::Vector a = pts[i], b = pts[i + 1];
    const float sx = b.x - a.x, sz = b.z - a.z, l2 = sx * sx + sz * sz;
    float t = l2 > 0 ? ((p.x - a.x) * sx + (p.z - a.z) * sz) / l2 : 0;
    t = std::fmax(0.0f, std::fmin(1.0f, t));
    best = std::fmin(best, distZX(p, E3::Vector(a.x + sx * t, 0, a.z + sz * t)));
  }
  return best;
}

// The x-z length of the sampled polyline.
inline double sampledLength(const std::vector<E3::Vector>& pts) {
  double sum = 0;
  for (size_t i = 0; i + 1 < pts.size(); ++i) sum += distZX(pts[i], pts[i + 1]);
  return sum;
}

inline Segment arc(float a0, float a1, const E3::Vector& centre, float radius, bool inverted,
                   float y0 = 0, float y1 = 0) {
  Segment s;
  s.startPoint = E3::Vector(0, y0, 0);
  s.endPoint = E3::Vector(0, y1, 0);
  s.SetArc(a0, a1, centre, radius, inverted);
  return s;
}

// A heap road of the given segments, lengths and box computed.
inline std::unique_ptr<Road> makeRoad(std::initializer_list<Segment> segs, float width = 5) {
  std::unique_ptr<Road> r(new Road());
  std::vector<Segment> v(segs);
  r->setSegments(v.data(), static_cast<int>(v.size()));
  r->width = width;
  r->CalcLength();
  r->BuildBox();
  return r;
}

// A heap polyline road through the points.
inline std::unique_ptr<Road> polyline(std::initializer_list<E3::Vector> pts, float width = 5) {
  std::unique_ptr<Road> r(new Road());
  std::vector<E3::Vector> p(pts);
  std::vector<Segment> v;
  for (size_t i = 0; i + 1 < p.size(); ++i) v.emplace_back(p[i], p[i + 1]);
  r->setSegments(v.data(), static_cast<int>(v.size()));
  r->width = width;
  r->CalcLength();
  r->BuildBox();
  return r;
}

// Every segment ends where the next starts.
inline ::testing::AssertionResult JointsClosed(const Road& r, float tol = 1e-3f) {
  for (int i = 0; i + 1 < r.getSegmentCount(); ++i) {
    const E3::Vector a = r.getSegment(i)->getEndPoint(), b = r.getSegment(i + 1)->getStartPoint();
    if (!Near(a, b, tol)) return ::testing::AssertionFailure() << "joint " << i << " open: " << Near(a, b, tol).message();
  }
  return ::testing::AssertionSuccess();
}

}  // namespace roads::testing

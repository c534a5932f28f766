// The squares a segment of the world spans, for the square index and the walks over it: square
// columns and rows as 64-bit values that never wrap; and the extent of a segment. Internal to
// the roads subsystem; pure functions, any thread.
#pragma once

#include <cmath>
#include <cstdint>

#include "geomesh/frame/grid.h"
#include "geomesh/roads/angles.h"
#include "geomesh/roads/road_file.h"
#include "geomesh/roads/segment.h"
#include "numerix/box.h"

namespace roads::detail {

// Beyond every square a grid can hold (16-bit indices).
inline constexpr int64_t kBeyondGrid = int64_t{1} << 20;

// The square column of x (row of z): GetAbsoluteSquare's within kWorldExtent; beyond it, a
// value past every grid on that side. False for NaN.
inline bool squareColumn(float x, int64_t& column) {
  if (std::isnan(x)) return false;
  if (x > lRoadFile::kWorldExtent) {
    column = kBeyondGrid;
  } else if (x < -lRoadFile::kWorldExtent) {
    column = -kBeyondGrid;
  } else {
    column = GetAbsoluteSquare(x, 0, nullptr).x;
  }
  return true;
}

inline bool squareRow(float z, int64_t& row) {
  if (std::isnan(z)) return false;
  if (z > lRoadFile::kWorldExtent) {
    row = kBeyondGrid;
  } else if (z < -lRoadFile::kWorldExtent) {
    row = -kBeyondGrid;
  } else {
    row = GetAbsoluteSquare(0, z, nullptr).y;
  }
  return true;
}

// The rectangle [x0, x1] x [y0, y1] of squares spanned by the squares of a and b (x-z); false
// when a coordinate is NaN.
struct SquareRect {
  int64_t x0 = 0, x1 = -1, y0 = 0, y1 = -1;

  int64_t area() const { return x1 < x0 || y1 < y0 ? 0 : (x1 - x0 + 1) * (y1 - y0 + 1); }
};

inline bool spannedSquares(const E3::Vector& a, const E3::Vector& b, SquareRect& r) {
  int64_t ax, az, bx, bz;
  if (!squareColumn(a.x, ax) || !squareColumn(b.x, bx) || !squareRow(a.z, az) || !squareRow(b.z, bz)) return false;
  r.x0 = ax < bx ? ax : bx;
  r.x1 = ax < bx ? bx : ax;
  r.y0 = az < bz ? az : bz;
  r.y1 = az < bz ? bz : az;
  return true;
}

// The box of a segment with an arc's bulge: its end points and the points of the four axis
// headings that the arc passes.
inline Box segmentExtent(const Segment& s) {
  Box b;
  s.BuildBox(b);
  if (!s.IsArc()) return b;
  const E3::Vector c = s.center;
  const float r = s.radius, y = c.y;
  const float lo = s.startAngle, hi = s.endAngle;
  const float headings[4] = {0.0f, static_cast<float>(kPi / 2), static_cast<float>(kPi),
                             static_cast<float>(3 * kPi / 2)};
  const E3::Vector dirs[4] = {E3::Vector(0, 0, 1), E3::Vector(1, 0, 0), E3::Vector(0, 0, -1),
                              E3::Vector(-1, 0, 0)};
  for (int k = 0; k < 4; ++k) {
    const float a = headings[k];
    const bool passed = lo <= hi ? (lo <= a && a <= hi) : (a <= hi || a >= lo);
    if (!passed) continue;
    const E3::Vector p = c + dirs[k] * r;
    b.InsertPoint(Vector3(p.x, y, p.z));
  }
  return b;
}

// Calls f(road, index, segment) for every listed segment of the link that its road has.
template <class F>
inline void forListed(const RoadLink& link, F&& f) {
  Road* road = link.road.get();
  if (road == nullptr || link.segmentIndices.empty()) return;
  const int count = road->getSegmentCount();
  for (const int32_t i : link.segmentIndices)
    if (i >= 0 && i < count) f(road, i, road->segments[static_cast<size_t>(i)]);
}

// Whether p lies in box grown by margin in x and z.
inline bool insideGrown(const Box& box, const E3::Vector& p, float margin) {
  return box.min.x - margin <= p.x && p.x <= box.max.x + margin && box.min.z - margin <= p.z &&
         p.z <= box.max.z + margin;
}

}  // namespace roads::detail

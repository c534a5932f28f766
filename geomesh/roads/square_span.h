// The squares a segment of the world spans, for the square index and the walks over it: square
// columns and rows as 64-bit values that never wrap. Internal to the roads subsystem; pure
// functions, any thread.
#pragma once

#include <cmath>
#include <cstdint>

#include "geomesh/frame/grid.h"
#include "geomesh/roads/road_file.h"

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

}  // namespace roads::detail

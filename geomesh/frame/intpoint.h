// intpoint: a cell index of the world grid (square, region or level cell): x counts cells along
// world x, y along world z. Two signed 16-bit values, stored in files exactly as memory holds
// them. A plain value type; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "geomesh/export.h"

struct GEOMESH_API intpoint {
  int16_t x;
  int16_t y;

  intpoint() : x(0), y(0) {}
  // Each value keeps only its low 16 bits.
  intpoint(int x_, int y_) : x(static_cast<int16_t>(x_)), y(static_cast<int16_t>(y_)) {}

  bool operator==(const intpoint& o) const { return x == o.x && y == o.y; }
  bool operator!=(const intpoint& o) const { return !(*this == o); }
  intpoint operator+(const intpoint& o) const { return intpoint(x + o.x, y + o.y); }
  // By x first, then y: the order of every map keyed by cell and of every file table.
  bool operator<(const intpoint& o) const { return x != o.x ? x < o.x : y < o.y; }
};

static_assert(sizeof(intpoint) == 4);
static_assert(offsetof(intpoint, x) == 0 && offsetof(intpoint, y) == 2);

// cBox: a plain box record of min, max (three floats each), a radius and one float that
// nothing here reads or writes; 32 bytes, copied whole. Free functions grow it by points and
// boxes. Any thread.
#pragma once

#include <cstddef>

#include "numerix/e3_vector.h"
#include "numerix/export.h"

struct NUMERIX_API cBox {
  E3::Vector min;
  E3::Vector max;
  float radius;
  float reserved;  // carried along, never read here

  // Moves both corners by v.
  cBox& operator+=(const E3::Vector& v) {
    min += v;
    max += v;
    return *this;
  }
};

static_assert(sizeof(cBox) == 32);
static_assert(offsetof(cBox, max) == 12 && offsetof(cBox, radius) == 24 &&
              offsetof(cBox, reserved) == 28);

// With first the point becomes both corners; else the box grows to hold it.
NUMERIX_API void AddVertexToBox(cBox& box, const E3::Vector& v, bool first);
// With first the whole record of add is copied; else box grows to hold add's corners.
NUMERIX_API void AddBoxToBox(cBox& box, const cBox& add, bool first);
// radius = half the length of max - min.
NUMERIX_API void CalcRadius(cBox& box);

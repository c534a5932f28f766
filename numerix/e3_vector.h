// E3::Vector: three floats x, y, z (y is height; x and z span the ground). A plain value type,
// 12 bytes, stored in files exactly as memory holds it. Any thread.
#pragma once

#include <cstddef>

#include "numerix/export.h"

namespace E3 {

class NUMERIX_API Vector {
 public:
  float x, y, z;

  Vector() : x(0), y(0), z(0) {}
  explicit Vector(float v) : x(v), y(v), z(v) {}
  Vector(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
};

}  // namespace E3

static_assert(sizeof(E3::Vector) == 12);
static_assert(offsetof(E3::Vector, y) == 4 && offsetof(E3::Vector, z) == 8);

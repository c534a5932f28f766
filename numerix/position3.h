// Position3: a 4x4 float position matrix in the Direct3D layout: a Matrix33 (rows 0 to 2 are
// the axes, each followed by 0) and row 3, the origin followed by 1. Points are rows
// (p' = p * M + origin). A plain value type, 64 bytes; any thread.
#pragma once

#include <cstddef>

#include "numerix/export.h"
#include "numerix/matrix33.h"
#include "numerix/vector3.h"

class NUMERIX_API Position3 {
 public:
  Matrix33 rot;    // rows 0 to 2
  Vector3 origin;  // row 3
  float w = 1;     // always 1

  Position3() = default;
  Position3(const Vector3& r0, const Vector3& r1, const Vector3& r2, const Vector3& o)
      : rot(r0, r1, r2), origin(o) {}
};

static_assert(sizeof(Position3) == 64);
static_assert(offsetof(Position3, origin) == 48 && offsetof(Position3, w) == 60);

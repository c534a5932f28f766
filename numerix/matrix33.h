// Matrix33: a 3x3 float rotation/scale matrix laid out as the upper three rows of a Direct3D
// 4x4 matrix: three rows of four floats, the fourth always 0. Vectors are rows (v' = v * M).
// A plain value type, 48 bytes; any thread.
#pragma once

#include <cstddef>

#include "numerix/export.h"
#include "numerix/vector3.h"

class NUMERIX_API Matrix33 {
 public:
  float m[3][4];  // m[i][3] == 0

  Matrix33() : m{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}} {}
  Matrix33(const Vector3& r0, const Vector3& r1, const Vector3& r2)
      : m{{r0.x, r0.y, r0.z, 0}, {r1.x, r1.y, r1.z, 0}, {r2.x, r2.y, r2.z, 0}} {}

  Vector3 row(int i) const { return Vector3(m[i][0], m[i][1], m[i][2]); }
  void setRow(int i, const Vector3& r) { m[i][0] = r.x; m[i][1] = r.y; m[i][2] = r.z; m[i][3] = 0; }
};

static_assert(sizeof(Matrix33) == 48);

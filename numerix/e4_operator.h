// E4::Operator: a 4x4 float matrix M kept as its columns x, y, z, w; Operator * v == M.v and
// A * B == M_A.M_B. A plain value type, 64 bytes; any thread.
#pragma once

#include <cstddef>

#include "numerix/e4_vector.h"
#include "numerix/export.h"

namespace E4 {

class NUMERIX_API Operator {
 public:
  Vector x, y, z, w;  // columns

  Operator() = default;  // all 0
  explicit Operator(float s) : x(s, 0, 0, 0), y(0, s, 0, 0), z(0, 0, s, 0), w(0, 0, 0, s) {}
  Operator(const Vector& cx, const Vector& cy, const Vector& cz, const Vector& cw)
      : x(cx), y(cy), z(cz), w(cw) {}
  // Row by row, 16 values.
  explicit Operator(const float* rows);

  Operator operator+(const Operator& o) const { return Operator(x + o.x, y + o.y, z + o.z, w + o.w); }
  Operator operator-(const Operator& o) const { return Operator(x - o.x, y - o.y, z - o.z, w - o.w); }
  Operator operator-() const { return Operator(-x, -y, -z, -w); }
  Operator& operator+=(const Operator& o) { x += o.x; y += o.y; z += o.z; w += o.w; return *this; }
  Operator& operator-=(const Operator& o) { x -= o.x; y -= o.y; z -= o.z; w -= o.w; return *this; }
  Operator operator*(float s) const { return Operator(x * s, y * s, z * s, w * s); }
  Operator operator/(float s) const { return Operator(x / s, y / s, z / s, w / s); }
  Operator& operator*=(float s) { x *= s; y *= s; z *= s; w *= s; return *this; }
  Operator& operator/=(float s) { x /= s; y /= s; z /= s; w /= s; return *this; }

  Vector operator*(const Vector& v) const { return x * v.x + y * v.y + z * v.z + w * v.w; }
  Operator operator*(const Operator& o) const {
    return Operator(*this * o.x, *this * o.y, *this * o.z, *this * o.w);
  }

  Operator T() const;
  float Det() const;
  // The inverse by 2x2 sub-determinants; a singular matrix gives non-finite values.
  Operator I() const;
};

}  // namespace E4

static_assert(sizeof(E4::Operator) == 64 && offsetof(E4::Operator, w) == 48);

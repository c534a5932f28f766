// E3::Operator: a 3x3 float matrix M kept as its columns x, y, z (the images of the basis
// vectors); Operator * v == M.v and A * B == M_A.M_B. A plain value type, 36 bytes; any thread.
#pragma once

#include <cstddef>

#include "numerix/e3_vector.h"
#include "numerix/export.h"

namespace E3 {

class NUMERIX_API Operator {
 public:
  Vector x, y, z;  // columns

  Operator() = default;  // all 0
  explicit Operator(float s) : x(s, 0, 0), y(0, s, 0), z(0, 0, s) {}
  Operator(const Vector& cx, const Vector& cy, const Vector& cz) : x(cx), y(cy), z(cz) {}
  // Row by row.
  Operator(float m00, float m01, float m02, float m10, float m11, float m12, float m20, float m21,
           float m22)
      : x(m00, m10, m20), y(m01, m11, m21), z(m02, m12, m22) {}

  Operator operator+(const Operator& o) const { return Operator(x + o.x, y + o.y, z + o.z); }
  Operator operator-(const Operator& o) const { return Operator(x - o.x, y - o.y, z - o.z); }
  Operator operator-() const { return Operator(-x, -y, -z); }
  Operator& operator+=(const Operator& o) { x += o.x; y += o.y; z += o.z; return *this; }
  Operator& operator-=(const Operator& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
  Operator operator*(float s) const { return Operator(x * s, y * s, z * s); }
  Operator operator/(float s) const { return Operator(x / s, y / s, z / s); }
  Operator& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
  Operator& operator/=(float s) { x /= s; y /= s; z /= s; return *this; }

  Vector operator*(const Vector& v) const { return x * v.x + y * v.y + z * v.z; }
  Operator operator*(const Operator& o) const { return Operator(*this * o.x, *this * o.y, *this * o.z); }

  Operator T() const {
    return Operator(Vector(x.x, y.x, z.x), Vector(x.y, y.y, z.y), Vector(x.z, y.z, z.z));
  }
  // Expansion along the first stored vector.
  float Det() const { return x * (y ^ z); }
  // Adjugate over the determinant; no test for 0.
  Operator I() const {
    const float k = 1 / Det();
    // The rows of the inverse are y^z, z^x, x^y over the determinant.
    return Operator(y ^ z, z ^ x, x ^ y).T() * k;
  }
};

}  // namespace E3

static_assert(sizeof(E3::Operator) == 36 && offsetof(E3::Operator, z) == 24);

// E3D::Operator: E3::Operator in double precision (columns x, y, z of E3D::Vector). *= takes a
// float, the other scalar operations a double. A plain value type, 72 bytes; any thread.
#pragma once

#include <cstddef>

#include "numerix/e3d_vector.h"
#include "numerix/export.h"

namespace E3D {

// Columns are stored, so M * v is the combination x*v.x + y*v.y + z*v.z, and A * B applies B
// first.
class NUMERIX_API Operator {
 public:
  Vector x, y, z;  // columns

  Operator() = default;  // all 0
  explicit Operator(double s) : x(s, 0, 0), y(0, s, 0), z(0, 0, s) {}
  Operator(const Vector& cx, const Vector& cy, const Vector& cz) : x(cx), y(cy), z(cz) {}
  // Arguments arrive row by row and are stored transposed: m10 lands in x.y.
  Operator(double m00, double m01, double m02, double m10, double m11, double m12, double m20,
           double m21, double m22)
      : x(m00, m10, m20), y(m01, m11, m21), z(m02, m12, m22) {}

  Operator operator+(const Operator& o) const { return Operator(x + o.x, y + o.y, z + o.z); }
  Operator operator-(const Operator& o) const { return Operator(x - o.x, y - o.y, z - o.z); }
  Operator operator-() const { return Operator(-x, -y, -z); }
  Operator& operator+=(const Operator& o) { x += o.x; y += o.y; z += o.z; return *this; }
  Operator& operator-=(const Operator& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
  Operator operator*(double s) const { return Operator(x * s, y * s, z * s); }
  Operator operator/(double s) const { return Operator(x / s, y / s, z / s); }
  // A double operand is narrowed to float here before the Vector *= widens it again.
  Operator& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
  Operator& operator/=(double s) { x /= s; y /= s; z /= s; return *this; }

  Vector operator*(const Vector& v) const { return x * v.x + y * v.y + z * v.z; }
  Operator operator*(const Operator& o) const { return Operator(*this * o.x, *this * o.y, *this * o.z); }

  Operator T() const {
    return Operator(Vector(x.x, y.x, z.x), Vector(x.y, y.y, z.y), Vector(x.z, y.z, z.z));
  }
  double Det() const { return x * (y ^ z); }
  // For Operator(2.0), Det is 8 and y ^ z = (4,0,0), so the inverse is 0.5 on the diagonal; a zero
  // Det makes k infinite and the entries non-finite.
  Operator I() const {
    const double k = 1 / Det();
    return Operator(y ^ z, z ^ x, x ^ y).T() * k;
  }
};

}  // namespace E3D

// Three 24-byte columns with no padding between them.
static_assert(sizeof(E3D::Operator) == 72 && offsetof(E3D::Operator, z) == 48);

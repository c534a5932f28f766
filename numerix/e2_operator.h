// E2::Operator: a 2x2 float matrix M kept as its columns x and y (the images of the basis
// vectors); Operator * v == M.v and A * B == M_A.M_B. A plain value type, 16 bytes; any thread.
#pragma once

#include <cstddef>

#include "numerix/e2_vector.h"
#include "numerix/export.h"

namespace E2 {

class NUMERIX_API Operator {
 public:
  Vector x, y;  // columns

  Operator() = default;  // all 0
  explicit Operator(float s) : x(s, 0), y(0, s) {}
  Operator(const Vector& cx, const Vector& cy) : x(cx), y(cy) {}
  // Row by row: M = [[a, b], [c, d]].
  Operator(float a, float b, float c, float d) : x(a, c), y(b, d) {}

  Operator operator+(const Operator& o) const { return Operator(x + o.x, y + o.y); }
  Operator operator-(const Operator& o) const { return Operator(x - o.x, y - o.y); }
  Operator operator-() const { return Operator(-x, -y); }
  Operator& operator+=(const Operator& o) { x += o.x; y += o.y; return *this; }
  Operator& operator-=(const Operator& o) { x -= o.x; y -= o.y; return *this; }
  Operator operator*(float s) const { return Operator(x * s, y * s); }
  Operator operator/(float s) const { return Operator(x / s, y / s); }
  Operator& operator*=(float s) { x *= s; y *= s; return *this; }
  Operator& operator/=(float s) { x /= s; y /= s; return *this; }

  Vector operator*(const Vector& v) const { return x * v.x + y * v.y; }
  Operator operator*(const Operator& o) const { return Operator(*this * o.x, *this * o.y); }

  Operator T() const { return Operator(Vector(x.x, y.x), Vector(x.y, y.y)); }
  float Det() const { return x.x * y.y - y.x * x.y; }
  // Adjugate over the determinant; no test for 0.
  Operator I() const {
    const float k = 1 / Det();
    return Operator(Vector(y.y, -x.y) * k, Vector(-y.x, x.x) * k);
  }
};

}  // namespace E2

static_assert(sizeof(E2::Operator) == 16 && offsetof(E2::Operator, y) == 8);

// E2::Vector: two floats x, y, a plane vector with the same design as E3::Vector. A plain
// value type, 8 bytes; any thread.
#pragma once

#include <cmath>
#include <cstddef>

#include "numerix/export.h"

namespace E2 {

class NUMERIX_API Vector {
 public:
  float x, y;

  Vector() : x(0), y(0) {}
  explicit Vector(float v) : x(v), y(v) {}
  Vector(float x_, float y_) : x(x_), y(y_) {}
  explicit Vector(const float* v) : x(v[0]), y(v[1]) {}
  // (r cos angle, r sin angle); a named constructor, since (float, float) is the components.
  static Vector FromPolar(float r, double angle);

  operator float*() { return &x; }
  operator const float*() const { return &x; }

  Vector& operator+=(const Vector& o) { x += o.x; y += o.y; return *this; }
  Vector& operator-=(const Vector& o) { x -= o.x; y -= o.y; return *this; }
  Vector& operator*=(float s) { x *= s; y *= s; return *this; }
  Vector& operator/=(float s) { x /= s; y /= s; return *this; }
  Vector operator-() const { return Vector(-x, -y); }
  Vector operator+(const Vector& o) const { return Vector(x + o.x, y + o.y); }
  Vector operator-(const Vector& o) const { return Vector(x - o.x, y - o.y); }
  Vector operator*(float s) const { return Vector(x * s, y * s); }
  Vector operator/(float s) const { return Vector(x / s, y / s); }
  float operator*(const Vector& o) const { return x * o.x + y * o.y; }  // dot product
  float operator^(const Vector& o) const { return x * o.y - y * o.x; }  // z of the cross product
  Vector Scale(const Vector& o) const { return Vector(x * o.x, y * o.y); }

  float norma() const { return std::sqrt(x * x + y * y); }
  float normaAbs() const { return std::fabs(x) + std::fabs(y); }
  Vector ort() const { return *this / norma(); }  // no guard: zero gives non-finite

  // atan2(y, x) in [0, 2pi)
  double polar() const;
  // Turned counter-clockwise by angle (radians).
  Vector rot(double angle) const;
  Vector rot() const { return Vector(-y, x); }
  // Where the line from this to b meets y = 0 (crossX) or x = 0 (crossY); unbounded.
  Vector crossX(const Vector& b) const;
  Vector crossY(const Vector& b) const;
  // The coefficients of this in the basis a, b into out (untouched when a, b are parallel);
  // returns the determinant a ^ b.
  float decompose(const Vector& a, const Vector& b, Vector& out) const;

  bool operator==(const Vector& o) const { return (*this - o).norma() <= 0; }
  bool operator!=(const Vector& o) const { return !(*this == o); }
  // Hold only when they hold for every component.
  bool operator<(const Vector& o) const { return x < o.x && y < o.y; }
  bool operator>(const Vector& o) const { return x > o.x && y > o.y; }
  bool operator<=(const Vector& o) const { return x <= o.x && y <= o.y; }
  bool operator>=(const Vector& o) const { return x >= o.x && y >= o.y; }
};

inline Vector operator*(float s, const Vector& v) { return v * s; }

}  // namespace E2

static_assert(sizeof(E2::Vector) == 8);
static_assert(offsetof(E2::Vector, y) == 4);

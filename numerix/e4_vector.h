// E4::Vector: four floats x, y, z, w, a homogeneous point with the design of E3::Vector.
// 16 bytes; any thread.
#pragma once

#include <cmath>
#include <cstddef>

#include "numerix/e3_vector.h"
#include "numerix/export.h"

namespace E4 {

class NUMERIX_API Vector {
 public:
  float x, y, z, w;

  // Zeroing here is what leaves a defaulted E4::Operator all zeros, since its four columns are
  // Vectors.
  Vector() : x(0), y(0), z(0), w(0) {}
  explicit Vector(float v) : x(v), y(v), z(v), w(v) {}
  Vector(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
  explicit Vector(const float* v) : x(v[0]), y(v[1]), z(v[2]), w(v[3]) {}

  // Hands out x as the start of four floats; the static_asserts at the end pin the 16-byte size
  // and the offsets of z and w, which this and Operator's memcpy of its columns rely on.
  operator float*() { return &x; }
  operator const float*() const { return &x; }

  Vector& operator+=(const Vector& o) { x += o.x; y += o.y; z += o.z; w += o.w; return *this; }
  Vector& operator-=(const Vector& o) { x -= o.x; y -= o.y; z -= o.z; w -= o.w; return *this; }
  Vector& operator*=(float s) { x *= s; y *= s; z *= s; w *= s; return *this; }
  Vector& operator/=(float s) { x /= s; y /= s; z /= s; w /= s; return *this; }
  Vector operator-() const { return Vector(-x, -y, -z, -w); }
  Vector operator+(const Vector& o) const { return Vector(x + o.x, y + o.y, z + o.z, w + o.w); }
  Vector operator-(const Vector& o) const { return Vector(x - o.x, y - o.y, z - o.z, w - o.w); }
  Vector operator*(float s) const { return Vector(x * s, y * s, z * s, w * s); }
  Vector operator/(float s) const { return Vector(x / s, y / s, z / s, w / s); }
  Vector Scale(const Vector& o) const { return Vector(x * o.x, y * o.y, z * o.z, w * o.w); }
  // Vector times Vector is the four-term dot product; the component-wise product is Scale.
  float operator*(const Vector& o) const { return x * o.x + y * o.y + z * o.z + w * o.w; }

  float norma() const { return std::sqrt(x * x + y * y + z * z + w * w); }
  float normaAbs() const { return std::fabs(x) + std::fabs(y) + std::fabs(z) + std::fabs(w); }
  // Divides by the length of all four components, w included; a zero vector divides 0 by 0 in
  // every component.
  Vector ort() const { return *this / norma(); }
  // Divides this vector in place by d and returns the result.
  Vector ort(float d) { return *this /= d; }

  // Where the line from this to b meets z = 0, y = 0, x = 0 or w = 0 (that coordinate set to 0).
  Vector crossXYW(const Vector& b) const;
  // Example for crossXZW: from (0, 2, 0, 1) to (0, -2, 4, 1), t = 2 / (2 - (-2)) = 0.5, giving (0,
  // 0, 2, 1).
  Vector crossXZW(const Vector& b) const;
  Vector crossYZW(const Vector& b) const;
  Vector crossXYZ(const Vector& b) const;
  // (x/w, y/w, z/w)
  E3::Vector BackHomogenius() const { return E3::Vector(x / w, y / w, z / w); }

  // True only when the length of the difference is 0; a NaN component makes it false, because NaN
  // <= 0 fails.
  bool operator==(const Vector& o) const { return (*this - o).norma() <= 0; }
  bool operator!=(const Vector& o) const { return !(*this == o); }
  // Each of these four needs its test to hold in every component, so (0, 1, 0, 0) and (1, 0, 0, 0)
  // are neither < nor > each other.
  bool operator<(const Vector& o) const { return x < o.x && y < o.y && z < o.z && w < o.w; }
  bool operator>(const Vector& o) const { return x > o.x && y > o.y && z > o.z && w > o.w; }
  bool operator<=(const Vector& o) const { return x <= o.x && y <= o.y && z <= o.z && w <= o.w; }
  bool operator>=(const Vector& o) const { return x >= o.x && y >= o.y && z >= o.z && w >= o.w; }
};

inline Vector operator*(float s, const Vector& v) { return v * s; }

}  // namespace E4

static_assert(sizeof(E4::Vector) == 16);
static_assert(offsetof(E4::Vector, z) == 8 && offsetof(E4::Vector, w) == 12);

// E3::Vector: three floats x, y, z (y is height; x and z span the ground). A plain value type,
// 12 bytes, stored in files exactly as memory holds it. Angles are radians; headings (polarZX)
// run from +z towards +x in [0, 2pi). Any thread.
#pragma once

#include <cmath>
#include <cstddef>

#include "numerix/d3dx_types.h"
#include "numerix/e2_vector.h"
#include "numerix/export.h"

namespace E3 {

class NUMERIX_API Vector {
 public:
  float x, y, z;

  constexpr Vector() : x(0), y(0), z(0) {}
  constexpr explicit Vector(float v) : x(v), y(v), z(v) {}
  constexpr Vector(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
  explicit Vector(const float* v) : x(v[0]), y(v[1]), z(v[2]) {}
  Vector(const D3DXVECTOR3& v) : x(v.x), y(v.y), z(v.z) {}  // NOLINT: same layout, converts

  operator float*() { return &x; }
  operator const float*() const { return &x; }

  float getX() const { return x; }
  float getY() const { return y; }
  float getZ() const { return z; }

  E2::Vector VectorXY() const { return E2::Vector(x, y); }
  E2::Vector VectorXZ() const { return E2::Vector(x, z); }
  E2::Vector VectorYZ() const { return E2::Vector(y, z); }
  E2::Vector VectorYX() const { return E2::Vector(y, x); }
  E2::Vector VectorZX() const { return E2::Vector(z, x); }
  E2::Vector VectorZY() const { return E2::Vector(z, y); }

  Vector& operator+=(const Vector& o) { x += o.x; y += o.y; z += o.z; return *this; }
  Vector& operator-=(const Vector& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
  Vector& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
  Vector& operator/=(float s) { x /= s; y /= s; z /= s; return *this; }
  Vector operator-() const { return Vector(-x, -y, -z); }
  Vector operator+(const Vector& o) const { return Vector(x + o.x, y + o.y, z + o.z); }
  Vector operator-(const Vector& o) const { return Vector(x - o.x, y - o.y, z - o.z); }
  Vector operator*(float s) const { return Vector(x * s, y * s, z * s); }
  Vector operator/(float s) const { return Vector(x / s, y / s, z / s); }
  Vector Scale(const Vector& o) const { return Vector(x * o.x, y * o.y, z * o.z); }
  float operator*(const Vector& o) const { return x * o.x + y * o.y + z * o.z; }  // dot
  Vector operator^(const Vector& o) const {                                        // cross
    return Vector(y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x);
  }

  float length2() const { return x * x + y * y + z * z; }
  float length2_ZX() const { return x * x + z * z; }
  float norma() const { return std::sqrt(length2()); }
  float length() const { return norma(); }
  float normaAbs() const { return std::fabs(x) + std::fabs(y) + std::fabs(z); }
  // No guard: a zero vector gives non-finite components.
  Vector ort() const { return *this / norma(); }
  Vector& norm() { return *this /= norma(); }
  // All three divided by the horizontal length: (x, z) becomes a unit vector.
  Vector& normZX() { return *this /= std::sqrt(length2_ZX()); }

  // Turned copies (radians).
  Vector rotX(double a) const;
  Vector rotY(double a) const;
  Vector rotZ(double a) const;
  Vector rotXYZ(const Vector& axis, double a) const;
  // atan2(x, z) in [0, 2pi): the heading from +z towards +x.
  double polarZX() const;
  // Where the line from this to b meets z = 0, y = 0 or x = 0; not limited to the segment.
  Vector crossXY(const Vector& b) const;
  Vector crossXZ(const Vector& b) const;
  Vector crossYZ(const Vector& b) const;

  bool operator==(const Vector& o) const { return (*this - o).norma() <= 0; }
  bool operator!=(const Vector& o) const { return !(*this == o); }
  // Hold only when they hold for every component.
  bool operator<(const Vector& o) const { return x < o.x && y < o.y && z < o.z; }
  bool operator>(const Vector& o) const { return x > o.x && y > o.y && z > o.z; }
  bool operator<=(const Vector& o) const { return x <= o.x && y <= o.y && z <= o.z; }
  bool operator>=(const Vector& o) const { return x >= o.x && y >= o.y && z >= o.z; }
};

inline Vector operator*(float s, const Vector& v) { return v * s; }

}  // namespace E3

static_assert(sizeof(E3::Vector) == 12);
static_assert(offsetof(E3::Vector, y) == 4 && offsetof(E3::Vector, z) == 8);

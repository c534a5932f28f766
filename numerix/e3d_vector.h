// E3D::Vector: E3::Vector in double precision (x, y, z doubles, 24 bytes). Same axis
// convention and operations. Any thread.
#pragma once

#include <cmath>
#include <cstddef>

#include "numerix/e2_vector.h"
#include "numerix/e3_vector.h"
#include "numerix/export.h"

namespace E3D {

// Double-precision counterpart of E3::Vector. Values widen in from E3::Vector implicitly, and the
// E2 projections narrow back to float.
class NUMERIX_API Vector {
 public:
  double x, y, z;

  Vector() : x(0), y(0), z(0) {}
  explicit Vector(double v) : x(v), y(v), z(v) {}
  Vector(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
  explicit Vector(const double* v) : x(v[0]), y(v[1]), z(v[2]) {}
  // Implicit so that an E3::Vector can be passed wherever an E3D::Vector is taken; float to double
  // is exact.
  Vector(const E3::Vector& v) : x(v.x), y(v.y), z(v.z) {}  // NOLINT: widening
  Vector& operator=(const E3::Vector& v) { x = v.x; y = v.y; z = v.z; return *this; }

  // Points at x; y and z follow at offsets 8 and 16, so the object reads as double[3].
  operator double*() { return &x; }
  operator const double*() const { return &x; }

  double getX() const { return x; }
  double getY() const { return y; }
  double getZ() const { return z; }

  // Each component is narrowed to float, so precision is lost and magnitudes beyond float range
  // become infinite.
  E2::Vector VectorXY() const { return E2::Vector(float(x), float(y)); }
  E2::Vector VectorXZ() const { return E2::Vector(float(x), float(z)); }
  E2::Vector VectorYZ() const { return E2::Vector(float(y), float(z)); }
  E2::Vector VectorYX() const { return E2::Vector(float(y), float(x)); }
  E2::Vector VectorZX() const { return E2::Vector(float(z), float(x)); }
  E2::Vector VectorZY() const { return E2::Vector(float(z), float(y)); }

  Vector& operator+=(const Vector& o) { x += o.x; y += o.y; z += o.z; return *this; }
  Vector& operator-=(const Vector& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
  Vector& operator*=(double s) { x *= s; y *= s; z *= s; return *this; }
  Vector& operator/=(double s) { x /= s; y /= s; z /= s; return *this; }
  Vector operator-() const { return Vector(-x, -y, -z); }
  Vector operator+(const Vector& o) const { return Vector(x + o.x, y + o.y, z + o.z); }
  Vector operator-(const Vector& o) const { return Vector(x - o.x, y - o.y, z - o.z); }
  Vector operator*(double s) const { return Vector(x * s, y * s, z * s); }
  Vector operator/(double s) const { return Vector(x / s, y / s, z / s); }
  Vector Scale(const Vector& o) const { return Vector(x * o.x, y * o.y, z * o.z); }
  double operator*(const Vector& o) const { return x * o.x + y * o.y + z * o.z; }
  // Right-handed: (1,0,0) ^ (0,1,0) = (0,0,1).
  Vector operator^(const Vector& o) const {
    return Vector(y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x);
  }

  double length2() const { return x * x + y * y + z * z; }
  double length2_ZX() const { return x * x + z * z; }
  double norma() const { return std::sqrt(length2()); }
  double length() const { return norma(); }
  double normaAbs() const { return std::fabs(x) + std::fabs(y) + std::fabs(z); }
  // A zero vector gives 0/0, so NaN components.
  Vector ort() const { return *this / norma(); }
  Vector& norm() { return *this /= norma(); }
  // Divides y too: (3,8,4) has horizontal length 5 and becomes (0.6,1.6,0.8).
  Vector& normZX() { return *this /= std::sqrt(length2_ZX()); }

  Vector rotX(double a) const;
  Vector rotY(double a) const;
  Vector rotZ(double a) const;
  Vector rotXYZ(const Vector& axis, double a) const;
  double polarZX() const;
  Vector crossXY(const Vector& b) const;
  Vector crossXZ(const Vector& b) const;
  Vector crossYZ(const Vector& b) const;

  // True only when every component difference is exactly zero; a NaN anywhere makes it false and
  // != true.
  bool operator==(const Vector& o) const { return (*this - o).norma() <= 0; }
  bool operator!=(const Vector& o) const { return !(*this == o); }
  // Componentwise, so (1,2,3) and (2,1,3) are neither < nor > each other. These operators do not
  // form a strict weak order for sorting or map keys.
  bool operator<(const Vector& o) const { return x < o.x && y < o.y && z < o.z; }
  bool operator>(const Vector& o) const { return x > o.x && y > o.y && z > o.z; }
  bool operator<=(const Vector& o) const { return x <= o.x && y <= o.y && z <= o.z; }
  bool operator>=(const Vector& o) const { return x >= o.x && y >= o.y && z >= o.z; }
};

// Lets the scalar come first: 2.0 * v == v * 2.0.
inline Vector operator*(double s, const Vector& v) { return v * s; }

}  // namespace E3D

// Locks the 24-byte layout that the double* conversion relies on.
static_assert(sizeof(E3D::Vector) == 24);
static_assert(offsetof(E3D::Vector, y) == 8 && offsetof(E3D::Vector, z) == 16);

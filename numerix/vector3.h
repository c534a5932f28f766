// Vector3: three floats x, y, z with the layout of a D3DXVECTOR3 (it derives from it and
// converts to and from float*). Unlike E3::Vector it compares exactly, divides by multiplying
// with the reciprocal and guards normalisation (lengths up to 0.00001 are left alone).
// A plain value type, 12 bytes; any thread.
#pragma once

#include <cmath>
#include <cstddef>

#include "numerix/d3dx_types.h"
#include "numerix/export.h"

class NUMERIX_API Vector3 : public D3DXVECTOR3 {
 public:
  constexpr Vector3() : D3DXVECTOR3{0, 0, 0} {}
  // Leaves the components unset, for results that are written whole right away.
  struct NoInit {};
  constexpr explicit Vector3(NoInit) {}
  constexpr Vector3(float x_, float y_, float z_) : D3DXVECTOR3{x_, y_, z_} {}
  explicit Vector3(const float* v) : D3DXVECTOR3{v[0], v[1], v[2]} {}
  Vector3(const D3DXVECTOR3& v) : D3DXVECTOR3(v) {}  // NOLINT: same layout

  operator float*() { return &x; }
  operator const float*() const { return &x; }

  Vector3& operator+=(const Vector3& o) { x += o.x; y += o.y; z += o.z; return *this; }
  Vector3& operator-=(const Vector3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
  Vector3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
  Vector3& operator/=(float d) { return *this *= 1.0f / d; }
  Vector3& operator^=(const Vector3& o) { return *this = *this ^ o; }
  Vector3 operator-() const { return Vector3(-x, -y, -z); }
  Vector3 operator+(const Vector3& o) const { return Vector3(x + o.x, y + o.y, z + o.z); }
  Vector3 operator-(const Vector3& o) const { return Vector3(x - o.x, y - o.y, z - o.z); }
  Vector3 operator*(float s) const { return Vector3(x * s, y * s, z * s); }
  Vector3 operator/(float d) const { return *this * (1.0f / d); }
  Vector3 Scale(const Vector3& o) const { return Vector3(x * o.x, y * o.y, z * o.z); }
  float operator*(const Vector3& o) const { return x * o.x + y * o.y + z * o.z; }  // dot
  Vector3 operator^(const Vector3& o) const {                                        // cross
    return Vector3(y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x);
  }

  float lengthSq() const { return x * x + y * y + z * z; }
  float length() const { return std::sqrt(lengthSq()); }
  float norma() const { return length(); }
  float normaAbs() const { return std::fabs(x) + std::fabs(y) + std::fabs(z); }
  Vector3 ort() const { return *this / norma(); }  // unguarded, as the other vector types
  Vector3& scale(float f) { return *this *= f; }
  Vector3& set_length(float len) {
    const float l = length();
    if (l > 0.00001f) *this *= len / l;
    return *this;
  }
  Vector3& norm() { return set_length(1.0f); }
  Vector3 normed() const {
    const float l = length();
    return l > 0.00001f ? *this / l : *this;
  }
  Vector3& set(float x_, float y_, float z_) { x = x_; y = y_; z = z_; return *this; }
  Vector3& null() { return set(0, 0, 0); }

  bool less_all(const Vector3& b) const { return x < b.x && y < b.y && z < b.z; }
  bool more_all(const Vector3& b) const { return x > b.x && y > b.y && z > b.z; }
  bool less_any(const Vector3& b) const { return x < b.x || y < b.y || z < b.z; }
  bool more_any(const Vector3& b) const { return x > b.x || y > b.y || z > b.z; }

  bool operator==(const Vector3& o) const { return x == o.x && y == o.y && z == o.z; }
  bool operator!=(const Vector3& o) const { return !(*this == o); }
  bool operator<(const Vector3& o) const { return less_all(o); }
  bool operator>(const Vector3& o) const { return more_all(o); }
  bool operator<=(const Vector3& o) const { return x <= o.x && y <= o.y && z <= o.z; }
  bool operator>=(const Vector3& o) const { return x >= o.x && y >= o.y && z >= o.z; }
};

inline Vector3 operator*(float s, const Vector3& v) { return v * s; }

static_assert(sizeof(Vector3) == 12);
static_assert(offsetof(Vector3, y) == 4 && offsetof(Vector3, z) == 8);

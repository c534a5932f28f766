// Vector4: four floats with the layout of a D3DXVECTOR4 (it derives from it). Exact
// comparison; the in-place operations change only *this. The spline, cross, normalise and
// transform operations are those of numerix/d3dx_vec4.h. 16 bytes; any thread.
#pragma once

#include <cmath>
#include <cstddef>

#include "numerix/d3dx_types.h"
#include "numerix/export.h"

// Adds no data of its own, so this can be passed straight where a D3DXVECTOR4* is expected, as
// vector4.cpp does.
class NUMERIX_API Vector4 : public D3DXVECTOR4 {
 public:
  Vector4() : D3DXVECTOR4{0, 0, 0, 0} {}
  Vector4(float x_, float y_, float z_, float w_) : D3DXVECTOR4{x_, y_, z_, w_} {}
  // Reads exactly four floats from v.
  explicit Vector4(const float* v) : D3DXVECTOR4{v[0], v[1], v[2], v[3]} {}
  Vector4(const D3DXVECTOR4& v) : D3DXVECTOR4(v) {}  // NOLINT: same layout

  operator float*() { return &x; }
  operator const float*() const { return &x; }
  // Indexes from &x and relies on x, y, z and w being contiguous, which the static_asserts check;
  // i is not range-checked and must be 0 to 3.
  float& operator[](int i) { return (&x)[i]; }
  float operator[](int i) const { return (&x)[i]; }
  // Sets all four components and returns *this for chaining; v(0, 0, 0, 0) clears v.
  Vector4& operator()(float x_, float y_, float z_, float w_) {
    x = x_; y = y_; z = z_; w = w_;
    return *this;
  }

  Vector4& operator+=(const Vector4& o) { x += o.x; y += o.y; z += o.z; w += o.w; return *this; }
  Vector4& operator-=(const Vector4& o) { x -= o.x; y -= o.y; z -= o.z; w -= o.w; return *this; }
  Vector4& operator*=(float s) { x *= s; y *= s; z *= s; w *= s; return *this; }
  // Divides each component, unlike Vector3, which multiplies by the reciprocal; results may differ
  // in the last bit.
  Vector4& operator/=(float s) { x /= s; y /= s; z /= s; w /= s; return *this; }
  Vector4 operator-() const { return Vector4(-x, -y, -z, -w); }
  Vector4 operator+(const Vector4& o) const { return Vector4(x + o.x, y + o.y, z + o.z, w + o.w); }
  Vector4 operator-(const Vector4& o) const { return Vector4(x - o.x, y - o.y, z - o.z, w - o.w); }
  Vector4 operator*(float s) const { return Vector4(x * s, y * s, z * s, w * s); }
  Vector4 operator/(float s) const { return Vector4(x / s, y / s, z / s, w / s); }
  Vector4 Scale(const Vector4& o) const { return Vector4(x * o.x, y * o.y, z * o.z, w * o.w); }
  float operator*(const Vector4& o) const { return dot(o); }
  float norma() const { return length(); }
  float normaAbs() const { return std::fabs(x) + std::fabs(y) + std::fabs(z) + std::fabs(w); }
  Vector4 ort() const { return *this / norma(); }

  // In place.
  Vector4& add(const Vector4& o) { return *this += o; }
  Vector4& subtract(const Vector4& o) { return *this -= o; }
  Vector4& scale(float s) { return *this *= s; }
  // Moves each component the fraction s of the way towards to: s = 0.5 from zero towards (2, 4, 6,
  // 8) gives (1, 2, 3, 4).
  Vector4& lerp(const Vector4& to, float s) {
    x += s * (to.x - x); y += s * (to.y - y); z += s * (to.z - z); w += s * (to.w - w);
    return *this;
  }
  Vector4& maximize(const Vector4& o);
  Vector4& minimize(const Vector4& o);
  // Includes w, so length and lengthSq do too: (1, 2, 2, 4) gives 25 and 5.
  float dot(const Vector4& o) const { return x * o.x + y * o.y + z * o.z + w * o.w; }
  float lengthSq() const { return dot(*this); }
  float length() const { return std::sqrt(lengthSq()); }

  // Through the four-component helper functions; the result replaces *this.
  Vector4& baryCentric(const Vector4& v1, const Vector4& v2, const Vector4& v3, float f, float g);
  Vector4& catmullRom(const Vector4& v0, const Vector4& v1, const Vector4& v2, const Vector4& v3,
                      float s);
  Vector4& cross(const Vector4& u, const Vector4& v, const Vector4& w);
  Vector4& hermite(const Vector4& v1, const Vector4& t1, const Vector4& v2, const Vector4& t2,
                   float s);
  Vector4& normalize();                                      // a zero vector stays zero
  Vector4& transform(const D3DXMATRIX& m);                   // *this = *this * m
  Vector4& transform(const Vector4& v, const D3DXMATRIX& m);  // *this = v * m

  bool operator==(const Vector4& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
  bool operator!=(const Vector4& o) const { return !(*this == o); }
  // Every component must satisfy the relation. For mixed vectors, neither a < b nor a >= b holds,
  // so these are not a strict weak ordering for sorting or map keys.
  bool operator<(const Vector4& o) const { return x < o.x && y < o.y && z < o.z && w < o.w; }
  bool operator>(const Vector4& o) const { return x > o.x && y > o.y && z > o.z && w > o.w; }
  bool operator<=(const Vector4& o) const { return x <= o.x && y <= o.y && z <= o.z && w <= o.w; }
  bool operator>=(const Vector4& o) const { return x >= o.x && y >= o.y && z >= o.z && w >= o.w; }
};

inline Vector4 operator*(float s, const Vector4& v) { return v * s; }

// These layout checks back the float* conversions and operator[].
static_assert(sizeof(Vector4) == 16);
static_assert(offsetof(Vector4, z) == 8 && offsetof(Vector4, w) == 12);

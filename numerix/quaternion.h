// Quaternion: w then v (a Vector3), 16 bytes. The unit quaternion (1, 0) is the default and
// Quaternion::One. Products are Hamilton's; p / q is p times the conjugate of q (no division
// by the norm). Angles are radians. A plain value type; any thread (One is constant).
#pragma once

#include <cstddef>

#include "numerix/export.h"
#include "numerix/matrix33.h"
#include "numerix/vector3.h"

class NUMERIX_API Quaternion {
 public:
  float w = 1;
  Vector3 v;

  static const Quaternion One;

  Quaternion() = default;
  Quaternion(float w_, const Vector3& v_) : w(w_), v(v_) {}
  Quaternion(float w_, float x, float y, float z) : w(w_), v(x, y, z) {}
  // The unit quaternion of the rotation m (the inverse of operator Matrix33).
  explicit Quaternion(const Matrix33& m);

  Quaternion& set_axis_angle(const Vector3& axis, float angle);
  // The turn that takes from onto to (both made unit first when normalize). Equal directions
  // give the unit quaternion, opposite ones a half turn about an axis perpendicular to from.
  Quaternion& set_2_vectors(const Vector3& from, const Vector3& to, bool normalize);
  Quaternion& set_angle(float a);
  // In (-pi, pi]; 0 for |w| beyond 0.999999.
  float get_angle() const;
  Quaternion& set_axis(const Vector3& axis);
  Vector3 get_axis() const { return v.normed(); }

  Quaternion& norm();
  Quaternion normed() const { Quaternion q = *this; return q.norm(); }
  Quaternion& invert() { v = -v; return *this; }
  Quaternion operator~() const { return Quaternion(w, -v); }
  Quaternion& unit() { return *this = Quaternion(); }

  // a about z, b about y, c about x; a and c from a single-argument arc tangent.
  void GetEulerAngles(float& a, float& b, float& c) const;
  Quaternion& SetEulerAngles(float a, float b, float c);

  Quaternion operator*(const Quaternion& q) const {
    return Quaternion(w * q.w - v * q.v, q.v * w + v * q.w + (v ^ q.v));
  }
  Quaternion operator/(const Quaternion& q) const {
    return Quaternion(w * q.w + v * q.v, v * q.w - q.v * w - (v ^ q.v));
  }
  Quaternion& operator*=(const Quaternion& q) { return *this = *this * q; }
  Quaternion operator+(const Quaternion& q) const { return Quaternion(w + q.w, v + q.v); }
  Quaternion operator-(const Quaternion& q) const { return Quaternion(w - q.w, v - q.v); }
  Quaternion& operator+=(const Quaternion& q) { w += q.w; v += q.v; return *this; }
  Quaternion& operator-=(const Quaternion& q) { w -= q.w; v -= q.v; return *this; }
  Quaternion operator*(float s) const { return Quaternion(w * s, v * s); }
  Quaternion operator/(float s) const { return Quaternion(w / s, Vector3(v.x / s, v.y / s, v.z / s)); }
  Quaternion& operator*=(float s) { return *this = *this * s; }
  Quaternion& operator/=(float s) { return *this = *this / s; }
  bool operator==(const Quaternion& q) const { return w == q.w && v == q.v; }
  bool operator!=(const Quaternion& q) const { return !(*this == q); }

  // Its rows are the columns of Matrix33::Rotation of the same axis and angle.
  operator Matrix33() const;
};

inline Quaternion operator*(float s, const Quaternion& q) { return q * s; }

static_assert(sizeof(Quaternion) == 16);
static_assert(offsetof(Quaternion, v) == 4);

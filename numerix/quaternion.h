// Quaternion: w then v (a Vector3), 16 bytes. The unit quaternion (1, 0) is the default and
// Quaternion::One. Products are Hamilton's; p / q is p times the conjugate of q (no division
// by the norm). Angles are radians. A plain value type; any thread (One is constant).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>

#if defined(__SSE__)
#include <emmintrin.h>
#endif

#include "numerix/export.h"
#include "numerix/matrix33.h"
#include "numerix/vector3.h"

class NUMERIX_API Quaternion {
 public:
  float w = 1;
  Vector3 v;

  static const Quaternion One;

  constexpr Quaternion() = default;
  Quaternion(float w_, const Vector3& v_) : w(w_), v(v_) {}
  Quaternion(float w_, float x, float y, float z) : w(w_), v(x, y, z) {}
  // The unit quaternion of the rotation m (the inverse of operator Matrix33).
  explicit Quaternion(const Matrix33& m);

  Quaternion& set_axis_angle(const Vector3& axis, float angle);
  // The turn that takes from onto to (both made unit first when normalize). Equal directions
  // give the unit quaternion, opposite ones a half turn about an axis perpendicular to from.
  Quaternion& set_2_vectors(const Vector3& from, const Vector3& to, bool normalize);
  Quaternion& set_angle(float a) {
    w = std::cos(a / 2);
    v.set_length(std::sqrt(1 - w * w));
    return *this;
  }
  // In (-pi, pi]; 0 for |w| beyond 0.999999.
  float get_angle() const {
    if (w < -0.999999f || w > 0.999999f) return 0;
    float a = 2 * std::acos(w);
    if (a > std::numbers::pi_v<float>) a -= 2 * std::numbers::pi_v<float>;
    return a;
  }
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

  // w = p.w q.w - p.v.q.v; v = p.w q.v + q.w p.v + p.v x q.v
  Quaternion operator*(const Quaternion& q) const;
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

inline Quaternion Quaternion::operator*(const Quaternion& q) const {
#if defined(__SSE__)
  // Lanes (w, x, y, z); the Hamilton products grouped for four multiplies:
  //   w: pw qw - px qx - (pz qz + py qy)     x: px qw - pz qy + (py qz + pw qx)
  //   y: py qw - px qz + (pz qx + pw qy)     z: pz qw - py qx + (px qy + pw qz)
#define NUMERIX_SWZ(v, a, b, c, d) _mm_shuffle_ps(v, v, _MM_SHUFFLE(d, c, b, a))
  const __m128 p4 = _mm_loadu_ps(&w), q4 = _mm_loadu_ps(&q.w);
  const __m128 s1 = _mm_mul_ps(NUMERIX_SWZ(p4, 3, 2, 3, 1), NUMERIX_SWZ(q4, 3, 3, 1, 2));
  const __m128 s2 = _mm_mul_ps(NUMERIX_SWZ(p4, 2, 0, 0, 0), NUMERIX_SWZ(q4, 2, 1, 2, 3));
  const __m128 t = _mm_sub_ps(_mm_mul_ps(p4, NUMERIX_SWZ(q4, 0, 0, 0, 0)),
                              _mm_mul_ps(NUMERIX_SWZ(p4, 1, 3, 1, 2), NUMERIX_SWZ(q4, 1, 2, 3, 1)));
  const __m128 flipW = _mm_castsi128_ps(_mm_setr_epi32(INT32_MIN, 0, 0, 0));
  const __m128 r = _mm_add_ps(t, _mm_xor_ps(flipW, _mm_add_ps(s1, s2)));
#undef NUMERIX_SWZ
  Quaternion out;
  _mm_storeu_ps(&out.w, r);
  return out;
#else
  const float px = v.x, py = v.y, pz = v.z, qx = q.v.x, qy = q.v.y, qz = q.v.z;
  return Quaternion(w * q.w - ((px * qx + py * qy) + pz * qz), (w * qx + q.w * px) + (py * qz - pz * qy),
                    (w * qy + q.w * py) + (pz * qx - px * qz), (w * qz + q.w * pz) + (px * qy - py * qx));
#endif
}

static_assert(sizeof(Quaternion) == 16);
static_assert(offsetof(Quaternion, v) == 4);

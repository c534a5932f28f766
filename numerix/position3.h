// Position3: a 4x4 float position matrix in the Direct3D layout: a Matrix33 (rows 0 to 2 are
// the axes, each followed by 0) and row 3, the origin followed by 1. Points are rows
// (p' = p * M + origin); A * B is the Direct3D product, so it applies A first, then B.
// A plain value type, 64 bytes; any thread (One and Zero are constant after load).
#pragma once

#include <cstddef>
#include <cstring>

#if defined(__SSE__)
#include <emmintrin.h>
#endif

#include "numerix/export.h"
#include "numerix/inverse44_sse.h"
#include "numerix/matrix33.h"
#include "numerix/vector3.h"

class NUMERIX_API Position3 {
 public:
  Matrix33 rot;    // rows 0 to 2
  Vector3 origin;  // row 3
  float w = 1;     // always 1

  static const Position3 One;
  static const Position3 Zero;  // rotation 0, origin 0, w 1

  constexpr Position3() = default;
  // Leaves every element unset, for results that are written whole right away.
  explicit Position3(Matrix33::NoInit n) : rot(n), origin(Vector3::NoInit{}) {}
  explicit Position3(const Vector3& o) : origin(o) {}
  constexpr explicit Position3(const Matrix33& m) : rot(m) {}
  Position3(const Vector3& r0, const Vector3& r1, const Vector3& r2, const Vector3& o)
      : rot(r0, r1, r2), origin(o) {}

  const float* data() const { return &rot.m[0][0]; }  // 16 floats in rows
  float* data() { return &rot.m[0][0]; }

  void SetTransform(const Matrix33& m) { rot = m; }

  Vector3 operator*(const Vector3& p) const;  // p * M + origin

  // Inverse for an orthonormal rotation: the rotation transposed, the origin carried back.
  Position3 operator~() const;
  Position3& Invert() { return *this = ~*this; }
  // The general 4x4 inverse; a singular matrix is left as it is.
  Position3 TrueInverted() const;
  Position3& TrueInvert() { return *this = TrueInverted(); }
  // The portable form of TrueInverted (through D3DXMatrixInverse); r is left on failure.
  void TrueInvertScalar(Position3& r) const;

  Position3 operator*(const Position3& b) const;  // this . b
  Position3& operator*=(const Position3& b) { return *this = *this * b; }
  Position3 operator/(const Position3& b) const { return *this * ~b; }
  Position3& operator/=(const Position3& b) { return *this = *this / b; }

  Position3 operator+(const Vector3& v) const { Position3 r = *this; r.origin += v; return r; }
  Position3 operator-(const Vector3& v) const { Position3 r = *this; r.origin -= v; return r; }
  Position3& operator+=(const Vector3& v) { origin += v; return *this; }
  Position3& operator-=(const Vector3& v) { origin -= v; return *this; }
  Position3& Move(const Vector3& v) { origin += v; return *this; }
  Position3& Move(float x, float y, float z) { return Move(Vector3(x, y, z)); }

  Position3& Scale(float k) { rot.Scale(k); origin *= k; return *this; }
  Position3& Scale(const Vector3& k) { rot.Scale(k); origin = origin.Scale(k); return *this; }
  Position3& Scale(float x, float y, float z) { return Scale(Vector3(x, y, z)); }

  // Re-orthonormalisation: the cross products named, then Norm.
  Position3& Norm();  // normalises the three rotation rows
  Position3& NormXYZ();
  Position3& NormXZY();
  Position3& NormYXZ();
  Position3& NormYZX();
  Position3& NormZXY();
  Position3& NormZYX();
  // Keeps y: z := z - (z.y) y, x := y x z; the rows are not normalised.
  Position3& YZX();
};

inline Vector3 operator*(const Vector3& p, const Position3& m) { return m * p; }
inline Vector3& operator*=(Vector3& p, const Position3& m) { return p = m * p; }

// The operations that run per point or per object every frame stay inline. The SSE forms
// make the same sums in the same order per lane as the scalar ones, so the results agree.

inline Vector3 Position3::operator*(const Vector3& p) const {
#if defined(__SSE__)
  const float* a = data();
  __m128 s = _mm_mul_ps(_mm_set1_ps(p.x), _mm_loadu_ps(a));
  s = _mm_add_ps(s, _mm_mul_ps(_mm_set1_ps(p.y), _mm_loadu_ps(a + 4)));
  s = _mm_add_ps(s, _mm_mul_ps(_mm_set1_ps(p.z), _mm_loadu_ps(a + 8)));
  s = _mm_add_ps(s, _mm_loadu_ps(a + 12));
  float r[4];
  _mm_storeu_ps(r, s);
  return Vector3(r[0], r[1], r[2]);
#else
  const auto& a = rot.m;
  return Vector3(p.x * a[0][0] + p.y * a[1][0] + p.z * a[2][0] + origin.x,
                 p.x * a[0][1] + p.y * a[1][1] + p.z * a[2][1] + origin.y,
                 p.x * a[0][2] + p.y * a[1][2] + p.z * a[2][2] + origin.z);
#endif
}

inline Position3 Position3::operator~() const {
#if defined(__SSE__)
  Position3 r{Matrix33::NoInit{}};
  // Rows of the transpose are the columns; the origin row is -o.x*c0 - o.y*c1 - o.z*c2.
  const float* a = data();
  __m128 c0 = _mm_loadu_ps(a), c1 = _mm_loadu_ps(a + 4), c2 = _mm_loadu_ps(a + 8);
  __m128 c3 = _mm_setzero_ps();
  _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
  __m128 o = _mm_mul_ps(_mm_set1_ps(-origin.x), c0);
  o = _mm_add_ps(o, _mm_mul_ps(_mm_set1_ps(-origin.y), c1));
  o = _mm_add_ps(o, _mm_mul_ps(_mm_set1_ps(-origin.z), c2));
  // The fourth lane becomes w = 1 in the register: a separate float store after the vector
  // store would stall the next read of the row.
  const __m128 keepXYZ = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
  o = _mm_or_ps(_mm_and_ps(o, keepXYZ), _mm_setr_ps(0, 0, 0, 1));
  float* out = r.data();
  _mm_storeu_ps(out, c0);
  _mm_storeu_ps(out + 4, c1);
  _mm_storeu_ps(out + 8, c2);
  _mm_storeu_ps(out + 12, o);
#else
  Position3 r;
  r.rot = ~rot;
  r.origin = (-origin) * r.rot;
#endif
  return r;
}

inline Position3 Position3::TrueInverted() const {
  Position3 r = *this;
#if defined(__SSE__)
  numerix_detail::inverse44Sse(data(), r.data());
#else
  TrueInvertScalar(r);
#endif
  return r;
}

inline Position3 Position3::operator*(const Position3& b) const {
#if defined(__SSE__)
  Position3 r{Matrix33::NoInit{}};
  // Row i of the product weights b's rows by this row i; per lane the same sums in the same
  // order as the scalar form.
  const float* a = data();
  const float* bb = b.data();
  const __m128 b0 = _mm_loadu_ps(bb), b1 = _mm_loadu_ps(bb + 4);
  const __m128 b2 = _mm_loadu_ps(bb + 8), b3 = _mm_loadu_ps(bb + 12);
  auto row = [&](const float* ai) {
    __m128 s = _mm_mul_ps(_mm_set1_ps(ai[0]), b0);
    s = _mm_add_ps(s, _mm_mul_ps(_mm_set1_ps(ai[1]), b1));
    s = _mm_add_ps(s, _mm_mul_ps(_mm_set1_ps(ai[2]), b2));
    return _mm_add_ps(s, _mm_mul_ps(_mm_set1_ps(ai[3]), b3));
  };
  const __m128 s0 = row(a), s1 = row(a + 4), s2 = row(a + 8), s3 = row(a + 12);
  float* out = r.data();
  _mm_storeu_ps(out, s0);
  _mm_storeu_ps(out + 4, s1);
  _mm_storeu_ps(out + 8, s2);
  _mm_storeu_ps(out + 12, s3);
#else
  Position3 r;
  const float* a = data();
  const float* bb = b.data();
  float* out = r.data();
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      out[i * 4 + j] = a[i * 4] * bb[j] + a[i * 4 + 1] * bb[4 + j] + a[i * 4 + 2] * bb[8 + j] +
                       a[i * 4 + 3] * bb[12 + j];
#endif
  return r;
}

static_assert(sizeof(Position3) == 64);
static_assert(offsetof(Position3, origin) == 48 && offsetof(Position3, w) == 60);

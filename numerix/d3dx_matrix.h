// 4x4 matrix products and inverses of the Direct3D helper-library shape, written for numerix.
// Matrices are 16 values in rows; vectors are rows (v' = v * M). Outputs may alias inputs.
// Pure functions; any thread.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "numerix/d3dx_types.h"
#include "numerix/export.h"
#include "numerix/inverse44.h"
#include "numerix/inverse44_sse2d.h"

// out = a * b.
NUMERIX_API D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a,
                                           const D3DXMATRIX* b);
// out = the inverse of m; det (when not null) receives the determinant. A singular matrix
// (determinant 0) has no inverse: null is returned and out is left alone.
NUMERIX_API D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* det, const D3DXMATRIX* m);

// The three C entry points are defined here, inline, so that C++ callers of the library get
// them without a call; d3dx_matrix.cpp emits the exported copies.

namespace numerix_detail {

// Zero when the upper 32 bits of the double, the sign bit aside, are all 0: +0, -0 and the
// smallest denormals, whose reciprocal would overflow.
inline bool determinantIsZero(double det) {
  return ((std::bit_cast<uint64_t>(det) >> 32) & 0x7FFFFFFFu) == 0;
}

inline void identity44d(double* out) {
  for (int i = 0; i < 16; ++i) out[i] = (i % 5 == 0) ? 1.0 : 0.0;
}

}  // namespace numerix_detail

extern "C" {

// out = a * b, 16 doubles each.
NUMERIX_API inline void gD3DMultMatrix44d(const double* a, const double* b, double* out) {
  double r[16];
#if defined(__SSE2__)
  // Row i of the product is the sum of b's rows weighted by a's row i, two columns per lane
  // pair; the same sums in the same order as the scalar form.
  for (int i = 0; i < 4; ++i) {
    const __m128d w0 = _mm_set1_pd(a[i * 4]), w1 = _mm_set1_pd(a[i * 4 + 1]);
    const __m128d w2 = _mm_set1_pd(a[i * 4 + 2]), w3 = _mm_set1_pd(a[i * 4 + 3]);
    for (int j = 0; j < 4; j += 2) {
      __m128d s = _mm_mul_pd(w0, _mm_loadu_pd(b + j));
      s = _mm_add_pd(s, _mm_mul_pd(w1, _mm_loadu_pd(b + 4 + j)));
      s = _mm_add_pd(s, _mm_mul_pd(w2, _mm_loadu_pd(b + 8 + j)));
      s = _mm_add_pd(s, _mm_mul_pd(w3, _mm_loadu_pd(b + 12 + j)));
      _mm_storeu_pd(r + i * 4 + j, s);
    }
  }
#else
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r[i * 4 + j] = a[i * 4] * b[j] + a[i * 4 + 1] * b[4 + j] + a[i * 4 + 2] * b[8 + j] +
                     a[i * 4 + 3] * b[12 + j];
#endif
  std::memcpy(out, r, sizeof r);
}

// out = (p.x, p.y, p.z, 1) * m: three floats in, a 4x4 double matrix, four floats out (the
// fourth is the homogeneous w).
NUMERIX_API inline void gD3DMultMatrix44Point3f(const float* p, const double* m, float* out) {
  const double x = p[0], y = p[1], z = p[2];
#if defined(__SSE2__)
  const __m128d vx = _mm_set1_pd(x), vy = _mm_set1_pd(y), vz = _mm_set1_pd(z);
  __m128d lo = _mm_mul_pd(vx, _mm_loadu_pd(m));
  lo = _mm_add_pd(lo, _mm_mul_pd(vy, _mm_loadu_pd(m + 4)));
  lo = _mm_add_pd(lo, _mm_mul_pd(vz, _mm_loadu_pd(m + 8)));
  lo = _mm_add_pd(lo, _mm_loadu_pd(m + 12));
  __m128d hi = _mm_mul_pd(vx, _mm_loadu_pd(m + 2));
  hi = _mm_add_pd(hi, _mm_mul_pd(vy, _mm_loadu_pd(m + 6)));
  hi = _mm_add_pd(hi, _mm_mul_pd(vz, _mm_loadu_pd(m + 10)));
  hi = _mm_add_pd(hi, _mm_loadu_pd(m + 14));
  _mm_storeu_ps(out, _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi)));
#else
  float r[4];
  for (int j = 0; j < 4; ++j)
    r[j] = static_cast<float>(x * m[j] + y * m[4 + j] + z * m[8 + j] + m[12 + j]);
  std::memcpy(out, r, sizeof r);
#endif
}


// out = the inverse of m. Affine matrices (fourth column 0, 0, 0, 1) take a 3x3 path. A zero
// determinant (no bits in the upper 32 of its double, sign aside) gives the identity.
NUMERIX_API inline void gD3DInvertMatrix44d(const double* m, double* out) {
  if (m[3] == 0 && m[7] == 0 && m[11] == 0 && m[15] == 1) {
    // Affine: invert the 3x3 part by its adjugate and carry the translation through.
    const double a00 = m[0], a01 = m[1], a02 = m[2];
    const double a10 = m[4], a11 = m[5], a12 = m[6];
    const double a20 = m[8], a21 = m[9], a22 = m[10];
    const double c00 = a11 * a22 - a12 * a21, c01 = a12 * a20 - a10 * a22, c02 = a10 * a21 - a11 * a20;
    const double det = a00 * c00 + a01 * c01 + a02 * c02;
    if (numerix_detail::determinantIsZero(det)) {
      numerix_detail::identity44d(out);
      return;
    }
    const double k = 1.0 / det;
    const double tx = m[12], ty = m[13], tz = m[14];
    double* r = out;  // every input is read by now, so out may be m
    r[0] = c00 * k;
    r[1] = (a02 * a21 - a01 * a22) * k;
    r[2] = (a01 * a12 - a02 * a11) * k;
    r[4] = c01 * k;
    r[5] = (a00 * a22 - a02 * a20) * k;
    r[6] = (a02 * a10 - a00 * a12) * k;
    r[8] = c02 * k;
    r[9] = (a01 * a20 - a00 * a21) * k;
    r[10] = (a00 * a11 - a01 * a10) * k;
    r[12] = -(tx * r[0] + ty * r[4] + tz * r[8]);
    r[13] = -(tx * r[1] + ty * r[5] + tz * r[9]);
    r[14] = -(tx * r[2] + ty * r[6] + tz * r[10]);
    r[3] = r[7] = r[11] = 0;
    r[15] = 1;
    return;
  }
#if defined(__SSE2__)
  const double det = numerix_detail::inverse44Sse2d(m, out, [](double d) { return !numerix_detail::determinantIsZero(d); });
#else
  const double det = numerix_detail::inverse44(m, out, [](double d) { return !numerix_detail::determinantIsZero(d); });
#endif
  if (numerix_detail::determinantIsZero(det)) numerix_detail::identity44d(out);
}

}  // extern "C"

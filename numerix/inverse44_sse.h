// Internal: the 4x4 float inverse with SSE, by 2x2 blocks: with M = [A B; C D] (each block
// 2x2, rows packed in one register), the inverse's blocks come from the adjugates of A and D
// and |M| = |A||D| + |B||C| - tr((A#B)(D#C)). Not exported. Any thread.
#pragma once

#if defined(__SSE__)
#include <xmmintrin.h>

namespace numerix_detail {

#define NUMERIX_SHUF(a, b, x, y, z, w) _mm_shuffle_ps(a, b, _MM_SHUFFLE(w, z, y, x))
#define NUMERIX_SWZ(a, x, y, z, w) _mm_shuffle_ps(a, a, _MM_SHUFFLE(w, z, y, x))

// 2x2 blocks in rows: a * b, a# * b, a * b#.
inline __m128 mat2Mul(__m128 a, __m128 b) {
  return _mm_add_ps(_mm_mul_ps(a, NUMERIX_SWZ(b, 0, 3, 0, 3)),
                    _mm_mul_ps(NUMERIX_SWZ(a, 1, 0, 3, 2), NUMERIX_SWZ(b, 2, 1, 2, 1)));
}
inline __m128 mat2AdjMul(__m128 a, __m128 b) {
  return _mm_sub_ps(_mm_mul_ps(NUMERIX_SWZ(a, 3, 3, 0, 0), b),
                    _mm_mul_ps(NUMERIX_SWZ(a, 1, 1, 2, 2), NUMERIX_SWZ(b, 2, 3, 0, 1)));
}
inline __m128 mat2MulAdj(__m128 a, __m128 b) {
  return _mm_sub_ps(_mm_mul_ps(a, NUMERIX_SWZ(b, 3, 0, 3, 0)),
                    _mm_mul_ps(NUMERIX_SWZ(a, 1, 0, 3, 2), NUMERIX_SWZ(b, 2, 1, 2, 1)));
}

// out = inverse of in (16 floats in rows; out may be in). Returns false, writing nothing,
// when the determinant is 0.
inline bool inverse44Sse(const float* in, float* out, float* detOut = nullptr) {
  const __m128 r0 = _mm_loadu_ps(in), r1 = _mm_loadu_ps(in + 4);
  const __m128 r2 = _mm_loadu_ps(in + 8), r3 = _mm_loadu_ps(in + 12);
  const __m128 a = _mm_movelh_ps(r0, r1), b = _mm_movehl_ps(r1, r0);
  const __m128 c = _mm_movelh_ps(r2, r3), d = _mm_movehl_ps(r3, r2);
  // (|A|, |B|, |C|, |D|)
  const __m128 detSub = _mm_sub_ps(_mm_mul_ps(NUMERIX_SHUF(r0, r2, 0, 2, 0, 2), NUMERIX_SHUF(r1, r3, 1, 3, 1, 3)),
                                   _mm_mul_ps(NUMERIX_SHUF(r0, r2, 1, 3, 1, 3), NUMERIX_SHUF(r1, r3, 0, 2, 0, 2)));
  const __m128 detA = NUMERIX_SWZ(detSub, 0, 0, 0, 0), detB = NUMERIX_SWZ(detSub, 1, 1, 1, 1);
  const __m128 detC = NUMERIX_SWZ(detSub, 2, 2, 2, 2), detD = NUMERIX_SWZ(detSub, 3, 3, 3, 3);
  const __m128 dc = mat2AdjMul(d, c), ab = mat2AdjMul(a, b);
  __m128 x = _mm_sub_ps(_mm_mul_ps(detD, a), mat2Mul(b, dc));
  __m128 w = _mm_sub_ps(_mm_mul_ps(detA, d), mat2Mul(c, ab));
  __m128 y = _mm_sub_ps(_mm_mul_ps(detB, c), mat2MulAdj(d, ab));
  __m128 z = _mm_sub_ps(_mm_mul_ps(detC, b), mat2MulAdj(a, dc));
  __m128 det = _mm_add_ps(_mm_mul_ps(detA, detD), _mm_mul_ps(detB, detC));
  __m128 tr = _mm_mul_ps(ab, NUMERIX_SWZ(dc, 0, 2, 1, 3));
  tr = _mm_add_ps(tr, NUMERIX_SWZ(tr, 2, 3, 0, 1));
  tr = _mm_add_ps(tr, NUMERIX_SWZ(tr, 1, 0, 3, 2));
  det = _mm_sub_ps(det, tr);
  const float detValue = _mm_cvtss_f32(det);
  if (detOut) *detOut = detValue;
  if (detValue == 0) return false;
  const __m128 rdet = _mm_div_ps(_mm_setr_ps(1.f, -1.f, -1.f, 1.f), det);
  x = _mm_mul_ps(x, rdet);
  y = _mm_mul_ps(y, rdet);
  z = _mm_mul_ps(z, rdet);
  w = _mm_mul_ps(w, rdet);
  _mm_storeu_ps(out, NUMERIX_SHUF(x, y, 3, 1, 3, 1));
  _mm_storeu_ps(out + 4, NUMERIX_SHUF(x, y, 2, 0, 2, 0));
  _mm_storeu_ps(out + 8, NUMERIX_SHUF(z, w, 3, 1, 3, 1));
  _mm_storeu_ps(out + 12, NUMERIX_SHUF(z, w, 2, 0, 2, 0));
  return true;
}

#undef NUMERIX_SHUF
#undef NUMERIX_SWZ

}  // namespace numerix_detail

#endif

// Internal: the 4x4 double inverse with SSE2, by 2x2 blocks (each block two registers, one per
// row): with M = [A B; C D], X# = |D|A - B(D#C), W# = |A|D - C(A#B), Y# = |B|C - D adj(A#B),
// Z# = |C|B - A adj(D#C), |M| = |A||D| + |B||C| - tr((A#B)(D#C)), and the inverse is
// [adj X#, adj Y#; adj Z#, adj W#] / |M|. Not exported. Any thread.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>

namespace numerix_detail {

struct Block2d {
  __m128d r0, r1;  // rows
};

inline __m128d lane0(__m128d v) { return _mm_unpacklo_pd(v, v); }
inline __m128d lane1(__m128d v) { return _mm_unpackhi_pd(v, v); }

inline Block2d mul2d(const Block2d& a, const Block2d& b) {
  return {_mm_add_pd(_mm_mul_pd(lane0(a.r0), b.r0), _mm_mul_pd(lane1(a.r0), b.r1)),
          _mm_add_pd(_mm_mul_pd(lane0(a.r1), b.r0), _mm_mul_pd(lane1(a.r1), b.r1))};
}

// The adjugate [[b11, -b01], [-b10, b00]].
inline Block2d adj2d(const Block2d& b) {
  const __m128d flipHi = _mm_castsi128_pd(_mm_set_epi64x(static_cast<int64_t>(0x8000000000000000ull), 0));
  const __m128d flipLo = _mm_castsi128_pd(_mm_set_epi64x(0, static_cast<int64_t>(0x8000000000000000ull)));
  return {_mm_xor_pd(_mm_shuffle_pd(b.r1, b.r0, 0x3), flipHi),
          _mm_xor_pd(_mm_shuffle_pd(b.r1, b.r0, 0x0), flipLo)};
}

inline __m128d det2d(const Block2d& b) {  // in both lanes
  const __m128d p = _mm_mul_pd(b.r0, _mm_shuffle_pd(b.r1, b.r1, 0x1));  // (b00 b11, b01 b10)
  return _mm_sub_pd(lane0(p), lane1(p));
}

inline Block2d scaleSub(__m128d k, const Block2d& a, const Block2d& b) {  // k a - b
  return {_mm_sub_pd(_mm_mul_pd(k, a.r0), b.r0), _mm_sub_pd(_mm_mul_pd(k, a.r1), b.r1)};
}

// out = inverse of in (16 doubles in rows); returns the determinant. out is written only when
// keep(det) is true; out may be in.
template <typename Keep>
double inverse44Sse2d(const double* in, double* out, Keep keep) {
  const Block2d a{_mm_loadu_pd(in), _mm_loadu_pd(in + 4)};
  const Block2d b{_mm_loadu_pd(in + 2), _mm_loadu_pd(in + 6)};
  const Block2d c{_mm_loadu_pd(in + 8), _mm_loadu_pd(in + 12)};
  const Block2d d{_mm_loadu_pd(in + 10), _mm_loadu_pd(in + 14)};
  const __m128d detA = det2d(a), detB = det2d(b), detC = det2d(c), detD = det2d(d);
  const Block2d ab = mul2d(adj2d(a), b), dc = mul2d(adj2d(d), c);
  // tr(ab dc) = ab00 dc00 + ab01 dc10 + ab10 dc01 + ab11 dc11
  const __m128d dcT0 = _mm_unpacklo_pd(dc.r0, dc.r1), dcT1 = _mm_unpackhi_pd(dc.r0, dc.r1);
  const __m128d t = _mm_add_pd(_mm_mul_pd(ab.r0, dcT0), _mm_mul_pd(ab.r1, dcT1));
  const __m128d tr = _mm_add_pd(lane0(t), lane1(t));
  const __m128d det = _mm_sub_pd(_mm_add_pd(_mm_mul_pd(detA, detD), _mm_mul_pd(detB, detC)), tr);
  const double detValue = _mm_cvtsd_f64(det);
  if (!keep(detValue)) return detValue;
  // The blocks of the inverse are the adjugates of x, y, z, w over |M|: the adjugate's
  // signs ride on the reciprocal, (k, -k) for its first row and (-k, k) for its second.
  // Each block is stored as soon as it is made, which keeps the registers free.
  const __m128d k = _mm_div_pd(_mm_set1_pd(1.0), det);
  const __m128d kTop = _mm_mul_pd(k, _mm_setr_pd(1.0, -1.0));
  const __m128d kBottom = _mm_mul_pd(k, _mm_setr_pd(-1.0, 1.0));
  auto store = [&](const Block2d& m, double* top, double* bottom) {
    _mm_storeu_pd(top, _mm_mul_pd(_mm_shuffle_pd(m.r1, m.r0, 0x3), kTop));
    _mm_storeu_pd(bottom, _mm_mul_pd(_mm_shuffle_pd(m.r1, m.r0, 0x0), kBottom));
  };
  store(scaleSub(detD, a, mul2d(b, dc)), out, out + 4);            // x
  store(scaleSub(detB, c, mul2d(d, adj2d(ab))), out + 2, out + 6);  // y
  store(scaleSub(detC, b, mul2d(a, adj2d(dc))), out + 8, out + 12); // z
  store(scaleSub(detA, d, mul2d(c, ab)), out + 10, out + 14);       // w
  return detValue;
}

}  // namespace numerix_detail

#endif

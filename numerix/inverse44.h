// Internal: the 4x4 inverse by 2x2 sub-determinants, for float and double, in rows. Not
// exported; shared by the matrix helpers and the 4x4 operator. Any thread.
#pragma once

namespace numerix_detail {

// out = inverse of a (both 16 values in rows; out may be a). Returns the determinant; out is
// written only when keep(det) says the determinant is usable.
template <typename T, typename Keep>
T inverse44(const T* a, T* out, Keep keep) {
  const T a00 = a[0], a01 = a[1], a02 = a[2], a03 = a[3];
  const T a10 = a[4], a11 = a[5], a12 = a[6], a13 = a[7];
  const T a20 = a[8], a21 = a[9], a22 = a[10], a23 = a[11];
  const T a30 = a[12], a31 = a[13], a32 = a[14], a33 = a[15];
  const T s0 = a00 * a11 - a10 * a01, s1 = a00 * a12 - a10 * a02, s2 = a00 * a13 - a10 * a03;
  const T s3 = a01 * a12 - a11 * a02, s4 = a01 * a13 - a11 * a03, s5 = a02 * a13 - a12 * a03;
  const T c5 = a22 * a33 - a32 * a23, c4 = a21 * a33 - a31 * a23, c3 = a21 * a32 - a31 * a22;
  const T c2 = a20 * a33 - a30 * a23, c1 = a20 * a32 - a30 * a22, c0 = a20 * a31 - a30 * a21;
  const T det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
  if (!keep(det)) return det;
  const T k = T(1) / det;
  out[0] = (a11 * c5 - a12 * c4 + a13 * c3) * k;
  out[1] = (-a01 * c5 + a02 * c4 - a03 * c3) * k;
  out[2] = (a31 * s5 - a32 * s4 + a33 * s3) * k;
  out[3] = (-a21 * s5 + a22 * s4 - a23 * s3) * k;
  out[4] = (-a10 * c5 + a12 * c2 - a13 * c1) * k;
  out[5] = (a00 * c5 - a02 * c2 + a03 * c1) * k;
  out[6] = (-a30 * s5 + a32 * s2 - a33 * s1) * k;
  out[7] = (a20 * s5 - a22 * s2 + a23 * s1) * k;
  out[8] = (a10 * c4 - a11 * c2 + a13 * c0) * k;
  out[9] = (-a00 * c4 + a01 * c2 - a03 * c0) * k;
  out[10] = (a30 * s4 - a31 * s2 + a33 * s0) * k;
  out[11] = (-a20 * s4 + a21 * s2 - a23 * s0) * k;
  out[12] = (-a10 * c3 + a11 * c1 - a12 * c0) * k;
  out[13] = (a00 * c3 - a01 * c1 + a02 * c0) * k;
  out[14] = (-a30 * s3 + a31 * s1 - a32 * s0) * k;
  out[15] = (a20 * s3 - a21 * s1 + a22 * s0) * k;
  return det;
}

// Determinant only.
template <typename T>
T determinant44(const T* a) {
  T unused[16];
  return inverse44(a, unused, [](T) { return false; });
}

}  // namespace numerix_detail

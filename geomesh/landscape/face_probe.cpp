#include "geomesh/landscape/face_probe.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>

namespace landscape {

bool FaceProbe::load(const SquareMesh& m, uint32_t face) {
  const E3::Vector* v[3];
  if (!mesh::corners(m, face, v[0], v[1], v[2])) {
    *this = FaceProbe();
    return false;
  }
  for (int k = 0; k < 3; ++k) {
    const E3::Vector& p = *v[k];
    const E3::Vector& q = *v[(k + 1) % 3];
    cx_[k] = p.x, cz_[k] = p.z;
    ex_[k] = q.x - p.x, ez_[k] = q.z - p.z;
  }
  cx_[3] = cz_[3] = ex_[3] = ez_[3] = 0;
  reach_ = 2 * std::max({std::fabs(ex_[0]), std::fabs(ex_[1]), std::fabs(ex_[2]), std::fabs(ez_[0]),
                         std::fabs(ez_[1]), std::fabs(ez_[2])});
  // The rounded edge function (ez (x - cx) - (z - cz) ex, each operation in float) lies within
  // ((1 + u)^4 - 1)(|ez| |x - cx| + |ex| |z - cz|) of the exact one, u = 2^-24 (the vector's own
  // rounding included: |ez| <= |rounded ez| (1 + 2u)); with |x|, |z| <= kReach that is below
  // 2.386e-7 (|ez| (kReach + |cx|) + |ex| (kReach + |cz|)). The bound takes 2.5e-7 of that sum
  // computed in float (at most 4u low), which leaves room for its own rounding; the floor covers
  // underflow. Beyond the float range it is infinite, NaN never compares: never sure.
  const __m128 abs = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  const __m128 reach = _mm_set1_ps(kReach);
  const __m128 size =
      _mm_add_ps(_mm_mul_ps(_mm_and_ps(_mm_load_ps(ez_), abs), _mm_add_ps(reach, _mm_and_ps(_mm_load_ps(cx_), abs))),
                 _mm_mul_ps(_mm_and_ps(_mm_load_ps(ex_), abs), _mm_add_ps(reach, _mm_and_ps(_mm_load_ps(cz_), abs))));
  // (_mm_max_ps answers its second operand, NaN here, when either is NaN.)
  _mm_store_ps(bound_, _mm_max_ps(_mm_set1_ps(1e-30f), _mm_mul_ps(size, _mm_set1_ps(2.5e-7f))));
  // mesh::getHeight's terms, in its operations.
  const E3::Vector &a = *v[0], &b = *v[1], &c = *v[2];
  ay_ = a.y;
  ux_ = b.x - a.x, uy_ = b.y - a.y, uz_ = b.z - a.z;
  vx_ = c.x - a.x, vy_ = c.y - a.y, vz_ = c.z - a.z;
  det_ = vx_ * uz_ - vz_ * ux_;
  flat_ = std::fabs(det_) < 1e-5;
  alongZ_ = std::fabs(uz_) >= std::fabs(ux_);
  held_ = true;
  return true;
}

}  // namespace landscape

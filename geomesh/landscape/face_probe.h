// landscape::FaceProbe: one triangle of a level-0 mesh held for many point tests, as a point that
// moves over the ground asks again and again whether it still stands on it. Laid out for the two
// questions of that case: whether a local point surely lies strictly inside the triangle (the
// three edge signs at once, with a bound proven for every input within reach, so that a yes is
// the exact answer and only points within rounding of an edge need the exact walk), and the
// height of the triangle's plane there, computed as mesh::getHeight computes it, bit for bit.
// A plain value; any thread.
#pragma once

#include <xmmintrin.h>

#include <cmath>
#include <cstdint>

#include "geomesh/export.h"
#include "geomesh/landscape/square_mesh.h"

namespace landscape {

class GEOMESH_API FaceProbe {
 public:
  // Local coordinates the tests take: no farther than this from the cell's centre on each axis
  // (the cell's half side and a metre).
  static constexpr float kReach = 5001.0f;

  // Holds nothing: no point is inside.
  FaceProbe() = default;

  // Takes triangle face of the view; false (holding nothing) when it is not a valid triangle.
  bool load(const SquareMesh& m, uint32_t face);
  bool held() const { return held_; }
  // The first corner (the plane's origin).
  float cornerX() const { return cx_[0]; }
  float cornerZ() const { return cz_[0]; }
  // Whether the local point lies within twice the triangle's extent of its first corner on both
  // axes: near enough for a neighbour to be worth a look (a point farther off is found afresh).
  bool near(float x, float z) const { return std::fabs(x - cx_[0]) <= reach_ && std::fabs(z - cz_[0]) <= reach_; }

  // Whether the local point surely lies strictly inside the triangle: every exact edge sign
  // (exact::orient of the corners and the point) positive. False on or near an edge, outside,
  // for NaN, beyond kReach, and when nothing is held.
  bool inside(float x, float z) const {
    return std::fabs(x) <= kReach && std::fabs(z) <= kReach && insideNear(x, z);
  }
  // The same for a point known to lie within kReach on both axes (or NaN).
  bool insideNear(float x, float z) const {
    return (_mm_movemask_ps(_mm_cmpgt_ps(signs(x, z), _mm_load_ps(bound_))) & 7) == 7;
  }
  // An edge k (corner k to k + 1) that the local point (within kReach) surely lies outside of
  // (exact sign negative); -1 when there is none.
  int outsideNear(float x, float z) const {
    const __m128 b = _mm_load_ps(bound_);
    const int out = _mm_movemask_ps(_mm_cmplt_ps(signs(x, z), _mm_sub_ps(_mm_setzero_ps(), b))) & 7;
    return out == 0 ? -1 : __builtin_ctz(static_cast<unsigned>(out));
  }

  // The height of the triangle's plane at the local point: mesh::getHeight of the triangle, with
  // its very operations in its order.
  float height(float x, float z) const {
    const float px = x - cx_[0], pz = z - cz_[0];
    if (flat_) return ay_;
    const float t = (px * uz_ - pz * ux_) / det_;
    const float s = alongZ_ ? (pz - t * vz_) / uz_ : (px - t * vx_) / ux_;
    return ay_ + s * uy_ + t * vy_;
  }

 private:
  // The edge functions, rounded, of the three edges in lanes 0..2: ez (x - cx) - (z - cz) ex.
  __m128 signs(float x, float z) const {
    const __m128 dx = _mm_sub_ps(_mm_set1_ps(x), _mm_load_ps(cx_));
    const __m128 dz = _mm_sub_ps(_mm_set1_ps(z), _mm_load_ps(cz_));
    return _mm_sub_ps(_mm_mul_ps(_mm_load_ps(ez_), dx), _mm_mul_ps(dz, _mm_load_ps(ex_)));
  }

  // Per edge k (corner k to k + 1) in lane k: its start, its vector (rounded to float), and how
  // far from zero the rounded edge function must lie for its sign to be the exact one (infinite
  // when nothing is held). Lane 3 is unused.
  alignas(16) float cx_[4] = {}, cz_[4] = {}, ex_[4] = {}, ez_[4] = {};
  alignas(16) float bound_[4] = {INFINITY, INFINITY, INFINITY, INFINITY};
  // mesh::getHeight's terms.
  float reach_ = 0;
  float ay_ = 0, ux_ = 0, uy_ = 0, uz_ = 0, vx_ = 0, vy_ = 0, vz_ = 0, det_ = 0;
  bool flat_ = true;     // |det| < 1e-5: the first corner's height everywhere
  bool alongZ_ = false;  // |uz| >= |ux|
  bool held_ = false;
};

}  // namespace landscape

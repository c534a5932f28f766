/*
 * Tests shapes against a segment. The segment's bounds give quick Outside and Contains answers.
 * Otherwise the segment must cross a face of the shape, found by solving where it reaches each
 * face's coordinate; if no face is crossed, the answer is Outside.
 */
#include "numerix/clip_volume_segment.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

void ClipVolumeSegment::Prepare(float, float, float, float, int) {
  length = (end - start).norma();
  bounds = ClipBounds{std::min(start.x, end.x), std::min(start.y, end.y), std::min(start.z, end.z),
                      std::max(start.x, end.x), std::max(start.y, end.y), std::max(start.z, end.z)};
}

namespace {

// Direction components this small are skipped, so no face test divides by a near-zero d[k].
constexpr float kFlat = 1e-6f;

// Whether the segment s + t*d, t in [0, 1], meets the face at coordinate f of axis k within
// the ranges of the two other axes u and v.
bool crossesFace(const float* s, const float* d, int k, float f, int u, float ulo, float uhi, int v,
                 float vlo, float vhi) {
  // This is the fraction of the way from start at which the segment reaches coordinate f on axis
  // k.
  const float t = (f - s[k]) / d[k];
  if (t < 0 || t > 1) return false;
  const float cu = s[u] + t * d[u];
  if (cu < ulo || cu > uhi) return false;
  // A negative v means only one other axis is checked, as the square tests need.
  if (v < 0) return true;
  const float cv = s[v] + t * d[v];
  return cv >= vlo && cv <= vhi;
}

}  // namespace

IntersectionType ClipVolumeSegment::IntersectSquare(float x0, float z0, float x1, float z1) {
  if (squareApart(x0, z0, x1, z1)) return Outside;
  // If the square covers the segment's whole horizontal extent, both ends lie within it, so no
  // crossing search is needed.
  if (coversXZ(x0, z0, x1, z1)) return Contains;
  const float s[3] = {start.x, start.y, start.z};
  const float d[3] = {end.x - start.x, end.y - start.y, end.z - start.z};
  if (std::fabs(d[0]) > kFlat) {
    for (const float x : {x0, x1})
      if (crossesFace(s, d, 0, x, 2, z0, z1, -1, 0, 0)) return Intersects;
  }
  if (std::fabs(d[2]) > kFlat) {
    for (const float z : {z0, z1})
      if (crossesFace(s, d, 2, z, 0, x0, x1, -1, 0, 0)) return Intersects;
  }
  return Outside;
}

IntersectionType ClipVolumeSegment::IntersectBox(float x0, float y0, float z0, float x1, float y1,
                                                 float z1) {
  if (boxApart(x0, y0, z0, x1, y1, z1)) return Outside;
  // Contains here needs the box to cover the segment's extent on all three axes, unlike the
  // horizontal-only test of the square.
  if (coversXZ(x0, z0, x1, z1) && covers(y0, y1, bounds.minY, bounds.maxY)) return Contains;
  const float s[3] = {start.x, start.y, start.z};
  const float d[3] = {end.x - start.x, end.y - start.y, end.z - start.z};
  const float lo[3] = {x0, y0, z0}, hi[3] = {x1, y1, z1};
  for (int k = 0; k < 3; ++k) {
    if (std::fabs(d[k]) <= kFlat) continue;
    // These are the two other axes: k 0 uses y and z, k 1 uses x and z, k 2 uses x and y. For the
    // vertical segment (5,0,5)-(5,10,5) only k 1 runs; face y 2 gives t 0.2 at x 5, z 5, which
    // lies inside 4..6.
    const int u = k == 0 ? 1 : 0, v = k == 2 ? 1 : 2;
    for (const float f : {lo[k], hi[k]})
      if (crossesFace(s, d, k, f, u, lo[u], hi[u], v, lo[v], hi[v])) return Intersects;
  }
  return Outside;
}

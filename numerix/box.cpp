/*
 * Implements Box's geometry: growing by points and boxes, x-z overlap, segment hits and distance.
 * It reads corners and points as three-float arrays, so one loop handles every axis.
 */
#include "numerix/box.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

Box::Box(const Vector3& c, float s) {
  const float h = std::fabs(s / 2);
  const Vector3 d(h, h, h);
  min = c - d;
  max = c + d;
}

float Box::radius() const { return std::max(min.length(), max.length()); }

void Box::InsertPoint(const Vector3& p, bool first) {
  if (first) {
    min = max = p;
    return;
  }
  min.x = std::min(min.x, p.x); min.y = std::min(min.y, p.y); min.z = std::min(min.z, p.z);
  max.x = std::max(max.x, p.x); max.y = std::max(max.y, p.y); max.z = std::max(max.z, p.z);
}

void Box::insertBox(const Box& b) {
  min.x = std::min(min.x, b.min.x); min.y = std::min(min.y, b.min.y); min.z = std::min(min.z, b.min.z);
  max.x = std::max(max.x, b.max.x); max.y = std::max(max.y, b.max.y); max.z = std::max(max.z, b.max.z);
}

bool Box::intersectionXZ(const Box& b) const {
  Box scratch;
  return intersectionXZ(b, scratch);
}

// Both tests are strict, so boxes that only touch share no overlap. out's x sides are written
// before z is tested and may change even when false is returned.
bool Box::intersectionXZ(const Box& b, Box& out) const {
  if (!(max.x > b.min.x && min.x < b.max.x)) return false;
  out.min.x = std::max(min.x, b.min.x);
  out.max.x = std::min(max.x, b.max.x);
  if (out.min.x == out.max.x) return false;
  if (!(max.z > b.min.z && min.z < b.max.z)) return false;
  out.min.z = std::max(min.z, b.min.z);
  out.max.z = std::min(max.z, b.max.z);
  return out.min.z != out.max.z;
}

bool Box::intersectSegment(const Vector3& a, const Vector3& b) const {
  const float* lo = min;
  const float* hi = max;
  const float* pa = a;
  const float* pb = b;
  for (int k = 0; k < 3; ++k) {
    if (pa[k] < lo[k] && pb[k] < lo[k]) return false;
    if (pa[k] > hi[k] && pb[k] > hi[k]) return false;
  }
  if (isInside(a) || isInside(b)) return true;
  const Vector3 d = b - a;
  const float* pd = d;
  for (int k = 0; k < 3; ++k) {
    // A segment nearly parallel to these two faces cannot cross them, so it is tested on the other
    // axes.
    if (std::fabs(pd[k]) <= 1e-6f) continue;
    const int u = (k + 1) % 3, v = (k + 2) % 3;
    for (const float face : {lo[k], hi[k]}) {
      // Where the segment meets the face's plane. The hit counts if the other two coordinates lie
      // within the face: from (-5,10,5) to (15,10,5), face x = 0 gives t = 0.25 at y = 10, z = 5.
      const float t = (face - pa[k]) / pd[k];
      if (t < 0 || t > 1) continue;
      const float cu = pa[u] + t * pd[u], cv = pa[v] + t * pd[v];
      if (lo[u] <= cu && cu <= hi[u] && lo[v] <= cv && cv <= hi[v]) return true;
    }
  }
  return false;
}

float Box::distanceTo(const Vector3& p) const {
  const float* lo = min;
  const float* hi = max;
  const float* pp = p;
  float e[3];
  for (int k = 0; k < 3; ++k)
    e[k] = pp[k] > 0 ? std::max(pp[k] - hi[k], 0.0f) : std::min(pp[k] - lo[k], 0.0f);
  return std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
}

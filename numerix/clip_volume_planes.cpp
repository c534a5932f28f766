/*
 * Each plane classifies a box by its nearest and farthest corners along the normal. The first
 * plane with the box wholly on its positive side ends the search.
 */
#include "numerix/clip_volume_planes.h"

namespace {

// Outside (the box on the positive side), Intersects or Inside.
IntersectionType classify(const Plane& p, float x0, float y0, float z0, float x1, float y1, float z1) {
  const Vector3& n = p.normal;
  // Taking the low coordinate where the normal is positive gives the smallest signed distance. For
  // plane x - 5 and box x 0..5, hi is 0, so a touching box gives Intersects.
  const float lo = n.x * (n.x > 0 ? x0 : x1) + n.y * (n.y > 0 ? y0 : y1) + n.z * (n.z > 0 ? z0 : z1) + p.d;
  if (lo > 0) return Outside;
  const float hi = n.x * (n.x > 0 ? x1 : x0) + n.y * (n.y > 0 ? y1 : y0) + n.z * (n.z > 0 ? z1 : z0) + p.d;
  return hi >= 0 ? Intersects : Inside;
}

}  // namespace

const Plane& ClipVolumePlanes::GetPlane(int i) const {
  // A single static default plane outlives every call, so the returned reference stays valid.
  static const Plane kNone;
  return i >= 0 && i < GetPlaneCount() ? planes[static_cast<size_t>(i)] : kNone;
}

IntersectionType ClipVolumePlanes::IntersectSquare(float x0, float z0, float x1, float z1) {
  // IntersectBox is virtual, so a derived volume's override answers. A column this tall crosses
  // any plane whose normal has a y part.
  return IntersectBox(x0, -1e10f, z0, x1, 1e10f, z1);
}

IntersectionType ClipVolumePlanes::IntersectBox(float x0, float y0, float z0, float x1, float y1,
                                                float z1) {
  return planesAnswer(x0, y0, z0, x1, y1, z1);
}

IntersectionType ClipVolumePlanes::planesAnswer(float x0, float y0, float z0, float x1, float y1,
                                                float z1) const {
  bool cut = false;
  for (const Plane& p : planes) {
    const IntersectionType t = classify(p, x0, y0, z0, x1, y1, z1);
    if (t == Outside) return Outside;
    if (t == Intersects) cut = true;
  }
  return cut ? Intersects : Inside;
}

/*
 * Prepare builds the frustum's five planes and its bounds. A box test tries the bounds, then a
 * horizontal cover, and only then the planes.
 */
#include "numerix/clip_volume_camera.h"

#include <algorithm>
#include <cmath>

void ClipVolumeCamera::Prepare(float, float, float, float, int) {
  // These are the edge slopes at unit depth. With halfAngle pi/4 and distance 100, tz is 1, and
  // the local far corners sit at z = ±100.
  const float tz = std::tan(halfAngle);
  const float ty = std::tan(halfAngle * ratio);
  const Vector3 local[4] = {{1, -ty, -tz}, {1, ty, -tz}, {1, -ty, tz}, {1, ty, tz}};
  Vector3 c[4];
  for (int i = 0; i < 4; ++i) c[i] = (local[i] * distance) * position;
  const Vector3 o = position.origin;
  bounds = ClipBounds{o.x, o.y, o.z, o.x, o.y, o.z};
  for (const Vector3& p : c) {
    bounds.minX = std::min(bounds.minX, p.x); bounds.maxX = std::max(bounds.maxX, p.x);
    bounds.minY = std::min(bounds.minY, p.y); bounds.maxY = std::max(bounds.maxY, p.y);
    bounds.minZ = std::min(bounds.minZ, p.z); bounds.maxZ = std::max(bounds.maxZ, p.z);
  }
  // The point order of each plane fixes its normal. That normal must face out of the frustum,
  // because planesAnswer treats the positive side as outside.
  AddPlane(Plane(o, c[1], c[0]));
  AddPlane(Plane(o, c[3], c[1]));
  AddPlane(Plane(o, c[2], c[3]));
  AddPlane(Plane(o, c[0], c[2]));
  AddPlane(Plane(c[0], c[1], c[2]));
}

IntersectionType ClipVolumeCamera::IntersectBox(float x0, float y0, float z0, float x1, float y1,
                                                float z1) {
  if (boxApart(x0, y0, z0, x1, y1, z1)) return Outside;
  if (coversXZ(x0, z0, x1, z1)) return Contains;
  return planesAnswer(x0, y0, z0, x1, y1, z1);
}

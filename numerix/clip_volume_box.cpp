/*
 * Classifies shapes against the bounds box. A separation check answers Outside first. Each axis
 * then counts as lying within the bounds or as covering them, and the counts pick the answer.
 */
#include "numerix/clip_volume_box.h"

#include <array>
#include <initializer_list>

IntersectionType ClipVolumeBox::IntersectSquare(float x0, float z0, float x1, float z1) {
  if (squareApart(x0, z0, x1, z1)) return Outside;
  int inside = 0, covering = 0;
  for (const auto& [lo, hi, bmin, bmax] : {std::array{x0, x1, bounds.minX, bounds.maxX},
                                           std::array{z0, z1, bounds.minZ, bounds.maxZ}}) {
    // A range equal to the bounds lands here, so it counts as inside and never as covering. Mixed
    // axes, such as x covering and z inside, end in Intersects.
    if (lo >= bmin && hi <= bmax) ++inside;
    else if (covers(lo, hi, bmin, bmax)) ++covering;
  }
  if (inside == 2) return Inside;
  if (covering == 2) return Contains;
  return Intersects;
}

IntersectionType ClipVolumeBox::IntersectBox(float x0, float y0, float z0, float x1, float y1,
                                             float z1) {
  if (boxApart(x0, y0, z0, x1, y1, z1)) return Outside;
  int inside = 0, covering = 0;
  for (const auto& [lo, hi, bmin, bmax] : {std::array{x0, x1, bounds.minX, bounds.maxX},
                                           std::array{z0, z1, bounds.minZ, bounds.maxZ}}) {
    if (lo >= bmin && hi <= bmax) ++inside;
    else if (covers(lo, hi, bmin, bmax)) ++covering;
  }
  // Height only adds to the inside count, so a box covering x and z is Contains whatever its y.
  if (y0 >= bounds.minY && y1 <= bounds.maxY) ++inside;
  if (inside == 3) return Inside;
  if (covering == 2) return Contains;
  return Intersects;
}

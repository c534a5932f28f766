/*
 * Prepare turns the sector into a triangle of three edge lines plus bounds. A square test checks
 * the bounds first, then every line, looking at all four corners.
 */
#include "numerix/clip_volume_cone.h"

#include <algorithm>

void ClipVolumeCone::Prepare(float, float, float, float, int) {
  position.x.norm();
  position.y.norm();
  position.z.norm();
  const E3::Vector o = position.p;
  const E3::Vector p = position.x.rotY(halfAngle) * length + o;
  const E3::Vector q = position.x.rotY(-halfAngle) * length + o;
  const E3::Vector corners[3] = {o, p, q};
  for (int i = 0; i < 3; ++i) {
    const E3::Vector& a = corners[i];
    const E3::Vector d = corners[(i + 1) % 3] - a;
    // This is the line through a along d: nx * a.x + nz * a.z equals c, so a lies on it. Each edge
    // runs from one corner to the next.
    lines[i] = Line{-d.z, d.x * a.z - d.z * a.x, d.x};
  }
  bounds.minX = std::min({o.x, p.x, q.x});
  bounds.maxX = std::max({o.x, p.x, q.x});
  bounds.minZ = std::min({o.z, p.z, q.z});
  bounds.maxZ = std::max({o.z, p.z, q.z});
  bounds.minY = -1000;
  bounds.maxY = 10000;
}

IntersectionType ClipVolumeCone::IntersectSquare(float x0, float z0, float x1, float z1) {
  if (squareApart(x0, z0, x1, z1)) return Outside;
  if (coversXZ(x0, z0, x1, z1)) return Contains;
  int counted = 0;
  for (const Line& l : lines) {
    const float v[4] = {l.nx * x0 + l.nz * z0, l.nx * x1 + l.nz * z0, l.nx * x0 + l.nz * z1,
                        l.nx * x1 + l.nz * z1};
    const auto [lo, hi] = std::minmax({v[0], v[1], v[2], v[3]});
    // Even the highest corner value is below c, so the square lies wholly on the outer side of
    // this edge. Corners exactly on a line count toward neither answer.
    if (hi < l.c) return Outside;
    if (lo > l.c) ++counted;
  }
  return counted == 3 ? Inside : Intersects;
}

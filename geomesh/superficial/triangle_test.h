// The point test of every semantic query of the superficial files: the single-precision
// triangle test of the geometry sources (edges and vertices count as inside), limited to the
// triangle's bounding box. The box keeps a degenerate triangle to its own extent: the edge test
// alone accepts every point of the plane for a triangle whose three corners coincide, and every
// point of the whole line through a triangle whose corners are collinear. For any point of the
// closed triangle both tests agree. Pure; any thread.
#pragma once

#include <algorithm>

#include "geomesh/geometry/geometry_source.h"
#include "geomesh/geometry/point_in_triangle.h"

namespace superficial {

inline bool PointInTriangleBox(const E3::Vector& a, const E3::Vector& b, const E3::Vector& c,
                               float x, float z) {
  // Beside the box: below every corner or above every corner, on either axis.
  if ((x < a.x && x < b.x && x < c.x) || (x > a.x && x > b.x && x > c.x) ||
      (z < a.z && z < b.z && z < c.z) || (z > a.z && z > b.z && z > c.z))
    return false;
  return geometry::PointInTriangle(a, b, c, x, z);
}

// The test over count triangles of s from first; triangles outside the source's arrays and
// indices outside its vertices are skipped (read signed, as stored).
inline bool PointInFaces(const geometry::GeometrySource& s, int first, int count, float x, float z) {
  const int nf = s.faces.count(), nv = s.verts.count();
  const int64_t end = std::min<int64_t>(static_cast<int64_t>(first) + count, nf);
  const li3V* faces = s.faces.data();
  const E3::Vector* v = s.verts.data();
  for (int64_t i = std::max(first, 0); i < end; ++i) {
    const li3V& f = faces[i];
    if (f.a < 0 || f.a >= nv || f.b < 0 || f.b >= nv || f.c < 0 || f.c >= nv) continue;
    if (PointInTriangleBox(v[f.a], v[f.b], v[f.c], x, z)) return true;
  }
  return false;
}

}  // namespace superficial

// The point test of the ground's semantic queries: whether (x, z) lies in the triangle (a, b, c)
// seen from above. Every edge (p, q) of (a, b), (b, c), (c, a) gives
// (q.z - p.z) * (x - p.x) - (z - p.z) * (q.x - p.x) in single precision, and the point is inside
// when all three are at least 0: edges and vertices count as inside, heights are ignored, and a
// NaN anywhere gives false. Every query and every acceleration of it evaluates exactly this
// expression, so that they all answer alike. Pure; any thread.
#pragma once

#include "numerix/e3_vector.h"

namespace geometry {

inline float EdgeValue(const E3::Vector& p, const E3::Vector& q, float x, float z) {
  return (q.z - p.z) * (x - p.x) - (z - p.z) * (q.x - p.x);
}

inline bool PointInTriangle(const E3::Vector& a, const E3::Vector& b, const E3::Vector& c,
                            float x, float z) {
  return EdgeValue(a, b, x, z) >= 0 && EdgeValue(b, c, x, z) >= 0 && EdgeValue(c, a, x, z) >= 0;
}

}  // namespace geometry

// Plane3D: a plane of the same four floats as Plane (normal, d) with operations for view-space
// clip planes: moving into another frame, projecting points, and the six side planes of a view
// volume. The default is normal (1, 0, 0), d 0. A plain value type; any thread.
#pragma once

#include <cstddef>

#include "numerix/export.h"
#include "numerix/position3.h"
#include "numerix/vector3.h"

class NUMERIX_API Plane3D {
 public:
  Vector3 normal{1, 0, 0};
  float d = 0;

  Plane3D() = default;
  Plane3D(const Vector3& n, float d_) : normal(n), d(d_) { Norm(); }

  Plane3D& Norm();
  // normal := normal's dot products with m's three rotation rows; then d -= normal . origin.
  Plane3D& Transform(const Position3& m);
  // The orthogonal projection of v onto the plane (exact for a normalised plane).
  Vector3 Intersect(const Vector3& v) const;

  // Side planes through the origin of a view along +z with the full field of view fov
  // (radians), then the far and near planes.
  Plane3D& ClipLe(float fov);
  Plane3D& ClipRi(float fov);
  Plane3D& ClipUp(float fov);
  Plane3D& ClipDo(float fov);
  Plane3D& ClipFa(float farDistance);
  Plane3D& ClipNe(float nearDistance);
};

static_assert(sizeof(Plane3D) == 16);
static_assert(offsetof(Plane3D, d) == 12);

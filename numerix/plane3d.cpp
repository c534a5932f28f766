/*
 * Implements Plane3D's operations: normalising, moving a plane through a Position3, projecting a
 * point onto the plane, and building the six view-volume planes. The four side planes pass through
 * the origin and are normalised by the constructor. The far and near planes are set directly with
 * unit normals along z.
 */
#include "numerix/plane3d.h"

#include <cmath>

Plane3D& Plane3D::Norm() {
  const float len = normal.length();
  normal = Vector3(normal.x / len, normal.y / len, normal.z / len);
  d /= len;
  return *this;
}

Plane3D& Plane3D::Transform(const Position3& m) {
  normal = Vector3(normal * m.rot.row(0), normal * m.rot.row(1), normal * m.rot.row(2));
  d -= normal * m.origin;
  return *this;
}

Vector3 Plane3D::Intersect(const Vector3& v) const {
  const float nv = normal * v;
  const float n[3] = {normal.x, normal.y, normal.z};
  const float p[3] = {v.x, v.y, v.z};
  float r[3];
  // Expands to r = v - n(n.v + d). For n = (0, 0, 1), d = -2 and v = (1, 1, 5), this gives (1, 1,
  // 2).
  for (int i = 0; i < 3; ++i) r[i] = p[i] * (1 - n[i] * n[i]) - n[i] * (nv - n[i] * p[i] + d);
  return Vector3(r[0], r[1], r[2]);
}

namespace {

Plane3D side(float nx, float ny, float fov) {
  // For fov = pi/2, tan(pi/4) = 1, so ClipLe's normal (-1, 0, -1) normalises to (-0.7071, 0,
  // -0.7071).
  return Plane3D(Vector3(nx, ny, -1 / std::tan(fov / 2)), 0);
}

}  // namespace

Plane3D& Plane3D::ClipLe(float fov) { return *this = side(-1, 0, fov); }
Plane3D& Plane3D::ClipRi(float fov) { return *this = side(1, 0, fov); }
Plane3D& Plane3D::ClipUp(float fov) { return *this = side(0, 1, fov); }
Plane3D& Plane3D::ClipDo(float fov) { return *this = side(0, -1, fov); }

// Points with z beyond farDistance give a positive normal.p + d.
Plane3D& Plane3D::ClipFa(float farDistance) {
  normal = Vector3(0, 0, 1);
  d = -farDistance;
  return *this;
}

Plane3D& Plane3D::ClipNe(float nearDistance) {
  normal = Vector3(0, 0, -1);
  d = nearDistance;
  return *this;
}

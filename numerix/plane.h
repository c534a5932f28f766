// Plane: normal (Vector3) and d, 16 bytes; p lies on the plane when normal.p + d == 0. Every
// constructor except the default and the copy normalises (normal and d divided by the
// normal's length). A plain value type; any thread.
#pragma once

#include <cstddef>

#include "numerix/export.h"
#include "numerix/vector3.h"

class NUMERIX_API Plane {
 public:
  Vector3 normal;
  float d = 0;

  Plane() = default;  // normal 0, d 0
  explicit Plane(const float* abcd) { (*this)(abcd[0], abcd[1], abcd[2], abcd[3]); }
  Plane(float a, float b, float c, float d_) { (*this)(a, b, c, d_); }
  Plane(const Vector3& point, const Vector3& n) { (*this)(point, n); }
  Plane(const Vector3& p1, const Vector3& p2, const Vector3& p3) { (*this)(p1, p2, p3); }

  Plane& operator()(float a, float b, float c, float d_);
  Plane& operator()(const Vector3& point, const Vector3& n);
  // normal = (p2 - p1) x (p3 - p1), through p1.
  Plane& operator()(const Vector3& p1, const Vector3& p2, const Vector3& p3);

  Plane operator-() const { return Plane(-normal.x, -normal.y, -normal.z, -d); }
  Plane& normalize();
  float distanceToPoint(const Vector3& p) const { return normal * p + d; }

  bool operator==(const Plane& o) const { return normal == o.normal && d == o.d; }
  bool operator!=(const Plane& o) const { return !(*this == o); }
};

static_assert(sizeof(Plane) == 16);
static_assert(offsetof(Plane, d) == 12);

// Declared as the common point of three planes; answers the zero vector.
NUMERIX_API Vector3 IntersectPlanes(const Plane& a, const Plane& b, const Plane& c);

/*
 * Builds a Plane from four coefficients, from a point and a normal, or from three points; each
 * path ends in normalize, which divides both normal and d by the normal's length.
 */
#include "numerix/plane.h"

#include <cmath>

Plane& Plane::operator()(float a, float b, float c, float d_) {
  normal = Vector3(a, b, c);
  d = d_;
  return normalize();
}

Plane& Plane::operator()(const Vector3& point, const Vector3& n) {
  normal = n;
  // d is chosen so that distanceToPoint(point) is 0. For n (0, 0, 2) and point (0, 0, 3), d is -6,
  // and normalize turns this into normal (0, 0, 1) with d -3.
  d = -(n * point);
  return normalize();
}

Plane& Plane::operator()(const Vector3& p1, const Vector3& p2, const Vector3& p3) {
  // For p1 = 0, p2 = (1, 0, 0) and p3 = (0, 1, 0) the normal is (0, 0, 1) and d is 0.
  normal = (p2 - p1) ^ (p3 - p1);
  d = -(normal * p1);
  return normalize();
}

Plane& Plane::normalize() {
  const float len = normal.length();
  normal = Vector3(normal.x / len, normal.y / len, normal.z / len);
  d /= len;
  return *this;
}

Vector3 IntersectPlanes(const Plane&, const Plane&, const Plane&) { return Vector3(0, 0, 0); }

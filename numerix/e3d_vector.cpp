/*
 * Implements the E3D::Vector rotations, heading and plane crossings entirely in double. The
 * formulas are the same as the E3 versions.
 */
#include "numerix/e3d_vector.h"

#include <numbers>

namespace E3D {

Vector Vector::rotX(double a) const {
  const double s = std::sin(a), c = std::cos(a);
  return Vector(x, y * c - z * s, y * s + z * c);
}

Vector Vector::rotY(double a) const {
  const double s = std::sin(a), c = std::cos(a);
  return Vector(x * c + z * s, y, z * c - x * s);
}

Vector Vector::rotZ(double a) const {
  const double s = std::sin(a), c = std::cos(a);
  return Vector(x * c - y * s, x * s + y * c, z);
}

Vector Vector::rotXYZ(const Vector& axis, double a) const {
  // ort leaves axis unchanged; a zero axis makes n non-finite, and with it the result.
  const Vector n = axis.ort();
  const double s = std::sin(a), c = std::cos(a), t = 1 - c;
  // Rodrigues matrix for the unit axis n applied to (x,y,z); the turn is right-handed about n.
  return Vector((c + t * n.x * n.x) * x + (t * n.x * n.y - s * n.z) * y + (t * n.x * n.z + s * n.y) * z,
                (t * n.x * n.y + s * n.z) * x + (c + t * n.y * n.y) * y + (t * n.y * n.z - s * n.x) * z,
                (t * n.x * n.z - s * n.y) * x + (t * n.y * n.z + s * n.x) * y + (c + t * n.z * n.z) * z);
}

double Vector::polarZX() const {
  double a = std::atan2(x, z);
  if (a < 0) a += 2 * std::numbers::pi;
  return a;
}

Vector Vector::crossXY(const Vector& b) const {
  // this = (1,1,2) and b = (3,5,-2) give t = 0.5 and the point (2,3,0).
  const double t = z / (z - b.z);
  return Vector(x + t * (b.x - x), y + t * (b.y - y), 0);
}

Vector Vector::crossXZ(const Vector& b) const {
  const double t = y / (y - b.y);
  return Vector(x + t * (b.x - x), 0, z + t * (b.z - z));
}

Vector Vector::crossYZ(const Vector& b) const {
  const double t = x / (x - b.x);
  return Vector(0, y + t * (b.y - y), z + t * (b.z - z));
}

}  // namespace E3D

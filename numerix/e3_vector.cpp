/*
 * Implements the E3::Vector rotations, heading and plane crossings in float, with the trig
 * evaluated in double and rounded. rotY turns +z towards +x, so rotating by a raises polarZX by a
 * (mod 2pi). rotXYZ normalizes its axis first, so a zero axis gives non-finite output.
 */
#include "numerix/e3_vector.h"

#include <numbers>

namespace E3 {

Vector Vector::rotX(double a) const {
  const float s = static_cast<float>(std::sin(a)), c = static_cast<float>(std::cos(a));
  return Vector(x, y * c - z * s, y * s + z * c);
}

Vector Vector::rotY(double a) const {
  const float s = static_cast<float>(std::sin(a)), c = static_cast<float>(std::cos(a));
  return Vector(x * c + z * s, y, z * c - x * s);
}

Vector Vector::rotZ(double a) const {
  const float s = static_cast<float>(std::sin(a)), c = static_cast<float>(std::cos(a));
  return Vector(x * c - y * s, x * s + y * c, z);
}

Vector Vector::rotXYZ(const Vector& axis, double a) const {
  Vector n = axis;
  n.norm();
  const double s = static_cast<float>(std::sin(a)), c = static_cast<float>(std::cos(a));
  const double t = 1 - c;
  const double nx = n.x, ny = n.y, nz = n.z;
  // Rodrigues rotation matrix about the unit axis n; with n = (0,1,0) it reduces to rotY's
  // formulas.
  const double r[3][3] = {{c + t * nx * nx, t * nx * ny - s * nz, t * nx * nz + s * ny},
                          {t * nx * ny + s * nz, c + t * ny * ny, t * ny * nz - s * nx},
                          {t * nx * nz - s * ny, t * ny * nz + s * nx, c + t * nz * nz}};
  return Vector(static_cast<float>(r[0][0] * x + r[0][1] * y + r[0][2] * z),
                static_cast<float>(r[1][0] * x + r[1][1] * y + r[1][2] * z),
                static_cast<float>(r[2][0] * x + r[2][1] * y + r[2][2] * z));
}

double Vector::polarZX() const {
  double a = std::atan2(x, z);
  if (a < 0) a += 2 * std::numbers::pi;
  return a;
}

Vector Vector::crossXY(const Vector& b) const {
  // Fraction of the way from this to b at which z reaches 0: z = 2 and b.z = -2 give t = 0.5; z ==
  // b.z divides by zero.
  const float t = z / (z - b.z);
  return Vector(x + t * (b.x - x), y + t * (b.y - y), 0);
}

Vector Vector::crossXZ(const Vector& b) const {
  const float t = y / (y - b.y);
  return Vector(x + t * (b.x - x), 0, z + t * (b.z - z));
}

Vector Vector::crossYZ(const Vector& b) const {
  const float t = x / (x - b.x);
  return Vector(0, y + t * (b.y - y), z + t * (b.z - z));
}

}  // namespace E3

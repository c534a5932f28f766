/*
 * Implements the E2::Vector methods that need trigonometry or division; trig runs in double and is
 * rounded to float for the result.
 */
#include "numerix/e2_vector.h"

#include <numbers>

namespace E2 {

Vector Vector::FromPolar(float r, double angle) {
  return Vector(static_cast<float>(r * std::cos(angle)), static_cast<float>(r * std::sin(angle)));
}

double Vector::polar() const {
  double a = std::atan2(y, x);
  // Moves atan2's negative half into [pi, 2pi): (0,-1) gives 3pi/2.
  if (a < 0) a += 2 * std::numbers::pi;
  return a;
}

Vector Vector::rot(double angle) const {
  const float s = static_cast<float>(std::sin(angle)), c = static_cast<float>(std::cos(angle));
  return Vector(x * c - y * s, x * s + y * c);
}

Vector Vector::crossX(const Vector& b) const {
  return Vector(x + (b.x - x) * y / (y - b.y), 0);
}

Vector Vector::crossY(const Vector& b) const {
  return Vector(0, y + (b.y - y) * x / (x - b.x));
}

float Vector::decompose(const Vector& a, const Vector& b, Vector& out) const {
  // Cramer's rule: for this = (3,4), a = (1,0), b = (0,2), d = 2 and out = (3,2).
  const float d = a.x * b.y - a.y * b.x;
  if (d != 0) {
    out.x = (x * b.y - y * b.x) / d;
    out.y = (y * a.x - x * a.y) / d;
  }
  return d;
}

}  // namespace E2

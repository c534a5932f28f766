/*
 * Builds unit quaternions from a rotation matrix, an axis and angle, two directions or Euler
 * angles, and turns them back into a Matrix33. The setters and norm change the quaternion in place
 * and return it for chaining.
 */
#include "numerix/quaternion.h"

#include <cmath>
#include <numbers>

constinit const Quaternion Quaternion::One;

Quaternion::Quaternion(const Matrix33& mat) {
  const auto& m = mat.m;
  const float trace = m[0][0] + m[1][1] + m[2][2];
  // For a unit quaternion the trace is 4w^2 - 1, so trace >= 0 means w >= 0.5. Otherwise the
  // largest diagonal entry picks x, y or z, and dividing by four times that largest component
  // keeps s away from zero. For the identity, the trace is 3, s is 4 and w is 1.
  if (trace >= 0) {
    const float s = std::sqrt(trace + 1) * 2;  // 4w
    w = s / 4;
    v = Vector3((m[2][1] - m[1][2]) / s, (m[0][2] - m[2][0]) / s, (m[1][0] - m[0][1]) / s);
  } else if (m[0][0] >= m[1][1] && m[0][0] >= m[2][2]) {
    const float s = std::sqrt(1 + m[0][0] - m[1][1] - m[2][2]) * 2;  // 4x
    w = (m[2][1] - m[1][2]) / s;
    v = Vector3(s / 4, (m[0][1] + m[1][0]) / s, (m[0][2] + m[2][0]) / s);
  } else if (m[1][1] >= m[2][2]) {
    const float s = std::sqrt(1 + m[1][1] - m[0][0] - m[2][2]) * 2;  // 4y
    w = (m[0][2] - m[2][0]) / s;
    v = Vector3((m[0][1] + m[1][0]) / s, s / 4, (m[1][2] + m[2][1]) / s);
  } else {
    const float s = std::sqrt(1 + m[2][2] - m[0][0] - m[1][1]) * 2;  // 4z
    w = (m[1][0] - m[0][1]) / s;
    v = Vector3((m[0][2] + m[2][0]) / s, (m[1][2] + m[2][1]) / s, s / 4);
  }
}

Quaternion& Quaternion::set_axis_angle(const Vector3& axis, float angle) {
  w = std::cos(angle / 2);
  v = axis.normed() * std::sin(angle / 2);
  return *this;
}

Quaternion& Quaternion::set_2_vectors(const Vector3& from_, const Vector3& to_, bool normalize) {
  const Vector3 from = normalize ? from_.normed() : from_;
  const Vector3 to = normalize ? to_.normed() : to_;
  const float c = from * to;
  const Vector3 cross = from ^ to;
  // 1 - c^2 is the squared sine only for unit inputs; a value of zero or below, or a zero cross
  // product, means the directions are parallel.
  const float sin2 = 1 - c * c;
  if (sin2 <= 0 || cross.lengthSq() == 0) {
    if (c >= 0) return unit();
    // Opposite: half a turn about an axis perpendicular to from.
    Vector3 perp = from ^ Vector3(1, 0, 0);
    // When from lies almost along x, its cross product with x is tiny, so y is used instead.
    if (perp.lengthSq() < 1e-6f * from.lengthSq()) perp = from ^ Vector3(0, 1, 0);
    w = 0;
    v = perp.normed();
    return *this;
  }
  // Half-angle forms scale the unit axis cross / sin t by sin(t/2). From x to y: c = 0, so w = v.z
  // = sqrt(0.5).
  w = std::sqrt((1 + c) / 2);
  v = cross / std::sqrt(sin2) * std::sqrt((1 - c) / 2);
  return *this;
}

Quaternion& Quaternion::set_axis(const Vector3& axis) {
  v = axis;
  v.set_length(std::sqrt(1 - w * w));
  return *this;
}

Quaternion& Quaternion::norm() {
  const float len = std::sqrt(w * w + v * v);
  // Below 1e-5 the values stay as they are rather than being divided by almost zero.
  if (len >= 0.00001f) {
    w /= len;
    v = Vector3(v.x / len, v.y / len, v.z / len);
  }
  return *this;
}

void Quaternion::GetEulerAngles(float& a, float& b, float& c) const {
  const float x = v.x, y = v.y, z = v.z;
  // Angles beyond ±pi/2 therefore come back shifted by pi.
  a = std::atan(2 * (x * y + z * w) / (x * x - y * y - z * z + w * w));
  b = std::asin(-2 * (x * z - y * w));
  c = std::atan(2 * (y * z + x * w) / (-x * x - y * y + z * z + w * w));
}

Quaternion& Quaternion::SetEulerAngles(float a, float b, float c) {
  const Quaternion qa(std::cos(a / 2), 0, 0, std::sin(a / 2));
  const Quaternion qb(std::cos(b / 2), 0, std::sin(b / 2), 0);
  const Quaternion qc(std::cos(c / 2), std::sin(c / 2), 0, 0);
  // Applied as q v q*, the turn about x acts first, then the turn about y, then the turn about z.
  return *this = (qa * qb) * qc;
}

Quaternion::operator Matrix33() const {
  const float x = v.x, y = v.y, z = v.z;
  return Matrix33(Vector3(1 - 2 * y * y - 2 * z * z, 2 * x * y - 2 * w * z, 2 * x * z + 2 * w * y),
                  Vector3(2 * x * y + 2 * w * z, 1 - 2 * x * x - 2 * z * z, 2 * y * z - 2 * w * x),
                  Vector3(2 * x * z - 2 * w * y, 2 * y * z + 2 * w * x, 1 - 2 * x * x - 2 * y * y));
}

/*
 * Builds rotation and scaling matrices and the in-place edits of Matrix33; every Rotation goes
 * through one axis, cosine and sine formula, and RotateX/Y/Z and Rotate right-multiply through
 * operator*, which stores the row-major product b.this.
 */
#include "numerix/matrix33.h"

#include <cmath>
#include <utility>

constinit const Matrix33 Matrix33::One;
constinit const Matrix33 Matrix33::Zero(Vector3(0, 0, 0));

namespace {

// The rotation matrix of a unit axis with the given cosine and sine.
Matrix33 rotationOf(const Vector3& n, float c, float s) {
  const float t = 1 - c;
  const float x = n.x, y = n.y, z = n.z;
  // Example: axis (0, 0, 1) at a quarter turn gives c = 0, s = 1, t = 1 and rows (0, 1, 0), (-1,
  // 0, 0), (0, 0, 1), so the row vector (1, 0, 0) goes to (0, 1, 0).
  return Matrix33(Vector3(c + t * x * x, t * x * y + s * z, t * x * z - s * y),
                  Vector3(t * x * y - s * z, c + t * y * y, t * y * z + s * x),
                  Vector3(t * x * z + s * y, t * y * z - s * x, c + t * z * z));
}

}  // namespace

Matrix33 Matrix33::Rotation(const Vector3& axis, float angle) {
  return rotationOf(axis.normed(), std::cos(angle), std::sin(angle));
}

Matrix33 Matrix33::Rotation(float x, float y, float z, float angle) {
  return Rotation(Vector3(x, y, z), angle);
}

Matrix33 Matrix33::Rotation(const Vector3& from, const Vector3& to) {
  const float c = from * to;
  const Vector3 cross = from ^ to;
  const float s = cross.length();
  if (s == 0) {
    if (c >= 0) return One;
    // Opposite: half a turn about any axis perpendicular to from.
    Vector3 perp = from ^ Vector3(1, 0, 0);
    // When from lies nearly along x, its cross with x is too short to norm, so the y axis is used
    // instead; the 1e-6 bound is relative to from's squared length.
    if (perp.lengthSq() < 1e-6f * from.lengthSq()) perp = from ^ Vector3(0, 1, 0);
    return rotationOf(perp.normed(), -1, 0);
  }
  return rotationOf(cross / s, c, s);
}

Matrix33& Matrix33::Transp() {
  std::swap(m[0][1], m[1][0]);
  std::swap(m[0][2], m[2][0]);
  std::swap(m[1][2], m[2][1]);
  return *this;
}

Matrix33& Matrix33::Scale(float k) {
  for (auto& r : m)
    for (int j = 0; j < 3; ++j) r[j] *= k;
  return *this;
}

Matrix33& Matrix33::Scale(const Vector3& k) {
  for (auto& r : m) {
    r[0] *= k.x;
    r[1] *= k.y;
    r[2] *= k.z;
  }
  return *this;
}

Matrix33& Matrix33::RotateX(float a) {
  const float c = std::cos(a), s = std::sin(a);
  return *this *= Matrix33(Vector3(1, 0, 0), Vector3(0, c, -s), Vector3(0, s, c));
}

Matrix33& Matrix33::RotateY(float a) {
  const float c = std::cos(a), s = std::sin(a);
  return *this *= Matrix33(Vector3(c, 0, s), Vector3(0, 1, 0), Vector3(-s, 0, c));
}

Matrix33& Matrix33::RotateZ(float a) {
  const float c = std::cos(a), s = std::sin(a);
  // Its rows (c, -s) and (s, c) turn (1, 0, 0) to (0, -1, 0) at a quarter turn, the opposite sense
  // to Rotation about (0, 0, 1).
  return *this *= Matrix33(Vector3(c, -s, 0), Vector3(s, c, 0), Vector3(0, 0, 1));
}

Matrix33 Matrix33::operator*(const Matrix33& b) const {
  Matrix33 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      r.m[i][j] = b.m[i][0] * m[0][j] + b.m[i][1] * m[1][j] + b.m[i][2] * m[2][j];
  return r;
}

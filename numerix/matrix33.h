// Matrix33: a 3x3 float rotation/scale matrix laid out as the upper three rows of a Direct3D
// 4x4 matrix: three rows of four floats, the fourth always 0. A vector is a row: v' = v * M.
// The product composes like column-vector notation: (A * B) * v == A * (B * v), so A * B
// holds the row-major product B.A. Angles are radians. A plain value type, 48 bytes; any
// thread (One and Zero are constant after load).
#pragma once

#include <cstddef>

#include "numerix/export.h"
#include "numerix/vector3.h"

class NUMERIX_API Matrix33 {
 public:
  float m[3][4];  // rows; m[i][3] == 0

  static const Matrix33 One;
  static const Matrix33 Zero;

  constexpr Matrix33() : m{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}} {}
  // Leaves the elements unset, for results that are written whole right away.
  struct NoInit {};
  constexpr explicit Matrix33(NoInit) {}
  constexpr explicit Matrix33(const Vector3& d) : m{{d.x, 0, 0, 0}, {0, d.y, 0, 0}, {0, 0, d.z, 0}} {}
  Matrix33(const Vector3& r0, const Vector3& r1, const Vector3& r2)
      : m{{r0.x, r0.y, r0.z, 0}, {r1.x, r1.y, r1.z, 0}, {r2.x, r2.y, r2.z, 0}} {}

  Vector3 row(int i) const { return Vector3(m[i][0], m[i][1], m[i][2]); }
  void setRow(int i, const Vector3& r) { m[i][0] = r.x; m[i][1] = r.y; m[i][2] = r.z; m[i][3] = 0; }

  // Turn by angle about axis (made unit here).
  static Matrix33 Rotation(const Vector3& axis, float angle);
  static Matrix33 Rotation(float x, float y, float z, float angle);
  // The turn that takes the unit vector from onto the unit vector to; opposite vectors give a
  // half turn about an axis perpendicular to from.
  static Matrix33 Rotation(const Vector3& from, const Vector3& to);
  static Matrix33 Scaling(const Vector3& k) { return Matrix33(k); }
  static Matrix33 Scaling(float x, float y, float z) { return Matrix33(Vector3(x, y, z)); }

  Matrix33& Transp();
  Matrix33 operator~() const { return Matrix33(*this).Transp(); }  // inverse of a rotation
  void GaussInvert() {}                                            // does nothing
  Matrix33& Scale(float k);
  Matrix33& Scale(const Vector3& k);  // m[i][j] *= k[j]
  Matrix33& Scale(float x, float y, float z) { return Scale(Vector3(x, y, z)); }

  Matrix33& RotateX(float a);
  Matrix33& RotateY(float a);
  Matrix33& RotateZ(float a);
  Matrix33& Rotate(const Vector3& axis, float angle) { return *this *= Rotation(axis, angle); }
  Matrix33& Rotate(float x, float y, float z, float angle) { return Rotate(Vector3(x, y, z), angle); }

  Vector3 operator*(const Vector3& v) const {  // v * M
    return Vector3(v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0],
                   v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
                   v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2]);
  }
  Matrix33 operator*(const Matrix33& b) const;  // B.this in rows
  Matrix33& operator*=(const Matrix33& b) { return *this = *this * b; }
};

inline Vector3 operator*(const Vector3& v, const Matrix33& m) { return m * v; }
inline Vector3& operator*=(Vector3& v, const Matrix33& m) { return v = m * v; }

static_assert(sizeof(Matrix33) == 48);
static_assert(offsetof(Matrix33, m) == 0);

/*
 * Holds Position3's out-of-line parts: the One and Zero constants, the scalar general inverse, and
 * re-orthonormalisation. Each Norm variant rebuilds two rotation rows by cross products in the
 * order its name gives, then normalises all three rows. The row that is never overwritten keeps
 * its direction.
 */
#include "numerix/position3.h"

#include "numerix/d3dx_matrix.h"

constinit const Position3 Position3::One;
constinit const Position3 Position3::Zero(Matrix33(Vector3(0, 0, 0)));

void Position3::TrueInvertScalar(Position3& r) const {
  D3DXMATRIX m;
  std::memcpy(m.m, data(), sizeof m.m);
  // Inverts in place on a copy of the 16 floats; D3DXMatrixInverse returns null on failure, and
  // then r is not written.
  if (D3DXMatrixInverse(&m, nullptr, &m)) std::memcpy(r.data(), m.m, sizeof m.m);
}

Position3& Position3::Norm() {
  for (int i = 0; i < 3; ++i) rot.setRow(i, rot.row(i).normed());
  return *this;
}

namespace {

enum Row { X = 0, Y = 1, Z = 2 };

// rows[c] := rows[a] x rows[b]
void crossInto(Matrix33& m, Row a, Row b, Row c) { m.setRow(c, m.row(a) ^ m.row(b)); }

}  // namespace

// For example, z = x ^ y and then y = z ^ x, so x keeps its direction.
Position3& Position3::NormXYZ() { crossInto(rot, X, Y, Z); crossInto(rot, Z, X, Y); return Norm(); }
Position3& Position3::NormXZY() { crossInto(rot, Z, X, Y); crossInto(rot, X, Y, Z); return Norm(); }
Position3& Position3::NormYXZ() { crossInto(rot, X, Y, Z); crossInto(rot, Y, Z, X); return Norm(); }
Position3& Position3::NormYZX() { crossInto(rot, Y, Z, X); crossInto(rot, X, Y, Z); return Norm(); }
Position3& Position3::NormZXY() { crossInto(rot, Z, X, Y); crossInto(rot, Y, Z, X); return Norm(); }
Position3& Position3::NormZYX() { crossInto(rot, Y, Z, X); crossInto(rot, Z, X, Y); return Norm(); }

Position3& Position3::YZX() {
  const Vector3 y = rot.row(Y);
  Vector3 z = rot.row(Z);
  // This subtracts z's component along y. The result is exactly orthogonal only when y is unit
  // length.
  z -= y * (z * y);
  rot.setRow(Z, z);
  rot.setRow(X, y ^ z);
  return *this;
}

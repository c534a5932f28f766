/*
 * Checks the conventions of Matrix33, Position3 and the Direct3D-style helpers against
 * hand-written formulas: which side a vector multiplies on, the order in which a product applies
 * its factors, the rotation builders, the inverses and singular input, and in-place calls whose
 * output aliases an input. Tolerance 0 or memcmp is used where both sides come from the same
 * arithmetic, and looser tolerances where rounding differs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "numerix/d3dx_matrix.h"
#include "numerix/matrix33.h"
#include "numerix/position3.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

void expectVec(const Vector3& v, const Vector3& e, float tol = 1e-5f) {
  EXPECT_NEAR(v.x, e.x, tol);
  EXPECT_NEAR(v.y, e.y, tol);
  EXPECT_NEAR(v.z, e.z, tol);
}

// Compares all four columns, so the padding m[i][3] must match as well.
void expectMat(const Matrix33& a, const Matrix33& b, float tol = 1e-5f) {
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], tol) << i << "," << j;
  }
}

Matrix33 sample() {
  Matrix33 m = Matrix33::Rotation(Vector3(1, 2, 3), 0.7f);
  // The unequal column scaling after the turn leaves the sample no longer orthonormal.
  m.Scale(Vector3(2, 1, 0.5f));
  return m;
}

TEST(Matrix33, RotateZAppliedToRowVector) {
  Matrix33 m;
  m.RotateZ(kPi / 2);
  // Trace: the identity times the RotateZ matrix is that matrix, whose first row (cos, -sin, 0) is
  // (0, -1, 0) at a quarter turn.
  expectVec(Vector3(1, 0, 0) * m, Vector3(0, -1, 0));
}

TEST(Matrix33, ProductComposesLikeColumnNotation) {
  const Matrix33 a = sample(), b = Matrix33::Rotation(Vector3(0, 1, 1), -1.2f);
  const Vector3 v(0.3f, -2, 1.5f);
  expectVec((a * b) * v, a * (b * v));
  Matrix33 c = a;
  c *= b;
  // Tolerance 0 holds because *= assigns *this * b, which is the same arithmetic.
  expectMat(c, a * b, 0);
  // RotateX/Y/Z and Rotate are this * R.
  Matrix33 r = a;
  r.Rotate(Vector3(0, 0, 2), 0.5f);
  // The axis (0, 0, 2) matches the unit axis, which shows that Rotate norms its axis.
  expectMat(r, a * Matrix33::Rotation(Vector3(0, 0, 1), 0.5f));
  Matrix33 rz = a;
  rz.RotateZ(0.5f);
  Matrix33 rot;
  rot.RotateZ(0.5f);
  expectMat(rz, a * rot);
  // operator* writes only the first three columns, so the padding keeps the 0 of its identity
  // start.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(c.m[i][3], 0);
}

TEST(Matrix33, RotationBetweenVectors) {
  struct Case { const char* name; Vector3 from, to; };
  const Case cases[] = {{"perpendicular", {1, 0, 0}, {0, 0, 1}},
                        {"oblique", {0.6f, 0.8f, 0}, {0, 0.6f, -0.8f}},
                        {"equal", {0, 1, 0}, {0, 1, 0}},
                        {"opposite x", {1, 0, 0}, {-1, 0, 0}},
                        {"opposite y", {0, -1, 0}, {0, 1, 0}},
                        {"opposite oblique", {0.6f, 0, 0.8f}, {-0.6f, 0, -0.8f}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Matrix33 m = Matrix33::Rotation(c.from, c.to);
    expectVec(c.from * m, c.to);
    // A rotation: orthonormal with determinant 1.
    const Matrix33 p = m * ~m;
    expectMat(p, Matrix33::One);
    // The triple product of the rows is the determinant; a value of 1 rules out a reflection,
    // which matters for the half turns of the opposite cases.
    EXPECT_NEAR(m.row(0) * (m.row(1) ^ m.row(2)), 1, 1e-5f);
  }
  // Equal vectors take the early return of One, so the match is exact.
  expectMat(Matrix33::Rotation(Vector3(0, 1, 0), Vector3(0, 1, 0)), Matrix33::One, 0);
}

TEST(Matrix33, ScalingTransposeAndStatics) {
  const Matrix33 s = Matrix33::Scaling(2, 3, 4);
  expectVec(Vector3(1, 1, 1) * s, Vector3(2, 3, 4), 0);
  Matrix33 a = sample();
  const Matrix33 t = ~a;
  EXPECT_EQ(t.m[0][2], a.m[2][0]);
  a.Transp();
  expectMat(a, t, 0);
  a.GaussInvert();  // does nothing
  expectMat(a, t, 0);
  Matrix33 k = Matrix33::One;
  k.Scale(3);
  expectMat(k, Matrix33::Scaling(3, 3, 3), 0);
  expectMat(Matrix33::Zero, Matrix33::Scaling(0, 0, 0), 0);
  Vector3 v(1, 2, 3);
  v *= Matrix33::Scaling(2, 2, 2);
  expectVec(v, Vector3(2, 4, 6), 0);
}

Position3 samplePosition() {
  Position3 p(Matrix33::Rotation(Vector3(1, -1, 2), 1.1f));
  p.origin = Vector3(5, -3, 7);
  return p;
}

TEST(Position3, ProductAppliesLeftFirst) {
  const Position3 a = samplePosition();
  Position3 b(Matrix33::Rotation(Vector3(0, 1, 0), 0.3f));
  b.Move(1, 2, 3);
  const Vector3 p(2, -1, 0.5f);
  // The left factor acts first on a row point.
  expectVec(p * (a * b), (p * a) * b);
  Position3 c = a;
  c *= b;
  const Position3 ab = a * b;
  EXPECT_EQ(std::memcmp(&c, &ab, sizeof c), 0);
  EXPECT_EQ(c.w, 1);
  // Followed by b, a / b gives back p * a, so a / b acts as a times the inverse of b.
  expectVec((p * (a / b)) * b, p * a, 1e-4f);
}

TEST(Position3, Inverses) {
  const Position3 a = samplePosition();
  expectVec(a.origin * ~a, Vector3(0, 0, 0));
  const Vector3 p(1, 2, 3);
  expectVec((p * a) * ~a, p, 1e-4f);
  // The general inverse also undoes scaling and shear.
  Position3 s = a;
  s.rot.m[0][1] += 0.5f;
  // The shear and the unequal scale make the rotation part non-orthonormal, and the general
  // inverse must still undo it.
  s.Scale(Vector3(2, 0.5f, 3));
  expectVec((p * s) * s.TrueInverted(), p, 1e-4f);
  Position3 t = s;
  t.TrueInvert();
  expectVec((p * s) * t, p, 1e-4f);
  // A singular matrix is left as it is.
  Position3 flat = Position3::Zero;
  flat.TrueInvert();
  EXPECT_EQ(std::memcmp(&flat, &Position3::Zero, sizeof flat), 0);
  Position3 inv = a;
  inv.Invert();
  expectVec((p * a) * inv, p, 1e-4f);
}

TEST(Position3, MovesAndScales) {
  Position3 p = samplePosition();
  expectVec((p + Vector3(1, 1, 1)).origin, Vector3(6, -2, 8), 0);
  expectVec((p - Vector3(1, 1, 1)).origin, Vector3(4, -4, 6), 0);
  // Scale(2) also scales the origin, so (5, -3, 7) becomes (10, -6, 14); the per-axis scale (1, 0,
  // 0.5) then gives (10, 0, 7) and zeroes rot column 1.
  p.Scale(2);
  expectVec(p.origin, Vector3(10, -6, 14), 0);
  p.Scale(1, 0, 0.5f);
  expectVec(p.origin, Vector3(10, 0, 7), 0);
  EXPECT_EQ(p.rot.m[1][1], 0);
  EXPECT_EQ(Position3::Zero.w, 1);
  EXPECT_EQ(Position3::Zero.rot.m[0][0], 0);
}

TEST(Position3, Reorthonormalisation) {
  using Fix = Position3& (Position3::*)();
  struct Case { const char* name; Fix fix; int kept; };
  const Case cases[] = {{"XYZ", &Position3::NormXYZ, 0}, {"XZY", &Position3::NormXZY, 0},
                        {"YXZ", &Position3::NormYXZ, 1}, {"YZX", &Position3::NormYZX, 1},
                        {"ZXY", &Position3::NormZXY, 2}, {"ZYX", &Position3::NormZYX, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Position3 p = samplePosition();
    // Stretching each row by up to 2 percent and adding a small offset leaves rot not orthonormal,
    // so each fix has something to repair.
    p.rot.setRow(0, p.rot.row(0) * 1.02f + Vector3(0.01f, 0, 0));
    p.rot.setRow(1, p.rot.row(1) * 0.98f + Vector3(0, 0.02f, 0));
    p.rot.setRow(2, p.rot.row(2) * 1.01f + Vector3(0, 0, -0.01f));
    (p.*c.fix)();
    const Matrix33 prod = p.rot * ~p.rot;
    expectMat(prod, Matrix33::One);
    EXPECT_NEAR(p.rot.row(0) * (p.rot.row(1) ^ p.rot.row(2)), 1, 1e-5f);
  }
  Position3 y = samplePosition();
  const Vector3 keep = y.rot.row(1);
  y.rot.setRow(2, y.rot.row(2) + keep * 0.1f);
  // YZX keeps row 1 exactly and makes rows 2 and 0 perpendicular to it.
  y.YZX();
  expectVec(y.rot.row(1), keep, 0);
  EXPECT_NEAR(y.rot.row(2) * keep, 0, 1e-6f);
  EXPECT_NEAR(y.rot.row(0) * keep, 0, 1e-6f);
}

TEST(D3DMatrix, DoubleProductAndPoint) {
  double a[16], b[16], out[16];
  for (int i = 0; i < 16; ++i) {
    a[i] = i * 0.5 - 3;
    b[i] = (i % 5) - 1.5 + i * 0.25;
  }
  gD3DMultMatrix44d(a, b, out);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double s = 0;
      // The reference is the row-major product a.b.
      for (int k = 0; k < 4; ++k) s += a[i * 4 + k] * b[k * 4 + j];
      EXPECT_DOUBLE_EQ(out[i * 4 + j], s);
    }
  // With the output aliasing the first input, the result must still have the same bits.
  gD3DMultMatrix44d(a, b, a);  // in place
  EXPECT_EQ(std::memcmp(a, out, sizeof out), 0);
  const float p[3] = {1, 2, 3};
  float q[4];
  gD3DMultMatrix44Point3f(p, b, q);
  for (int j = 0; j < 4; ++j)
    EXPECT_FLOAT_EQ(q[j], static_cast<float>(b[j] + 2 * b[4 + j] + 3 * b[8 + j] + b[12 + j]));
}

TEST(D3DMatrix, DoubleInverse) {
  struct Case { const char* name; double m[16]; bool singular; };
  const Case cases[] = {
      {"general", {2, 0, 1, 0.5, 1, 3, 0, 1, 0, 1, 4, 2, 1, 0, 0, 1}, false},
      {"affine", {0, 1, 0, 0, -2, 0, 0, 0, 0, 0, 3, 0, 10, 20, 30, 1}, false},
      {"zero", {}, true},
      {"singular affine", {1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 1, 0, 5, 5, 5, 1}, true},
      {"negative zero determinant", {-0.0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double inv[16], prod[16];
    gD3DInvertMatrix44d(c.m, inv);
    if (c.singular) {
      // A singular input leaves the identity: i % 5 == 0 picks the diagonal indices 0, 5, 10 and
      // 15.
      for (int i = 0; i < 16; ++i) EXPECT_EQ(inv[i], i % 5 == 0 ? 1.0 : 0.0);
      continue;
    }
    gD3DMultMatrix44d(c.m, inv, prod);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(prod[i], i % 5 == 0 ? 1.0 : 0.0, 1e-12);
    double same[16];
    std::memcpy(same, c.m, sizeof same);
    gD3DInvertMatrix44d(same, same);  // in place
    EXPECT_EQ(std::memcmp(same, inv, sizeof same), 0);
  }
}

TEST(D3DMatrix, FloatInverseAndProduct) {
  D3DXMATRIX m{{{2, 0, 1, 0.5f}, {1, 3, 0, 1}, {0, 1, 4, 2}, {1, 0, 0, 1}}}, inv, prod;
  float det = 0;
  ASSERT_EQ(D3DXMatrixInverse(&inv, &det, &m), &inv);
  EXPECT_NE(det, 0);
  D3DXMatrixMultiply(&prod, &m, &inv);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(prod.m[i][j], i == j ? 1 : 0, 1e-5f);
  D3DXMATRIX zero{}, untouched = m;
  // The zero matrix gives nullptr and det 0 and leaves the output untouched.
  EXPECT_EQ(D3DXMatrixInverse(&untouched, &det, &zero), nullptr);
  EXPECT_EQ(det, 0);
  EXPECT_EQ(std::memcmp(&untouched, &m, sizeof m), 0);
}

}  // namespace

namespace {

// The vector forms of the per-frame operations make the same sums in the same order as the
// written formulas, so they agree to the bit.
TEST(Position3, VectorFormsMatchTheFormulas) {
  const Position3 a = samplePosition();
  Position3 b(Matrix33::Rotation(Vector3(2, 1, -1), -0.4f));
  b.origin = Vector3(-3, 0.5f, 9);
  const auto& m = a.rot.m;
  const Vector3 p(1.25f, -7, 0.3f);
  const Vector3 t = p * a;
  // EXPECT_EQ has no tolerance: float sums depend on their order, so the vector form must add the
  // same terms in the same sequence.
  EXPECT_EQ(t.x, p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + a.origin.x);
  EXPECT_EQ(t.y, p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + a.origin.y);
  EXPECT_EQ(t.z, p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + a.origin.z);
  const Position3 ab = a * b;
  const float* x = a.data();
  const float* y = b.data();
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      EXPECT_EQ(ab.data()[i * 4 + j], x[i * 4] * y[j] + x[i * 4 + 1] * y[4 + j] + x[i * 4 + 2] * y[8 + j] +
                                          x[i * 4 + 3] * y[12 + j]);
  const Position3 inv = ~a;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(inv.rot.m[i][j], m[j][i]);
  const Vector3 o = a.origin;
  // The inverse origin is -origin times the transposed rotation, with the terms summed in this
  // order.
  EXPECT_EQ(inv.origin.x, -o.x * m[0][0] + -o.y * m[0][1] + -o.z * m[0][2]);
  EXPECT_EQ(inv.origin.z, -o.x * m[2][0] + -o.y * m[2][1] + -o.z * m[2][2]);
  EXPECT_EQ(inv.w, 1);
  EXPECT_EQ(inv.rot.m[1][3], 0);
}

}  // namespace

/*
 * Tests the free transform helpers and the 15-bit generator with gtest. Three local helpers carry
 * most of the checking: expectVec compares vectors, row and col pull 3x3 slices out of a
 * D3DXMATRIX, and expectBasis asserts an orthonormal right-handed frame. Each helper under test is
 * checked either against a hand-worked result or against those frame properties over a spread of
 * inputs, including vertical and near-vertical directions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "numerix/legacy_rand.h"
#include "numerix/matrix33.h"
#include "numerix/transform_helpers.h"
#include "numerix/vector3.h"

namespace {

// Absolute tolerance per component; a tol of 0 makes EXPECT_NEAR pass only on exact equality.
void expectVec(const Vector3& v, const Vector3& e, float tol = 1e-5f) {
  EXPECT_NEAR(v.x, e.x, tol);
  EXPECT_NEAR(v.y, e.y, tol);
  EXPECT_NEAR(v.z, e.z, tol);
}

// Only the upper-left 3x3 is read. col exists because GetTransformAlongX writes its basis into
// columns, not rows.
Vector3 row(const D3DXMATRIX& m, int i) { return Vector3(m.m[i][0], m.m[i][1], m.m[i][2]); }
Vector3 col(const D3DXMATRIX& m, int j) { return Vector3(m.m[0][j], m.m[1][j], m.m[2][j]); }

// Rows orthonormal and right-handed, last row and column the identity's.
void expectBasis(const D3DXMATRIX& m) {
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(row(m, i).length(), 1, 1e-5f) << i;
    EXPECT_EQ(m.m[i][3], 0);
    EXPECT_EQ(m.m[3][i], 0);
  }
  EXPECT_EQ(m.m[3][3], 1);
  EXPECT_NEAR(row(m, 0) * row(m, 1), 0, 1e-5f);
  EXPECT_NEAR(row(m, 1) * row(m, 2), 0, 1e-5f);
  EXPECT_NEAR(row(m, 0) * (row(m, 1) ^ row(m, 2)), 1, 1e-5f);
}

// The expected values pin the exact sequence, so any change to the recurrence or to seeding shows
// up. The default and seed-0 generators differ from the first draw (41 against 38).
TEST(LegacyRand, FifteenBitSequence) {
  numerix::LegacyRand one;
  EXPECT_EQ(one.next(), 41);
  EXPECT_EQ(one.next(), 18467);
  EXPECT_EQ(one.next(), 6334);
  numerix::LegacyRand zero(0);
  EXPECT_EQ(zero.next(), 38);
  for (int i = 0; i < 1000; ++i) {
    const int v = zero.next();
    ASSERT_GE(v, 0);
    ASSERT_LE(v, numerix::LegacyRand::kMax);
  }
}

// (b - a) = (0, 0, 2) and (c - a) = (3, 0, 0) cross to (0, 6, 0), which normalises to (0, 1, 0).
// In CrossP, (2, 0, 0) x (0, 0, 5) = (0, -10, 0), and the inputs' w of 7 is dropped to 0.
TEST(TransformHelpers, NormalsAndCross) {
  D3DXVECTOR4 n;
  GetNormNorm({0, 0, 0}, {0, 0, 2}, {3, 0, 0}, n);
  expectVec(Vector3(n.x, n.y, n.z), Vector3(0, 1, 0));
  EXPECT_EQ(n.w, 0);
  CrossP({2, 0, 0, 7}, {0, 0, 5, 7}, n);
  expectVec(Vector3(n.x, n.y, n.z), Vector3(0, -1, 0));
  EXPECT_EQ(n.w, 0);
}

// Each case goes through both rotate (degrees) and rotate2 (the cosine and sine of the same angle,
// with 0.017453292 as pi/180). The non-unit axes (0, 0, -3) and (0, 2, 0) show that the axis
// length does not matter. A 120-degree turn about (1, 1, 1) carries x to y.
TEST(TransformHelpers, RotateAboutAxis) {
  struct Case { const char* name; Vector3 axis, v; float degrees; Vector3 expected; };
  const Case cases[] = {{"z branch", {0, 0, 1}, {1, 0, 0}, 90, {0, 1, 0}},
                        {"down z branch", {0, 0, -3}, {1, 0, 0}, 90, {0, -1, 0}},
                        {"y", {0, 2, 0}, {0, 0, 1}, 90, {1, 0, 0}},
                        {"x", {1, 0, 0}, {0, 1, 0}, 90, {0, 0, 1}},
                        {"diagonal third", {1, 1, 1}, {1, 0, 0}, 120, {0, 1, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    D3DXVECTOR3 v = c.v;
    rotate(c.axis, v, c.degrees);
    expectVec(v, c.expected);
    D3DXVECTOR3 w = c.v;
    const float rad = c.degrees * 0.017453292f;
    rotate2(c.axis, w, std::cos(rad), std::sin(rad));
    expectVec(w, c.expected);
  }
}

// Roll turns only rows 0 and 1, so row 2 must stay exactly (0, 0, 1), checked with zero tolerance.
// After three chained turns the frame must still be a basis.
TEST(TransformHelpers, RollPitchYawKeepTheBasis) {
  D3DXMATRIX m{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  Roll(m, 30);
  expectVec(row(m, 2), Vector3(0, 0, 1), 0);
  Pitch(m, -45);
  Yaw(m, 100);
  expectBasis(m);
  D3DXMATRIX r{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  Roll(r, 90);
  expectVec(row(r, 0), Vector3(0, 1, 0));
}

// The directions include non-unit ones, straight up and down, and (0.01, 1, 0). That last one
// normalises to y of about 0.99995, past the 0.99 switch of helper axis.
TEST(TransformHelpers, BasesAlongADirection) {
  const Vector3 dirs[] = {{1, 0, 0}, {0.3f, -0.5f, 2}, {0, 1, 0}, {0, -5, 0}, {0.01f, 1, 0}};
  for (const Vector3& d : dirs) {
    SCOPED_TRACE(testing::Message() << d.x << "," << d.y << "," << d.z);
    const Vector3 u = d.normed();
    D3DXMATRIX m;
    GetTransformAlongX(d, m);
    expectVec(col(m, 0), u);
    // Transposing the 3x3 lets expectBasis check the columns that GetTransformAlongX fills.
    D3DXMATRIX t{{{m.m[0][0], m.m[1][0], m.m[2][0], 0}, {m.m[0][1], m.m[1][1], m.m[2][1], 0},
                  {m.m[0][2], m.m[1][2], m.m[2][2], 0}, {0, 0, 0, 1}}};
    expectBasis(t);
    GetTransformAlongY(d, m);
    expectVec(row(m, 1), u);
    expectBasis(m);
    GetTransformAlongZ(d, m);
    expectVec(row(m, 2), u);
    expectBasis(m);
    for (auto f : {GetRollPitchRollTransform, GetFixedTransform, GetYawPitchTransform}) {
      f(d, m);
      expectVec(row(m, 2), u);
      expectBasis(m);
    }
    // Only lx is checked for unit length; ly is checked only for orthogonality to u and lx.
    D3DXVECTOR3 lx, ly;
    GetLocalX(d, lx);
    GetLocalY(d, ly);
    EXPECT_NEAR(Vector3(lx).length(), 1, 1e-5f);
    EXPECT_NEAR(Vector3(lx) * u, 0, 1e-5f);
    EXPECT_NEAR(Vector3(ly) * u, 0, 1e-5f);
    EXPECT_NEAR(Vector3(ly) * Vector3(lx), 0, 1e-5f);
  }
  // (3, 7, 4) loses its y and normalises to (3, 0, 4) / 5 = (0.6, 0, 0.8). A horizontal dir lets
  // GetFixedTransform keep y exactly as the world's up.
  D3DXMATRIX m;
  MapXZ2XY({3, 7, 4}, m);
  expectVec(row(m, 0), Vector3(0.6f, 0, 0.8f));
  expectBasis(m);
  GetFixedTransform({1, 0, 0}, m);
  expectVec(row(m, 1), Vector3(0, 1, 0));
}

// Comparing element by element against Matrix33::Rotation, with the same unnormalised axis and
// radian angle, means both must lay the rotation out the same way.
TEST(TransformHelpers, QuatToMatrixMatchesRotation) {
  D3DXMATRIX m;
  Quat2Matrix({1, 2, 3}, 0.8f, m);
  const Matrix33 r = Matrix33::Rotation(Vector3(1, 2, 3), 0.8f);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(m.m[i][j], r.m[i][j], 1e-5f);
  expectBasis(m);
}

TEST(TransformHelpers, Torus) {
  // Starting at -1 proves that the rejected calls still write 0 rather than leaving the counts
  // untouched.
  int vc = -1, ic = -1;
  GenTorus(2, 0.5f, 0, 8, nullptr, nullptr, vc, ic);
  EXPECT_EQ(vc, 0);
  EXPECT_EQ(ic, 0);
  // 300 * 300 = 90000 vertices exceeds the 65536 that 16-bit indices can address.
  GenTorus(2, 0.5f, 300, 300, nullptr, nullptr, vc, ic);  // beyond 16-bit indices
  EXPECT_EQ(vc, 0);
  // 6 rings * 4 sides = 24 vertices, and 6 * 24 = 144 indices.
  GenTorus(2, 0.5f, 6, 4, nullptr, nullptr, vc, ic);
  ASSERT_EQ(vc, 24);
  ASSERT_EQ(ic, 144);
  std::vector<D3DXVECTOR3> v(static_cast<size_t>(vc));
  std::vector<uint16_t> idx(static_cast<size_t>(ic));
  GenTorus(2, 0.5f, 6, 4, v.data(), idx.data(), vc, ic);
  for (const D3DXVECTOR3& p : v) {
    // Every vertex lies on the tube: its distance from the big circle is r.
    const float ring = std::sqrt(p.x * p.x + p.z * p.z) - 2;
    EXPECT_NEAR(std::sqrt(ring * ring + p.y * p.y), 0.5f, 1e-5f);
  }
  for (uint16_t i : idx) EXPECT_LT(i, vc);
}

// The generator is reseeded with 0 on each call, so two calls on equal input must match exactly.
// With amount 0.2, the worst case is (0.2, 0.8, 0.2), which normalises to y = 0.8 / 0.849, about
// 0.94; that is why y stays above 0.9.
TEST(TransformHelpers, DistortNormalsIsDeterministic) {
  std::vector<D3DXVECTOR3> a(5, D3DXVECTOR3{0, 1, 0}), b = a;
  DistortNormals(a.data(), 5, 0.2f);
  DistortNormals(b.data(), 5, 0.2f);
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].x, b[i].x);
    EXPECT_NEAR(Vector3(a[i]).length(), 1, 1e-5f);
    EXPECT_GT(a[i].y, 0.9f);
  }
  EXPECT_NE(a[0].x, 0);
  DistortNormals(nullptr, 3, 1);  // nothing to do
}

// Only a non-decreasing order between two reads is required.
TEST(TransformHelpers, TimeAdvances) {
  const double a = GetMyTime();
  EXPECT_LE(a, GetMyTime());
}

}  // namespace

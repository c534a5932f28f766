/*
 * Unit tests for Quaternion: agreement with Matrix33::Rotation and the reverse conversion,
 * products and division, angle and axis access, the norm guard, the turn between two vectors and
 * the Euler round trip. Each test builds its own values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "numerix/quaternion.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

void expectQuat(const Quaternion& a, const Quaternion& b, float tol = 1e-5f) {
  EXPECT_NEAR(a.w, b.w, tol);
  EXPECT_NEAR(a.v.x, b.v.x, tol);
  EXPECT_NEAR(a.v.y, b.v.y, tol);
  EXPECT_NEAR(a.v.z, b.v.z, tol);
}

TEST(Quaternion, MatrixIsTransposedRotation) {
  struct Case { const char* name; Vector3 axis; float angle; };
  const Case cases[] = {{"z", {0, 0, 1}, 0.5f},  {"oblique", {1, 2, -2}, 1.3f},
                        {"x half turn", {1, 0, 0}, kPi}, {"y", {0, 3, 0}, -2.5f},
                        {"z near half", {0, 0, 1}, 3.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Quaternion q;
    q.set_axis_angle(c.axis, c.angle);
    const Matrix33 m = q;
    const Matrix33 r = Matrix33::Rotation(c.axis, c.angle);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(m.m[i][j], r.m[j][i], 1e-5f);
    // Back from the matrix (each branch of the trace test is met by some case).
    Quaternion back(m);
    // q and -q are the same turn, so the rebuilt quaternion is flipped onto q's sign before the
    // comparison.
    if (back.w * q.w < 0 || (back.w == 0 && back.v * q.v < 0)) back = back * -1.0f;
    expectQuat(back, q);
  }
}

TEST(Quaternion, HamiltonProductAndDivision) {
  Quaternion a, b;
  a.set_axis_angle(Vector3(0, 0, 1), 0.4f);
  b.set_axis_angle(Vector3(0, 0, 1), 0.6f);
  Quaternion c;
  c.set_axis_angle(Vector3(0, 0, 1), 1.0f);
  expectQuat(a * b, c);
  expectQuat((a * b) / b, a);
  expectQuat(a * ~a, Quaternion::One);
  // i * j = k
  expectQuat(Quaternion(0, 1, 0, 0) * Quaternion(0, 0, 1, 0), Quaternion(0, 0, 0, 1), 0);
  Quaternion inv = a;
  inv.invert();
  EXPECT_EQ(inv, ~a);
  EXPECT_EQ(2.0f * Quaternion(1, 2, 3, 4), Quaternion(2, 4, 6, 8));
  EXPECT_EQ(Quaternion(2, 4, 6, 8) / 2, Quaternion(1, 2, 3, 4));
  EXPECT_EQ(Quaternion(1, 2, 3, 4) + Quaternion(1, 1, 1, 1) - Quaternion(2, 3, 4, 5), Quaternion(0, 0, 0, 0));
}

TEST(Quaternion, AnglesAndAxes) {
  struct Case { const char* name; float angle, expected; };
  const Case cases[] = {{"small", 0.3f, 0.3f}, {"negative", -1.2f, -1.2f},
                        {"beyond pi", 4.0f, 4.0f - 2 * kPi}, {"none", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Quaternion q;
    q.set_axis_angle(Vector3(0, 1, 0), c.angle);
    const float a = q.get_angle();
    // Negative angles come back about the opposite axis.
    EXPECT_NEAR(std::fabs(a), std::fabs(c.expected), 1e-5f);
  }
  Quaternion q;
  q.set_axis_angle(Vector3(1, 0, 0), 1.0f);
  // set_angle keeps the axis direction and rescales v to sin(1), so the angle reads 2 and the axis
  // stays x.
  q.set_angle(2.0f);
  EXPECT_NEAR(q.get_angle(), 2.0f, 1e-5f);
  EXPECT_NEAR(q.get_axis().x, 1, 1e-6f);
  // w stays cos(1) and v points along z with length sin(1); the axis length 5 has no effect.
  q.set_axis(Vector3(0, 0, 5));
  EXPECT_NEAR(q.v.z, std::sin(1.0f), 1e-6f);
  EXPECT_NEAR(q.v.x, 0, 0);
  q.unit();
  EXPECT_EQ(q, Quaternion::One);
}

TEST(Quaternion, NormGuard) {
  // Its length is about 2.2e-6, under the guard, so norm leaves it unchanged; (2,0,0,0) instead
  // divides down to One.
  Quaternion tiny(0.000001f, 0.000002f, 0, 0);
  const Quaternion before = tiny;
  tiny.norm();
  EXPECT_EQ(tiny, before);
  Quaternion q(2, 0, 0, 0);
  EXPECT_EQ(q.normed(), Quaternion::One);
}

TEST(Quaternion, TwoVectors) {
  struct Case { const char* name; Vector3 from, to; bool normalize; };
  const Case cases[] = {{"perpendicular", {1, 0, 0}, {0, 1, 0}, false},
                        {"unnormalised", {3, 0, 0}, {0, 0, -2}, true},
                        {"equal", {0, 1, 0}, {0, 1, 0}, false},
                        {"opposite", {0, 0, 1}, {0, 0, -1}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Quaternion q;
    q.set_2_vectors(c.from, c.to, c.normalize);
    // The quaternion's matrix acts on column vectors: rows dotted with from.
    const Matrix33 m = q;
    const Vector3 f = c.from.normed();
    // Each row dotted with the unit from gives the turned vector; the opposite case reaches the
    // half-turn branch.
    const Vector3 image(m.row(0) * f, m.row(1) * f, m.row(2) * f);
    const Vector3 t = c.to.normed();
    EXPECT_NEAR(image.x, t.x, 1e-5f);
    EXPECT_NEAR(image.y, t.y, 1e-5f);
    EXPECT_NEAR(image.z, t.z, 1e-5f);
    // Unit length must hold in every branch, including w = 0 for opposite vectors.
    EXPECT_NEAR(q.w * q.w + q.v * q.v, 1, 1e-5f);
  }
}

TEST(Quaternion, EulerRoundTrip) {
  struct Case { float a, b, c; };
  // The angles stay inside (-pi/2, pi/2) because a and c come from a single-argument arc tangent;
  // the last case sits near those limits.
  const Case cases[] = {{0.3f, -0.2f, 0.5f}, {-1.2f, 0.9f, 1.1f}, {0, 0, 0}, {1.5f, -1.4f, -1.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a);
    Quaternion q;
    q.SetEulerAngles(c.a, c.b, c.c);
    float a, b, cc;
    q.GetEulerAngles(a, b, cc);
    EXPECT_NEAR(a, c.a, 1e-4f);
    EXPECT_NEAR(b, c.b, 1e-4f);
    EXPECT_NEAR(cc, c.c, 1e-4f);
  }
}

}  // namespace

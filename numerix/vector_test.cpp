/*
 * Tests the vector families against hand-worked numbers. These cover arithmetic, headings from
 * polarZX and polar wrapped into [0, 2pi), turns about axes, and where lines through two points
 * meet coordinate planes. They also cover exact equality, component-wise ordering, and
 * normalisation edge cases: the unguarded ones must yield non-finite values, while Vector3's
 * guarded ones leave near-zero vectors alone.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

#include "numerix/d3dx_vec4.h"
#include "numerix/e2_vector.h"
#include "numerix/e3_vector.h"
#include "numerix/e3d_vector.h"
#include "numerix/e4_vector.h"
#include "numerix/vector3.h"
#include "numerix/vector4.h"

namespace {

// The headings are compared in double with tolerances of 1e-7 and finer.
constexpr double kPi = std::numbers::pi;

// The default 1e-6 is loosened where rounding piles up, as in the chained operations below.
void expectVec(const E3::Vector& v, float x, float y, float z, float tol = 1e-6f) {
  EXPECT_NEAR(v.x, x, tol);
  EXPECT_NEAR(v.y, y, tol);
  EXPECT_NEAR(v.z, z, tol);
}

// a ^ b = (12 + 15, 12 - 6, -5 - 8) = (27, 6, -13). length2_ZX drops y: 1 + 9 = 10. VectorZX of
// (1, 2, 3) puts z in x and x in y.
TEST(E3Vector, Arithmetic) {
  const E3::Vector a(1, 2, 3), b(4, -5, 6);
  expectVec(a + b, 5, -3, 9);
  expectVec(a - b, -3, 7, -3);
  expectVec(-a, -1, -2, -3);
  expectVec(a * 2, 2, 4, 6);
  expectVec(2 * a, 2, 4, 6);
  expectVec(b / 2, 2, -2.5f, 3);
  expectVec(a.Scale(b), 4, -10, 18);
  EXPECT_FLOAT_EQ(a * b, 4 - 10 + 18);
  expectVec(a ^ b, 2 * 6 - 3 * -5, 3 * 4 - 1 * 6, 1 * -5 - 2 * 4);
  EXPECT_FLOAT_EQ(a.length2(), 14);
  EXPECT_FLOAT_EQ(a.norma(), std::sqrt(14.0f));
  EXPECT_FLOAT_EQ(a.length(), a.norma());
  EXPECT_FLOAT_EQ(a.length2_ZX(), 10);
  EXPECT_FLOAT_EQ(b.normaAbs(), 15);
  E3::Vector c = a;
  // Four in-place steps return to b only up to rounding, hence the 1e-5.
  c += b; c -= a; c *= 3; c /= 3;
  expectVec(c, 4, -5, 6, 1e-5f);
  const float raw[3] = {7, 8, 9};
  expectVec(E3::Vector(raw), 7, 8, 9);
  expectVec(E3::Vector(D3DXVECTOR3{1, 2, 3}), 1, 2, 3);
  expectVec(E3::Vector(2.5f), 2.5f, 2.5f, 2.5f);
  const float* f = a;
  EXPECT_EQ(f[2], 3);
  EXPECT_EQ(a.VectorZX().x, 3);
  EXPECT_EQ(a.VectorZX().y, 1);
  EXPECT_EQ(a.VectorYZ().x, 2);
}

// normZX divides the whole vector by its xz length: (3, 10, 4) / 5 = (0.6, 2, 0.8). Straight up,
// that length is 0, and y becomes 1/0.
TEST(E3Vector, NormalisationUnguarded) {
  expectVec(E3::Vector(3, 0, 4).ort(), 0.6f, 0, 0.8f);
  E3::Vector v(0, 2, 0);
  v.norm();
  expectVec(v, 0, 1, 0);
  E3::Vector h(3, 10, 4);
  h.normZX();
  expectVec(h, 0.6f, 2, 0.8f);
  EXPECT_FALSE(std::isfinite(E3::Vector().ort().x));
  E3::Vector up(0, 1, 0);
  EXPECT_FALSE(std::isfinite(up.normZX().y));
}

// The heading runs from +z towards +x within [0, 2pi), so -x gives 3pi/2, not -pi/2. The zero
// vector gives 0.
TEST(E3Vector, PolarZX) {
  struct Case { const char* name; E3::Vector v; double heading; };
  const Case cases[] = {{"+z", {0, 0, 1}, 0},           {"+x", {1, 0, 0}, kPi / 2},
                        {"-z", {0, 0, -1}, kPi},        {"-x", {-1, 0, 0}, 3 * kPi / 2},
                        {"zero", {0, 0, 0}, 0},         {"y ignored", {1, 5, 1}, kPi / 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(c.v.polarZX(), c.heading, 1e-7);
  }
}

TEST(E3Vector, Turns) {
  expectVec(E3::Vector(0, 0, 1).rotY(kPi / 2), 1, 0, 0);
  // Turning by a about y adds a to the heading.
  EXPECT_NEAR(E3::Vector(0, 0, 1).rotY(0.7).polarZX(), 0.7, 1e-6);
  expectVec(E3::Vector(0, 1, 0).rotX(kPi / 2), 0, 0, 1);
  expectVec(E3::Vector(1, 0, 0).rotZ(kPi / 2), 0, 1, 0);
  // rotXYZ about a coordinate axis agrees with the dedicated turn; the axis need not be unit.
  const E3::Vector v(0.3f, -1.2f, 2.5f);
  // The non-unit axes (5, 0, 0) and (0, 2, 0) must give the same turns as rotX and rotY, over
  // negative and beyond-quarter angles.
  for (double a : {0.0, 0.4, -2.0, 3.0}) {
    SCOPED_TRACE(a);
    const E3::Vector rx = v.rotXYZ(E3::Vector(5, 0, 0), a), ex = v.rotX(a);
    const E3::Vector ry = v.rotXYZ(E3::Vector(0, 2, 0), a), ey = v.rotY(a);
    const E3::Vector rz = v.rotXYZ(E3::Vector(0, 0, 1), a), ez = v.rotZ(a);
    expectVec(rx, ex.x, ex.y, ex.z, 1e-5f);
    expectVec(ry, ey.x, ey.y, ey.z, 1e-5f);
    expectVec(rz, ez.x, ez.y, ez.z, 1e-5f);
  }
}

// Each expected value is where the line through the two points meets a plane. From z = -1 to 3, z
// reaches 0 at t = 0.25, giving (1, 1, 0). Equal z leaves no crossing and a non-finite result.
TEST(E3Vector, CrossCoordinatePlanes) {
  const E3::Vector a(0, 2, -1), b(4, -2, 3);
  expectVec(a.crossXY(b), 1, 1, 0);
  expectVec(a.crossXZ(b), 2, 0, 1);
  expectVec(E3::Vector(-1, 0, 0).crossYZ(E3::Vector(3, 4, 8)), 0, 1, 2);
  EXPECT_FALSE(std::isfinite(E3::Vector(0, 1, 1).crossXY(E3::Vector(1, 1, 1)).x));
}

TEST(E3Vector, EqualityAndOrdering) {
  const E3::Vector a(1, 2, 3);
  E3::Vector b = a;
  EXPECT_TRUE(a == b);
  b.x = std::nextafter(1.0f, 2.0f);
  EXPECT_TRUE(a != b);  // a tiny difference is a difference
  EXPECT_TRUE(E3::Vector(0, 0, 0) < E3::Vector(1, 1, 1));
  // Component-wise: neither a < c nor a >= c.
  const E3::Vector c(2, 1, 4);
  EXPECT_FALSE(a < c);
  EXPECT_FALSE(a >= c);
  EXPECT_TRUE(a <= a);
  EXPECT_TRUE(a >= a);
  EXPECT_FALSE(a > a);
}

// rot() with no angle gives the quarter turn (1, 2) to (-2, 1). (1, 2) ^ (3, 4) = 4 - 6. crossX of
// (0, 1) and (2, -1) reaches y = 0 at t = 0.5, so x = 1.
TEST(E2Vector, OwnOperations) {
  EXPECT_NEAR(E2::Vector(0, -1).polar(), 3 * kPi / 2, 1e-7);
  EXPECT_NEAR(E2::Vector(-1, 0).polar(), kPi, 1e-7);
  const E2::Vector p = E2::Vector::FromPolar(2, kPi / 2);
  EXPECT_NEAR(p.x, 0, 1e-6);
  EXPECT_NEAR(p.y, 2, 1e-6);
  const E2::Vector r = E2::Vector(1, 0).rot(kPi / 2);
  EXPECT_NEAR(r.x, 0, 1e-6);
  EXPECT_NEAR(r.y, 1, 1e-6);
  EXPECT_EQ(E2::Vector(1, 2).rot().x, -2);
  EXPECT_EQ(E2::Vector(1, 2).rot().y, 1);
  EXPECT_EQ(E2::Vector(1, 2) ^ E2::Vector(3, 4), 4 - 6);
  const E2::Vector cx = E2::Vector(0, 1).crossX(E2::Vector(2, -1));
  EXPECT_FLOAT_EQ(cx.x, 1);
  EXPECT_EQ(cx.y, 0);
  const E2::Vector cy = E2::Vector(-1, 0).crossY(E2::Vector(1, 4));
  EXPECT_EQ(cy.x, 0);
  EXPECT_FLOAT_EQ(cy.y, 2);
  // decompose: (5, 1) = 2*(2, 0) + 1*(1, 1); parallel basis leaves out alone.
  E2::Vector out(9, 9);
  EXPECT_FLOAT_EQ(E2::Vector(5, 1).decompose(E2::Vector(2, 0), E2::Vector(1, 1), out), 2);
  EXPECT_FLOAT_EQ(out.x, 2);
  EXPECT_FLOAT_EQ(out.y, 1);
  out = E2::Vector(9, 9);
  EXPECT_EQ(E2::Vector(5, 1).decompose(E2::Vector(1, 1), E2::Vector(2, 2), out), 0);
  EXPECT_EQ(out.x, 9);
}

// A 1e-12 change to x must survive and make the vectors unequal, and the turns are checked to
// 1e-15.
TEST(E3DVector, DoublePrecision) {
  const E3D::Vector a(E3::Vector(1, 2, 3));
  EXPECT_EQ(a.getZ(), 3.0);
  const E3D::Vector tiny(1 + 1e-12, 2, 3);
  EXPECT_TRUE(a != tiny);
  EXPECT_NEAR((E3D::Vector(0, 0, 1).rotY(kPi / 2)).x, 1, 1e-15);
  EXPECT_NEAR(E3D::Vector(-1, 0, 0).polarZX(), 3 * kPi / 2, 1e-15);
  EXPECT_DOUBLE_EQ((a ^ E3D::Vector(0, 0, 1)).x, 2);
  E3D::Vector b;
  b = E3::Vector(4, 5, 6);
  EXPECT_EQ(b.y, 5.0);
}

// BackHomogenius divides by w: (2, 4, 6) / 2 = (1, 2, 3). Each crossXXX result must have its
// remaining component exactly 0.
TEST(E4Vector, HomogeneousOperations) {
  const E4::Vector a(2, 4, 6, 2), b(4, 0, -2, -2);
  const E3::Vector back = a.BackHomogenius();
  expectVec(back, 1, 2, 3);
  struct Case { const char* name; E4::Vector r; int zeroed; };
  const Case cases[] = {{"xyw", a.crossXYW(b), 2}, {"xzw", a.crossXZW(b), 1},
                        {"yzw", E4::Vector(-2, 1, 1, 1).crossYZW(E4::Vector(2, 3, 3, 3)), 0},
                        {"xyz", a.crossXYZ(b), 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Casting to const float* lets the zeroed component be picked by index.
    EXPECT_EQ(static_cast<const float*>(c.r)[c.zeroed], 0);
  }
  // z runs 6 -> -2: the meeting at t = 0.75.
  EXPECT_FLOAT_EQ(a.crossXYW(b).x, 3.5f);
  EXPECT_FLOAT_EQ(a.crossXYW(b).w, -1);
  // ort(2) is expected to change c itself as well as return a result with the same w.
  E4::Vector c(2, 4, 6, 8);
  const E4::Vector r = c.ort(2);
  EXPECT_EQ(c.w, 4);
  EXPECT_EQ(r.w, 4);
}

TEST(Vector3, ExactEqualityAndGuardedNormalisation) {
  Vector3 a(1, 2, 3), b(1, 2, 3);
  EXPECT_TRUE(a == b);
  b.z = std::nextafter(3.0f, 4.0f);
  EXPECT_FALSE(a == b);
  // Division multiplies by the reciprocal: 1/3 rounded first, then the product.
  const Vector3 q = Vector3(1, 1, 1) / 3.0f;
  EXPECT_EQ(q.x, 1.0f * (1.0f / 3.0f));

  struct Case { const char* name; Vector3 v; float len; Vector3 normed; };
  // The guard is strict: a length of exactly 0.00001 is left unscaled.
  const Case cases[] = {{"unit", {0, 3, 4}, 5, {0, 0.6f, 0.8f}},
                        {"at threshold", {0.00001f, 0, 0}, 0.00001f, {0.00001f, 0, 0}},
                        {"zero", {0, 0, 0}, 0, {0, 0, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(c.v.length(), c.len);
    const Vector3 n = c.v.normed();
    EXPECT_NEAR(n.x, c.normed.x, 1e-6f);
    EXPECT_NEAR(n.y, c.normed.y, 1e-6f);
    EXPECT_NEAR(n.z, c.normed.z, 1e-6f);
    Vector3 m = c.v;
    m.norm();
    EXPECT_EQ(m, n);
  }
  Vector3 s(0, 3, 4);
  // A length of 5 scaled to 10 doubles every component, so z goes from 4 to 8.
  s.set_length(10);
  EXPECT_FLOAT_EQ(s.z, 8);
  s.null();
  EXPECT_EQ(s, Vector3());
  Vector3 c(1, 0, 0);
  c ^= Vector3(0, 1, 0);
  EXPECT_EQ(c, Vector3(0, 0, 1));
  EXPECT_FLOAT_EQ(Vector3(1, 2, 2).lengthSq(), 9);
  EXPECT_EQ(Vector3(1, 2, 3).scale(2), Vector3(2, 4, 6));
}

TEST(Vector3, ComponentPredicates) {
  const Vector3 a(0, 0, 0), b(1, -1, 1), c(1, 1, 1);
  EXPECT_TRUE(a.less_all(c));
  EXPECT_FALSE(a.less_all(b));
  EXPECT_TRUE(a.less_any(b));
  EXPECT_TRUE(a.more_any(b));
  EXPECT_FALSE(a.more_all(b));
  EXPECT_TRUE(c.more_all(a));
  // Strict comparisons: a vector is never less_any than itself.
  EXPECT_FALSE(a.less_any(a));
}

TEST(Vector4, InPlaceOperations) {
  Vector4 v(1, 2, 3, 4);
  EXPECT_EQ(v[3], 4);
  v(0, 0, 0, 0);
  EXPECT_EQ(v, Vector4());
  v = Vector4(1, 2, 3, 4);
  // (1, 2, 3, 4) + 1 each gives (2, 3, 4, 5); subtracting 2 from w gives (2, 3, 4, 3); doubling
  // gives (4, 6, 8, 6). The dot with (1, 0, 0, 1) is then 4 + 6 = 10.
  v.add(Vector4(1, 1, 1, 1)).subtract(Vector4(0, 0, 0, 2)).scale(2);
  EXPECT_EQ(v, Vector4(4, 6, 8, 6));
  EXPECT_EQ(v.dot(Vector4(1, 0, 0, 1)), 10);
  EXPECT_EQ(Vector4(1, 2, 2, 4).length(), 5);
  EXPECT_EQ(Vector4(1, 2, 2, 4).lengthSq(), 25);
  Vector4 l(0, 0, 0, 0);
  l.lerp(Vector4(2, 4, 6, 8), 0.5f);
  EXPECT_EQ(l, Vector4(1, 2, 3, 4));
  Vector4 mx(1, 5, 1, 5);
  mx.maximize(Vector4(2, 2, 2, 2));
  EXPECT_EQ(mx, Vector4(2, 5, 2, 5));
  mx.minimize(Vector4(3, 3, 3, 3));
  EXPECT_EQ(mx, Vector4(2, 3, 2, 3));
  EXPECT_EQ(Vector4(2, 4, 6, 8) / 2, Vector4(1, 2, 3, 4));
}

TEST(Vector4, HelperFunctions) {
  const Vector4 a(1, 0, 0, 0), b(0, 1, 0, 0), c(0, 0, 1, 0);
  Vector4 r;
  EXPECT_EQ(r.baryCentric(a, b, c, 0.25f, 0.5f), Vector4(0.25f, 0.25f, 0.5f, 0));
  // The splines pass through their end points.
  const Vector4 p0(0, 0, 0, 0), p1(1, 2, 3, 4), p2(5, 6, 7, 8), p3(9, 9, 9, 9);
  EXPECT_EQ(r.catmullRom(p0, p1, p2, p3, 0), p1);
  EXPECT_EQ(r.catmullRom(p0, p1, p2, p3, 1), p2);
  EXPECT_EQ(r.hermite(p1, p0, p2, p0, 0), p1);
  EXPECT_EQ(r.hermite(p1, p0, p2, p0, 1), p2);
  // Catmull-Rom of evenly spaced points on a line is that line.
  EXPECT_EQ(r.catmullRom(Vector4(0, 0, 0, 0), Vector4(1, 1, 1, 1), Vector4(2, 2, 2, 2),
                         Vector4(3, 3, 3, 3), 0.5f),
            Vector4(1.5f, 1.5f, 1.5f, 1.5f));
  // Four-dimensional cross product: orthogonal to the three inputs; e1, e2, e3 give -e4.
  EXPECT_EQ(r.cross(a, b, c), Vector4(0, 0, 0, -1));
  const Vector4 u(1, 2, 3, 4), v(-2, 0, 1, 5), w(3, 1, -1, 2);
  r.cross(u, v, w);
  EXPECT_NEAR(r.dot(u), 0, 1e-4f);
  EXPECT_NEAR(r.dot(v), 0, 1e-4f);
  EXPECT_NEAR(r.dot(w), 0, 1e-4f);
  Vector4 n(0, 3, 0, 4);
  EXPECT_EQ(n.normalize(), Vector4(0, 0.6f, 0, 0.8f));
  Vector4 z;
  EXPECT_EQ(z.normalize(), Vector4());
  D3DXMATRIX m{};
  m.m[0][1] = 1;  // x -> y
  m.m[1][0] = 1;  // y -> x
  m.m[2][2] = 2;
  m.m[3][0] = 10;  // w carries the translation
  m.m[3][3] = 1;
  // x' = 2 * 1 + 1 * 10 = 12 from the swapped y plus w times the translation; y' = 1; z' = 3 * 2 =
  // 6.
  EXPECT_EQ(r.transform(Vector4(1, 2, 3, 1), m), Vector4(12, 1, 6, 1));
  Vector4 t(1, 2, 3, 0);
  // With w = 0 the translation drops out, leaving only the swap and the scaling.
  EXPECT_EQ(t.transform(m), Vector4(2, 1, 6, 0));
}

}  // namespace

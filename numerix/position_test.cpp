/*
 * Unit tests for cPosition, a frame of three axis vectors x, y, z and an origin p, for the vector
 * functions beside it and for cPositionMFD's assignment rules. Most tests start from sampleFrame,
 * a turned orthonormal frame with a known origin. They compare results through expectVec and
 * expectPos, which check every coordinate within a tolerance. Each test builds its own values, so
 * no state is shared between them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "numerix/position.h"
#include "numerix/position3.h"
#include "numerix/position_mfd.h"

namespace {

constexpr double kPi = std::numbers::pi;

// Each coordinate is checked on its own; the default 1e-5 leaves room for float rounding in chains
// of sines and cosines.
void expectVec(const E3::Vector& v, const E3::Vector& e, float tol = 1e-5f) {
  EXPECT_NEAR(v.x, e.x, tol);
  EXPECT_NEAR(v.y, e.y, tol);
  EXPECT_NEAR(v.z, e.z, tol);
}

// All four vectors count, so a result with the right axes but a shifted origin fails.
void expectPos(const cPosition& a, const cPosition& b, float tol = 1e-5f) {
  expectVec(a.x, b.x, tol);
  expectVec(a.y, b.y, tol);
  expectVec(a.z, b.z, tol);
  expectVec(a.p, b.p, tol);
}

// A turned frame with an origin, orthonormal.
cPosition sampleFrame() {
  cPosition f;
  // Turns applied to the identity keep the axes orthonormal, which VectorTransforms needs before
  // it treats mult_transp as an inverse.
  f.rotY(0.6f);
  f.rotX(-0.3f);
  f.rotZ(1.1f);
  f.p = E3::Vector(10, -2, 5);
  return f;
}

TEST(CPosition, IdentityAndConstants) {
  const cPosition id;
  EXPECT_EQ(id, cPosition::POS_ONE);
  cPosition f = sampleFrame();
  // ONEBASIS resets only the axes, as the kept origin shows; ONE below also clears p.
  f.ONEBASIS();
  EXPECT_EQ(f.x, E3::Vector(1, 0, 0));
  EXPECT_EQ(f.p, E3::Vector(10, -2, 5));
  f.ONE();
  EXPECT_EQ(f, id);
}

TEST(CPosition, VectorTransforms) {
  const cPosition f = sampleFrame();
  ASSERT_TRUE(f.checkOrtNorm());
  const E3::Vector v(1.5f, -2, 0.25f);
  E3::Vector d, pt, back;
  // mult takes v's coordinates along the frame's axes, d = v.x f.x + v.y f.y + v.z f.z, so the
  // axes act as matrix columns.
  mult(d, f, v);
  mult_move(pt, f, v);
  // Exactly the written sums.
  EXPECT_EQ(d.x, v.x * f.x.x + v.y * f.y.x + v.z * f.z.x);
  EXPECT_EQ(d.z, v.x * f.x.z + v.y * f.y.z + v.z * f.z.z);
  EXPECT_EQ(pt.y, v.x * f.x.y + v.y * f.y.y + v.z * f.z.y + f.p.y);
  expectVec(pt, d + f.p);  // mult ignores p, mult_move adds it
  // For an orthonormal f the transpose is the inverse, so d turns back into v.
  mult_transp(back, f, d);
  expectVec(back, v);
  // Results may overwrite the input.
  E3::Vector in_place = v;
  mult_move(in_place, f, in_place);
  expectVec(in_place, pt);
}

TEST(CPosition, Turns) {
  cPosition a, b;
  // rot_Y takes degrees and rotY radians: 90 matches pi/2.
  a.rot_Y(90);
  b.rotY(static_cast<float>(kPi / 2));
  expectPos(a, b, 1e-6f);
  // For the identity frame each turn equals turning every axis by the vector turn.
  struct Case { const char* name; int axis; float angle; };
  const Case cases[] = {{"x", 0, 0.7f}, {"y", 1, -1.3f}, {"z", 2, 2.2f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cPosition f;
    const cPosition id;
    E3::Vector (E3::Vector::*turn)(double) const =
        c.axis == 0 ? &E3::Vector::rotX : c.axis == 1 ? &E3::Vector::rotY : &E3::Vector::rotZ;
    if (c.axis == 0) f.rotX(c.angle);
    if (c.axis == 1) f.rotY(c.angle);
    if (c.axis == 2) f.rotZ(c.angle);
    expectVec(f.x, (id.x.*turn)(c.angle));
    expectVec(f.y, (id.y.*turn)(c.angle));
    expectVec(f.z, (id.z.*turn)(c.angle));
    cPosition g;
    const E3::Vector axis = c.axis == 0 ? id.x : c.axis == 1 ? id.y : id.z;
    // rotVec turns about an axis given by its three components; about a coordinate axis it must
    // equal the named turn.
    g.rotVec(axis.x, axis.y, axis.z, c.angle);
    expectPos(g, f);
  }
  cPosition h = sampleFrame();
  const E3::Vector before = h.p;
  h.rot_X(33);
  EXPECT_EQ(h.p, before);
  EXPECT_TRUE(h.checkOrtNorm());
}

TEST(CPosition, CompositionAndInverse) {
  const cPosition a = sampleFrame();
  cPosition b;
  b.rotX(0.4f);
  b.p = E3::Vector(-1, 3, 2);
  cPosition ab;
  // Mapping v through ab must equal mapping it through b first, then through a.
  a.mult(b, ab);
  const E3::Vector v(0.5f, 2, -3);
  E3::Vector inner, outer, direct;
  mult_move(inner, b, v);
  mult_move(outer, a, inner);
  mult_move(direct, ab, v);
  expectVec(direct, outer);

  cPosition inv, round;
  a.invert(inv);
  a.mult(inv, round);
  expectPos(round, cPosition());
  E3::Vector local;
  mult_move(local, inv, a.p);
  expectVec(local, E3::Vector(0, 0, 0));
  // A scaled, sheared basis is inverted too.
  cPosition s(E3::Vector(2, 0, 0), E3::Vector(1, 3, 0), E3::Vector(0, 0, 0.5f), E3::Vector(1, 1, 1));
  s.invert(inv);
  s.mult(inv, round);
  expectPos(round, cPosition());
  // No inverse for a singular basis: the identity.
  cPosition flat(E3::Vector(1, 0, 0), E3::Vector(2, 0, 0), E3::Vector(0, 0, 1), E3::Vector(5, 5, 5));
  // y is twice x, so the determinant is zero; the origin (5,5,5) is dropped as well.
  flat.invert(inv);
  EXPECT_EQ(inv, cPosition());

  cPosition t = sampleFrame();
  // Transposing into itself checks the swap under aliasing: t.x.y must get the old y.x.
  t.transp(t);
  cPosition fwd = sampleFrame();
  EXPECT_EQ(t.p, fwd.p);  // p not touched
  EXPECT_FLOAT_EQ(t.x.y, fwd.y.x);
  EXPECT_FLOAT_EQ(t.z.x, fwd.x.z);
}

TEST(CPosition, MatrixRoundTrip) {
  const cPosition a = sampleFrame();
  double m[16];
  // p.x lands at index 12, with 0 at index 3 and 1 at index 15; cPosition(m) reads the layout back
  // exactly.
  a.putToMatrix(m);
  EXPECT_EQ(m[3], 0);
  EXPECT_EQ(m[15], 1);
  EXPECT_EQ(m[12], 10);
  EXPECT_EQ(cPosition(m), a);
  // Row 1 of rot holds axis y, each row's fourth entry is 0 and w is 1; assigning p3 back restores
  // a exactly.
  const Position3 p3 = a;
  EXPECT_EQ(p3.rot.m[1][0], a.y.x);
  EXPECT_EQ(p3.rot.m[2][3], 0);
  EXPECT_EQ(p3.origin.z, 5);
  EXPECT_EQ(p3.w, 1);
  cPosition back;
  back = p3;
  EXPECT_EQ(back, a);
}

TEST(CPosition, ArithmeticAndScale) {
  const cPosition a = sampleFrame();
  expectPos((a + a) / 2, a);
  expectPos(a * 2 - a, a);
  cPosition s;
  // Each axis is multiplied by its own factor (z by 4); the float scale then halves all, so y
  // becomes 3 * 0.5 = 1.5.
  s.scale(E3::Vector(2, 3, 4));
  EXPECT_EQ(s.z, E3::Vector(0, 0, 4));
  s.scale(0.5f);
  EXPECT_EQ(s.y, E3::Vector(0, 1.5f, 0));
  s.move(E3::Vector(1, 2, 3));
  EXPECT_EQ(s.p, E3::Vector(1, 2, 3));
}

TEST(CPosition, Reorthonormalisation) {
  using Fix = void (cPosition::*)();
  // kept names the axis whose direction a fix must preserve (-1 for norm_X_Y); unit_first marks
  // fixes tested only with that axis at unit length.
  struct Case { const char* name; Fix fix; int kept; bool unit_first; };
  const Case cases[] = {{"norm_X_Y_Z", &cPosition::norm_X_Y_Z, 0, false},
                        {"norm_Y_Z_X", &cPosition::norm_Y_Z_X, 1, false},
                        {"norm_Z_X_Y", &cPosition::norm_Z_X_Y, 2, false},
                        {"X_Y_Z", &cPosition::X_Y_Z, 0, true},
                        {"Y_Z_X", &cPosition::Y_Z_X, 1, true},
                        {"Z_X_Y", &cPosition::Z_X_Y, 2, true},
                        {"norm_X_Y", &cPosition::norm_X_Y, -1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cPosition f = sampleFrame();
    // Disturb the two axes that are not kept.
    E3::Vector* axes[3] = {&f.x, &f.y, &f.z};
    for (int i = 0; i < 3; ++i)
      if (i != c.kept) *axes[i] = *axes[i] * 1.01f + E3::Vector(0.01f, -0.02f, 0.015f);
    // The norm_ variants get the kept axis at triple length, so they must normalise it while
    // keeping its direction.
    if (!c.unit_first && c.kept >= 0) *axes[c.kept] = *axes[c.kept] * 3;
    const E3::Vector kept_dir = c.kept >= 0 ? axes[c.kept]->ort() : E3::Vector();
    (f.*c.fix)();
    if (c.kept >= 0) expectVec(*axes[c.kept], kept_dir);
    // One symmetric step only approaches orthonormality.
    if (c.kept >= 0) {
      EXPECT_TRUE(f.checkOrtNorm());
    } else {
      // x * y is the dot product, accepted below 1e-3.
      EXPECT_LT(std::fabs(f.x * f.y), 1e-3f);
    }
    expectVec(f.z, f.x ^ f.y);
  }
}

TEST(CPosition, FreeFunctions) {
  E3::Vector d;
  // Equal points give +x; the offset (0, 3, 4) of length 5 gives (0, 0.6, 0.8).
  Direction(d, E3::Vector(1, 1, 1), E3::Vector(1, 1, 1));
  EXPECT_EQ(d, E3::Vector(1, 0, 0));
  Direction(d, E3::Vector(1, 1, 1), E3::Vector(1, 4, 5));
  expectVec(d, E3::Vector(0, 0.6f, 0.8f));
  struct Case { const char* name; E3::Vector b; double bearing, pitch; };
  // Bearing grows from +x toward -z, so +z reads 3pi/2, not -pi/2; pitch 45 degrees down reads 2pi
  // - pi/4.
  const Case cases[] = {{"+x", {1, 0, 0}, 0, 0},
                        {"-z", {0, 0, -1}, kPi / 2, 0},
                        {"+z", {0, 0, 1}, 3 * kPi / 2, 0},
                        {"up", {1, 1, 0}, 0, kPi / 4},
                        {"down", {1, -1, 0}, 0, 2 * kPi - kPi / 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(Bearing(E3::Vector(), c.b), c.bearing, 1e-6);
    EXPECT_NEAR(Pitch(E3::Vector(), c.b), c.pitch, 1e-6);
  }
  const E3::Vector a(1, 2, 3), b(4, 6, 3);
  // The offset (3, 4, 0) has length 5; the horizontal forms drop y, leaving 3 and its square 9.
  EXPECT_FLOAT_EQ(Distance(a, b), 5);
  EXPECT_FLOAT_EQ(Distance2(a, b), 25);
  EXPECT_FLOAT_EQ(Hor_Distance(a, b), 3);
  EXPECT_FLOAT_EQ(Hor_Distance2(a, b), 9);
  // The offset (0.1, -0.1, 0) passes with limit 0.11 although its length is about 0.141, so this
  // is not a plain 3-D distance test.
  EXPECT_TRUE(SideBySide(a, E3::Vector(1.1f, 1.9f, 3), 0.11f));
  EXPECT_FALSE(SideBySide(a, E3::Vector(1.1f, 1.9f, 3.2f), 0.11f));
}

TEST(CPositionMFD, DefaultsAndAssignment) {
  cPositionMFD m;
  EXPECT_FLOAT_EQ(m.angle, static_cast<float>(kPi / 16));
  EXPECT_EQ(m.data, nullptr);
  EXPECT_EQ(m.flag, 0);
  int token = 0;
  cPositionMFD other(sampleFrame(), 0.5f);
  other.data = &token;
  other.flag = 1;
  // m keeps its null pointer and 0 flag, while the frame and the angle are copied.
  m = other;
  EXPECT_EQ(static_cast<const cPosition&>(m), sampleFrame());
  EXPECT_EQ(m.angle, 0.5f);
  EXPECT_EQ(m.data, nullptr);  // the pointer and the flag are not assigned
  EXPECT_EQ(m.flag, 0);
  m = cPosition();
  EXPECT_EQ(m.angle, 0.5f);
  EXPECT_EQ(static_cast<const cPosition&>(m), cPosition());
}

}  // namespace

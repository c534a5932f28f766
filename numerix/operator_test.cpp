/*
 * Checks the E2, E3, E3D and E4 operators against matrix laws: column access, products with
 * vectors, associativity, determinants, the product with the inverse being the identity, the
 * transpose, and scalar constructors. The E3 case also checks how cPosition takes an operator's
 * rows as its axes. The float checks allow small tolerances and the double checks tighter ones.
 */
#include <gtest/gtest.h>

#include "numerix/e2_operator.h"
#include "numerix/e3_operator.h"
#include "numerix/e3d_operator.h"
#include "numerix/e4_operator.h"
#include "numerix/position.h"

namespace {

TEST(E2Operator, RowsColumnsAndLaws) {
  // The four numbers are given in rows, but the x member is the first column, (1, 3).
  const E2::Operator a(1, 2, 3, 4);  // [[1, 2], [3, 4]]
  EXPECT_EQ(a.x, E2::Vector(1, 3));
  const E2::Vector v = a * E2::Vector(1, 1);
  EXPECT_EQ(v, E2::Vector(3, 7));
  EXPECT_EQ(a.Det(), -2);
  const E2::Operator b(0, -1, 2, 5);
  const E2::Vector w(0.5f, -3);
  EXPECT_EQ((a * b) * w, a * (b * w));
  const E2::Operator id = a * a.I();
  EXPECT_NEAR(id.x.x, 1, 1e-6f);
  EXPECT_NEAR(id.y.x, 0, 1e-6f);
  EXPECT_NEAR(id.y.y, 1, 1e-6f);
  EXPECT_EQ(a.T().x, E2::Vector(1, 2));
  // A single scalar fills the diagonal, so column y is (0, 3).
  EXPECT_EQ(E2::Operator(3).y, E2::Vector(0, 3));
  EXPECT_EQ((a + b - b).x, a.x);
  EXPECT_EQ((-a * 2 / 2).y, -a.y);
}

TEST(E3Operator, Laws) {
  const E3::Operator a(2, 0, 1, 1, 3, 0, 0, 1, 4), b(1, -1, 0, 0, 2, 1, 3, 0, 1);
  EXPECT_EQ(a.x, E3::Vector(2, 1, 0));
  const E3::Vector v(0.5f, -2, 3);
  const E3::Vector l = (a * b) * v, r = a * (b * v);
  EXPECT_NEAR(l.x, r.x, 1e-5f);
  EXPECT_NEAR(l.y, r.y, 1e-5f);
  EXPECT_NEAR(l.z, r.z, 1e-5f);
  // Cofactor expansion along the first row: 2*(3*4 - 0*1) - 0 + 1*(1*1 - 3*0) = 25.
  EXPECT_FLOAT_EQ(a.Det(), 2 * 12 - 0 + 1 * 1);
  const E3::Operator id = a * a.I();
  const E3::Vector cols[3] = {id.x, id.y, id.z};
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(static_cast<const float*>(cols[c])[k], c == k, 1e-6f);
  EXPECT_EQ(a.T().x, E3::Vector(2, 0, 1));
  // The rows of the operator become the frame's axes.
  const cPosition f(a, E3::Vector(1, 2, 3));
  // f.x is the operator's first row (2, 0, 1), while a.x is its first column (2, 1, 0).
  EXPECT_EQ(f.x, E3::Vector(2, 0, 1));
  EXPECT_EQ(f.z, E3::Vector(0, 1, 4));
  EXPECT_EQ(f.p, E3::Vector(1, 2, 3));
}

TEST(E3DOperator, Laws) {
  const E3D::Operator a(2, 0, 1, 1, 3, 0, 0, 1, 4), b(1, -1, 0, 0, 2, 1, 3, 0, 1);
  const E3D::Vector v(0.5, -2, 3);
  const E3D::Vector l = (a * b) * v, r = a * (b * v);
  EXPECT_NEAR((l - r).norma(), 0, 1e-12);
  EXPECT_DOUBLE_EQ(a.Det(), 25);
  const E3D::Operator id = a * a.I();
  EXPECT_NEAR((id.x - E3D::Vector(1, 0, 0)).norma(), 0, 1e-14);
  EXPECT_NEAR((id.z - E3D::Vector(0, 0, 1)).norma(), 0, 1e-14);
  E3D::Operator s(1.0);
  // The scalar constructor puts 1.0 on the diagonal, and scaling by 2.5 gives y.y = 2.5.
  s *= 2.5f;
  EXPECT_EQ(s.y.y, 2.5);
}

TEST(E4Operator, Laws) {
  const float rows[16] = {2, 0, 1, 0.5f, 1, 3, 0, 1, 0, 1, 4, 2, 1, 0, 0, 1};
  const E4::Operator a(rows);
  EXPECT_EQ(a.x, E4::Vector(2, 1, 0, 1));
  // Adding the identity to the transpose makes a second operator that differs from a.
  const E4::Operator b = a.T() + E4::Operator(1);
  const E4::Vector v(1, -2, 0.5f, 3);
  const E4::Vector l = (a * b) * v, r = a * (b * v);
  EXPECT_NEAR((l - r).norma(), 0, 1e-4f);
  const E4::Operator id = a * a.I();
  const E4::Vector cols[4] = {id.x, id.y, id.z, id.w};
  for (int c = 0; c < 4; ++c)
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(static_cast<const float*>(cols[c])[k], c == k, 1e-5f);
  EXPECT_NEAR(a.Det(), a.T().Det(), 1e-4f);
  // The diagonal matrix with 2 on the diagonal has determinant 2^4 = 16.
  EXPECT_NEAR(E4::Operator(2).Det(), 16, 0);
}

}  // namespace

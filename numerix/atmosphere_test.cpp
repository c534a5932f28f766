/*
 * Checks satm against standard values and its clamps, Air_Density at and below zero, and splah
 * with each end type, at knots and between them, on straight lines, with extrapolated cubics and
 * with short or missing tables.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "numerix/atmosphere.h"

namespace {

TEST(Atmosphere, StandardValues) {
  struct Case { const char* name; float h, a, rho, tol_a, tol_rho; };
  // Below sea level the density reaches its upper clamp, so both low cases expect exactly 0.12551
  // * 9.80665 and a sound speed of 340.4.
  const Case cases[] = {{"sea level", 0, 340.29f, 1.225f, 0.05f, 0.001f},
                        {"11000 m", 11000, 295.6f, 0.364f, 0.2f, 0.002f},
                        {"below sea: density held at its limit", -2500, 340.4f, 0.12551f * 9.80665f, 0, 1e-6f},
                        {"very low: sound held at 340.4", -10000, 340.4f, 0.12551f * 9.80665f, 0, 1e-6f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    float a = 0, rho = 0;
    satm(c.h, &a, &rho);
    EXPECT_NEAR(a, c.a, c.tol_a);
    EXPECT_NEAR(rho, c.rho, c.tol_rho);
  }
  // Higher up the speed of sound never falls below 295.
  for (float h = 0; h <= 30000; h += 500) {
    float a = 0;
    // satm takes a null rho and then writes only the speed of sound.
    satm(h, &a, nullptr);
    EXPECT_GE(a, 295) << h;
    EXPECT_LE(a, 340.4f) << h;
  }
  EXPECT_FLOAT_EQ(Air_Density(0), 1.23f);
  // The exponent is held at zero for any negative altitude.
  EXPECT_FLOAT_EQ(Air_Density(-500), 1.23f);
  EXPECT_FLOAT_EQ(Air_Density(10000), 1.23f * std::exp(-1.0f));
}

TEST(Splah, EndsAndTypes) {
  const float xs[] = {0, 1, 2, 4, 5};
  const float ys[] = {0, 1, 4, 16, 25};
  struct Case { const char* name; float x; int type; float expected; };
  // Type 2 extends the end lines: the line through (0,0) and (1,1) gives -1 at -1, and the line
  // through (4,16) and (5,25) gives 34 at 6.
  const Case cases[] = {{"below, type 0", -1, 0, kSplahOutside}, {"above, type 0", 6, 0, kSplahOutside},
                        {"below, type 1", -1, 1, 0},             {"above, type 1", 6, 1, 25},
                        {"below, type 2", -1, 2, -1},            {"above, type 2", 6, 2, 34},
                        {"first knot", 0, 0, 0},                 {"inner knot", 2, 0, 4},
                        {"last knot", 5, 0, 25}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(splah(5, xs, ys, c.x, c.type), c.expected);
  }
  // Between the knots the curve stays between its neighbours (x^2 sampled).
  const float mid = splah(5, xs, ys, 3, 0);
  EXPECT_GT(mid, 4);
  EXPECT_LT(mid, 16);
  EXPECT_NEAR(mid, 9, 1);
  // Akima reproduces a straight line exactly.
  const float ly[] = {1, 3, 5, 9, 11};
  // Every secant of ly is 2, so every Akima slope is 2 and the curve is y = 2x + 1: 7 at 3, 1.5 at
  // 0.25 and 13 at 6.
  EXPECT_FLOAT_EQ(splah(5, xs, ly, 3, 0), 7);
  EXPECT_FLOAT_EQ(splah(5, xs, ly, 0.25f, 0), 1.5f);
  // Extrapolated cubics beyond the table with other types.
  EXPECT_FLOAT_EQ(splah(5, xs, ly, 6, 3), 13);
}

TEST(Splah, ShortTables) {
  const float xs[] = {1, 3};
  const float ys[] = {2, 6};
  EXPECT_FLOAT_EQ(splah(2, xs, ys, 2, 0), 4);
  EXPECT_FLOAT_EQ(splah(2, xs, ys, 5, 1), 10);  // two points: the line, for any x with type != 0
  EXPECT_FLOAT_EQ(splah(1, xs, ys, 1, 0), 2);
  EXPECT_FLOAT_EQ(splah(1, xs, ys, 7, 0), kSplahOutside);
  // With type 1 a single point answers its value anywhere.
  EXPECT_FLOAT_EQ(splah(1, xs, ys, 7, 1), 2);
  EXPECT_FLOAT_EQ(splah(0, xs, ys, 1, 1), kSplahOutside);
  EXPECT_FLOAT_EQ(splah(-3, xs, ys, 1, 1), kSplahOutside);
  EXPECT_FLOAT_EQ(splah(3, nullptr, ys, 1, 1), kSplahOutside);
}

}  // namespace

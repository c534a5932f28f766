// The air model: the standard atmosphere (speed of sound and density by altitude), a simple
// exponential density, and the Akima table interpolator. Pure functions; any thread.
#pragma once

#include "numerix/export.h"

// Speed of sound *a (m/s) and air density *rho (kg/m^3) at altitude h (m).
NUMERIX_API void satm(float h, float* a, float* rho);
// 1.23 * e^-max(h * 0.0001, 0), kg/m^3.
NUMERIX_API float Air_Density(float h);

// The value of the table xs (ascending), ys of n points at x, by Akima interpolation. type 0
// answers kSplahOutside outside [xs[0], xs[n-1]]; type 1 holds the end values beyond the
// table; type 2 extends the end lines; others extend the end cubics. Two points give their
// line, one point its value (kSplahOutside off it with type 0); no points kSplahOutside.
inline constexpr float kSplahOutside = 123456.0f;
NUMERIX_API float splah(int n, const float* xs, const float* ys, float x, int type);

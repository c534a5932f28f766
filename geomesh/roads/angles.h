// Angle constants and reductions of the road geometry. Angles are radians, measured from +z
// towards +x (E3::Vector::polarZX). Pure functions; any thread.
#pragma once

#include <cmath>

namespace roads {

// A full turn as the road records were built with it: most of the geometry uses the double,
// rotations and the junction anchor order the float.
inline constexpr double kTwoPi = 6.2831853072;
inline constexpr float kTwoPiF = 6.2831855f;
inline constexpr double kPi = kTwoPi / 2;
// Degrees to radians, as the network source files are converted.
inline constexpr double kDegToRad = 3.1415927f / 180.0;

// a brought into [0, period) by whole periods; a non-finite angle gives 0. Exact: the remainder
// is computed without rounding, so a huge angle from a file costs no more than a small one.
inline double wrapAngle(double a, double period) {
  if (!std::isfinite(a)) return 0;
  if (a >= 0 && a < period) return a;
  double r = std::fmod(a, period);
  if (r < 0) r += period;
  return r < period ? r : 0;  // -tiny + period rounds to period
}

// a less whole periods while it is at least period; angles below period stay as they are. A
// non-finite angle gives 0.
inline double reduceAngle(double a, double period) {
  if (!std::isfinite(a)) return 0;
  return a < period ? a : std::fmod(a, period);
}

}  // namespace roads

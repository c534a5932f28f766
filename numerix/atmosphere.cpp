/*
 * Computes the air model. satm builds a temperature and an integrated term from a polynomial in
 * altitude, adds cubic corrections past each breakpoint, then derives speed of sound and density
 * and clamps both. Air_Density is a plain exponential. splah interpolates a table by Akima's
 * method: it finds the interval by search and takes the slopes at its two ends from weighted
 * secants, with the end secants extended past the table.
 */
#include "numerix/atmosphere.h"

#include <algorithm>
#include <cmath>

void satm(float h, float* a, float* rho) {
  const float k = h * 0.001f;  // km
  const float x = k + 2;
  float g = (x * 3.04223e-6f / 2 + 0.0000708257f) * x + 0.003322227f;
  // j stays 1000 times the antiderivative of g in x, and so in k: the polynomial is integrated
  // term by term, and each correction d^4 * coef / 24 below has a slope of 1000 times its g term
  // d^3 * coef * 0.001 / 6.
  float j = 1000 * x * (x * (x * 3.04223e-6f / 3 + 0.0000708257f) / 2 + 0.003322227f);
  static constexpr float kBase[7] = {-2, 10.5f, 11.2f, 11.5f, 24.5f, 25.16f, 25.5f};
  static constexpr float kCoef[7] = {0.00025f, -0.386248f, 1.2661f, -0.88011f,
                                     -0.170736f, 0.506547f, -0.33585f};
  for (int i = 0; i < 7; ++i) {
    const float d = k - kBase[i];
    // The bases ascend, so the first base not yet passed ends the loop. At sea level only -2 is
    // passed, with d = 2 and e = 0.002.
    if (d <= 0) break;
    const float e = d * d * d * kCoef[i];
    g += e * 0.001f / 6;
    j += d * e / 24;
  }
  const float r = 6371.21f / (6371.21f + k);
  const float t = r * r / g;  // kelvin
  float density = 301.19f / t * 0.15072f * std::exp(-0.0341649f * j);
  density = std::clamp(density, 0.0f, 0.12551f) * 9.80665f;
  // At sea level t comes to about 288.16, giving sound about 340.29 and a density of about 0.1249
  // before scaling, 1.225 after.
  const float sound = std::clamp(20.0463f * std::sqrt(std::fabs(t)), 295.0f, 340.4f);
  if (a) *a = sound;
  if (rho) *rho = density;
}

float Air_Density(float h) { return 1.23f * std::exp(-std::max(h * 0.0001f, 0.0f)); }

namespace {

float line(const float* xs, const float* ys, int i, int j, float x) {
  return ys[i] + (ys[j] - ys[i]) * (x - xs[i]) / (xs[j] - xs[i]);
}

// The secant slope of interval k (between points k and k+1), extended beyond both ends of
// the table by 2 * m_near - m_next. k runs from -2 to n.
float secant(const float* xs, const float* ys, int n, int k) {
  const int last = n - 2;  // the last real interval
  if (k < 0) return 2 * secant(xs, ys, n, k + 1) - secant(xs, ys, n, k + 2);
  if (k > last) return 2 * secant(xs, ys, n, k - 1) - secant(xs, ys, n, k - 2);
  return (ys[k + 1] - ys[k]) / (xs[k + 1] - xs[k]);
}

// Akima's slope at point p from the four secants around it.
float akimaSlope(const float* xs, const float* ys, int n, int p) {
  const float m1 = secant(xs, ys, n, p - 2), m2 = secant(xs, ys, n, p - 1);
  const float m3 = secant(xs, ys, n, p), m4 = secant(xs, ys, n, p + 1);
  const float w1 = std::fabs(m4 - m3), w2 = std::fabs(m2 - m1);
  if (w1 + w2 == 0) return (m2 + m3) / 2;
  return (w1 * m2 + w2 * m3) / (w1 + w2);
}

}  // namespace

float splah(int n, const float* xs, const float* ys, float x, int type) {
  // Fewer than two points: nothing to interpolate between; never read past the tables.
  if (n < 1 || !xs || !ys) return kSplahOutside;
  if (type == 0 && (x < xs[0] || x > xs[n - 1])) return kSplahOutside;
  if (n == 1) return ys[0];
  if (n == 2) return line(xs, ys, 0, 1, x);
  int i = static_cast<int>(std::find_if(xs, xs + n, [x](float v) { return v >= x; }) - xs);
  // On the first knot find_if gives i = 0, which would be taken as below the table.
  if (x == xs[0]) i = 1;
  if (i == 0) {
    if (type == 1) return ys[0];
    if (type == 2) return line(xs, ys, 0, 1, x);
    i = 1;
  } else if (i == n) {
    if (type == 1) return ys[n - 1];
    if (type == 2) return line(xs, ys, n - 2, n - 1, x);
    i = n - 1;
  }
  const float x0 = xs[i - 1], x1 = xs[i], y0 = ys[i - 1], y1 = ys[i];
  const float h = x1 - x0;
  const float t0 = akimaSlope(xs, ys, n, i - 1), t1 = akimaSlope(xs, ys, n, i);
  const float s = (x - x0) / h;
  const float s2 = s * s, s3 = s2 * s;
  return (2 * s3 - 3 * s2 + 1) * y0 + (s3 - 2 * s2 + s) * h * t0 + (-2 * s3 + 3 * s2) * y1 +
         (s3 - s2) * h * t1;
}

// Exact signs of the small polynomials the ground walks decide by: which side of a line a point
// lies on, and which way along a line one point lies from another. Inputs are doubles (float
// coordinates, or float coordinates plus a square's centre, both held exactly); the answer is the
// sign of the exact real value. A fast evaluation with a proven error bound answers almost every
// call; only values too close to zero for it are summed exactly (expansion arithmetic). A NaN or
// infinite input gives 0.
// Pure functions; any thread.
#pragma once

#include <cmath>

namespace landscape::exact {

// The sign when the fast evaluation cannot tell: summed exactly.
int signDiffProductsExact(double a1, double a2, double b1, double b2, double c1, double c2,
                          double d1, double d2);

// Sign (-1, 0, 1) of (a1 - a2)(b1 - b2) - (c1 - c2)(d1 - d2), exactly.
inline int signDiffProducts(double a1, double a2, double b1, double b2, double c1, double c2,
                            double d1, double d2) {
  const double l = (a1 - a2) * (b1 - b2);
  const double r = (c1 - c2) * (d1 - d2);
  const double det = l - r;
  // Each difference and product rounds once (relative 2^-53 each) and the subtraction once: the
  // computed value lies within 4 * 2^-53 * (|l| + |r|) of the exact one (Shewchuk's bound for
  // orient2d is (3 + 16 * 2^-53) * 2^-53 of the same sum). Inputs are float-sized, so nothing
  // underflows to a subnormal product.
  const double bound = 4.5e-16 * (std::fabs(l) + std::fabs(r));
  if (det > bound) return 1;
  if (det < -bound) return -1;
  return signDiffProductsExact(a1, a2, b1, b2, c1, c2, d1, d2);
}

// The edge function of a triangle walk, e(P, Q; x, z) = (Q.z - P.z)(x - P.x) - (z - P.z)(Q.x - P.x):
// its exact sign (the point is on the inner side of the directed edge P->Q when positive).
inline int orient(double px, double pz, double qx, double qz, double x, double z) {
  return signDiffProducts(qz, pz, x, px, z, pz, qx, px);
}

// Sign of (a - b) . (c - d) in the x-z plane, exactly: positive when a lies ahead of b along the
// direction c - d.
inline int dot(double ax, double az, double bx, double bz, double cx, double cz, double dx,
               double dz) {
  // (a - b) . (c - d) = (ax - bx)(cx - dx) - (az - bz)(dz - cz)
  return signDiffProducts(ax, bx, cx, dx, az, bz, dz, cz);
}

}  // namespace landscape::exact

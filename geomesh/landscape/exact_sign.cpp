#include "geomesh/landscape/exact_sign.h"

#include <cmath>

namespace landscape::exact {
namespace {

// a + b = x + y exactly, |y| <= ulp(x) / 2 (Knuth's two-sum).
inline void twoSum(double a, double b, double& x, double& y) {
  x = a + b;
  const double bv = x - a, av = x - bv;
  y = (a - av) + (b - bv);
}

// a * b = x + y exactly (the fused multiply-add rounds once).
inline void twoProduct(double a, double b, double& x, double& y) {
  x = a * b;
  y = std::fma(a, b, -x);
}

// An exact sum of doubles kept as non-overlapping components in increasing magnitude (Shewchuk's
// expansions, zeros eliminated). Its sign is the sign of its largest component.
class Expansion {
 public:
  void add(double b) {
    int n = 0;
    double q = b;
    for (int i = 0; i < count_; ++i) {
      double sum, err;
      twoSum(q, parts_[i], sum, err);
      q = sum;
      if (err != 0) parts_[n++] = err;
    }
    if (q != 0) parts_[n++] = q;
    count_ = n;
  }
  int sign() const { return count_ == 0 ? 0 : (parts_[count_ - 1] > 0 ? 1 : -1); }

 private:
  // 16 products of two-term differences, each two terms, sum to at most 32 components.
  double parts_[40];
  int count_ = 0;
};

// (a1 - a2)(b1 - b2) added into e with the given sign, exactly.
void addProduct(Expansion& e, double a1, double a2, double b1, double b2, double sign) {
  double ah, al, bh, bl;
  twoSum(a1, -a2, ah, al);
  twoSum(b1, -b2, bh, bl);
  const double a[2] = {ah, al}, b[2] = {bh, bl};
  for (double x : a) {
    for (double y : b) {
      double p, q;
      twoProduct(x, y, p, q);
      e.add(sign * p);
      e.add(sign * q);
    }
  }
}

}  // namespace

int signDiffProductsExact(double a1, double a2, double b1, double b2, double c1, double c2,
                          double d1, double d2) {
  const double l = (a1 - a2) * (b1 - b2);
  const double r = (c1 - c2) * (d1 - d2);
  if (!std::isfinite(l - r) || !std::isfinite(l) || !std::isfinite(r)) return 0;
  Expansion e;
  addProduct(e, a1, a2, b1, b2, 1.0);
  addProduct(e, c1, c2, d1, d2, -1.0);
  return e.sign();
}

}  // namespace landscape::exact

#include "numerix/e4_operator.h"

#include <cstring>

#include "numerix/inverse44.h"

namespace E4 {

Operator::Operator(const float* r)
    : x(r[0], r[4], r[8], r[12]), y(r[1], r[5], r[9], r[13]), z(r[2], r[6], r[10], r[14]),
      w(r[3], r[7], r[11], r[15]) {}

Operator Operator::T() const {
  float cols[16];
  std::memcpy(cols, this, sizeof cols);
  // The columns read as rows are the transpose.
  return Operator(cols);
}

float Operator::Det() const {
  // The stored columns form the transpose, whose determinant is the same.
  float cols[16];
  std::memcpy(cols, this, sizeof cols);
  return numerix_detail::determinant44(cols);
}

Operator Operator::I() const {
  // Inverting the transpose and reading the result back the same way gives the inverse.
  float cols[16], inv[16];
  std::memcpy(cols, this, sizeof cols);
  numerix_detail::inverse44(cols, inv, [](float) { return true; });
  Operator r;
  std::memcpy(&r, inv, sizeof inv);
  return r;
}

}  // namespace E4

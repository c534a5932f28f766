// LegacyRand: the 15-bit linear congruential generator that the stored behaviour of the
// library was tuned with: x = x * 214013 + 2531011 (mod 2^32), each result (x >> 16) & 0x7FFF,
// so 0 ... 32767. Deterministic for a seed. One object per thread.
#pragma once

#include <cstdint>

#include "numerix/export.h"

namespace numerix {

class NUMERIX_API LegacyRand {
 public:
  static constexpr int kMax = 0x7FFF;

  explicit LegacyRand(uint32_t seed = 1) : state_(seed) {}
  void seed(uint32_t s) { state_ = s; }
  int next() {
    state_ = state_ * 214013u + 2531011u;
    return static_cast<int>((state_ >> 16) & 0x7FFF);
  }

 private:
  uint32_t state_;
};

}  // namespace numerix

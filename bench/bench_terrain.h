// The benchmark surface the landscape and point benchmarks share: its size, placement, height
// function, and the deterministic generator of query positions.
#pragma once

#include <cmath>
#include <cstdint>

#include "geomesh/frame/grid.h"

namespace bench_terrain {

constexpr int kSquares = 4;  // per side
constexpr int kQuads = 100;  // per square side: 100 m
const intpoint kFirst(10, 16);

inline float terrain(float x, float z) {
  return 400.0f + 250.0f * std::sin(x / 7000.0f) * std::cos(z / 5300.0f) +
         60.0f * std::sin(x / 1300.0f + z / 1700.0f) + 15.0f * std::cos(x / 430.0f - z / 610.0f);
}

// The deterministic generator of the platform's C runtime, scaled to [0, 1).
struct Rand {
  uint32_t x = 12345;
  float next() {
    x = x * 214013u + 2531011u;
    return static_cast<float>((x >> 16) & 0x7FFF) / 32768.0f;
  }
};

}  // namespace bench_terrain

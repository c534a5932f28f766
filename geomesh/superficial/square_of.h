// The square of a world point and the point relative to the square's centre, as
// GetLevelSquare(x, z, 0) and GetLevelSquarePosition(square, 0) give them, with the same
// arithmetic inline: the two calls would cost as much as the rest of a point query. A test
// holds the two to the same answers. Pure; any thread.
#pragma once

#include <cmath>
#include <cstdint>

#include "geomesh/frame/grid.h"

namespace superficial::detail {

inline intpoint squareOf(const E3::Vector& point, float& x, float& z) {
  const double fx = std::floor(static_cast<double>((point.x - GRID_ORIGIN_X) / SQUARE_SIZE));
  const double fz = std::floor(static_cast<double>((point.z - GRID_ORIGIN_Z) / SQUARE_SIZE));
  // Outside the int range (and NaN): INT_MIN, as GetLevelSquare gives.
  const int ix = fx >= -2147483648.0 && fx < 2147483648.0 ? static_cast<int>(fx) : INT32_MIN;
  const int iz = fz >= -2147483648.0 && fz < 2147483648.0 ? static_cast<int>(fz) : INT32_MIN;
  const intpoint square(ix, iz);
  x = point.x - (static_cast<float>(int64_t{square.x} * 10000 + 5000) + GRID_ORIGIN_X);
  z = point.z - (static_cast<float>(int64_t{square.y} * 10000 + 5000) + GRID_ORIGIN_Z);
  return square;
}

}  // namespace superficial::detail

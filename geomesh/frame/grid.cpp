#include "geomesh/frame/grid.h"

#include <cmath>
#include <cstdint>

namespace {

// floor(v) as an int. A value outside the int range (or NaN) gives INT_MIN, the processor's
// "integer indefinite" answer, instead of undefined behaviour.
int floorToInt(double v) {
  double f = std::floor(v);
  if (!(f >= -2147483648.0 && f < 2147483648.0)) return INT32_MIN;
  return static_cast<int>(f);
}

// Shifts of 32 or more are undefined; no caller needs a scale beyond the coarsest level.
int clampScale(int scale) { return scale < 0 ? 0 : (scale > 30 ? 30 : scale); }

}  // namespace

void GetRegion(float x, float z, int& rx, int& rz, E3::Vector& center) {
  double dx = static_cast<double>(x) - GRID_ORIGIN_X;
  rx = floorToInt(dx * INV_REGION_SIZE);
  double dz = static_cast<double>(z) - GRID_ORIGIN_Z;
  rz = floorToInt(dz * INV_REGION_SIZE);
  // 64-bit products: identical to the 32-bit ones wherever those do not overflow.
  center.x = static_cast<float>(int64_t{rx} * 20000 + 10000) + GRID_ORIGIN_X;
  center.y = 0;
  center.z = static_cast<float>(int64_t{rz} * 20000 + 10000) + GRID_ORIGIN_Z;
}

intpoint GetRegion(float x, float z, E3::Vector& center) {
  int rx, rz;
  GetRegion(x, z, rx, rz, center);
  return intpoint(rx, rz);
}

void GetSquare(float x, float z, int& sx, int& sz, E3::Vector& center) {
  // Clamped at 1 only: a point on (or rounded onto) the region's high edge belongs to the high
  // square; there is no lower clamp.
  sx = floorToInt((static_cast<double>(x) - center.x + 10000) / 10000);
  if (sx >= 1) sx = 1;
  sz = floorToInt((static_cast<double>(z) - center.z + 10000) / 10000);
  if (sz >= 1) sz = 1;
  center.x += static_cast<float>(int64_t{sx} * 10000 - 5000);
  center.z += static_cast<float>(int64_t{sz} * 10000 - 5000);
}

intpoint GetSquare(float x, float z, E3::Vector& center) {
  int sx, sz;
  GetSquare(x, z, sx, sz, center);
  return intpoint(sx, sz);
}

intpoint GetAbsoluteSquare(float x, float z, E3::Vector* center) {
  E3::Vector v;
  int rx, rz, sx, sz;
  GetRegion(x, z, rx, rz, v);
  GetSquare(x, z, sx, sz, v);
  if (center) *center = v;
  // Wraps to 16 bits like every intpoint; computed unsigned so that no int overflows.
  return intpoint(static_cast<int>(2u * static_cast<unsigned>(rx) + static_cast<unsigned>(sx)),
                  static_cast<int>(2u * static_cast<unsigned>(rz) + static_cast<unsigned>(sz)));
}

intpoint GetAbsoluteRegion(float x, float z, E3::Vector* center) {
  E3::Vector v;
  int rx, rz;
  GetRegion(x, z, rx, rz, v);
  if (center) *center = v;
  return intpoint(rx, rz);
}

int GetLevelSize(int level) {
  if (level < 2) return 0;  // levels 0 and 1, and below 0
  if (level >= 12) return 11;
  return level - 1;
}

intpoint Neighbour(intpoint p, short side) {
  switch (side) {
    case kSideLowZ: return intpoint(p.x, p.y - 1);
    case kSideHighZ: return intpoint(p.x, p.y + 1);
    case kSideLowX: return intpoint(p.x - 1, p.y);
    case kSideHighX: return intpoint(p.x + 1, p.y);
    default: return p;
  }
}

E3::Vector GetSquarePosition(intpoint square) {
  return E3::Vector(static_cast<float>(square.x * 10000) + GRID_ORIGIN_X + 5000, 0,
                    static_cast<float>(square.y * 10000) + GRID_ORIGIN_Z + 5000);
}

E3::Vector GetRegionPosition(intpoint region) {
  return E3::Vector(GRID_ORIGIN_X + static_cast<float>(region.x * 20000) + 10000, 0,
                    GRID_ORIGIN_Z + static_cast<float>(region.y * 20000) + 10000);
}

intpoint GetLevelSquare(float x, float z, int scale) {
  float fx = (x - GRID_ORIGIN_X) / SQUARE_SIZE;
  float fz = (z - GRID_ORIGIN_Z) / SQUARE_SIZE;
  scale = clampScale(scale);
  return intpoint(floorToInt(fx) >> scale, floorToInt(fz) >> scale);
}

E3::Vector GetLevelSquarePosition(intpoint cell, int scale) {
  int64_t k = int64_t{1} << clampScale(scale);
  return E3::Vector(static_cast<float>((int64_t{cell.x} * 10000 + 5000) * k) + GRID_ORIGIN_X, 0,
                    static_cast<float>((int64_t{cell.y} * 10000 + 5000) * k) + GRID_ORIGIN_Z);
}

/*
 * Builds a deterministic landscape from a seed. An integer hash gives value noise on a 1 km
 * lattice, interpolated with smoothstep. terrain() adds four layers: a ramp rising east from a
 * wavering coast, fractal roughness that fades towards the sea, a Gaussian hill, and a flattened
 * town disc. height() replaces terrain with a flat lake and a blended shore. semantic() classifies
 * by height, lake and town membership, and slope, in a fixed order of tests.
 */
#include "tools/sample_terrain.h"

#include <cmath>

namespace tool {

namespace {

uint32_t hash(uint32_t seed, int32_t x, int32_t z) {
  uint32_t h = seed * 0x9E3779B1u ^ static_cast<uint32_t>(x) * 0x85EBCA77u ^
               static_cast<uint32_t>(z) * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return h;
}

float smooth(float t) { return t * t * (3 - 2 * t); }

}  // namespace

SampleTerrain::SampleTerrain(uint32_t seed, float x0, float z0, float size)
    : seed_(seed), x0_(x0), z0_(z0), size_(size) {
  // Features placed by fractions of the map, jittered by the seed.
  auto jitter = [&](int k) { return (hash(seed, k, 77) % 1000) / 1000.0f * 0.08f - 0.04f; };
  lakeX_ = x0 + size * (0.62f + jitter(1));
  lakeZ_ = z0 + size * (0.30f + jitter(2));
  lakeRadius_ = size * 0.07f;
  townX_ = x0 + size * (0.30f + jitter(3));
  townZ_ = z0 + size * (0.62f + jitter(4));
  townRadius_ = size * 0.08f;
  hillX_ = x0 + size * (0.80f + jitter(5));
  hillZ_ = z0 + size * (0.75f + jitter(6));
  // terrain() reads the town and hill fields, so they must be set before this call. The water sits
  // 6 m below the ground at the lake's east rim and never below 8 m, so lake water is never
  // classed as Sea or Beach.
  lakeLevel_ = terrain(lakeX_ + lakeRadius_, lakeZ_) - 6.0f;
  if (lakeLevel_ < 8) lakeLevel_ = 8;
}

float SampleTerrain::noise(float x, float z) const {
  float fx = x / 1000.0f, fz = z / 1000.0f;
  float ix = std::floor(fx), iz = std::floor(fz);
  float tx = smooth(fx - ix), tz = smooth(fz - iz);
  int32_t cx = static_cast<int32_t>(ix), cz = static_cast<int32_t>(iz);
  auto v = [&](int32_t dx, int32_t dz) {
    // The low 16 bits of the hash map onto [-1, 1]: 0 gives -1 and 65535 gives 1.
    return (hash(seed_, cx + dx, cz + dz) & 0xFFFF) / 32767.5f - 1.0f;
  };
  // Bilinear blend of the four lattice corners, weighted by the smoothed fractions.
  float a = v(0, 0) + (v(1, 0) - v(0, 0)) * tx;
  float b = v(0, 1) + (v(1, 1) - v(0, 1)) * tx;
  return a + (b - a) * tz;
}

float SampleTerrain::terrain(float x, float z) const {
  float u = (x - x0_) / size_;  // 0 at the west edge, 1 at the east
  // The coast runs north-south near u = 0.18, wavering.
  float coast = 0.18f + 0.05f * noise(z * 0.25f + 5000, 0);
  float base = (u - coast) * 260.0f;
  // Seaward of -40 m the ramp falls ten times more slowly: base -100 becomes -40 + (-60) * 0.1 =
  // -46.
  if (base < -40) base = -40 + (base + 40) * 0.1f;
  float rough = 0;
  float amp = 1, freq = 1;
  // Four octaves starting at 2 km features; each halves in amplitude and doubles in frequency, and
  // each is shifted 1000 in z so the octaves do not repeat one another.
  for (int o = 0; o < 4; ++o) {
    rough += amp * noise(x * freq * 0.5f, z * freq * 0.5f + o * 1000.0f);
    amp *= 0.5f;
    freq *= 2;
  }
  // Roughness grows from nothing at the coast to full strength 60 m inland; the sea floor keeps a
  // fifth of it.
  float inland = base > 0 ? std::fmin(1.0f, base / 60.0f) : 0.2f;
  float h = base + rough * 25.0f * inland;
  // A hill mass in the north-east.
  float dx = (x - hillX_) / (size_ * 0.12f), dz = (z - hillZ_) / (size_ * 0.12f);
  h += 420.0f * std::exp(-(dx * dx + dz * dz));
  // The town sits on levelled ground.
  float tx = (x - townX_) / townRadius_, tz = (z - townZ_) / townRadius_;
  // The weight is 1 at the town centre and exp(-1.5), about 0.22, at townRadius_; heights blend
  // towards 18 m by it.
  float town = std::exp(-(tx * tx + tz * tz) * 1.5f);
  h = h * (1 - town) + 18.0f * town;
  return h;
}

bool SampleTerrain::inLake(float x, float z) const {
  float dx = x - lakeX_, dz = z - lakeZ_;
  // The shore wavers by up to 15% of the radius; squared distances avoid a square root.
  float r = lakeRadius_ * (1.0f + 0.15f * noise(x * 2, z * 2));
  return dx * dx + dz * dz < r * r;
}

bool SampleTerrain::inTown(float x, float z) const {
  float dx = x - townX_, dz = z - townZ_;
  // Ragged edges: streets reach out along the noise.
  float r = townRadius_ * 0.7f * (1.0f + 0.35f * noise(x * 3 + 300, z * 3 - 700));
  return dx * dx + dz * dz < r * r;
}

float SampleTerrain::height(float x, float z) const {
  if (inLake(x, z)) return lakeLevel_;
  float h = terrain(x, z);
  // The lake's shore rises gently from the water.
  float dx = x - lakeX_, dz = z - lakeZ_;
  float d = std::sqrt(dx * dx + dz * dz) / lakeRadius_;
  if (d < 1.6f) {
    // t runs from 0 at one lake radius to 1 at 1.6 radii, so the ground eases up from 1 m above
    // the water to the plain terrain. Points within one radius that the noisy shore leaves outside
    // the lake get exactly lakeLevel_ + 1.
    float t = (d - 1.0f) / 0.6f;
    if (t < 0) t = 0;
    h = lakeLevel_ + 1.0f + (h - lakeLevel_ - 1.0f) * smooth(t);
  }
  return h;
}

const char* SampleTerrain::semantic(float x, float z, float h, float slope) const {
  if (h < 0) return "Sea";
  // A triangle centre inside the lake is Lake only at water level, with 0.01 m of slack. Centres
  // raised by a shore vertex fall through to the tests below.
  if (inLake(x, z) && h <= lakeLevel_ + 0.01f) return "Lake";
  if (h < 3.0f) return "Beach";
  if (inTown(x, z) && slope < 0.08f) return "Town";
  if (slope < 0.06f && h < 120.0f) return "Field";
  return "Land";
}

}  // namespace tool

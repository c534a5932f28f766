// Test helpers: software-device textures filled with a pattern, and image files in memory.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gfx/format.h"
#include "platform/gfx/software_device.h"

namespace textures::testing {

// The byte at `offset` of level `level` of the pattern `seed`.
inline uint8_t patternByte(uint32_t seed, uint32_t level, uint64_t offset) {
  uint64_t x = (seed * 1000003ull) ^ (level * 7919ull) ^ (offset * 2654435761ull);
  return static_cast<uint8_t>((x >> 7) ^ (x >> 17));
}

// A lockable texture with every level filled with the pattern; the caller releases it.
inline IDirect3DTexture8* patternTexture(platform::gfx::SoftwareDevice& device, UINT w, UINT h,
                                         UINT levels, D3DFORMAT format, uint32_t seed,
                                         D3DPOOL pool = D3DPOOL_MANAGED) {
  IDirect3DTexture8* t = nullptr;
  if (device.CreateTexture(w, h, levels, 0, format, pool, &t) != D3D_OK) return nullptr;
  for (UINT i = 0; i < t->GetLevelCount(); ++i) {
    D3DSURFACE_DESC d{};
    t->GetLevelDesc(i, &d);
    const uint64_t row = platform::gfx::rowBytes(format, d.Width);
    const uint32_t rows = platform::gfx::rowCount(format, d.Height);
    D3DLOCKED_RECT lr{};
    if (t->LockRect(i, &lr, nullptr, 0) != D3D_OK) continue;
    for (uint32_t r = 0; r < rows; ++r)
      for (uint64_t b = 0; b < row; ++b)
        static_cast<uint8_t*>(lr.pBits)[r * static_cast<uint64_t>(lr.Pitch) + b] = patternByte(seed, i, r * row + b);
    t->UnlockRect(i);
  }
  return t;
}

// The packed pattern of a level, as a file stores it.
inline std::vector<uint8_t> patternLevel(D3DFORMAT format, UINT w, UINT h, uint32_t level, uint32_t seed) {
  std::vector<uint8_t> out(platform::gfx::levelSize(format, platform::gfx::mipDimension(w, level),
                                                    platform::gfx::mipDimension(h, level)));
  for (size_t i = 0; i < out.size(); ++i) out[i] = patternByte(seed, level, i);
  return out;
}

inline std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}
inline void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Adds `delta` to the little-endian int32 at `at` (wrapping).
inline void bend(std::vector<uint8_t>& bytes, size_t at, int32_t delta) {
  int32_t v;
  std::memcpy(&v, &bytes[at], 4);
  v = static_cast<int32_t>(static_cast<uint32_t>(v) + static_cast<uint32_t>(delta));
  std::memcpy(&bytes[at], &v, 4);
}

}  // namespace textures::testing

// What a surface format means for memory: bytes per pixel or per 4 x 4 block, and the bytes,
// rows and mip dimensions of a level. Sizes are computed in 64 bits, so no width, height or
// level count overflows them. Pure functions; any thread.
#pragma once

#include <cstdint>

#include "platform/gfx/d3d8.h"

namespace platform::gfx {

struct FormatInfo {
  bool known = false;       // a format this table describes
  bool compressed = false;  // stored as 4 x 4 blocks (DXT1 to DXT5)
  bool depth = false;       // a depth-stencil format
  uint32_t unitBytes = 0;   // bytes per pixel, or per 4 x 4 block
};

FormatInfo formatInfo(D3DFORMAT format);
inline FormatInfo formatInfo(int32_t code) { return formatInfo(static_cast<D3DFORMAT>(code)); }

// A format a texture may have: known, and not a depth, index or vertex format.
bool isTextureFormat(D3DFORMAT format);

// The size of mip level `level` of a side of `size0` pixels: never below 1.
inline uint32_t mipDimension(uint32_t size0, uint32_t level) {
  uint32_t d = level >= 32 ? 0 : size0 >> level;
  return d == 0 ? 1 : d;
}
// The levels of a full chain from width x height down to 1 x 1 (0 for an empty size).
uint32_t fullMipCount(uint32_t width, uint32_t height);

// Bytes of one row of pixels (or of 4 x 4 blocks) of a level `width` pixels wide, and the rows
// of a level `height` pixels high; 0 for an unknown format.
uint64_t rowBytes(D3DFORMAT format, uint32_t width);
uint32_t rowCount(D3DFORMAT format, uint32_t height);
// rowBytes x rowCount: the packed size of a level.
uint64_t levelSize(D3DFORMAT format, uint32_t width, uint32_t height);

}  // namespace platform::gfx

namespace platform::gfx {

// The format's name without its prefix ("DXT1", "A8R8G8B8"), or null for an unknown code.
const char* formatName(D3DFORMAT format);

}  // namespace platform::gfx

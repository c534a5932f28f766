// The one place stb_dxt is compiled.
#include <cstring>  // stb_dxt uses memcpy without including it

#define STB_DXT_IMPLEMENTATION
#define STB_DXT_STATIC
#include <stb_dxt.h>

#include "geomesh/textures/stb_decode.h"

namespace textures {

void stbColourBlock(uint8_t* dest, const uint8_t* rgba, bool highQuality) {
  // The encoder reads pixels as 32-bit words, and tests the block for one colour with alpha
  // included: an aligned copy with alpha made opaque.
  alignas(16) unsigned char block[64];
  std::memcpy(block, rgba, sizeof block);
  for (int i = 3; i < 64; i += 4) block[i] = 255;
  stb_compress_dxt_block(dest, block, 0, highQuality ? STB_DXT_HIGHQUAL : STB_DXT_NORMAL);
}

void stbAlphaBlock(uint8_t* dest, const uint8_t* alpha) {
  alignas(16) unsigned char values[16];
  std::memcpy(values, alpha, sizeof values);
  stb_compress_bc4_block(dest, values);
}

}  // namespace textures

// BMP and TGA pictures decoded by stb_image (compiled once, in stb_image.cpp), and DXT blocks
// encoded by stb_dxt (compiled once, in stb_dxt.cpp). Thread-safe: the failure reason is kept
// per thread, and the encoder keeps no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "geomesh/textures/pixel_codec.h"

namespace textures {

// The picture's size without decoding it; false when it is not a BMP or TGA picture.
bool stbInfo(const uint8_t* data, size_t size, int& width, int& height);
// Decodes into RGBA; false with the reason.
bool stbDecode(const uint8_t* data, size_t size, RgbaImage& out, std::string& why);

// One 4 x 4 block of RGBA pixels (16 x 4 bytes, rows in order) to the 8-byte DXT1 colour block
// (alpha ignored: the block is opaque and always in four-colour mode, so it also serves as the
// colour half of DXT2 to DXT5 blocks).
void stbColourBlock(uint8_t* dest, const uint8_t* rgba, bool highQuality);
// 16 alpha values to the 8-byte interpolated alpha block of DXT4 and DXT5.
void stbAlphaBlock(uint8_t* dest, const uint8_t* alpha);

}  // namespace textures

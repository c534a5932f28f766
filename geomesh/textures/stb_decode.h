// BMP and TGA pictures decoded by stb_image (compiled once, in stb_image.cpp). Thread-safe: the
// failure reason is kept per thread.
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

}  // namespace textures

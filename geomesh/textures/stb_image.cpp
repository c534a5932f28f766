// The one place stb_image is compiled: BMP and TGA only, from memory, no wider or higher than
// 16384 pixels.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
// stb_image fails on larger pictures, which bounds the w x h x 4 RGBA buffer.
#define STBI_MAX_DIMENSIONS 16384
#include <stb_image.h>

#include "geomesh/textures/stb_decode.h"

namespace textures {

bool stbInfo(const uint8_t* data, size_t size, int& width, int& height) {
  // stb_image takes the length as an int, so a larger buffer is refused before the cast.
  if (size > static_cast<size_t>(INT32_MAX)) return false;
  int comp = 0;
  return stbi_info_from_memory(data, static_cast<int>(size), &width, &height, &comp) != 0;
}

bool stbDecode(const uint8_t* data, size_t size, RgbaImage& out, std::string& why) {
  if (size > static_cast<size_t>(INT32_MAX)) return why = "image file too large", false;
  int w = 0, h = 0, comp = 0;
  // Asking for four channels makes stb_image return RGBA whatever the file holds.
  stbi_uc* pixels = stbi_load_from_memory(data, static_cast<int>(size), &w, &h, &comp, 4);
  if (pixels == nullptr) {
    // Falls back to a fixed message when stb_image gives no reason.
    why = stbi_failure_reason() != nullptr ? stbi_failure_reason() : "cannot decode";
    return false;
  }
  out.width = static_cast<uint32_t>(w);
  out.height = static_cast<uint32_t>(h);
  out.pixels.assign(pixels, pixels + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  // The pixels are now copied out, so stb_image's buffer can be freed.
  stbi_image_free(pixels);
  return true;
}

}  // namespace textures

/*
 * Converts mip levels between device pixel formats and 8-bit RGBA, and builds smaller or
 * block-aligned RGBA images. decodeLevel and encodeLevel walk a packed level in one of two ways.
 * For the uncompressed formats listed in plainFormat they go pixel by pixel through decodePixel
 * and encodePixel. For DXT1 to DXT5 they go one 4 x 4 block at a time, where libsquish decodes and
 * either stb_dxt or libsquish encodes. Offsets come from rowBytes of the format, stepped along a
 * row by its unitBytes.
 */
#include "geomesh/textures/pixel_codec.h"

#include <squish.h>

#include <cstring>

#include "geomesh/textures/stb_decode.h"
#include "platform/gfx/format.h"

namespace textures {

namespace {

// Gives nonzero libsquish flags for the DXT formats and 0 for any other, and a nonzero result
// sends decodeLevel and encodeLevel down the block path. DXT2 shares DXT3's block layout and DXT4
// shares DXT5's, so each pair gets the same flags.
int squishFormat(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_DXT1: return squish::kDxt1;
    case D3DFMT_DXT2:
    case D3DFMT_DXT3: return squish::kDxt3;
    case D3DFMT_DXT4:
    case D3DFMT_DXT5: return squish::kDxt5;
    default: return 0;
  }
}

// Range, Stb and StbHighQuality all map to range fit, which is what a DXT1 block with transparent
// pixels gets under either stb fit.
int squishFit(DxtFit fit) {
  switch (fit) {
    case DxtFit::Cluster: return squish::kColourClusterFit;
    case DxtFit::IterativeCluster: return squish::kColourIterativeClusterFit;
    default: return squish::kColourRangeFit;
  }
}

bool stbFit(DxtFit fit) { return fit == DxtFit::Stb || fit == DxtFit::StbHighQuality; }

// One block by stb_dxt: `rgba` holds all 16 pixels (edge pixels repeated past the image).
void stbBlock(D3DFORMAT format, const uint8_t* rgba, bool highQuality, uint8_t* out) {
  uint8_t* colour = out;
  // DXT4 and DXT5 blocks start with the 8-byte interpolated alpha half, followed by the colour
  // half.
  if (format == D3DFMT_DXT4 || format == D3DFMT_DXT5) {
    uint8_t alpha[16];
    for (int i = 0; i < 16; ++i) alpha[i] = rgba[i * 4 + 3];
    stbAlphaBlock(out, alpha);
    colour = out + 8;
  } else if (format == D3DFMT_DXT2 || format == D3DFMT_DXT3) {
    // DXT2 and DXT3 store explicit 4-bit alpha, two pixels per byte with the first in the low
    // nibble; 255 rounds to 15, and 128 to (1920 + 127) / 255 = 8.
    for (int i = 0; i < 8; ++i) {
      const uint32_t lo = (rgba[i * 8 + 3] * 15u + 127u) / 255u, hi = (rgba[i * 8 + 7] * 15u + 127u) / 255u;
      out[i] = static_cast<uint8_t>(lo | hi << 4);
    }
    colour = out + 8;
  }
  stbColourBlock(colour, rgba, highQuality);
}

// n-bit channel values to 8 bits and back, rounded.
inline uint8_t expand(uint32_t v, int bits) {
  // Example: a 5-bit 16 expands to (16 × 255 + 15) / 31 = 132, and shrink(132, 5) = (132 × 31 +
  // 127) / 255 = 16, so the value round-trips.
  const uint32_t max = (1u << bits) - 1;
  return static_cast<uint8_t>((v * 255 + max / 2) / max);
}
inline uint32_t shrink(uint8_t v, int bits) {
  const uint32_t max = (1u << bits) - 1;
  return (v * max + 127) / 255;
}
inline uint8_t luminance(const uint8_t* p) {
  // The weights 0.299, 0.587 and 0.114 are scaled by 1000, with 500 added to round, so white stays
  // 255.
  return static_cast<uint8_t>((p[0] * 299u + p[1] * 587u + p[2] * 114u + 500u) / 1000u);
}

// One pixel of an uncompressed format; bytes little-endian.
void decodePixel(D3DFORMAT f, const uint8_t* s, uint8_t* d) {
  uint32_t v = 0;
  switch (f) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
      // The 32-bit formats hold blue, green, red and alpha in byte order, so the bytes are
      // reversed into RGBA, and the X variant reads as opaque.
      d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = f == D3DFMT_A8R8G8B8 ? s[3] : 255;
      return;
    case D3DFMT_R8G8B8:
      d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = 255;
      return;
    case D3DFMT_A8:
      d[0] = d[1] = d[2] = 0, d[3] = s[0];
      return;
    case D3DFMT_L8:
      d[0] = d[1] = d[2] = s[0], d[3] = 255;
      return;
    case D3DFMT_A8L8:
      d[0] = d[1] = d[2] = s[0], d[3] = s[1];
      return;
    case D3DFMT_A4L4:
      d[0] = d[1] = d[2] = expand(s[0] & 15u, 4), d[3] = expand(s[0] >> 4, 4);
      return;
    case D3DFMT_R3G3B2:
      d[0] = expand(s[0] >> 5, 3), d[1] = expand((s[0] >> 2) & 7u, 3), d[2] = expand(s[0] & 3u, 2), d[3] = 255;
      return;
    default:
      break;
  }
  // Every remaining format is 16 bits wide, read as one little-endian word.
  v = static_cast<uint32_t>(s[0]) | static_cast<uint32_t>(s[1]) << 8;
  switch (f) {
    case D3DFMT_R5G6B5:
      d[0] = expand(v >> 11, 5), d[1] = expand((v >> 5) & 63u, 6), d[2] = expand(v & 31u, 5), d[3] = 255;
      return;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
      d[0] = expand((v >> 10) & 31u, 5), d[1] = expand((v >> 5) & 31u, 5), d[2] = expand(v & 31u, 5);
      // Only the top bit carries alpha, either fully on or fully off.
      d[3] = f == D3DFMT_A1R5G5B5 ? (v >> 15 ? 255 : 0) : 255;
      return;
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
      d[0] = expand((v >> 8) & 15u, 4), d[1] = expand((v >> 4) & 15u, 4), d[2] = expand(v & 15u, 4);
      d[3] = f == D3DFMT_A4R4G4B4 ? expand(v >> 12, 4) : 255;
      return;
    case D3DFMT_A8R3G3B2:
      // The low byte holds the 3-3-2 colour, and the high byte is the alpha as it stands.
      d[0] = expand((v >> 5) & 7u, 3), d[1] = expand((v >> 2) & 7u, 3), d[2] = expand(v & 3u, 2), d[3] = s[1];
      return;
    default:
      return;
  }
}

void encodePixel(D3DFORMAT f, const uint8_t* s, uint8_t* d) {
  uint32_t v = 0;
  switch (f) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
      d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = f == D3DFMT_A8R8G8B8 ? s[3] : 255;
      return;
    case D3DFMT_R8G8B8:
      d[0] = s[2], d[1] = s[1], d[2] = s[0];
      return;
    case D3DFMT_A8: d[0] = s[3]; return;
    case D3DFMT_L8: d[0] = luminance(s); return;
    case D3DFMT_A8L8: d[0] = luminance(s), d[1] = s[3]; return;
    case D3DFMT_A4L4: d[0] = static_cast<uint8_t>(shrink(s[3], 4) << 4 | shrink(luminance(s), 4)); return;
    case D3DFMT_R3G3B2:
      d[0] = static_cast<uint8_t>(shrink(s[0], 3) << 5 | shrink(s[1], 3) << 2 | shrink(s[2], 2));
      return;
    // Example: (255, 128, 0) gives 31 << 11 | 32 << 5 | 0 = 0xFC00, stored as 0x00 then 0xFC.
    case D3DFMT_R5G6B5: v = shrink(s[0], 5) << 11 | shrink(s[1], 6) << 5 | shrink(s[2], 5); break;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
      v = shrink(s[0], 5) << 10 | shrink(s[1], 5) << 5 | shrink(s[2], 5);
      // X1R5G5B5 always sets the unused top bit, while A1R5G5B5 sets it for alpha of 128 or more.
      v |= f == D3DFMT_A1R5G5B5 ? (s[3] >= 128 ? 0x8000u : 0u) : 0x8000u;
      break;
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
      v = shrink(s[0], 4) << 8 | shrink(s[1], 4) << 4 | shrink(s[2], 4);
      v |= (f == D3DFMT_A4R4G4B4 ? shrink(s[3], 4) : 15u) << 12;
      break;
    case D3DFMT_A8R3G3B2:
      v = static_cast<uint32_t>(s[3]) << 8 | shrink(s[0], 3) << 5 | shrink(s[1], 3) << 2 | shrink(s[2], 2);
      break;
    default:
      return;
  }
  d[0] = static_cast<uint8_t>(v), d[1] = static_cast<uint8_t>(v >> 8);
}

// Must list exactly the formats that decodePixel and encodePixel handle, since canConvert admits a
// level on this answer.
bool plainFormat(D3DFORMAT f) {
  switch (f) {
    case D3DFMT_A8R8G8B8: case D3DFMT_X8R8G8B8: case D3DFMT_R8G8B8: case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5: case D3DFMT_A1R5G5B5: case D3DFMT_A4R4G4B4: case D3DFMT_X4R4G4B4:
    case D3DFMT_R3G3B2: case D3DFMT_A8R3G3B2: case D3DFMT_A8: case D3DFMT_L8: case D3DFMT_A8L8:
    case D3DFMT_A4L4:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool canConvert(D3DFORMAT format) { return plainFormat(format) || squishFormat(format) != 0; }

bool decodeLevel(D3DFORMAT format, const uint8_t* data, uint32_t width, uint32_t height, RgbaImage& out) {
  if (!canConvert(format) || width == 0 || height == 0) return false;
  out.width = width;
  out.height = height;
  out.pixels.assign(static_cast<size_t>(width) * height * 4, 0);
  const uint64_t row = platform::gfx::rowBytes(format, width);
  // Example: with width 6 there are two block columns, and the second copies only its first two
  // pixel columns. Block rows step by rowBytes and blocks by the format's unitBytes.
  if (const int flags = squishFormat(format)) {
    const uint64_t blockBytes = platform::gfx::formatInfo(format).unitBytes;
    uint8_t rgba[64];
    for (uint32_t by = 0; by < (height + 3) / 4; ++by)
      for (uint32_t bx = 0; bx < (width + 3) / 4; ++bx) {
        squish::Decompress(rgba, data + by * row + bx * blockBytes, flags);
        for (uint32_t y = 0; y < 4 && by * 4 + y < height; ++y)
          for (uint32_t x = 0; x < 4 && bx * 4 + x < width; ++x)
            std::memcpy(&out.pixels[((static_cast<size_t>(by) * 4 + y) * width + bx * 4 + x) * 4], rgba + (y * 4 + x) * 4, 4);
      }
    return true;
  }
  // For uncompressed formats unitBytes is the pixel stride within a row.
  const uint32_t unit = platform::gfx::formatInfo(format).unitBytes;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      decodePixel(format, data + y * row + x * unit, &out.pixels[(static_cast<size_t>(y) * width + x) * 4]);
  return true;
}

bool encodeLevel(D3DFORMAT format, const RgbaImage& image, std::vector<uint8_t>& out, DxtFit fit) {
  const uint32_t width = image.width, height = image.height;
  // out is resized only after these checks, so a refused image leaves it as it was. The size check
  // keeps every pixel read inside the vector.
  if (!canConvert(format) || width == 0 || height == 0 ||
      image.pixels.size() != static_cast<size_t>(width) * height * 4)
    return false;
  const uint64_t row = platform::gfx::rowBytes(format, width);
  out.assign(platform::gfx::levelSize(format, width, height), 0);
  if (const int flags = squishFormat(format)) {
    const uint64_t blockBytes = platform::gfx::formatInfo(format).unitBytes;
    uint8_t rgba[64];
    for (uint32_t by = 0; by < (height + 3) / 4; ++by)
      for (uint32_t bx = 0; bx < (width + 3) / 4; ++bx) {
        // Pixels past the image repeat its last column and row: stb_dxt encodes all 16, and
        // libsquish leaves them out by the mask.
        int mask = 0;
        // Only pixels inside the image count here, so the repeated edge pixels cannot decide which
        // encoder a DXT1 block gets.
        bool transparent = false;
        for (uint32_t y = 0; y < 4; ++y)
          for (uint32_t x = 0; x < 4; ++x) {
            const uint32_t px = bx * 4 + x, py = by * 4 + y;
            const bool inside = px < width && py < height;
            const size_t sx = px < width ? px : width - 1, sy = py < height ? py : height - 1;
            const uint8_t* p = &image.pixels[(sy * width + sx) * 4];
            std::memcpy(rgba + (y * 4 + x) * 4, p, 4);
            if (inside) {
              mask |= 1 << (y * 4 + x);
              transparent |= p[3] < 128;
            }
          }
        uint8_t* block = out.data() + by * row + bx * blockBytes;
        // stb_dxt writes only opaque four-colour blocks, so a DXT1 block with an inside alpha
        // below 128 goes to libsquish, which keeps one bit of alpha. The other formats carry alpha
        // in their own half and stay with stb_dxt.
        if (stbFit(fit) && !(format == D3DFMT_DXT1 && transparent))
          stbBlock(format, rgba, fit == DxtFit::StbHighQuality, block);
        else
          squish::CompressMasked(rgba, mask, block, flags | squishFit(fit));
      }
    return true;
  }
  const uint32_t unit = platform::gfx::formatInfo(format).unitBytes;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      encodePixel(format, &image.pixels[(static_cast<size_t>(y) * width + x) * 4], out.data() + y * row + x * unit);
  return true;
}

RgbaImage halve(const RgbaImage& image) {
  RgbaImage out;
  // Example: 5 x 3 gives 2 x 1 from source columns 0 to 3 and rows 0 and 1, so the odd last column
  // and row are dropped.
  out.width = image.width > 1 ? image.width / 2 : 1;
  out.height = image.height > 1 ? image.height / 2 : 1;
  out.pixels.resize(static_cast<size_t>(out.width) * out.height * 4);
  // A side of one pixel steps by zero, so that pixel is read twice and reads stay in bounds: 1 x 3
  // gives 1 x 1 from (0,0) twice and (0,1) twice.
  const uint32_t dx = image.width > 1 ? 1 : 0, dy = image.height > 1 ? 1 : 0;
  auto at = [&](uint32_t x, uint32_t y) { return &image.pixels[(static_cast<size_t>(y) * image.width + x) * 4]; };
  for (uint32_t y = 0; y < out.height; ++y)
    for (uint32_t x = 0; x < out.width; ++x) {
      const uint32_t sx = x * 2, sy = y * 2;
      const uint8_t *a = at(sx, sy), *b = at(sx + dx, sy), *c = at(sx, sy + dy), *d = at(sx + dx, sy + dy);
      uint8_t* o = &out.pixels[(static_cast<size_t>(y) * out.width + x) * 4];
      // Adding 2 before dividing by 4 rounds to nearest, and four 255s give (1020 + 2) / 4 = 255,
      // so no overflow.
      for (int k = 0; k < 4; ++k) o[k] = static_cast<uint8_t>((a[k] + b[k] + c[k] + d[k] + 2) / 4);
    }
  return out;
}

RgbaImage padToBlocks(const RgbaImage& image) {
  // Example: 5 x 3 grows to 8 x 4, with columns 5 to 7 copying column 4 and row 3 copying row 2.
  // An image already in whole blocks comes back as a copy.
  const uint32_t w = (image.width + 3) / 4 * 4, h = (image.height + 3) / 4 * 4;
  if (w == image.width && h == image.height) return image;
  RgbaImage out;
  out.width = w;
  out.height = h;
  out.pixels.resize(static_cast<size_t>(w) * h * 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t sx = x < image.width ? x : image.width - 1, sy = y < image.height ? y : image.height - 1;
      std::memcpy(&out.pixels[(static_cast<size_t>(y) * w + x) * 4],
                  &image.pixels[(static_cast<size_t>(sy) * image.width + sx) * 4], 4);
    }
  return out;
}

}  // namespace textures

/*
 * Sorts each surface format code into a FormatInfo (known, block-compressed, depth, bytes per
 * unit) through one switch, and derives from it the row bytes, row count and packed size of a
 * level, beside the mip helpers and the name table. Every size function goes through formatInfo,
 * so a code missing from its switch reads as unknown and yields 0 bytes and 0 rows.
 */
#include "platform/gfx/format.h"

namespace platform::gfx {

// The braced results give, in order, known, compressed, depth and unitBytes. Index and vertex-data
// codes fall to the default and come back unknown, like any code not listed.
FormatInfo formatInfo(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_DXT1:
      return {true, true, false, 8};
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
      return {true, true, false, 16};
    case D3DFMT_R3G3B2:
    case D3DFMT_A8:
    case D3DFMT_P8:
    case D3DFMT_L8:
    case D3DFMT_A4L4:
      return {true, false, false, 1};
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_A8R3G3B2:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_A8P8:
    case D3DFMT_A8L8:
    case D3DFMT_V8U8:
    case D3DFMT_L6V5U5:
      return {true, false, false, 2};
    case D3DFMT_R8G8B8:
      return {true, false, false, 3};
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A2B10G10R10:
    case D3DFMT_G16R16:
    case D3DFMT_X8L8V8U8:
    case D3DFMT_Q8W8V8U8:
    case D3DFMT_V16U16:
    case D3DFMT_W11V11U10:
    case D3DFMT_A2W10V10U10:
      return {true, false, false, 4};
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_D15S1:
    case D3DFMT_D16:
      return {true, false, true, 2};
    case D3DFMT_D32:
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_D24X4S4:
      return {true, false, true, 4};
    default:
      return {};
  }
}

// Unknown codes fail on known and depth-stencil codes fail on depth, so textures can only be made
// in the colour, luminance, bump, palette and DXT formats.
bool isTextureFormat(D3DFORMAT format) {
  FormatInfo f = formatInfo(format);
  return f.known && !f.depth;
}

// Counts the bits of the larger side: 256 x 64 gives 9 levels (256 down to 1), 5 x 3 gives 3, and
// 0 x 0 gives 0.
uint32_t fullMipCount(uint32_t width, uint32_t height) {
  uint32_t largest = width > height ? width : height;
  uint32_t n = 0;
  while (largest != 0) {
    ++n;
    largest >>= 1;
  }
  return n;
}

uint64_t rowBytes(D3DFORMAT format, uint32_t width) {
  FormatInfo f = formatInfo(format);
  if (!f.known) return 0;
  // Compressed rows count 4-pixel-wide blocks, rounded up: DXT1 at width 10 is 3 blocks of 8
  // bytes, 24 bytes. Width 0 gives 0.
  uint64_t units = f.compressed ? (static_cast<uint64_t>(width) + 3) / 4 : width;
  return units * f.unitBytes;
}

uint32_t rowCount(D3DFORMAT format, uint32_t height) {
  FormatInfo f = formatInfo(format);
  if (!f.known) return 0;
  // Widening to 64 bits keeps height + 3 from wrapping near the top of the 32-bit range. DXT at
  // height 10 gives 3 block rows.
  return f.compressed ? static_cast<uint32_t>((static_cast<uint64_t>(height) + 3) / 4) : height;
}

// Both factors are 0 for an unknown format, so its size is 0. DXT1 at 10 x 10 is 24 x 3 = 72
// bytes.
uint64_t levelSize(D3DFORMAT format, uint32_t width, uint32_t height) {
  return rowBytes(format, width) * rowCount(format, height);
}

// Every format that formatInfo knows has a static name here, and any other code gives null.
const char* formatName(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_R8G8B8: return "R8G8B8";
    case D3DFMT_A8R8G8B8: return "A8R8G8B8";
    case D3DFMT_X8R8G8B8: return "X8R8G8B8";
    case D3DFMT_R5G6B5: return "R5G6B5";
    case D3DFMT_X1R5G5B5: return "X1R5G5B5";
    case D3DFMT_A1R5G5B5: return "A1R5G5B5";
    case D3DFMT_A4R4G4B4: return "A4R4G4B4";
    case D3DFMT_R3G3B2: return "R3G3B2";
    case D3DFMT_A8: return "A8";
    case D3DFMT_A8R3G3B2: return "A8R3G3B2";
    case D3DFMT_X4R4G4B4: return "X4R4G4B4";
    case D3DFMT_A2B10G10R10: return "A2B10G10R10";
    case D3DFMT_G16R16: return "G16R16";
    case D3DFMT_A8P8: return "A8P8";
    case D3DFMT_P8: return "P8";
    case D3DFMT_L8: return "L8";
    case D3DFMT_A8L8: return "A8L8";
    case D3DFMT_A4L4: return "A4L4";
    case D3DFMT_V8U8: return "V8U8";
    case D3DFMT_L6V5U5: return "L6V5U5";
    case D3DFMT_X8L8V8U8: return "X8L8V8U8";
    case D3DFMT_Q8W8V8U8: return "Q8W8V8U8";
    case D3DFMT_V16U16: return "V16U16";
    case D3DFMT_W11V11U10: return "W11V11U10";
    case D3DFMT_A2W10V10U10: return "A2W10V10U10";
    case D3DFMT_DXT1: return "DXT1";
    case D3DFMT_DXT2: return "DXT2";
    case D3DFMT_DXT3: return "DXT3";
    case D3DFMT_DXT4: return "DXT4";
    case D3DFMT_DXT5: return "DXT5";
    case D3DFMT_D16_LOCKABLE: return "D16_LOCKABLE";
    case D3DFMT_D32: return "D32";
    case D3DFMT_D15S1: return "D15S1";
    case D3DFMT_D24S8: return "D24S8";
    case D3DFMT_D24X8: return "D24X8";
    case D3DFMT_D24X4S4: return "D24X4S4";
    case D3DFMT_D16: return "D16";
    default: return nullptr;
  }
}

}  // namespace platform::gfx

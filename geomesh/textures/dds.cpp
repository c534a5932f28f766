/*
 * Reads the header of a DDS file into a DdsImage without copying pixels. The 124-byte header after
 * the 4-byte signature is copied into a local struct and its size fields are checked. Cube maps,
 * volumes, zero or oversized sides, and pixel formats that formatOf cannot map to a device format
 * are refused. The levels are then located one after another from the end of the header, each
 * levelSize bytes of its mip size, and the level pointers refer into the caller's buffer.
 */
#include "geomesh/textures/dds.h"

#include <cstring>

#include "platform/gfx/format.h"

namespace textures {

namespace {

struct DdsPixelFormat {
  uint32_t size, flags, fourCC, bitCount, rMask, gMask, bMask, aMask;
};
struct DdsHeader {
  uint32_t size, flags, height, width, pitchOrLinearSize, depth, mipMapCount, reserved1[11];
  DdsPixelFormat format;
  uint32_t caps, caps2, caps3, caps4, reserved2;
};
// These sizes and offsets must match the file's header exactly, since the header is copied over
// the struct in one memcpy.
static_assert(sizeof(DdsPixelFormat) == 32 && sizeof(DdsHeader) == 124);
static_assert(offsetof(DdsHeader, format) == 72 && offsetof(DdsHeader, caps2) == 108);

constexpr uint32_t kMipMapCount = 0x20000;  // header flags
constexpr uint32_t kDepth = 0x800000;
constexpr uint32_t kAlphaPixels = 0x1;  // pixel format flags
constexpr uint32_t kAlpha = 0x2;
constexpr uint32_t kFourCC = 0x4;
constexpr uint32_t kPaletteIndexed8 = 0x20;
constexpr uint32_t kRgb = 0x40;
constexpr uint32_t kLuminance = 0x20000;
constexpr uint32_t kCubeMap = 0x200;  // caps2
constexpr uint32_t kVolume = 0x200000;

// The FourCC path accepts only DXT1 to DXT5, whose codes equal the device format values, so a cast
// suffices. Palette formats are refused. The other formats need an exact match of bit count and
// masks.
D3DFORMAT formatOf(const DdsPixelFormat& p) {
  if (p.flags & kFourCC) {
    switch (p.fourCC) {
      case D3DFMT_DXT1: case D3DFMT_DXT2: case D3DFMT_DXT3: case D3DFMT_DXT4: case D3DFMT_DXT5:
        return static_cast<D3DFORMAT>(p.fourCC);
      default:
        return D3DFMT_UNKNOWN;
    }
  }
  if (p.flags & kPaletteIndexed8) return D3DFMT_UNKNOWN;
  // The alpha mask counts only when an alpha flag is set. For example, 32 bits with flags kRgb
  // only and an alpha mask of 0xff000000 gives a = 0 and so maps to X8R8G8B8, not A8R8G8B8.
  const uint32_t a = (p.flags & (kAlphaPixels | kAlpha)) ? p.aMask : 0;
  struct Masks {
    uint32_t bits, r, g, b, a;
    D3DFORMAT format;
  };
  static const Masks kRgbFormats[] = {
      {32, 0xff0000, 0xff00, 0xff, 0xff000000, D3DFMT_A8R8G8B8},
      {32, 0xff0000, 0xff00, 0xff, 0, D3DFMT_X8R8G8B8},
      {24, 0xff0000, 0xff00, 0xff, 0, D3DFMT_R8G8B8},
      {16, 0xf800, 0x7e0, 0x1f, 0, D3DFMT_R5G6B5},
      {16, 0x7c00, 0x3e0, 0x1f, 0x8000, D3DFMT_A1R5G5B5},
      {16, 0x7c00, 0x3e0, 0x1f, 0, D3DFMT_X1R5G5B5},
      {16, 0xf00, 0xf0, 0xf, 0xf000, D3DFMT_A4R4G4B4},
      {16, 0xf00, 0xf0, 0xf, 0, D3DFMT_X4R4G4B4},
      {16, 0xe0, 0x1c, 0x3, 0xff00, D3DFMT_A8R3G3B2},
      {8, 0xe0, 0x1c, 0x3, 0, D3DFMT_R3G3B2},
  };
  if (p.flags & kRgb) {
    for (const Masks& m : kRgbFormats)
      if (p.bitCount == m.bits && p.rMask == m.r && p.gMask == m.g && p.bMask == m.b && a == m.a)
        return m.format;
    return D3DFMT_UNKNOWN;
  }
  if (p.flags & kLuminance) {
    if (p.bitCount == 8 && p.rMask == 0xff && a == 0) return D3DFMT_L8;
    if (p.bitCount == 16 && p.rMask == 0xff && a == 0xff00) return D3DFMT_A8L8;
    if (p.bitCount == 8 && p.rMask == 0xf && a == 0xf0) return D3DFMT_A4L4;
    return D3DFMT_UNKNOWN;
  }
  if ((p.flags & kAlpha) && p.bitCount == 8 && p.aMask == 0xff) return D3DFMT_A8;
  return D3DFMT_UNKNOWN;
}

}  // namespace

bool isDds(const void* data, size_t size) {
  return data != nullptr && size >= 4 && std::memcmp(data, "DDS ", 4) == 0;
}

bool parseDds(const void* data, size_t size, uint32_t maxDimension, DdsImage& out, std::string& why) {
  if (!isDds(data, size)) return why = "not a DDS file", false;
  if (size < 4 + sizeof(DdsHeader)) return why = "DDS header cut short", false;
  DdsHeader h;
  // Copying out avoids reading fields at unaligned addresses in the caller's buffer.
  std::memcpy(&h, static_cast<const uint8_t*>(data) + 4, sizeof h);
  if (h.size != sizeof(DdsHeader) || h.format.size != sizeof(DdsPixelFormat))
    return why = "DDS header of a wrong size", false;
  // A depth counts only when the depth flag is set, and a depth of 1 is still accepted.
  if ((h.caps2 & (kCubeMap | kVolume)) || ((h.flags & kDepth) && h.depth > 1))
    return why = "DDS cube maps and volumes are not supported", false;
  if (h.width == 0 || h.height == 0 || h.width > maxDimension || h.height > maxDimension)
    return why = "DDS image of " + std::to_string(h.width) + " x " + std::to_string(h.height) +
                 " pixels", false;
  const D3DFORMAT format = formatOf(h.format);
  if (format == D3DFMT_UNKNOWN) return why = "DDS pixel format not supported", false;
  // Without the mip-count flag, or with a count of 0, only level 0 is read. A count larger than
  // the full chain is cut; for example, 32 x 16 has 6 levels, so a header count of 9 becomes 6.
  uint32_t count = (h.flags & kMipMapCount) && h.mipMapCount > 0 ? h.mipMapCount : 1;
  const uint32_t full = platform::gfx::fullMipCount(h.width, h.height);
  if (count > full) count = full;

  out = DdsImage{};
  out.format = format;
  out.width = h.width;
  out.height = h.height;
  const uint8_t* p = static_cast<const uint8_t*>(data) + 4 + sizeof h;
  // The size is at least 128 here, so this cannot wrap.
  uint64_t left = size - 4 - sizeof h;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t bytes = platform::gfx::levelSize(format, platform::gfx::mipDimension(h.width, i),
                                                    platform::gfx::mipDimension(h.height, i));
    // Each level must fit in what is left, so a header that claims more stored levels than the
    // data holds fails at the first missing one.
    if (bytes > left) return why = "DDS level " + std::to_string(i) + " cut short", false;
    out.levels.push_back({p, bytes});
    p += bytes;
    left -= bytes;
  }
  return true;
}

}  // namespace textures

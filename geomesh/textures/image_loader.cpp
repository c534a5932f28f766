/*
 * Turns image file bytes into the mip levels of a device texture, then into the texture itself.
 * DecodeImage sends data with the DDS signature to decodeDds and everything else to decodePicture.
 * Both fill an ImageLevels of packed rows, level 0 first, and make any missing smaller level by
 * halving an RGBA image and encoding it with encodeLevel. CreateTextureFromLevels creates the
 * texture and copies each level in with fill, which follows the locked pitch. A default-pool
 * texture is filled through a system-memory staging texture and CopyRects.
 */
#include "geomesh/textures/image_loader.h"

#include <cstring>
#include <strings.h>

#include "geomesh/textures/dds.h"
#include "geomesh/textures/stb_decode.h"
#include "misc/mmf.h"
#include "platform/gfx/format.h"

namespace textures {

namespace {

using platform::gfx::formatInfo;
using platform::gfx::fullMipCount;
using platform::gfx::mipDimension;

// Zero, or more levels than the full chain, gives the full chain; for example, 64 x 32 with 10
// asked gives 7.
UINT levelCount(const ImageLoadOptions& o, uint32_t w, uint32_t h) {
  const UINT full = fullMipCount(w, h);
  return o.levels == 0 || o.levels > full ? full : o.levels;
}

// Encodes `image` as level `from` and every smaller level up to `count` levels.
bool encodeChain(RgbaImage image, D3DFORMAT format, DxtFit fit, UINT from, UINT count,
                 ImageLevels& out, std::string& why) {
  // The first pass encodes `image` as given, and later passes halve first, so callers pass the
  // image already at level `from`.
  for (UINT i = from; i < count; ++i) {
    if (i > from) image = halve(image);
    std::vector<uint8_t> bytes;
    if (!encodeLevel(format, image, bytes, fit)) return why = "cannot encode that format", false;
    out.levels.push_back(std::move(bytes));
  }
  return true;
}

bool decodeDds(const uint8_t* data, size_t size, const ImageLoadOptions& o, ImageLevels& out,
               std::string& why) {
  DdsImage dds;
  if (!parseDds(data, size, o.maxDimension, dds, why)) return false;
  const D3DFORMAT format = o.format == D3DFMT_UNKNOWN ? dds.format : o.format;
  out.format = format;
  out.width = dds.width;
  out.height = dds.height;
  UINT count = levelCount(o, dds.width, dds.height);
  if (format == dds.format) {
    // The file's levels as they are; the missing ones made from the smallest stored level.
    const UINT stored = static_cast<UINT>(dds.levels.size()) < count ? static_cast<UINT>(dds.levels.size()) : count;
    for (UINT i = 0; i < stored; ++i)
      out.levels.emplace_back(dds.levels[i].data, dds.levels[i].data + dds.levels[i].size);
    if (stored == count) return true;
    RgbaImage last;
    // The smallest stored level is decoded at its own mip size and halved for the first missing
    // one. For example, 32 x 16 DXT1 with 3 stored decodes level 2 (8 x 4) and makes levels 3 to 5
    // from 4 x 2 downward, six in all.
    if (!decodeLevel(format, dds.levels[stored - 1].data, mipDimension(dds.width, stored - 1),
                     mipDimension(dds.height, stored - 1), last))
      return true;  // a format not converted here: the file's own levels only
    return encodeChain(halve(last), format, o.fit, stored, count, out, why);
  }
  // Another format: every level converted, the file's own where it has them.
  if (!canConvert(dds.format) || !canConvert(format))
    return why = "cannot convert between those formats", false;
  // DDS sides are not padded to blocks here, unlike pictures, so a DXT target needs whole blocks
  // already.
  if (formatInfo(format).compressed && (dds.width % 4 != 0 || dds.height % 4 != 0))
    return why = "DXT textures need sides that are multiples of 4", false;
  RgbaImage level;
  for (UINT i = 0; i < count; ++i) {
    // `level` carries over between passes: beyond the file's levels, each one is the previous
    // level halved.
    if (i < dds.levels.size()) {
      decodeLevel(dds.format, dds.levels[i].data, mipDimension(dds.width, i), mipDimension(dds.height, i), level);
    } else {
      level = halve(level);
    }
    std::vector<uint8_t> bytes;
    if (!encodeLevel(format, level, bytes, o.fit)) return why = "cannot encode that format", false;
    out.levels.push_back(std::move(bytes));
  }
  return true;
}

bool decodePicture(const uint8_t* data, size_t size, const ImageLoadOptions& o, ImageLevels& out,
                   std::string& why) {
  int w = 0, h = 0;
  // The size is read before decoding, so an oversized picture is refused without decoding its
  // pixels.
  if (!stbInfo(data, size, w, h)) return why = "not a DDS, BMP or TGA image", false;
  if (w <= 0 || h <= 0 || static_cast<uint32_t>(w) > o.maxDimension || static_cast<uint32_t>(h) > o.maxDimension)
    return why = "image of " + std::to_string(w) + " x " + std::to_string(h) + " pixels", false;
  RgbaImage image;
  if (!stbDecode(data, size, image, why)) return false;
  const D3DFORMAT format = o.format == D3DFMT_UNKNOWN ? D3DFMT_A8R8G8B8 : o.format;
  if (!canConvert(format)) return why = "cannot encode that format", false;
  // Padding comes before the level count, so the chain follows the padded size; for example, 6 x 3
  // becomes 8 x 4 with four levels.
  if (formatInfo(format).compressed) image = padToBlocks(image);
  out.format = format;
  out.width = image.width;
  out.height = image.height;
  return encodeChain(std::move(image), format, o.fit, 0, levelCount(o, out.width, out.height), out, why);
}

// Copies packed rows into a locked level, whatever its pitch.
HRESULT fill(IDirect3DTexture8* t, UINT level, const std::vector<uint8_t>& bytes) {
  D3DSURFACE_DESC desc{};
  HRESULT hr = t->GetLevelDesc(level, &desc);
  if (hr != D3D_OK) return hr;
  const uint64_t row = platform::gfx::rowBytes(desc.Format, desc.Width);
  const uint32_t rows = platform::gfx::rowCount(desc.Format, desc.Height);
  // The packed level must be exactly row bytes times row count for this format and size, and a
  // mismatch is refused before locking.
  if (row * rows != bytes.size()) return D3DERR_INVALIDCALL;
  D3DLOCKED_RECT lr{};
  if ((hr = t->LockRect(level, &lr, nullptr, 0)) != D3D_OK) return hr;
  // The device pitch can exceed the packed row, so rows are copied one at a time to their pitch
  // offsets.
  for (uint32_t r = 0; r < rows; ++r)
    std::memcpy(static_cast<uint8_t*>(lr.pBits) + static_cast<size_t>(r) * static_cast<size_t>(lr.Pitch),
                bytes.data() + r * row, row);
  return t->UnlockRect(level);
}

HRESULT fillAll(IDirect3DTexture8* t, const ImageLevels& levels) {
  for (UINT i = 0; i < levels.levels.size(); ++i)
    if (HRESULT hr = fill(t, i, levels.levels[i]); hr != D3D_OK) return hr;
  return D3D_OK;
}

HRESULT copyLevels(IDirect3DDevice8* device, IDirect3DTexture8* from, IDirect3DTexture8* to, UINT count) {
  for (UINT i = 0; i < count; ++i) {
    IDirect3DSurface8 *s = nullptr, *d = nullptr;
    HRESULT hr = from->GetSurfaceLevel(i, &s);
    if (hr == D3D_OK) hr = to->GetSurfaceLevel(i, &d);
    if (hr == D3D_OK) hr = device->CopyRects(s, nullptr, 0, d, nullptr);
    // Both surfaces are released on every path, including when a later step failed.
    if (s) s->Release();
    if (d) d->Release();
    if (hr != D3D_OK) return hr;
  }
  return D3D_OK;
}

}  // namespace

D3DFORMAT ImageFormatForName(const char* name) {
  // The extension runs from the first '.', so "a.tga.bmp" compares ".tga.bmp" and gets DXT1. A
  // null name also gets DXT1.
  const char* dot = name != nullptr ? std::strchr(name, '.') : nullptr;
  if (dot != nullptr && strcasecmp(dot, ".tga") == 0) return D3DFMT_DXT5;
  if (dot != nullptr && strcasecmp(dot, ".dds") == 0) return D3DFMT_UNKNOWN;
  return D3DFMT_DXT1;
}

bool DecodeImage(const void* data, size_t size, const ImageLoadOptions& options, ImageLevels& out,
                 std::string& why) {
  // Cleared first, and again on failure, so the caller never sees stale or partial levels.
  out = ImageLevels{};
  if (data == nullptr || size == 0) return why = "empty image file", false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  bool ok = isDds(bytes, size) ? decodeDds(bytes, size, options, out, why)
                               : decodePicture(bytes, size, options, out, why);
  if (!ok) out = ImageLevels{};
  return ok;
}

HRESULT CreateTextureFromLevels(IDirect3DDevice8* device, const ImageLevels& levels,
                                const ImageLoadOptions& options, IDirect3DTexture8** texture) {
  if (texture == nullptr) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  if (device == nullptr || levels.levels.empty()) return D3DERR_INVALIDCALL;
  const UINT count = static_cast<UINT>(levels.levels.size());
  IDirect3DTexture8* t = nullptr;
  HRESULT hr = device->CreateTexture(levels.width, levels.height, count, options.usage, levels.format,
                                     options.pool, &t);
  if (hr != D3D_OK) return hr;
  // A default-pool texture is not locked here. The levels go into a system-memory texture of the
  // same shape, and CopyRects then moves each level across.
  if (options.pool == D3DPOOL_DEFAULT) {
    IDirect3DTexture8* staging = nullptr;
    hr = device->CreateTexture(levels.width, levels.height, count, 0, levels.format, D3DPOOL_SYSTEMMEM, &staging);
    if (hr == D3D_OK) hr = fillAll(staging, levels);
    if (hr == D3D_OK) hr = copyLevels(device, staging, t, count);
    if (staging != nullptr) staging->Release();
  } else {
    hr = fillAll(t, levels);
  }
  // On any failure, including a failed staging step, the created texture is released and *texture
  // stays null.
  if (hr != D3D_OK) {
    t->Release();
    return hr;
  }
  *texture = t;
  return D3D_OK;
}

HRESULT CreateTextureFromImageMemory(IDirect3DDevice8* device, const void* data, size_t size,
                                     const ImageLoadOptions& options, IDirect3DTexture8** texture) {
  if (texture == nullptr) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  ImageLevels levels;
  std::string why;
  // The reason text is dropped, and every decode failure becomes kInvalidImageData.
  if (!DecodeImage(data, size, options, levels, why)) return kInvalidImageData;
  return CreateTextureFromLevels(device, levels, options, texture);
}

HRESULT CreateTextureFromImageFile(IDirect3DDevice8* device, const char* path,
                                   const ImageLoadOptions& options, IDirect3DTexture8** texture) {
  if (texture == nullptr) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  misc::mmf file;
  // The mapping stays open until return. That covers decoding, because decodeDds and decodePicture
  // copy the bytes they keep into ImageLevels.
  if (path == nullptr || !file.Open(path, true)) return D3DERR_NOTFOUND;
  return CreateTextureFromImageMemory(device, file.getData(), file.getSize(), options, texture);
}

}  // namespace textures

// Device textures from image files: DDS files keep their own levels (the missing smaller ones
// are made), BMP and TGA pictures are decoded by stb_image; every missing mip level is made by
// box filter and encoded into the format asked for (DXT1 to DXT5 by stb_dxt, or libsquish when
// asked: see pixel_codec.h). What the texture manager uses for textures that the land textures
// file does not hold.
// No state; one thread per device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "geomesh/export.h"
#include "geomesh/textures/pixel_codec.h"
#include "platform/gfx/d3d8.h"

namespace textures {

// The error for an image that cannot be read (the helper library's "invalid data" code).
inline constexpr HRESULT kInvalidImageData = static_cast<HRESULT>(0x88760B59u);

struct ImageLoadOptions {
  UINT levels = 0;                    // 0: the full chain down to 1 x 1
  DWORD usage = 0;
  D3DFORMAT format = D3DFMT_UNKNOWN;  // unknown: a DDS file's own, A8R8G8B8 for a picture
  D3DPOOL pool = D3DPOOL_MANAGED;     // default-pool textures are filled through a staging copy
  DxtFit fit = kDefaultDxtFit;
  uint32_t maxDimension = 16384;      // wider or higher images are refused
};

// The levels of a texture in memory, ready for a device: packed rows, level 0 first.
struct ImageLevels {
  D3DFORMAT format = D3DFMT_UNKNOWN;
  uint32_t width = 0, height = 0;
  std::vector<std::vector<uint8_t>> levels;
};

// The format the texture manager asks for a file name: ".tga" DXT5, ".dds" the file's own
// (unknown), anything else DXT1; the extension runs from the first "." and its case does not
// count.
GEOMESH_API D3DFORMAT ImageFormatForName(const char* name);

// Decodes an image file's bytes into the levels of a texture of options.format. DXT levels of
// a picture whose sides are not multiples of 4 are grown to whole blocks (the last column and
// row repeated). Formats that cannot be converted keep the levels the DDS file has. False with
// the reason.
GEOMESH_API bool DecodeImage(const void* data, size_t size, const ImageLoadOptions& options,
                             ImageLevels& out, std::string& why);

// Creates a device texture of decoded levels and fills it. D3D_OK, or the device's error (the
// texture is then released and *texture null).
GEOMESH_API HRESULT CreateTextureFromLevels(IDirect3DDevice8* device, const ImageLevels& levels,
                                            const ImageLoadOptions& options,
                                            IDirect3DTexture8** texture);

// Both steps over a file's bytes or a file: kInvalidImageData for an image that cannot be read,
// D3DERR_NOTFOUND for a file that cannot be opened, else what CreateTextureFromLevels gives.
GEOMESH_API HRESULT CreateTextureFromImageMemory(IDirect3DDevice8* device, const void* data,
                                                 size_t size, const ImageLoadOptions& options,
                                                 IDirect3DTexture8** texture);
GEOMESH_API HRESULT CreateTextureFromImageFile(IDirect3DDevice8* device, const char* path,
                                               const ImageLoadOptions& options,
                                               IDirect3DTexture8** texture);

}  // namespace textures

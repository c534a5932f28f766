// The building operations of the land textures file's records.
#include <cstring>
#include <vector>

#include "geomesh/textures/land_textures_file.h"
#include "geomesh/textures/level_capture.h"
#include "misc/error.h"
#include "platform/gfx/format.h"

// Builds the entry and level records of a land textures image from device textures. init fills an
// entry either from the entry it shares or from a source texture, allocating one empty level
// record per level and choosing the permanent level. initsurfaces then captures levels into those
// records through SaveLevel. init must run first, since initsurfaces takes its level count and
// expected sizes from what init stored.
TexFileHeader::texture::texture()
    : name{}, height(0), width(0), format(0), permanentLevel(0), alpha(0), reserved{} {}

// The record itself is passed, so the capture fills in its data, size and dimensions.
bool TexFileHeader::surface::SaveLevel(IDirect3DSurface8* level, misc::mmf_write& image) {
  return textures::CaptureLevelInto(level, image, *this);
}

void TexFileHeader::texture::init(IDirect3DTexture8* source, const char* entryName,
                                  tagPALETTEENTRY* entryPalette, texture* sharedWith,
                                  misc::mmf_write& image) {
  // The name field keeps its terminator: longer names would run into the fields after it.
  if (entryName == nullptr) throw misc::error("No texture name");
  // strnlen reads at most kNameSize bytes, so a 31-character name fits with its terminator and a
  // 32-character one is refused.
  const size_t length = strnlen(entryName, kNameSize);
  if (length >= static_cast<size_t>(kNameSize))
    throw misc::error("Texture name %.40s... is longer than %d characters", entryName, kNameSize - 1);
  // Sharing goes one hop only. No check in init throws after the name is written, so a refused
  // entry stays unnamed.
  if (sharedWith != nullptr && !sharedWith->shared.isNull())
    throw misc::error("Texture %s would share an entry that shares another", entryName);

  if (sharedWith != nullptr) {
    if (entryPalette != nullptr) {
      void* copy = image.AllocateBlock(kPaletteEntries * sizeof(tagPALETTEENTRY));
      std::memcpy(copy, entryPalette, kPaletteEntries * sizeof(tagPALETTEENTRY));
      palette = static_cast<tagPALETTEENTRY*>(copy);
    }
    std::memset(name, 0, sizeof name);
    std::memcpy(name, entryName, length);
    height = sharedWith->height;
    width = sharedWith->width;
    format = sharedWith->format;
    alpha = sharedWith->alpha;
    permanentLevel = sharedWith->permanentLevel;
    shared = sharedWith;
    return;
  }

  if (source == nullptr) throw misc::error("No texture for %s", entryName);
  D3DSURFACE_DESC desc{};
  if (source->GetLevelDesc(0, &desc) != D3D_OK) throw misc::error("GetLevelDesc failed");
  const int n = static_cast<int>(source->GetLevelCount());
  std::vector<int64_t> sizes(n > 0 ? static_cast<size_t>(n) : 0);
  // LevelSizes fails for formats it cannot size, and a texture with no levels is refused the same
  // way.
  if (n <= 0 || !textures::LevelSizes(source, sizes.data(), n))
    throw misc::error("Unsupported texture format %d", static_cast<int>(desc.Format));
  surfaces.allocate(n, image);
  std::memset(name, 0, sizeof name);
  std::memcpy(name, entryName, length);
  height = static_cast<int32_t>(desc.Height);
  width = static_cast<int32_t>(desc.Width);
  format = static_cast<int32_t>(desc.Format);
  alpha = desc.Format == D3DFMT_DXT1 || desc.Format == D3DFMT_P8 ? 0 : 1;
  // From the smallest level up, while the levels together stay within kPermanentBytes.
  int64_t total = 0;
  // The loop starts at the smallest level. For A8R8G8B8 64 x 64 the running total is 1364 at level
  // 2 and 5460 at level 1, so permanentLevel is 2. When even the smallest level exceeds the limit,
  // finest stays n - 1.
  int finest = n - 1;
  for (int i = n - 1; i >= 0; --i) {
    total += sizes[static_cast<size_t>(i)];
    if (total > kPermanentBytes) break;
    finest = i;
  }
  permanentLevel = finest;
}

void TexFileHeader::texture::initsurfaces(IDirect3DTexture8* source, int from, int to,
                                          misc::mmf_write& image) {
  if (!shared.isNull()) return;
  const int n = surfaces.count();
  // Levels run from the coarser `from` down to the finer `to`. For four levels, 3 to 0 passes,
  // while 4 to 0, 3 to -1 and 1 to 2 are refused.
  if (source == nullptr || to < 0 || from < to || from >= n)
    throw misc::error("Levels %d to %d of %s are outside its %d levels", from, to, name, n);
  for (int level = from; level >= to; --level) {
    IDirect3DSurface8* s = nullptr;
    if (source->GetSurfaceLevel(static_cast<UINT>(level), &s) != D3D_OK || s == nullptr)
      throw misc::error("GetSurfaceLevel failed");
    bool saved = false;
    // The reference from GetSurfaceLevel is released exactly once, whether SaveLevel returns or
    // throws.
    try {
      saved = surfaces[static_cast<size_t>(level)].SaveLevel(s, image);
    } catch (...) {
      s->Release();
      throw;
    }
    s->Release();
    const surface& l = surfaces[static_cast<size_t>(level)];
    if (!saved) throw misc::error("Level %d of %s cannot be read", level, name);
    // An 8 x 8 entry expects 1 x 1 at level 3, so level 3 of a 16 x 16 texture (2 x 2) is refused.
    const uint32_t w = platform::gfx::mipDimension(static_cast<uint32_t>(width), static_cast<uint32_t>(level));
    const uint32_t h = platform::gfx::mipDimension(static_cast<uint32_t>(height), static_cast<uint32_t>(level));
    D3DSURFACE_DESC desc{};
    source->GetLevelDesc(static_cast<UINT>(level), &desc);
    if (l.width != static_cast<int32_t>(w) || l.height != static_cast<int32_t>(h) ||
        static_cast<int32_t>(desc.Format) != format)
      throw misc::error("Level %d of %s does not match the texture it was made for", level, name);
  }
}


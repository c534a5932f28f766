/*
 * Lays out the land textures file and the cdds file in a misc::mmf_write image and writes them to
 * disk. Each Write function first estimates an upper bound on the image's bytes from the sources,
 * reserves that much plus slack, and calls the matching Build function inside a guard that
 * releases the image if anything throws. The Build functions check every source before they place
 * the first record, so bad input fails before the image holds anything. Records are placed with
 * placement new on the image in the order the file expects: header, then arrays, then level data.
 */
#include "geomesh/textures/texture_file_writer.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <string_view>

#include "geomesh/textures/level_capture.h"
#include "misc/error.h"
#include "misc/nocase.h"

namespace textures {

namespace {

constexpr int kAlignment = 4;  // keeps the records aligned, though readers do not need it
// Extra room added to every estimate, so that rounding and alignment the estimates do not model
// still fit.
constexpr int64_t kSlack = 1 << 16;

// Bytes an image needs for a texture's level records and levels.
int64_t textureBytes(IDirect3DTexture8* t) {
  if (t == nullptr) throw misc::error("No texture");
  const int n = static_cast<int>(t->GetLevelCount());
  std::vector<int64_t> sizes(n > 0 ? static_cast<size_t>(n) : 0);
  // Zero or negative level counts and textures whose level sizes cannot be read both fail here,
  // before the size vector is used.
  if (n <= 0 || !LevelSizes(t, sizes.data(), n)) throw misc::error("Unsupported texture");
  int64_t total = n * 16 + kAlignment;
  for (int64_t s : sizes) total += s + kAlignment;
  return total;
}

// Turns an estimate into the int that Create takes; it throws rather than let the addition wrap
// past INT_MAX.
int reserveFor(int64_t bytes) {
  bytes += kSlack;
  if (bytes > INT_MAX - kSlack) throw misc::error("Memory overflow %d", INT_MAX);
  return static_cast<int>(bytes);
}

// Release on failure means a partly built image never reaches Close, so the file at path is left
// as it was. Build's own return value is ignored.
template <class Build>
void write(const char* path, int64_t bytes, Build build) {
  misc::mmf_write image(kAlignment);
  image.Create(path, reserveFor(bytes));
  try {
    build(image);
  } catch (...) {
    image.Release();  // a half-built image is never written
    throw;
  }
  image.Close();
}

// A sharing entry has no levels of its own, so it reserves only 1024 bytes plus padding, room for
// a palette of 256 four-byte entries. Every other entry is charged its whole texture.
int64_t landBytes(const std::vector<LandTextureSource>& sources) {
  int64_t total = static_cast<int64_t>(sizeof(TexFileHeader)) + kAlignment;
  for (const LandTextureSource& s : sources) {
    total += static_cast<int64_t>(sizeof(TexFileHeader::texture)) + kAlignment;
    total += s.shared >= 0 ? 1024 + kAlignment : textureBytes(s.texture);
  }
  return total;
}

// The map makes sure a texture named by several sources is counted once, matching BuildCddsFile,
// which captures it once.
int64_t cddsBytes(const std::vector<CddsSource>& sources) {
  int64_t total = static_cast<int64_t>(sizeof(cdds::File)) + kAlignment;
  std::map<IDirect3DTexture8*, bool> seen;
  for (const CddsSource& s : sources) {
    total += static_cast<int64_t>(sizeof(cdds::Item) + 4) + 2 * kAlignment;
    if (!seen[s.texture]) total += static_cast<int64_t>(sizeof(cdds::Texture)) + textureBytes(s.texture);
    seen[s.texture] = true;
  }
  return total;
}

}  // namespace

// The image must be empty because the header has to sit at offset 0. All validation happens before
// the first placement. Any negative shared means no sharing. shared must point to an earlier index
// whose own shared is negative, so sharing is never more than one hop.
TexFileHeader* BuildLandTexturesFile(const std::vector<LandTextureSource>& sources, misc::mmf_write& image) {
  if (image.getUsed() != 0) throw misc::error("A land textures file starts its image");
  const int n = static_cast<int>(sources.size());
  for (int i = 0; i < n; ++i) {
    const LandTextureSource& s = sources[static_cast<size_t>(i)];
    if (s.shared >= i || (s.shared >= 0 && sources[static_cast<size_t>(s.shared)].shared >= 0))
      throw misc::error("Texture %s shares what is not an earlier texture that shares nothing", s.name.c_str());
    if (!s.palette.empty() && s.palette.size() != TexFileHeader::kPaletteEntries)
      throw misc::error("Texture %s has a palette of %zu entries", s.name.c_str(), s.palette.size());
  }
  auto* h = new (image) TexFileHeader{};
  h->version = TexFileHeader::kVersion;
  // The entry array is allocated before any levels, so the index of a shared entry is already a
  // valid address when later entries point to it.
  h->textures.allocate(n, image);
  for (int i = 0; i < n; ++i) {
    const LandTextureSource& s = sources[static_cast<size_t>(i)];
    TexFileHeader::texture& e = h->textures[static_cast<size_t>(i)];
    std::vector<tagPALETTEENTRY> palette = s.palette;
    TexFileHeader::texture* shared = s.shared >= 0 ? &h->textures[static_cast<size_t>(s.shared)] : nullptr;
    e.init(s.texture, s.name.c_str(), palette.empty() ? nullptr : palette.data(), shared, image);
    // Only entries that share nothing get level surfaces; a sharing entry reaches its levels
    // through the shared pointer set by init.
    if (shared == nullptr) e.initsurfaces(s.texture, e.surfaces.count() - 1, 0, image);
  }
  // Recorded last so that it covers every level and palette placed above.
  h->totalSize = image.getUsed();
  return h;
}

void WriteLandTexturesFile(const char* path, const std::vector<LandTextureSource>& sources) {
  write(path, landBytes(sources), [&](misc::mmf_write& image) { BuildLandTexturesFile(sources, image); });
}

// Names may fill the whole name field with no terminator, which is why sorting below reads them
// with strnlen. list must be 0 to kLists-1. All checks run before the header is placed at offset
// 0.
cdds::File* BuildCddsFile(const std::vector<CddsSource>& sources, misc::mmf_write& image) {
  if (image.getUsed() != 0) throw misc::error("A cdds file starts its image");
  for (const CddsSource& s : sources) {
    if (s.name.size() > static_cast<size_t>(cdds::Item::kNameSize))
      throw misc::error("Texture name %.40s... is longer than %d characters", s.name.c_str(), cdds::Item::kNameSize);
    if (s.list < 0 || s.list >= cdds::File::kLists) throw misc::error("No list %d", s.list);
  }
  auto* h = new (image) cdds::File();
  std::map<IDirect3DTexture8*, cdds::Texture*> captured;
  std::vector<cdds::Item*> lists[cdds::File::kLists];
  for (const CddsSource& s : sources) {
    // A reference into the map, so assigning t stores the record for later sources that use the
    // same texture.
    cdds::Texture*& t = captured[s.texture];
    if (t == nullptr) {
      t = new (image) cdds::Texture(s.texture, s.maxBytes, image);
      for (int i = 0; i < t->size(); ++i) {
        IDirect3DSurface8* level = nullptr;
        if (s.texture->GetSurfaceLevel(static_cast<UINT>(i), &level) != D3D_OK || level == nullptr)
          throw misc::error("GetSurfaceLevel failed");
        bool saved = false;
        try {
          // The surface is released on both the throwing path and the normal path. A false result
          // is reported only after the release.
          saved = t->surface(i)->SaveLevel(level, image);
        } catch (...) {
          level->Release();
          throw;
        }
        level->Release();
        if (!saved) throw misc::error("Level %d of %s cannot be read", i, s.name.c_str());
      }
    }
    auto* item = new (image) cdds::Item(s.name.c_str(), s.value, s.flag);
    item->texture = t;
    lists[s.list].push_back(item);
  }
  for (int l = 0; l < cdds::File::kLists; ++l) {
    auto name = [](const cdds::Item* i) { return std::string_view(i->name, strnlen(i->name, cdds::Item::kNameSize)); };
    // Stable sorting keeps sources with names that compare equal, ignoring case, in their input
    // order.
    std::stable_sort(lists[l].begin(), lists[l].end(), [&](const cdds::Item* a, const cdds::Item* b) {
      return misc::compareNoCase(name(a), name(b)) < 0;
    });
    const int count = static_cast<int>(lists[l].size());
    // Each list's pointer array is allocated after all items and textures, so it lies at the end
    // of the image.
    h->lists[l].allocate(count, image);
    for (int i = 0; i < count; ++i) h->lists[l][static_cast<size_t>(i)] = lists[l][static_cast<size_t>(i)];
  }
  return h;
}

void WriteCddsFile(const char* path, const std::vector<CddsSource>& sources) {
  write(path, cddsBytes(sources), [&](misc::mmf_write& image) { BuildCddsFile(sources, image); });
}

}  // namespace textures

// The cdds texture container: many textures converted ahead of time in one file used in place,
// each with all its mip levels as the raw bytes a device level takes, named by items in three
// name-sorted lists. cdds::File is the header at offset 0; cdds::Item names a texture,
// cdds::Texture describes it and cdds::Surface holds one level. Records are byte-aligned.
//
// File::Open checks the whole file (VerifyCddsFile) before handing out its header; lookups then
// read the mapping without further checks. The records' building operations capture device
// textures into a misc::mmf_write image; WriteCddsFile (cdds_writer.h) makes a whole file.
// Pointers point into the mapping: valid while the misc::mmf given to Open is open. Lookups may
// run on any number of threads at once; building is one thread per image.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "geomesh/export.h"
#include "misc/mmf.h"
#include "misc/mmf_write.h"
#include "misc/ptr.h"
#include "misc/vector.h"
#include "platform/gfx/d3d8.h"

static_assert(std::endian::native == std::endian::little);

namespace cdds {

// Byte-aligned: writers need not align the records.
#pragma pack(push, 1)

// One mip level: its bytes, rows packed.
struct GEOMESH_API Surface {
  misc::ptr<char> data;
  int32_t size = 0;  // bytes
  int32_t height = 0;
  int32_t width = 0;

  Surface() = default;
  // Copies the surface's level into image: false (nothing allocated) when it cannot be described
  // or locked. Throws the image's "Memory overflow %d" when it is full.
  bool SaveLevel(IDirect3DSurface8* level, misc::mmf_write& image);
  char* getData() const { return data.get(); }
};

struct GEOMESH_API Texture {
  int32_t height = 0;  // of level 0, pixels
  int32_t width = 0;
  int32_t format = 0;  // D3DFORMAT of the levels
  // Counting levels from the smallest, the first whose bytes take the running total past the
  // limit given at capture; 0 when all levels fit.
  int32_t permanentLevel = 0;
  misc::vector<Surface> surfaces;  // level 0 first
  int32_t reserved[4] = {};

  Texture() = default;
  // Captures the description of `texture` and makes one empty level record per level of it in
  // image; the levels are then saved with Surface::SaveLevel. Throws misc::error for a missing
  // or undescribable texture, or a full image.
  Texture(IDirect3DTexture8* texture, int64_t maxBytes, misc::mmf_write& image);

  int size() const { return surfaces.count(); }
  // Level i for 0 <= i < size(), else null.
  Surface* surface(int i) const;
};

struct GEOMESH_API Item {
  static constexpr int kNameSize = 32;

  char name[kNameSize] = {};  // not terminated when all 32 bytes are used
  misc::ptr<Texture> texture;
  misc::ptr<void> link;  // a second reference; not used here
  int32_t value = 0;
  uint8_t flag = 0;
  uint8_t reserved[3] = {};
  int32_t reserved2[4] = {};

  Item() = default;
  // The name is cut at 32 bytes.
  Item(const char* name, int value, bool flag);
};

class GEOMESH_API File {
 public:
  static constexpr char kMagic[4] = {'c', 'd', 'd', 's'};
  static constexpr int32_t kVersion = 0;
  static constexpr int kLists = 3;

  char magic[4];
  int32_t version;
  misc::vector<misc::ptr<Item>> lists[kLists];  // each sorted by name, whatever the letter case

  // Signature, version and three empty lists.
  File();

  // Maps path read-only into file and gives the header in place, or null (and the file closed)
  // when it cannot be mapped, its signature or version differs, or it is damaged. A file shorter
  // than the header throws misc::error "try outside file access".
  static File* Open(const char* path, misc::mmf& file);

  // The item of exactly that name in list `list`, whatever the letter case; null when none, or
  // for a list outside 0..2.
  Item* GetTexture(const char* name, int list) const;
  // The index-th item of list `list`; null outside the lists or the items.
  Item* GetTexture(int index, int list) const;
};

#pragma pack(pop)

static_assert(sizeof(Surface) == 16 && alignof(Surface) == 1);
static_assert(offsetof(Surface, size) == 4 && offsetof(Surface, height) == 8 && offsetof(Surface, width) == 12);
static_assert(sizeof(Texture) == 40 && alignof(Texture) == 1);
static_assert(offsetof(Texture, format) == 8 && offsetof(Texture, permanentLevel) == 12 &&
              offsetof(Texture, surfaces) == 16 && offsetof(Texture, reserved) == 24);
static_assert(sizeof(Item) == 64 && alignof(Item) == 1);
static_assert(offsetof(Item, texture) == 32 && offsetof(Item, link) == 36 && offsetof(Item, value) == 40 &&
              offsetof(Item, flag) == 44 && offsetof(Item, reserved2) == 48);
static_assert(sizeof(File) == 32 && offsetof(File, version) == 4 && offsetof(File, lists) == 8);

}  // namespace cdds

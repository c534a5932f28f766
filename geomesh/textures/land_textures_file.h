// The land textures file: the terrain's textures converted ahead of time, every mip level of
// every texture as the raw bytes a device level takes, so the texture manager fills device
// textures level by level without decoding anything.
//
// TexFileHeader is the record at offset 0; its `texture` entries and their `surface` levels
// follow, referred to by misc::ptr and misc::vector. Records are byte-aligned: writers need not
// align them. The entry and level records have the building operations that capture device
// textures into a misc::mmf_write image; WriteLandTexturesFile (land_textures_writer.h) makes a
// whole file.
//
// LandTexturesFile (ILandTexturesFile, made by CreateLandTexturesFile) opens any number of files
// and finds entries by name, whatever the letter case; a later file's entry replaces an earlier
// one of the same name. Files come from outside: Open checks the whole file
// (VerifyLandTexturesFile) before any entry of it is listed. Entry pointers point into the
// mappings: valid until Close or Release. One thread at a time.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "geomesh/export.h"
#include "misc/mmf.h"
#include "misc/mmf_write.h"
#include "misc/nocase.h"
#include "misc/ptr.h"
#include "misc/vector.h"
#include "platform/gfx/d3d8.h"

static_assert(std::endian::native == std::endian::little);

// Byte-aligned: writers need not align the records.
#pragma pack(push, 1)
struct GEOMESH_API TexFileHeader {
  static constexpr int32_t kVersion = 12;
  static constexpr int kNameSize = 32;
  // The levels of an entry that fit into this many bytes together may stay resident.
  static constexpr int64_t kPermanentBytes = 4096;
  static constexpr int kPaletteEntries = 256;

  // One mip level: its bytes, rows packed.
  struct GEOMESH_API surface {
    misc::ptr<char> data;
    int32_t size = 0;
    int32_t height = 0;
    int32_t width = 0;

    // Copies the surface's level into image: false (nothing allocated) when it cannot be
    // described or locked. Throws the image's "Memory overflow %d" when it is full.
    bool SaveLevel(IDirect3DSurface8* level, misc::mmf_write& image);
    char* getData() const { return data.get(); }
  };

  struct GEOMESH_API texture {
    char name[kNameSize];  // zero-terminated; an entry whose name is empty is not listed
    int32_t height;        // of level 0
    int32_t width;
    int32_t format;  // D3DFORMAT of the levels
    // The finest level that, with all smaller ones, takes at most kPermanentBytes (the smallest
    // level when even it alone is larger).
    int32_t permanentLevel;
    misc::ptr<tagPALETTEENTRY> palette;  // kPaletteEntries entries, or null
    misc::ptr<texture> shared;           // the entry whose levels this one uses, or null
    uint8_t alpha;                       // 0 for DXT1 and P8, else 1
    uint8_t reserved[3];
    misc::vector<surface> surfaces;  // level 0 first; empty for an entry with `shared`

    texture();

    // Fills the entry. With `shared`: its size, format, alpha and permanent level, and a copy of
    // `palette` (when given) in image. Without: the description of `source` and one empty level
    // record per level of it (no palette). Throws misc::error for a name of kNameSize
    // characters or more, a missing or undescribable texture, or a full image.
    void init(IDirect3DTexture8* source, const char* name, tagPALETTEENTRY* palette,
              texture* shared, misc::mmf_write& image);
    // Saves levels `from` down to `to` of `source` into the level records (nothing for an entry
    // with `shared`). Throws misc::error "GetSurfaceLevel failed" when a level cannot be had,
    // and refuses a range outside the levels or a level that cannot be locked.
    void initsurfaces(IDirect3DTexture8* source, int from, int to, misc::mmf_write& image);

    // The levels to load: this entry's own, or those of the entry it shares.
    const misc::vector<surface>& levels() const {
      const texture* s = shared.get();
      return s != nullptr ? s->surfaces : surfaces;
    }
  };

  int32_t version;
  misc::vector<texture> textures;
  int32_t totalSize;  // bytes from the start of the file that preloading touches
  uint8_t reserved[8];
};
#pragma pack(pop)
static_assert(sizeof(TexFileHeader) == 24);
static_assert(offsetof(TexFileHeader, textures) == 4 && offsetof(TexFileHeader, totalSize) == 12);
static_assert(sizeof(TexFileHeader::surface) == 16 && alignof(TexFileHeader::surface) == 1);
static_assert(offsetof(TexFileHeader::surface, size) == 4 &&
              offsetof(TexFileHeader::surface, height) == 8 &&
              offsetof(TexFileHeader::surface, width) == 12);
static_assert(sizeof(TexFileHeader::texture) == 68 && alignof(TexFileHeader::texture) == 1);
static_assert(offsetof(TexFileHeader::texture, height) == 32 &&
              offsetof(TexFileHeader::texture, width) == 36 &&
              offsetof(TexFileHeader::texture, format) == 40 &&
              offsetof(TexFileHeader::texture, permanentLevel) == 44 &&
              offsetof(TexFileHeader::texture, palette) == 48 &&
              offsetof(TexFileHeader::texture, shared) == 52 &&
              offsetof(TexFileHeader::texture, alpha) == 56 &&
              offsetof(TexFileHeader::texture, surfaces) == 60);

// The interface hosts call; the order of its operations is fixed.
class GEOMESH_API ILandTexturesFile {
 public:
  // Maps one more file and lists its named entries. On failure appends a line to the error text
  // ("File not found", "Unsupported version", "Damaged file: ..."; for anything else
  // "undefined error file <path>") and gives false; entries of files opened before stay.
  virtual bool Open(const char* path) = 0;
  // Forgets every entry and closes every file.
  virtual void Close() = 0;
  virtual const char* GetError() = 0;
  virtual int getTexCount() = 0;
  // The i-th entry in name order; null outside the entries.
  virtual const char* getTextureName(int i) = 0;
  virtual TexFileHeader::texture* getTexture(int i) = 0;
  // The entry of that name, whatever the letter case; null when none.
  virtual TexFileHeader::texture* getTex(const char* name) = 0;
  // Destroys the object; the value means nothing.
  virtual int Release() = 0;

 protected:
  ~ILandTexturesFile() = default;
};

class GEOMESH_API LandTexturesFile final : public ILandTexturesFile {
 public:
  LandTexturesFile() = default;
  LandTexturesFile(const LandTexturesFile&) = delete;
  LandTexturesFile& operator=(const LandTexturesFile&) = delete;

  bool Open(const char* path) override;
  void Close() override;
  const char* GetError() override { return error_.c_str(); }
  int getTexCount() override { return static_cast<int>(names_.size()); }
  const char* getTextureName(int i) override;
  TexFileHeader::texture* getTexture(int i) override;
  TexFileHeader::texture* getTex(const char* name) override;
  int Release() override;

  // Touches one byte per 4096 of every open file, up to its header's totalSize (or the file's
  // end when that is smaller), so the system pages the files in ahead of use.
  void PreLoad();
  // Does nothing.
  void FreePermanent() {}

 private:
  ~LandTexturesFile();

  const std::vector<TexFileHeader::texture*>& ordered();

  std::list<misc::mmf> files_;
  std::map<std::string, TexFileHeader::texture*, misc::NoCaseLess> names_;  // case does not count
  std::vector<TexFileHeader::texture*> order_;  // names_ in order, rebuilt after a change
  bool orderValid_ = false;
  std::string error_;
};

// A new, empty LandTexturesFile; Release destroys it.
GEOMESH_API ILandTexturesFile* CreateLandTexturesFile();

// Material aliases: a material alias file maps material keys to strings for the host's
// renderer. Each alias carries real materials whose material and geometry strings are built
// from templates with numbered parameter slots ("abc{2}def{0}") filled from a material's
// parameters. Alias files are mapped and used in place; Open checks every reference of the file
// once, so a damaged file gives null rather than a crash.
//
// BuildGeometryString works in a buffer of its own per call; everything else is plain data.
// One thread at a time per file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "geomesh/export.h"
#include "geomesh/material/material.h"
#include "misc/mmf.h"
#include "misc/mmf_write.h"
#include "misc/vector.h"
#include "misc/verify.h"

namespace material {

struct GEOMESH_API MaterialAlias {
  // Read by the host; copied as a whole.
  struct MaxParamSource {
    uint8_t bytes[48];
  };

  struct GEOMESH_API RealMaterial {
    // Where a template had a parameter slot and which parameter it names.
    struct ParameterPosition {
      int32_t position;  // character index in the template
      int32_t index;     // parameter index
    };

    // Templates hold at most this many bytes, the terminator included.
    static constexpr int kTemplateSize = 128;

    char name[32];
    char materialTemplate[128];  // the material string with its slots removed
    char geometryTemplate[128];  // the geometry string with its slots removed
    misc::vector<ParameterPosition> materialSlots;
    misc::vector<ParameterPosition> geometrySlots;
    uint8_t flag;
    uint8_t word[2];  // an int16 at offset 305, unaligned; see getWord
    uint8_t byte;

    RealMaterial();  // empty name and material template, geometry "lgeom $", flag 1, word -1
    RealMaterial(const RealMaterial&) = default;
    RealMaterial& operator=(const RealMaterial&) = default;

    int16_t getWord() const;
    void setWord(int16_t value);

    // Splits `source` into `tmpl` (kTemplateSize bytes) and slots allocated in image. False, with
    // the template cut, when the text does not fit; false without change when slots already
    // hold a different number of entries.
    static bool FromString(const char* source, misc::mmf_write& image, char* tmpl,
                           misc::vector<ParameterPosition>& slots);
    // The inverse: the template with "{index}" put back at each slot, at most size - 1
    // characters and a terminator. False when the text had to be cut.
    static bool ToString(char* buffer, long size, const char* tmpl,
                         const misc::vector<ParameterPosition>& slots);

    // The material string of a material; false when a slot names a missing parameter or one
    // whose type is not 1 (the buffer then holds the text up to that slot) or when the text
    // does not fit in size.
    bool BuildMaterialString(const Material* material, char* buffer, long size) const;
    // The geometry string; a "$" in it is replaced by the geometry pointer in hexadecimal.
    bool BuildGeometryString(const Material* material, const void* geometry, char* buffer,
                             long size) const;

   protected:
    static bool BuildString(const Material* material, char* buffer, long size, const char* tmpl,
                            const misc::vector<ParameterPosition>& slots);
  };

  char name[32];
  char key[32];  // the name under which getAlias finds the alias
  char description[128];
  uint8_t flags;
  uint8_t pad_[3];
  uint32_t word;
  // Sub-records written by the alias tool and read by the host.
  misc::vector<RealMaterial> realMaterials;
  misc::vector<MaxParamSource> paramSources;
  misc::vector<RealMaterial> moreMaterials;

  MaterialAlias();  // everything empty and zero
  MaterialAlias(const MaterialAlias&) = default;
  MaterialAlias& operator=(const MaterialAlias&) = default;
};

// The header at offset 0 of an alias file.
struct GEOMESH_API MaterialAliasFile {
  static constexpr int32_t kVersion = 1;

  int32_t version;
  misc::vector<MaterialAlias> aliases;

  MaterialAliasFile();  // version 1, no aliases
  MaterialAliasFile(const MaterialAliasFile&) = default;
  MaterialAliasFile& operator=(const MaterialAliasFile&) = default;

  // Maps path into file and gives the header; null when the file cannot be mapped, its version
  // is not 1 or a reference in it is damaged. A file shorter than the header throws
  // misc::error "try outside file access on reading %s".
  static MaterialAliasFile* Open(const char* path, misc::mmf& file);

  // Checks every reference of a header inside the image the verifier covers.
  static bool Verify(const MaterialAliasFile* header, const misc::verifier& image);

  // The first alias whose key equals `key` without regard to letter case; null when none.
  MaterialAlias* getAlias(const char* key) const;
};

static_assert(sizeof(MaterialAlias::RealMaterial::ParameterPosition) == 8);
static_assert(sizeof(MaterialAlias::MaxParamSource) == 48);
static_assert(sizeof(MaterialAlias::RealMaterial) == 308);
static_assert(offsetof(MaterialAlias::RealMaterial, materialTemplate) == 32);
static_assert(offsetof(MaterialAlias::RealMaterial, geometryTemplate) == 160);
static_assert(offsetof(MaterialAlias::RealMaterial, materialSlots) == 288);
static_assert(offsetof(MaterialAlias::RealMaterial, geometrySlots) == 296);
static_assert(offsetof(MaterialAlias::RealMaterial, flag) == 304);
static_assert(offsetof(MaterialAlias::RealMaterial, word) == 305);
static_assert(offsetof(MaterialAlias::RealMaterial, byte) == 307);
static_assert(sizeof(MaterialAlias) == 224);
static_assert(offsetof(MaterialAlias, key) == 32 && offsetof(MaterialAlias, description) == 64);
static_assert(offsetof(MaterialAlias, flags) == 192 && offsetof(MaterialAlias, word) == 196);
static_assert(offsetof(MaterialAlias, realMaterials) == 200);
static_assert(offsetof(MaterialAlias, paramSources) == 208);
static_assert(offsetof(MaterialAlias, moreMaterials) == 216);
static_assert(sizeof(MaterialAliasFile) == 12 && offsetof(MaterialAliasFile, aliases) == 4);

}  // namespace material

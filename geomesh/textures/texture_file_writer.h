// Whole texture files from device textures: the land textures file (header, entries, levels)
// and the cdds container (header, items in name order, textures, levels). Each Build lays a file
// out at the start of an image the caller created; each Write sizes an image, builds it and
// replaces the file at path atomically (nothing is written when building fails). The textures
// must be lockable (not in the default pool). One thread per image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "geomesh/export.h"
#include "geomesh/textures/cdds.h"
#include "geomesh/textures/land_textures_file.h"
#include "misc/mmf_write.h"
#include "platform/gfx/d3d8.h"

namespace textures {

struct LandTextureSource {
  std::string name;                     // fewer than 32 characters
  IDirect3DTexture8* texture = nullptr;  // not owned; unused for an entry that shares
  int shared = -1;                      // an earlier source that shares nothing, whose levels this one uses
  std::vector<tagPALETTEENTRY> palette;  // 256 entries or none; stored for entries that share
};

// Throws misc::error for a bad source, a texture that cannot be read, or a full image.
GEOMESH_API TexFileHeader* BuildLandTexturesFile(const std::vector<LandTextureSource>& sources,
                                                 misc::mmf_write& image);
GEOMESH_API void WriteLandTexturesFile(const char* path, const std::vector<LandTextureSource>& sources);

struct CddsSource {
  std::string name;  // at most 32 characters
  int list = 0;      // 0, 1 or 2
  int32_t value = 0;
  bool flag = false;
  IDirect3DTexture8* texture = nullptr;  // not owned; sources with the same texture share its record
  int64_t maxBytes = 4096;               // the limit of the texture's permanent level
};

GEOMESH_API cdds::File* BuildCddsFile(const std::vector<CddsSource>& sources, misc::mmf_write& image);
GEOMESH_API void WriteCddsFile(const char* path, const std::vector<CddsSource>& sources);

}  // namespace textures

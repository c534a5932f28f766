// Structural checks of the two texture files as they come from outside, before anything of them
// is used: every record, reference and array inside the file; names terminated (land textures)
// or bounded (cdds); sides of 1 to 16384 pixels, a known format, level counts and each level's
// size and bytes consistent with the format; a palette of 256 entries inside the file; `shared`
// one hop to an entry of the same file that shares nothing, with the same size and format;
// counts never negative. Pure functions of the bytes; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "geomesh/export.h"

namespace textures {

inline constexpr int32_t kMaxTextureSide = 16384;

struct GEOMESH_API FileFault {
  std::string what;     // the first fault found, in words
  uint64_t offset = 0;  // file offset of the field that holds it
};

GEOMESH_API bool VerifyLandTexturesFile(const void* data, size_t size, FileFault& fault);
GEOMESH_API bool VerifyCddsFile(const void* data, size_t size, FileFault& fault);

}  // namespace textures

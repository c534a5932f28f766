// Structural check of a surface file that comes from outside, before a host uses it. Opening a
// surface file (lSurfaceFile::Open) stays O(1) and trusts the image; this pass reads it once and
// checks that every reference and count lands inside the image with its whole extent, every
// triangle index is below its vertex count, every neighbour reference and bound-list position
// resolves, and every level table and height grid has the size its bounds give.
// Pure function of the bytes; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "geomesh/export.h"

namespace landscape {

struct GEOMESH_API SurfaceFault {
  std::string what;     // the first fault found, in words
  uint64_t offset = 0;  // file offset of the field that holds it
};

// True when the image is a structurally sound surface file; otherwise the first fault.
GEOMESH_API bool VerifySurfaceFile(const void* data, size_t size, SurfaceFault& fault);

// Maps the file read-only and verifies it; a file that cannot be read is a fault at offset 0.
GEOMESH_API bool VerifySurfaceFile(const char* path, SurfaceFault& fault);

}  // namespace landscape

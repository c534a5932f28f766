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
#include "misc/ptr.h"

namespace landscape {

struct GEOMESH_API SurfaceFault {
  std::string what;     // the first fault found, in words
  uint64_t offset = 0;  // file offset of the field that holds it
};

class Square;

// True when the image is a structurally sound surface file; otherwise the first fault.
GEOMESH_API bool VerifySurfaceFile(const void* data, size_t size, SurfaceFault& fault);

// The header, its level tables and its height grids only (their records, bounds and arrays; not
// the squares the tables name): O(levels), what a surface checks when it opens a file.
GEOMESH_API bool VerifySurfaceTables(const void* data, size_t size, SurfaceFault& fault);

// One square record of the image, as a table entry inside the image names it (a null entry is
// sound): the entry, the record and every array and index it holds. Links across cell sides are
// resolved by the queries with bounds of their own and are not followed here.
GEOMESH_API bool VerifySquareEntry(const void* data, size_t size, const misc::ptr<Square>& entry,
                                   SurfaceFault& fault);

// Maps the file read-only and verifies it; a file that cannot be read is a fault at offset 0.
GEOMESH_API bool VerifySurfaceFile(const char* path, SurfaceFault& fault);

}  // namespace landscape

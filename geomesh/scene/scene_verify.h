// Structural check of a scene file that comes from outside, before anything follows its
// offsets: every square and group record lies inside the image, 4-byte aligned, with counts that
// fit the bytes after it and a type name terminated within its 32 bytes. Records that several
// offsets share are checked once, so the pass stays linear in the file's size; and since shared
// records could make a small file name a vast number of placements, the placements reached
// through all offsets together must fit the file (at 48 bytes each) or the file is refused.
// Pure function of the bytes; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "geomesh/export.h"

struct GEOMESH_API SceneFault {
  std::string what;                       // the first fault found, in words
  const char* record = "SceneFileHeader";  // the record it lies in, as the range error names it
  uint64_t offset = 0;                    // file offset of the field that holds it
};

// True when the image (aligned to 4 bytes, as a mapping is) is a structurally sound scene
// file; otherwise the first fault.
GEOMESH_API bool VerifySceneFile(const void* data, size_t size, SceneFault& fault);

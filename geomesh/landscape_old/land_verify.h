// Structural checks of previous-generation files that come from outside, for tools and hosts that
// want the first fault of a file rather than an open that leaves damaged records out. Pure
// functions of the bytes (which must be 4-byte aligned, as a mapping is); any thread.
#pragma once

#include <cstddef>

#include "geomesh/export.h"
#include "geomesh/landscape_old/land_records.h"

namespace landscape_old {

// The area header, its bounds (not inverted, inside the grid's 16-bit cells), its two standard
// tables and the two template sections (counts and offsets inside the file). What the area
// file's Open refuses a file for, with the same words.
GEOMESH_API bool CheckAreaHeader(const void* data, size_t size, RecordFault& fault);

// The header as above and every template record (CheckSquareRecord).
GEOMESH_API bool VerifyLandAreaFile(const void* data, size_t size, RecordFault& fault);

// Version 4, the section and every record it names.
GEOMESH_API bool VerifyLandSquareFile(const void* data, size_t size, RecordFault& fault);

}  // namespace landscape_old

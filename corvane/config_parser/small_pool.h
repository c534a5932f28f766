// Thread-local free lists of small blocks, by 16-byte size class, for the many little objects of
// a parse (tokens, tree nodes). Each thread keeps at most a few megabytes of freed blocks for
// reuse and gives the rest back; a thread's cache is released when the thread ends. Blocks may be
// freed on another thread than the one that allocated them. Under AddressSanitizer the pool is
// bypassed, so that use after free is still caught.
#pragma once

#include <cstddef>

#include "corvane/export.h"

namespace corvane {

CORVANE_API void* poolAllocate(size_t size);
CORVANE_API void poolFree(void* p, size_t size) noexcept;

}  // namespace corvane

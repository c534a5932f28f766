// Mapping a file into address space reserved beforehand (platform/reserve.h), so that a caller
// that keeps its own range of addresses can place files inside it. One thread per range.
#pragma once

#include <cstddef>

#include "platform/file_map.h"

namespace platform {

// Maps the first `size` bytes of an open file at exactly `addr` (page-aligned, inside a
// reservation), shared: read-only or, for a read-write file, writable with writes reaching the
// file. Undo with platform::decommit(addr, size), which returns the pages to the reserved
// state. False on failure (lastError()), the range staying reserved.
bool mapFileAt(const File& file, Access access, void* addr, size_t size);

}  // namespace platform

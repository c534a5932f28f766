// Address space reserved without backing, committed piecewise. A reservation is a range of
// addresses that nothing else will be placed in; commit makes part of it usable memory,
// zero-filled, at exactly the address asked. Thread-safe as the kernel's calls are; the
// caller keeps track of what it committed.
#pragma once

#include <cstddef>

namespace platform {

// The size of a memory page in bytes.
size_t pageSize();

// Reserves `size` bytes (rounded up to pages) of address space. Null on failure.
void* reserve(size_t size);

// Makes [addr, addr + size) readable, writable and zero-filled. The range must lie inside one
// reservation; addr and size are rounded outwards to pages. False on failure.
bool commit(void* addr, size_t size);

// Returns [addr, addr + size) to the reserved, unbacked state; its contents are lost.
bool decommit(void* addr, size_t size);

// Asks for [addr, addr + size) to be backed by large pages where the system has them: far fewer
// page faults when a big buffer is first written. A hint: false when refused, and nothing else
// changes.
bool adviseLargePages(void* addr, size_t size);

// Releases a whole reservation made by reserve(addr's size).
void release(void* addr, size_t size);

}  // namespace platform

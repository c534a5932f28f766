/*
 * Reserves address space as inaccessible anonymous mappings, then changes pieces of it by mapping
 * fresh anonymous pages over them with MAP_FIXED: read-write to commit, inaccessible to decommit.
 * Addresses and sizes are rounded to whole pages with masks.
 */
#include "platform/reserve.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace platform {

size_t pageSize() {
  // Read once and cached. The masks below assume it is a power of two.
  static const size_t size = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

namespace {
uintptr_t roundDown(uintptr_t v) { return v & ~(pageSize() - 1); }
// With 4096-byte pages, 5000 rounds down to 4096 and up to 8192, and an aligned value stays as it
// is.
uintptr_t roundUp(uintptr_t v) { return (v + pageSize() - 1) & ~(pageSize() - 1); }
}  // namespace

void* reserve(size_t size) {
  if (size == 0) {
    errno = EINVAL;
    return nullptr;
  }
  void* p = ::mmap(nullptr, roundUp(size), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                   -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

bool commit(void* addr, size_t size) {
  if (addr == nullptr || size == 0) {
    errno = EINVAL;
    return false;
  }
  uintptr_t begin = roundDown(reinterpret_cast<uintptr_t>(addr));
  // Rounding goes outward: addr at base + 100 with size 10 covers [base, base + 4096) for
  // 4096-byte pages and an aligned base.
  uintptr_t end = roundUp(reinterpret_cast<uintptr_t>(addr) + size);
  // A fresh fixed mapping over the range: fresh pages are zero whatever was there before.
  void* p = ::mmap(reinterpret_cast<void*>(begin), end - begin, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
  return p != MAP_FAILED;
}

bool decommit(void* addr, size_t size) {
  if (addr == nullptr || size == 0) {
    errno = EINVAL;
    return false;
  }
  uintptr_t begin = roundDown(reinterpret_cast<uintptr_t>(addr));
  uintptr_t end = roundUp(reinterpret_cast<uintptr_t>(addr) + size);
  void* p = ::mmap(reinterpret_cast<void*>(begin), end - begin, PROT_NONE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE, -1, 0);
  return p != MAP_FAILED;
}

bool adviseLargePages(void* addr, size_t size) {
#ifdef MADV_HUGEPAGE
  return addr != nullptr && size != 0 && ::madvise(addr, size, MADV_HUGEPAGE) == 0;
#else
  (void)addr;
  (void)size;
  return false;
#endif
}

void release(void* addr, size_t size) {
  // Rounds the size up as reserve did, so the whole mapping is removed.
  if (addr && size) ::munmap(addr, roundUp(size));
}

}  // namespace platform

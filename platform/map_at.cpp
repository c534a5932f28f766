/*
 * Maps an open file shared at a fixed address, and refuses a writable mapping from a read-only
 * handle.
 */
#include "platform/map_at.h"

#include <sys/mman.h>

#include <cerrno>

namespace platform {

bool mapFileAt(const File& file, Access access, void* addr, size_t size) {
  if (!file.isOpen() || addr == nullptr || size == 0) {
    // A closed file gives EBADF ahead of any other fault. EINVAL is left for a null address or a
    // zero size.
    errno = file.isOpen() ? EINVAL : EBADF;
    return false;
  }
  if (access == Access::ReadWrite && file.access() != Access::ReadWrite) {
    errno = EACCES;
    return false;
  }
  int prot = access == Access::Read ? PROT_READ : PROT_READ | PROT_WRITE;
  void* p = ::mmap(addr, size, prot, MAP_SHARED | MAP_FIXED, file.descriptor(), 0);
  return p == addr;
}

}  // namespace platform

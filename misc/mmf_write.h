// misc::mmf_write: a file image under construction. The image lives in address space reserved
// once (its hard size limit, inside the kit's arena when it fits); memory is committed page by
// page as allocations bump the used length; allocations never move and are never freed one by
// one, so every pointer handed out stays valid until the image is written or released. Memory
// taken for the first time is zero; bytes reused after a roll-back (setUsed) keep their old
// contents.
//
// A named image is written on Close by replacing the file atomically: a failure part-way leaves
// the old file as it was, and a reader that maps the old file keeps reading it. An unnamed
// image stays in memory after Close and after the writer is gone (its caller keeps using it).
//
// Not copied; one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

#include "misc/error.h"
#include "misc/export.h"

namespace misc {

class MISC_API mmf_write {
 public:
  // alignment: a power of two; every allocation is rounded up to a multiple of it (1 = none).
  explicit mmf_write(int alignment);
  ~mmf_write();  // Close; a failure to write is dropped and the image released
  mmf_write(const mmf_write&) = delete;
  mmf_write& operator=(const mmf_write&) = delete;

  // Starts an empty image of at most reserveBytes bytes that Close writes to `name` (null or
  // empty: kept in memory). True, or throws misc::error "VirtualAlloc(MEM_RESERVE) %d byte - %d".
  bool Create(const char* name, int reserveBytes);

  // Takes size bytes (rounded up to the alignment) and gives their offset. True, or throws
  // "Memory overflow %d" (the reserved size; the image is unchanged) or "VirtualAlloc() %d".
  bool Allocate(int size, int& offset);
  // The same for any byte count; gives the pointer. Used by placement new and misc::vector.
  void* AllocateBlock(uint64_t size);

  // The address of an offset in the image.
  void* getPointer(int offset) const { return base_ + offset; }
  // The offset of an address in the image (no check).
  int getOffset(const void* p) const { return static_cast<int>(static_cast<const char*>(p) - base_); }

  // The image's length; setUsed takes it back to a value from getUsed (a roll-back). Values
  // outside [0, committed] are ignored.
  int getUsed() const { return used_; }
  void setUsed(int used);
  int getReserved() const { return reserved_; }
  char* getBase() const { return base_; }

  // Writes the image to its name and releases it; nothing when unnamed. Throws
  // "CreateFile() %d", "WriteFile(MEM_RESERVE) %d" or "VirtualFree() %d"; after a failure the
  // image and its name are kept (Close may be tried again, or Release).
  void Close();
  // Releases the image without writing it; the name becomes empty.
  void Release();

 private:
  void forget();  // lets go of an image without freeing it (it stays with its users)

  std::string name_;
  char* base_ = nullptr;
  int32_t reserved_ = 0;
  int32_t committed_ = 0;
  int32_t used_ = 0;
  int32_t pageSize_ = 0;
  int32_t alignment_ = 1;
};

}  // namespace misc

// Placement allocation in an image: `new (image) Record(...)`. The memory is the image's;
// nothing is freed by delete.
MISC_API void* operator new(size_t size, misc::mmf_write& image);
MISC_API void operator delete(void* p, misc::mmf_write& image) noexcept;

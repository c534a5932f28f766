// The arena: one range of address space, reserved once per process, in which the kit places
// everything that self-relative references (misc::ptr, 32-bit signed offsets) may have to
// reach: file images under construction (misc::mmf_write), mapped files (misc::mmf) and the
// memory of records and arrays built outside an image. Any two addresses inside the range lie
// less than 2 GiB apart, so a reference between them always fits. Requests that no longer fit
// fall back to memory outside the range (images, mappings) or fail with "Memory overflow %d"
// (heap memory); a reference that then cannot reach its target throws instead of wrapping.
//
// Images and mappings that do not fit in the range are registered as places of their own, so
// that misc::ptr fields in them are known to be in place (see misc/ptr.h).
//
// Heap memory: blocks of up to 2 KiB come from size classes, larger ones are page runs; freed
// memory is reused. Records that hold misc::ptr or misc::vector and are created outside an
// image derive from misc::arena_object (or live in containers with misc::arena_allocator) so
// that their references reach the arrays they own and the images they point into.
//
// Thread-safe: one lock around the arena's bookkeeping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "misc/export.h"

namespace misc {

class MISC_API arena {
 public:
  // The process-wide arena, reserved on first use and never released.
  static arena& instance();

  // Heap memory of at least `size` bytes, 16-byte aligned, not cleared. Throws misc::error
  // "Memory overflow %d" (the arena's size) when the arena is exhausted.
  void* allocate(size_t size);
  // Returns a block from allocate(); null is ignored.
  void deallocate(void* p) noexcept;
  // True when p lies in a heap block of the arena (not in an image or a mapping).
  bool isHeap(const void* p) const noexcept;

  // Reserves `size` bytes of address space (rounded up to pages), not backed by memory. Inside
  // the arena when it has room, else a reservation of its own. Null on failure (errno set).
  void* reserve(size_t size) noexcept;
  // Releases a reservation from reserve() of that size; its contents are lost.
  void release(void* p, size_t size) noexcept;
  // Gives back the tail [newSize, oldSize) of a reservation (both rounded up to pages).
  void shrink(void* p, size_t oldSize, size_t newSize) noexcept;

  // True when [p, p + size) lies inside the arena's range.
  bool contains(const void* p, size_t size = 1) const noexcept;
  // True when p lies inside the range or in an image or mapping placed outside it: where a
  // misc::ptr field holds nothing but its offset.
  bool inPlace(const void* p) const noexcept;
  // Registers [p, p + size), memory outside the range that holds an image or a mapping, until
  // forget(p). reserve() does so itself for what it places outside the range.
  void adopt(const void* p, size_t size) noexcept;
  void forget(const void* p) noexcept;
  size_t size() const noexcept { return size_; }

  arena(const arena&) = delete;
  arena& operator=(const arena&) = delete;

 private:
  arena();
  struct State;
  State* state_;
  uintptr_t base_ = 0;
  size_t size_ = 0;
};

// A base for records created outside file images: `new` takes their memory from the arena.
struct MISC_API arena_object {
  static void* operator new(size_t size) { return arena::instance().allocate(size); }
  static void* operator new[](size_t size) { return arena::instance().allocate(size); }
  static void operator delete(void* p) noexcept { arena::instance().deallocate(p); }
  static void operator delete[](void* p) noexcept { arena::instance().deallocate(p); }
};

// A standard allocator over the arena, for containers of records that hold misc::ptr.
template <class T>
struct arena_allocator {
  using value_type = T;
  arena_allocator() noexcept = default;
  template <class U>
  arena_allocator(const arena_allocator<U>&) noexcept {}
  T* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(arena::instance().allocate(n * sizeof(T)));
  }
  void deallocate(T* p, size_t) noexcept { arena::instance().deallocate(p); }
  template <class U>
  bool operator==(const arena_allocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace misc

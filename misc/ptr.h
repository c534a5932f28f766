// misc::ptr<T>: a reference inside a file image, stored as a signed 32-bit byte offset counted
// from the address of the field itself; 0 means null. Because every reference is relative to
// itself, an image stays valid wherever it is mapped.
//
// 4 bytes, little-endian, byte-aligned (alignof 1), so it may sit at any offset of a packed
// record or of an image built without alignment.
//
// Where the field lies decides what it may hold:
// - In place (inside the kit's arena, or in an image or mapping the arena placed outside it):
//   always the self-relative offset, whatever its value. Storing a target that a 32-bit offset
//   cannot reach throws misc::error rather than keeping a wrong offset.
// - Anywhere else (a copy on the stack, in a standard container, in a static): the offset when
//   the target is within reach, otherwise a far reference: a value from a small band of
//   offsets that no record needs outside an image ([INT32_MIN + 1, INT32_MIN + 2^24], targets
//   almost 2 GiB behind the field), naming an entry of a process-wide table of targets. So a
//   record copied out of an image keeps designating what it designated, as a plain pointer
//   would. The table holds each far target once, and forgets the targets inside arena memory
//   that is given back; beyond 2^24 targets at once a copy throws "target out of reach".
//
// Copying re-bases: the copy designates the same target. There is no cheaper move; moving is
// copying. A record holding a misc::ptr must not be copied byte by byte (memcpy) to another
// address.
//
// A plain value; one thread at a time per instance. The table of far targets is thread-safe.
#pragma once

#include <bit>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "misc/error.h"
#include "misc/export.h"

namespace misc {

static_assert(std::endian::native == std::endian::little);

namespace detail {

// The band of stored values that name far references when the field is not in place.
constexpr uint32_t kFarFirst = 0x80000001u;  // INT32_MIN + 1
constexpr uint32_t kFarTokens = 1u << 24;
inline bool farBand(int32_t stored) noexcept {
  return static_cast<uint32_t>(stored) - kFarFirst < kFarTokens;
}

// The target of a field holding a value of the band: self-relative in place, else the table's
// entry (null for an entry that does not exist).
MISC_API void* farTarget(const void* field, int32_t stored) noexcept;
// The value a field stores for a target whose offset does not fit, or falls in the band.
// Throws "target out of reach" in place, or when the table is full.
MISC_API int32_t farValue(const void* field, const void* target);
// Forgets the far targets in [begin, begin + bytes): memory that is given back.
MISC_API void forgetFarTargets(const void* begin, size_t bytes) noexcept;
// Far targets held at the moment (for tests).
MISC_API size_t farTargetCount() noexcept;

}  // namespace detail

template <class T>
class ptr {
 public:
  ptr() noexcept = default;
  ptr(T* target) { set(target); }  // NOLINT: converts like a pointer
  ptr(const ptr& other) { set(other.get()); }
  ptr& operator=(const ptr& other) {
    set(other.get());
    return *this;
  }
  ptr& operator=(T* target) {
    set(target);
    return *this;
  }
  ~ptr() = default;

  // The target, or null for offset 0.
  T* get() const noexcept {
    int32_t off = offset();
    if (detail::farBand(off)) [[unlikely]]
      return static_cast<T*>(detail::farTarget(this, off));
    if (off == 0) return nullptr;
    return reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(this) +
                                static_cast<uintptr_t>(static_cast<intptr_t>(off)));
  }
  // Stores target - (address of this field), or 0 for null, or a far reference (see above).
  // Throws when an in-place field cannot reach the target.
  void set(T* target) {
    int32_t off = 0;
    if (target != nullptr) {
      int64_t d = static_cast<int64_t>(reinterpret_cast<uintptr_t>(target) -
                                       reinterpret_cast<uintptr_t>(this));
      if (d >= INT32_MIN && d <= INT32_MAX && !detail::farBand(static_cast<int32_t>(d))) [[likely]]
        off = static_cast<int32_t>(d);
      else
        off = detail::farValue(this, target);
    }
    std::memcpy(raw_, &off, sizeof off);
  }

  bool isNull() const noexcept { return offset() == 0; }
  operator T*() const noexcept { return get(); }  // NOLINT
  T* operator->() const noexcept { return get(); }
  template <class U = T>
  U& operator*() const noexcept {
    return *get();
  }

  // The stored value (the offset, or a far reference), for verifiers and tests.
  int32_t offset() const noexcept {
    int32_t off;
    std::memcpy(&off, raw_, sizeof off);
    return off;
  }

 private:
  unsigned char raw_[4] = {0, 0, 0, 0};
};

static_assert(sizeof(ptr<int32_t>) == 4 && alignof(ptr<int32_t>) == 1);

}  // namespace misc

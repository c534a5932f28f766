// misc::ptr<T>: a reference inside a file image, stored as a signed 32-bit byte offset counted
// from the address of the field itself; 0 means null. Because every reference is relative to
// itself, an image stays valid wherever it is mapped.
//
// 4 bytes, little-endian, byte-aligned (alignof 1), so it may sit at any offset of a packed
// record or of an image built without alignment.
//
// Storing a target that a 32-bit offset cannot reach (more than 2 GiB away, e.g. a record on
// the stack pointing into the arena) throws misc::error rather than keeping a wrong offset.
// Copying re-bases: the copy designates the same target, or throws when it cannot reach it.
// There is no cheaper move; moving is copying. A record holding a misc::ptr must not be copied
// byte by byte (memcpy) to another address.
//
// A plain value; one thread at a time per instance.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "misc/error.h"

namespace misc {

static_assert(std::endian::native == std::endian::little);

namespace detail {
// The offset from `from` to `to`; throws when it does not fit a signed 32-bit value.
inline int32_t relativeOffset(const void* from, const void* to) {
  int64_t d = static_cast<int64_t>(reinterpret_cast<uintptr_t>(to) -
                                   reinterpret_cast<uintptr_t>(from));
  if (d < INT32_MIN || d > INT32_MAX)
    throw error("misc::ptr: target out of reach (%lld bytes away)", static_cast<long long>(d));
  return static_cast<int32_t>(d);
}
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
    if (off == 0) return nullptr;
    return reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(this) +
                                static_cast<uintptr_t>(static_cast<intptr_t>(off)));
  }
  // Stores target - (address of this field), or 0 for null. Throws when out of reach.
  void set(T* target) {
    int32_t off = target == nullptr ? 0 : detail::relativeOffset(this, target);
    std::memcpy(raw_, &off, sizeof off);
  }

  bool isNull() const noexcept { return offset() == 0; }
  operator T*() const noexcept { return get(); }  // NOLINT
  T* operator->() const noexcept { return get(); }
  template <class U = T>
  U& operator*() const noexcept {
    return *get();
  }

  // The stored offset, for verifiers and tests.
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

// misc::unaligned<T>: a field of a packed record stored as the raw bytes of a T (alignof 1), read
// and written through memcpy. Records laid out byte for byte (and arrays of them built without
// alignment) put multi-byte fields at any address; a reference to such a field as a T would be
// misaligned, so this wrapper hands out values only: `float w = road.width; road.width = 5;`.
//
// T must be trivially copyable. A default-constructed field holds T{} (an E3::Vector of zeros,
// the empty Box, the identity cPosition). A plain value; one thread at a time per instance.
#pragma once

#include <cstring>
#include <type_traits>

namespace misc {

template <class T>
class unaligned {
  static_assert(std::is_trivially_copyable_v<T>, "stored byte for byte");

 public:
  unaligned() noexcept(std::is_nothrow_default_constructible_v<T>) { set(T{}); }
  unaligned(const T& v) noexcept { set(v); }  // NOLINT: stores like the T it holds
  unaligned& operator=(const T& v) noexcept {
    set(v);
    return *this;
  }

  T get() const noexcept {
    T v;
    std::memcpy(static_cast<void*>(&v), raw_, sizeof(T));
    return v;
  }
  void set(const T& v) noexcept { std::memcpy(raw_, static_cast<const void*>(&v), sizeof(T)); }
  operator T() const noexcept { return get(); }  // NOLINT: reads like the T it holds

 private:
  unsigned char raw_[sizeof(T)];
};

}  // namespace misc

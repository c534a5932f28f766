// misc::verifier: checks references of an image that came from outside (a file, a fuzzer)
// before they are followed: every record, ptr and vector once, overflow-safe, and aligned as
// its type needs. Opening a file stays O(1); readers of untrusted files run these checks in a
// separate pass. Stateless after construction; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "misc/mmf.h"
#include "misc/ptr.h"
#include "misc/vector.h"

namespace misc {

class verifier {
 public:
  verifier(const void* data, size_t size)
      : begin_(reinterpret_cast<uintptr_t>(data)), size_(data != nullptr ? size : 0) {}
  explicit verifier(const mmf& file) : verifier(file.getData(), file.getSize()) {}

  // [p, p + bytes) lies inside the image.
  bool range(const void* p, uint64_t bytes) const {
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
    if (a < begin_ || a - begin_ > size_) return false;
    return bytes <= size_ - (a - begin_);
  }
  // A whole T at p, aligned for T.
  template <class T>
  bool record(const T* p) const {
    return p != nullptr && range(p, sizeof(T)) && reinterpret_cast<uintptr_t>(p) % alignof(T) == 0;
  }
  // `count` Ts from p: count <= (size - off) / sizeof(T), never off + count * sizeof(T).
  template <class T>
  bool array(const T* p, int64_t count) const {
    if (count < 0) return false;
    if (count == 0) return true;
    if (!record(p)) return false;
    uintptr_t off = reinterpret_cast<uintptr_t>(p) - begin_;
    return static_cast<uint64_t>(count) <= (size_ - off) / sizeof(T);
  }
  // The field itself and its target (null is fine).
  template <class T>
  bool reference(const ptr<T>& p) const {
    if (!range(&p, sizeof p)) return false;
    return p.isNull() || record(p.get());
  }
  // The field, its count and all its elements; an empty vector may have any pointer.
  template <class T>
  bool elements(const vector<T>& v) const {
    if (!range(&v, sizeof v) || v.count() < 0) return false;
    if (v.count() == 0) return true;
    return !v.pointer().isNull() && array(v.data(), v.count());
  }

 private:
  uintptr_t begin_;
  size_t size_;
};

}  // namespace misc

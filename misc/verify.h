// misc::verifier: checks references of an image that came from outside (a file, a fuzzer)
// before they are followed: every record, ptr and vector once, overflow-safe, and aligned as
// its type needs. Opening a file stays O(1); readers of untrusted files run these checks in a
// separate pass. One thread per verifier (it counts its checks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>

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
    ++checks_;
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

  // The checks made so far: the work of a pass, which grows with the image, not with the
  // number of references to one part of it.
  uint64_t checks() const { return checks_; }

 private:
  uintptr_t begin_;
  size_t size_;
  mutable uint64_t checks_ = 0;
};

// Visits the elements of arrays of T that a file may share or overlap (many records naming one
// list, or lists starting inside each other) once each, so that checking them costs the size of
// the file, not the number of references to it. The arrays must have passed verifier::array.
// One per verifier pass; one thread.
template <class T>
class each_once {
 public:
  // Calls check(element) for every element of [first, first + count) not visited before, in
  // address order; false at the first check that fails.
  template <class Check>
  bool visit(const T* first, int64_t count, Check check) {
    if (first == nullptr || count <= 0) return true;
    const uintptr_t s = reinterpret_cast<uintptr_t>(first);
    const uintptr_t e = s + static_cast<uintptr_t>(count) * sizeof(T);
    // Elements lie on a grid of sizeof(T) bytes; arrays on different grids share none.
    std::map<uintptr_t, uintptr_t>& runs = runs_[s % sizeof(T)];
    auto it = runs.upper_bound(s);
    if (it != runs.begin() && std::prev(it)->second >= s) --it;
    uintptr_t at = s, lo = s, hi = e;
    while (it != runs.end() && it->first <= e) {
      if (!gap(at, it->first, check)) return false;
      if (it->second > at) at = it->second;
      if (it->first < lo) lo = it->first;
      if (it->second > hi) hi = it->second;
      it = runs.erase(it);
    }
    if (!gap(at, e, check)) return false;
    runs.emplace(lo, hi);
    return true;
  }

 private:
  template <class Check>
  static bool gap(uintptr_t from, uintptr_t to, Check& check) {
    for (uintptr_t p = from; p < to; p += sizeof(T))
      if (!check(*reinterpret_cast<const T*>(p))) return false;
    return true;
  }

  // Per grid (address modulo sizeof(T)): runs [start, end) of visited elements, apart.
  std::map<uintptr_t, std::map<uintptr_t, uintptr_t>> runs_;
};

}  // namespace misc

// What the structural checks of both superficial generations share: the first fault with its
// file offset, array checks, and the checks of geometry items through the geometry verifier.
// Used only inside this folder; one checker per pass, one thread.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "geomesh/geometry/item_verify.h"
#include "geomesh/superficial/file_fault.h"
#include "misc/verify.h"

namespace superficial::detail {

class Checker {
 public:
  Checker(const void* data, size_t size, FileFault* fault)
      : base_(reinterpret_cast<uintptr_t>(data)), size_(size), image_(data, size), items_(image_),
        fault_(fault) {}
  Checker(const Checker&) = delete;
  Checker& operator=(const Checker&) = delete;

  const misc::verifier& image() const { return image_; }
  size_t size() const { return size_; }
  const uint8_t* base() const { return reinterpret_cast<const uint8_t*>(base_); }

  bool fail(const void* at, const char* fmt, ...) __attribute__((format(printf, 3, 4))) {
    if (fault_ == nullptr) return false;
    char text[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    fault_->what = text;
    const uintptr_t a = reinterpret_cast<uintptr_t>(at);
    fault_->offset = a >= base_ && a - base_ <= size_ ? a - base_ : 0;
    return false;
  }

  template <class T>
  bool elements(const misc::vector<T>& v, const char* what) {
    if (!image_.elements(v)) return fail(&v, "%s: %d elements do not lie inside the file", what, v.count());
    return spend(&v, static_cast<uint64_t>(v.count()));
  }

  // Counts the elements a pass examines. A sound file has its parts examined about once (an
  // element per byte is far beyond it); records that share or overlap large arrays would
  // otherwise make a pass quadratic in the file's size.
  bool spend(const void* at, uint64_t elements) {
    work_ += elements;
    const uint64_t total = work_ + items_.work();
    if (total <= size_ + kFreeWork) return true;
    return fail(at, "the file's records cover it over and over (%llu elements examined for %zu bytes)",
                static_cast<unsigned long long>(total), size_);
  }
  template <class T>
  bool reference(const misc::ptr<T>& p, const char* what) {
    if (image_.reference(p)) return true;
    return fail(&p, "%s lies outside the file", what);
  }

  // An item with its source and material (each checked once).
  bool item(const geometry::GeometryItem* item, const char* where) {
    if (!items_.item(item)) return fail(items_.at(), "%s: %s", where, items_.fault());
    return spend(item, 0);
  }
  bool source(const geometry::GeometrySource* s, const char* where) {
    if (!items_.source(s)) return fail(items_.at(), "%s: %s", where, items_.fault());
    return spend(s, 0);
  }
  bool material(const material::Material* m, const char* where) {
    if (items_.material(m)) return true;
    return fail(items_.at(), "%s: %s", where, items_.fault());
  }

 private:
  uintptr_t base_;
  size_t size_;
  misc::verifier image_;
  geometry::ItemVerifier items_;
  FileFault* fault_;
  uint64_t work_ = 0;
  static constexpr uint64_t kFreeWork = 1 << 16;
};

}  // namespace superficial::detail

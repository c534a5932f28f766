// A small writer of file images byte by byte, for tests: little-endian words, names, and
// self-relative references written as the offsets a file holds, so that readers are tested on
// files that our own builders did not lay out.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace material::testing {

class ImageBytes {
 public:
  // Appends n zero bytes (aligned to `align`) and gives their offset.
  uint32_t add(size_t n, size_t align = 4) {
    while (bytes_.size() % align) bytes_.push_back(0);
    uint32_t at = static_cast<uint32_t>(bytes_.size());
    bytes_.resize(bytes_.size() + n);
    return at;
  }
  void u32(uint32_t at, uint32_t v) { std::memcpy(&bytes_[at], &v, 4); }
  void i32(uint32_t at, int32_t v) { std::memcpy(&bytes_[at], &v, 4); }
  void text(uint32_t at, const std::string& s) { std::memcpy(&bytes_[at], s.data(), s.size()); }
  // A misc::ptr field at `field` designating `target` (0: null).
  void ptr(uint32_t field, uint32_t target) {
    i32(field, target == 0 ? 0 : static_cast<int32_t>(target) - static_cast<int32_t>(field));
  }
  // A misc::vector field: count, then the reference to the first element.
  void vec(uint32_t field, int32_t count, uint32_t first) {
    i32(field, count);
    ptr(field + 4, first);
  }
  // Appends an array of 32-bit words and gives its offset.
  uint32_t words(const std::vector<uint32_t>& values) {
    uint32_t at = add(values.size() * 4);
    for (size_t i = 0; i < values.size(); ++i) u32(at + static_cast<uint32_t>(i * 4), values[i]);
    return at;
  }

  size_t size() const { return bytes_.size(); }
  std::vector<uint8_t>& bytes() { return bytes_; }
  void save(const std::string& path, size_t length = SIZE_MAX) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes_.data()),
              static_cast<std::streamsize>(length < bytes_.size() ? length : bytes_.size()));
  }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace material::testing

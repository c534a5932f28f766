// cfb::StreamBuffer: the bytes of one stream held in memory until the store writes its file.
// Small streams live on the heap. A stream that grows past kLargeFrom moves once into its own
// reservation of address space for the largest stream, committed in 2 MiB steps backed by large
// pages where the system has them: it never moves again, growing costs no copy, and first
// writes cost a few page faults per step instead of one per page. Not copied; one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cfb {

class StreamBuffer {
 public:
  static constexpr size_t kLargeFrom = 1 << 20;
  static constexpr size_t kStep = 2 << 20;

  StreamBuffer() = default;
  ~StreamBuffer();
  StreamBuffer(const StreamBuffer&) = delete;
  StreamBuffer& operator=(const StreamBuffer&) = delete;

  size_t size() const { return size_; }
  const uint8_t* data() const { return large_ ? large_ : small_.data(); }

  // Writes n bytes at pos, growing the buffer; a gap before pos reads as zeros. False (and
  // nothing changed) when pos + n passes `limit` or memory cannot be had.
  bool write(size_t pos, const void* bytes, size_t n, size_t limit);
  // Empties the buffer and frees its memory.
  void clear();

 private:
  bool grow(size_t size, size_t limit);

  std::vector<uint8_t> small_;
  uint8_t* large_ = nullptr;  // aligned start inside the reservation
  void* reservation_ = nullptr;
  size_t reserved_ = 0, committed_ = 0;
  size_t size_ = 0;
};

}  // namespace cfb

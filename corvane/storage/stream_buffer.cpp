#include "corvane/storage/stream_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/reserve.h"

namespace cfb {

StreamBuffer::~StreamBuffer() { clear(); }

void StreamBuffer::clear() {
  std::vector<uint8_t>().swap(small_);
  if (reservation_) platform::release(reservation_, reserved_);
  reservation_ = nullptr;
  large_ = nullptr;
  reserved_ = committed_ = size_ = 0;
}

bool StreamBuffer::grow(size_t size, size_t limit) {
  if (size <= size_) return true;
  if (!large_ && size <= kLargeFrom) {
    try {
      small_.resize(size);
    } catch (const std::bad_alloc&) {
      return false;
    }
    size_ = size;
    return true;
  }
  const size_t want = (size + kStep - 1) / kStep * kStep;
  if (!large_) {
    // Room for the largest stream, aligned to a step so that large pages can back it.
    const size_t bytes = (limit + kStep - 1) / kStep * kStep + kStep;
    void* r = platform::reserve(bytes);
    if (!r) return false;
    auto* at = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(r) + kStep - 1) / kStep * kStep);
    if (!platform::commit(at, want)) {
      platform::release(r, bytes);
      return false;
    }
    platform::adviseLargePages(at, want);
    if (size_) std::memcpy(at, small_.data(), size_);
    std::vector<uint8_t>().swap(small_);
    reservation_ = r;
    reserved_ = bytes;
    large_ = at;
    committed_ = want;
  } else if (want > committed_) {
    if (!platform::commit(large_ + committed_, want - committed_)) return false;
    platform::adviseLargePages(large_ + committed_, want - committed_);
    committed_ = want;
  }
  // Committed memory is zero and never written past size_: the new bytes need no filling.
  size_ = size;
  return true;
}

bool StreamBuffer::write(size_t pos, const void* bytes, size_t n, size_t limit) {
  if (n == 0) return true;
  if (pos > limit || n > limit - pos) return false;
  const size_t end = pos + n;
  if (!large_ && end <= kLargeFrom && end > size_) {
    // Extending a small buffer: copy without zeroing first. Everything from pos on is new.
    try {
      small_.reserve(end);
    } catch (const std::bad_alloc&) {
      return false;
    }
    const auto* p = static_cast<const uint8_t*>(bytes);
    small_.resize(pos);  // a gap reads as zeros
    small_.insert(small_.end(), p, p + n);
    size_ = end;
    return true;
  }
  if (!grow(end, limit)) return false;
  std::memcpy((large_ ? large_ : small_.data()) + pos, bytes, n);
  return true;
}

}  // namespace cfb

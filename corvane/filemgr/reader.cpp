/*
 * Reads one file through a private window of kBufferBytes bytes. position_ is kept apart from the
 * window's start, so seek only moves a number and an earlier window stays usable. read copies from
 * the window while position_ lies inside it and sends a request of at least a window's size
 * straight into the caller's memory. Otherwise read refills the window at position_, and readChar
 * refills only when position_ falls outside it.
 */
#include "corvane/filemgr/reader.h"

#include <algorithm>
#include <cstring>

namespace Velmora::Common {

Reader::Reader(Manager& manager, std::string const& name) : manager(&manager), name(name) {
  if (!file.open(name.c_str(), platform::Access::Read)) return;
  const int64_t bytes = file.size();
  // size is a uint32_t, so files too large for it are refused like empty ones, and the file is
  // closed so it never stays open while open is false.
  if (bytes <= 0 || bytes > static_cast<int64_t>(UINT32_MAX)) {
    file.close();
    return;
  }
  size = static_cast<uint32_t>(bytes);
  open = true;
}

// The destructor is private, so this is the only way a Reader is freed; release leaves that to the
// manager.
void Reader::dispose() { delete this; }

void Reader::release() { manager->destroyReader(this); }

bool Reader::seek(int32_t offset) {
  if (!open || offset < 0) return false;
  // Only position_ moves, and a seek back inside the current window reuses it without reading
  // again.
  position_ = static_cast<uint64_t>(offset);
  return true;
}

bool Reader::tell(uint32_t& position) {
  if (!open) return false;
  position = static_cast<uint32_t>(position_);
  return true;
}

bool Reader::fill() {
  if (!buffer_) buffer_ = std::make_unique<char[]>(kBufferBytes);
  // bufferBytes_ is reset before the read, so a failed fill leaves an empty window that no later
  // hit test can match.
  bufferStart_ = position_;
  bufferBytes_ = 0;
  const int64_t got = file.read(buffer_.get(), kBufferBytes, static_cast<int64_t>(position_));
  if (got <= 0) return false;
  bufferBytes_ = static_cast<uint32_t>(got);
  return true;
}

bool Reader::read(void* buffer, uint32_t bytes) {
  if (!open) return false;
  char* out = static_cast<char*>(buffer);
  uint32_t left = bytes;
  while (left > 0) {
    // Hit test: with bufferStart_ 65536, bufferBytes_ 65536 and position_ 70000, at is 4464 and at
    // most 61072 bytes come from the window.
    if (position_ >= bufferStart_ && position_ < bufferStart_ + bufferBytes_) {
      const uint32_t at = static_cast<uint32_t>(position_ - bufferStart_);
      const uint32_t n = std::min(left, bufferBytes_ - at);
      std::memcpy(out, buffer_.get() + at, n);
      out += n;
      left -= n;
      position_ += n;
    } else if (left >= kBufferBytes) {
      // Large reads go straight to the caller's memory.
      const int64_t got = file.read(out, left, static_cast<int64_t>(position_));
      // A short read just loops again, but a read that returns nothing fails the whole call after
      // earlier parts were already copied and position_ moved past them.
      if (got <= 0) return false;
      out += got;
      left -= static_cast<uint32_t>(got);
      position_ += static_cast<uint64_t>(got);
    } else if (!fill()) {
      return false;
    }
  }
  return true;
}

bool Reader::readChar(char& c) {
  // c is cleared first, so every failure leaves it 0.
  c = 0;
  if (!open) return false;
  if (position_ < bufferStart_ || position_ >= bufferStart_ + bufferBytes_) {
    if (!fill()) return false;
  }
  c = buffer_[position_ - bufferStart_];
  ++position_;
  return true;
}

}  // namespace Velmora::Common

#include "geomesh/texture_manager/resman_log.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "corvane/ring/ring_message_buffer.h"

namespace textures {

namespace {

struct ResmanRing {
  std::mutex mutex;
  std::string name = kResmanRingName;
  bool tried = false;
  std::shared_ptr<CRingMessageBuffer> ring;

  // The ring, opened on first use; null when it cannot be had.
  std::shared_ptr<CRingMessageBuffer> get() {
    std::lock_guard<std::mutex> lock(mutex);
    if (!tried) {
      tried = true;
      if (!name.empty()) ring.reset(CRingMessageBuffer::OpenNew(name.c_str(), 0, nullptr));
    }
    return ring;
  }
};

ResmanRing& resman() {
  static ResmanRing* ring = new ResmanRing;  // lives to the end: messages may come from destructors
  return *ring;
}

// Whether every conversion of the format is %s, %d or %%.
bool plainFormat(const char* f) {
  for (; *f != 0; ++f) {
    if (*f != '%') continue;
    ++f;
    if (*f != 's' && *f != 'd' && *f != '%') return false;
  }
  return true;
}

}  // namespace

int FormatResmanText(char* out, size_t size, const char* format, va_list args) {
  if (!plainFormat(format)) return std::vsnprintf(out, size, format, args);
  size_t n = 0;  // the length of the whole text; what fits is written
  auto put = [&](const char* text, size_t length) {
    if (n < size) std::memcpy(out + n, text, std::min(length, size - n));
    n += length;
  };
  for (const char* f = format; *f != 0;) {
    const char* percent = std::strchr(f, '%');
    if (percent == nullptr) {
      put(f, std::strlen(f));
      break;
    }
    put(f, static_cast<size_t>(percent - f));
    f = percent + 2;
    if (percent[1] == 's') {
      const char* text = va_arg(args, const char*);
      if (text == nullptr) text = "(null)";
      put(text, std::strlen(text));
    } else if (percent[1] == 'd') {
      char digits[16];
      const char* end = std::to_chars(digits, digits + sizeof digits, va_arg(args, int)).ptr;
      put(digits, static_cast<size_t>(end - digits));
    } else {
      put("%", 1);
    }
  }
  if (size > 0) out[std::min(n, size - 1)] = 0;
  return static_cast<int>(std::min<size_t>(n, INT_MAX));
}

void SetResmanRingName(const char* name) {
  ResmanRing& r = resman();
  std::shared_ptr<CRingMessageBuffer> old;
  std::lock_guard<std::mutex> lock(r.mutex);
  r.name = name != nullptr ? name : "";
  r.tried = false;
  old.swap(r.ring);
}

void ResmanMessage(const char* format, ...) {
  std::shared_ptr<CRingMessageBuffer> ring = resman().get();
  if (!ring) return;
  // As AddFormatMessage stores it: cut to the buffer, with its terminating zero.
  char text[CRingMessageBuffer::kFormatBufferSize];
  va_list args;
  va_start(args, format);
  const int n = FormatResmanText(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) return;
  ring->AddMessage(text, std::min<uint32_t>(static_cast<uint32_t>(n), sizeof text - 1) + 1);
}

}  // namespace textures

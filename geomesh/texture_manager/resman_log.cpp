#include "geomesh/texture_manager/resman_log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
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

}  // namespace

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
  const int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) return;
  ring->AddMessage(text, std::min<uint32_t>(static_cast<uint32_t>(n), sizeof text - 1) + 1);
}

}  // namespace textures

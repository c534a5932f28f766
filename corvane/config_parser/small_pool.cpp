#include "corvane/config_parser/small_pool.h"

#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define CORVANE_POOL_OFF 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVANE_POOL_OFF 1
#endif
#endif

namespace corvane {

#ifdef CORVANE_POOL_OFF

void* poolAllocate(size_t size) { return ::operator new(size); }
void poolFree(void* p, size_t) noexcept { ::operator delete(p); }

#else

namespace {

constexpr size_t kGranule = 16;
constexpr size_t kClasses = 16;  // blocks up to 256 bytes
constexpr size_t kMaxCached = 8u << 20;

struct FreeBlock {
  FreeBlock* next;
};

// Set once the thread's cache is gone: objects freed later (static ones at exit) bypass it.
thread_local bool cacheGone = false;

struct Cache {
  FreeBlock* heads[kClasses] = {};
  size_t cached = 0;
  ~Cache() {
    cacheGone = true;
    for (FreeBlock*& head : heads) {
      while (head != nullptr) {
        FreeBlock* b = head;
        head = b->next;
        ::operator delete(b);
      }
    }
  }
};

thread_local Cache cache;

size_t classOf(size_t size) { return (size + kGranule - 1) / kGranule - 1; }

}  // namespace

void* poolAllocate(size_t size) {
  if (size != 0 && size <= kGranule * kClasses && !cacheGone) {
    size_t c = classOf(size);
    Cache& k = cache;
    if (FreeBlock* b = k.heads[c]; b != nullptr) {
      k.heads[c] = b->next;
      k.cached -= (c + 1) * kGranule;
      return b;
    }
    return ::operator new((c + 1) * kGranule);
  }
  return ::operator new(size);
}

void poolFree(void* p, size_t size) noexcept {
  if (p == nullptr) return;
  if (size != 0 && size <= kGranule * kClasses && !cacheGone) {
    size_t c = classOf(size);
    Cache& k = cache;
    if (k.cached + (c + 1) * kGranule <= kMaxCached) {
      auto* b = static_cast<FreeBlock*>(p);
      b->next = k.heads[c];
      k.heads[c] = b;
      k.cached += (c + 1) * kGranule;
      return;
    }
  }
  ::operator delete(p);
}

#endif

}  // namespace corvane

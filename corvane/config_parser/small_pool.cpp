#include "corvane/config_parser/small_pool.h"

#include <cstdint>
#include <new>

#include "platform/thread_slot.h"

#if defined(__SANITIZE_ADDRESS__)
#define CORVANE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVANE_ASAN 1
#endif
#endif

#ifdef CORVANE_ASAN
#include <sanitizer/asan_interface.h>
#define CORVANE_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define CORVANE_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define CORVANE_POISON(p, n) ((void)(p), (void)(n))
#define CORVANE_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace corvane {
namespace {

// Every block starts with this header: the arena it came from, or null for the heap.
struct alignas(16) Header {
  ParseArena* arena;
  uint64_t reserved;
};
static_assert(sizeof(Header) == 16);

thread_local ParseArena* currentArena = nullptr;

constexpr size_t kGranule = 16;
constexpr size_t kChunk = 256u << 10;

size_t roundUp(size_t n) { return (n + kGranule - 1) / kGranule * kGranule; }

#ifdef CORVANE_ASAN

void* heapAllocate(size_t size) { return ::operator new(size); }
void heapFree(void* p, size_t) noexcept { ::operator delete(p); }

#else

constexpr size_t kClasses = 16;  // free lists for blocks up to 256 bytes
constexpr size_t kMaxCached = 8u << 20;

struct FreeBlock {
  FreeBlock* next;
};

// Set once the thread's cache is gone: blocks freed later (static objects at exit) bypass it.
thread_local bool cacheGone = false;

struct Cache {
  FreeBlock* heads[kClasses] = {};
  size_t cached = 0;
  ~Cache() {
    for (FreeBlock*& head : heads) {
      while (head != nullptr) {
        FreeBlock* b = head;
        head = b->next;
        ::operator delete(b);
      }
    }
  }
};

// The thread's cache, made at its first small block. A plain pointer, and its clean-up in a
// platform slot rather than a thread_local object with a destructor: such an object would keep
// the library loaded after dlclose for as long as a thread that parsed lives.
thread_local Cache* threadCache = nullptr;

void dropCache(void* cache) {
  cacheGone = true;
  threadCache = nullptr;
  delete static_cast<Cache*>(cache);
}

platform::ThreadSlot cacheSlot(&dropCache);

Cache* cache() {
  if (Cache* k = threadCache) return k;
  if (cacheGone || !cacheSlot.valid()) return nullptr;
  auto* k = new (std::nothrow) Cache;
  if (k == nullptr) return nullptr;
  if (!cacheSlot.set(k)) {
    delete k;
    cacheGone = true;
    return nullptr;
  }
  threadCache = k;
  return k;
}

size_t classOf(size_t size) { return (size + kGranule - 1) / kGranule - 1; }

void* heapAllocate(size_t size) {
  if (size <= kGranule * kClasses) {
    size_t c = classOf(size);
    if (Cache* k = cache()) {
      if (FreeBlock* b = k->heads[c]; b != nullptr) {
        k->heads[c] = b->next;
        k->cached -= (c + 1) * kGranule;
        return b;
      }
    }
    return ::operator new((c + 1) * kGranule);
  }
  return ::operator new(size);
}

void heapFree(void* p, size_t size) noexcept {
  if (size <= kGranule * kClasses) {
    size_t c = classOf(size);
    Cache* k = threadCache;  // a thread with no cache yet makes none to free a block
    if (k != nullptr && k->cached + (c + 1) * kGranule <= kMaxCached) {
      auto* b = static_cast<FreeBlock*>(p);
      b->next = k->heads[c];
      k->heads[c] = b;
      k->cached += (c + 1) * kGranule;
      return;
    }
  }
  ::operator delete(p);
}

#endif

}  // namespace

void* poolAllocate(size_t size) {
  size_t total = roundUp(size) + sizeof(Header);
  Header* h;
  ParseArena* arena = currentArena;
  if (arena != nullptr && total <= ParseArena::kMaxBlock) {
    h = static_cast<Header*>(arena->allocate(total));
    h->arena = arena;
  } else {
    h = static_cast<Header*>(heapAllocate(total));
    h->arena = nullptr;
  }
  return h + 1;
}

void poolFree(void* p, size_t size) noexcept {
  if (p == nullptr) return;
  Header* h = static_cast<Header*>(p) - 1;
  size_t total = roundUp(size) + sizeof(Header);
  if (h->arena != nullptr) h->arena->release(h, total);
  else heapFree(h, total);
}

// ---------------------------------------------------------------------------------------------

ParseArena::~ParseArena() {
  for (char* c : chunks_) {
    CORVANE_UNPOISON(c, kChunk);
    ::operator delete(c);
  }
}

void* ParseArena::allocate(size_t size) {
  if (static_cast<size_t>(end_ - next_) < size) {
    if (next_ != nullptr) ++chunk_;
    if (chunk_ == chunks_.size()) chunks_.push_back(static_cast<char*>(::operator new(kChunk)));
    next_ = chunks_[chunk_];
    end_ = next_ + kChunk;
  }
  void* p = next_;
  next_ += size;
  ++live_;
  CORVANE_UNPOISON(p, size);
  return p;
}

void ParseArena::release(void* block, size_t size) noexcept {
  CORVANE_POISON(block, size);
  if (--live_ == 0 && !owned_) delete this;
}

bool ParseArena::rewind() {
  if (live_ != 0) return false;
  chunk_ = 0;
  next_ = end_ = nullptr;
  if (!chunks_.empty()) {
    next_ = chunks_[0];
    end_ = next_ + kChunk;
  }
  return true;
}

void ParseArena::trim() {
  if (live_ != 0) return;
  for (char* c : chunks_) {
    CORVANE_UNPOISON(c, kChunk);
    ::operator delete(c);
  }
  chunks_.clear();
  chunk_ = 0;
  next_ = end_ = nullptr;
}

void ParseArena::retire() {
  owned_ = false;
  if (live_ == 0) delete this;
}

ArenaScope::ArenaScope(ParseArena* arena) : previous_(currentArena) { currentArena = arena; }

ArenaScope::~ArenaScope() { currentArena = previous_; }

}  // namespace corvane

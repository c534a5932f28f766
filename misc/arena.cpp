/*
 * Keeps one contiguous range of reserved address space and hands out memory from it, so that
 * 32-bit self-relative offsets between any two objects in it fit. The constructor reserves the
 * largest size it can get. State, guarded by one mutex, tracks unused space as a coalesced offset
 * map, handed-out blocks by kind, free small blocks per size class, and regions placed outside the
 * range. Heap requests of up to 2048 bytes are cut from committed 64 KiB chunks; larger requests
 * are page runs committed on demand. Image reservations stay uncommitted, and they fall back to a
 * separate platform reservation that is registered as outside when the range is full.
 */
#include "misc/arena.h"

#include <algorithm>
#include <climits>
#include <map>
#include <mutex>
#include <vector>

#include "misc/error.h"
#include "misc/ptr.h"
#include "platform/reserve.h"

#if defined(__SANITIZE_ADDRESS__)
#define MISC_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MISC_ASAN 1
#endif
#endif
#ifdef MISC_ASAN
#include <sanitizer/asan_interface.h>
// Under AddressSanitizer, freed or not-yet-handed-out bytes are poisoned so that stray accesses
// are reported. Otherwise these macros do nothing.
#define MISC_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define MISC_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define MISC_POISON(p, n) ((void)(p), (void)(n))
#define MISC_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace misc {

namespace {

// Sizes tried for the range, largest first: 2 GiB keeps every pair of addresses within reach
// of a signed 32-bit offset.
constexpr size_t kRangeSizes[] = {size_t{1} << 31, size_t{1} << 30, size_t{1} << 29,
                                  size_t{1} << 28};

// Small blocks: classes of 16 .. 2048 bytes carved from chunks of 64 KiB.
constexpr int kClasses = 8;
constexpr size_t kSmallest = 16;
// 16 << 7 = 2048, the largest request served from a size class.
constexpr size_t kLargestSmall = kSmallest << (kClasses - 1);
constexpr size_t kChunk = size_t{64} << 10;

// The smallest class whose block holds size. For 100 bytes: 16, 32 and 64 are too small, 128 fits,
// so the class is 3.
int classOf(size_t size) {
  int c = 0;
  while ((kSmallest << c) < size) ++c;
  return c;
}

// Assumes the page size is a power of two. With 4096-byte pages, 5000 rounds to 8192. Sizes within
// one page of SIZE_MAX wrap to a small value, which reserve() checks for.
size_t pageRound(size_t size) {
  size_t page = platform::pageSize();
  return (size + page - 1) & ~(page - 1);
}

}  // namespace

struct arena::State {
  enum class Kind : uint8_t { Image, Large, Chunk };
  struct Block {
    size_t length;
    Kind kind;
    // Only meaningful for Chunk blocks. Other kinds use -1 or 0.
    int sizeClass;
    size_t requested;  // Large: the bytes asked for
  };

  mutable std::mutex lock;
  std::map<size_t, size_t> free;   // offset -> length of unused address space, coalesced
  std::map<size_t, Block> used;    // offset -> block handed out
  std::vector<void*> blocks[kClasses];  // free small blocks per class
  std::map<uintptr_t, size_t> outside;  // images and mappings placed outside the range

  // First fit; the offset of `length` bytes, or SIZE_MAX when none is left.
  size_t take(size_t length) {
    for (auto it = free.begin(); it != free.end(); ++it) {
      if (it->second < length) continue;
      size_t off = it->first, rest = it->second - length;
      free.erase(it);
      if (rest) free.emplace(off + length, rest);
      return off;
    }
    return SIZE_MAX;
  }

  // Merges with the following run, then with the preceding one. With free = {0:40, 60:40},
  // give(40, 20) first absorbs 60:40 into a length of 60, then extends 0:40 to 0:100.
  void give(size_t off, size_t length) {
    auto next = free.lower_bound(off);
    if (next != free.end() && off + length == next->first) {
      length += next->second;
      next = free.erase(next);
    }
    if (next != free.begin()) {
      auto prev = std::prev(next);
      if (prev->first + prev->second == off) {
        prev->second += length;
        return;
      }
    }
    free.emplace(off, length);
  }

  // The block holding offset off, or end().
  std::map<size_t, Block>::const_iterator find(size_t off) const {
    // upper_bound then one step back finds the last block starting at or before off. off must then
    // fall before that block's end.
    auto it = used.upper_bound(off);
    if (it == used.begin()) return used.end();
    --it;
    return off < it->first + it->second.length ? it : used.end();
  }
};

arena& arena::instance() {
  // Built on first use and never destroyed: images and records may outlive static destruction.
  static arena* a = new arena();
  return *a;
}

// If no size can be reserved, size_ stays 0 and the free map stays empty. Heap requests then
// throw, and reserve() always falls back outside the range.
arena::arena() : state_(new State()) {
  for (size_t size : kRangeSizes) {
    void* p = platform::reserve(size);
    if (p != nullptr) {
      base_ = reinterpret_cast<uintptr_t>(p);
      size_ = size;
      state_->free.emplace(0, size);
      break;
    }
  }
}

bool arena::contains(const void* p, size_t size) const noexcept {
  uintptr_t a = reinterpret_cast<uintptr_t>(p);
  // Written to avoid overflow. With size_ = 1000, a pointer 990 bytes in with size 20 fails,
  // because 20 > 1000 - 990.
  return size_ != 0 && a >= base_ && a - base_ <= size_ && size <= size_ - (a - base_);
}

void* arena::allocate(size_t size) {
  // Zero is treated as 1 so every call gets a distinct block.
  if (size == 0) size = 1;
  std::lock_guard<std::mutex> guard(state_->lock);
  if (size <= kLargestSmall) {
    int c = classOf(size);
    std::vector<void*>& list = state_->blocks[c];
    if (list.empty()) {
      size_t off = state_->take(kChunk);
      if (off == SIZE_MAX || !platform::commit(reinterpret_cast<void*>(base_ + off), kChunk)) {
        // The address space goes back to the free map when commit fails, so a failed request leaks
        // nothing.
        if (off != SIZE_MAX) state_->give(off, kChunk);
        throw error("Memory overflow %d", static_cast<int>(std::min<size_t>(size_, INT_MAX)));
      }
      state_->used.emplace(off, State::Block{kChunk, State::Kind::Chunk, c, 0});
      size_t block = kSmallest << c;
      char* chunk = reinterpret_cast<char*>(base_ + off);
      MISC_POISON(chunk, kChunk);
      list.reserve(list.size() + kChunk / block);
      // Pushed in reverse order, so that the block at the chunk's start is handed out first.
      // Chunks stay in used even when every one of their blocks is free again.
      for (size_t i = kChunk / block; i-- > 0;) list.push_back(chunk + i * block);
    }
    void* p = list.back();
    list.pop_back();
    MISC_UNPOISON(p, size);
    return p;
  }
  size_t length = pageRound(size);
  // Checking length first avoids a search that cannot succeed, including when pageRound wrapped to
  // a huge value.
  size_t off = length <= size_ ? state_->take(length) : SIZE_MAX;
  if (off == SIZE_MAX || !platform::commit(reinterpret_cast<void*>(base_ + off), length)) {
    if (off != SIZE_MAX) state_->give(off, length);
    throw error("Memory overflow %d", static_cast<int>(std::min<size_t>(size_, INT_MAX)));
  }
  state_->used.emplace(off, State::Block{length, State::Kind::Large, -1, size});
  void* p = reinterpret_cast<void*>(base_ + off);
  // Only the rounding tail past the requested bytes is poisoned.
  MISC_POISON(static_cast<char*>(p) + size, length - size);
  return p;
}

void arena::deallocate(void* p) noexcept {
  // Pointers outside the range, pointers into no block, and pointers into the middle of a Large
  // run are ignored.
  if (p == nullptr || !contains(p)) return;
  size_t off = reinterpret_cast<uintptr_t>(p) - base_;
  std::lock_guard<std::mutex> guard(state_->lock);
  auto it = state_->find(off);
  if (it == state_->used.end()) return;
  const State::Block& b = it->second;
  if (b.kind == State::Kind::Chunk) {
    size_t block = kSmallest << b.sizeClass;
    if ((off - it->first) % block != 0) return;  // not the start of a block
    detail::forgetFarTargets(p, block);
    MISC_POISON(p, block);
    state_->blocks[b.sizeClass].push_back(p);
  } else if (b.kind == State::Kind::Large && it->first == off) {
    size_t length = b.length;
    detail::forgetFarTargets(p, length);
    // Unpoisoned because the run goes back to the free map, and reserve() may hand it out as an
    // image without unpoisoning it.
    MISC_UNPOISON(p, length);
    platform::decommit(p, length);
    state_->used.erase(it);
    state_->give(off, length);
  }
}

bool arena::isHeap(const void* p) const noexcept {
  if (!contains(p)) return false;
  std::lock_guard<std::mutex> guard(state_->lock);
  auto it = state_->find(reinterpret_cast<uintptr_t>(p) - base_);
  // Freed small blocks still lie inside their Chunk, so they count as heap here.
  return it != state_->used.end() && it->second.kind != State::Kind::Image;
}

void* arena::reserve(size_t size) noexcept {
  if (size == 0) return nullptr;
  size_t length = pageRound(size);
  // length >= size rejects sizes that wrapped in pageRound. Image blocks inside the range are
  // recorded but not committed.
  if (length >= size && length <= size_) {
    std::lock_guard<std::mutex> guard(state_->lock);
    size_t off = state_->take(length);
    if (off != SIZE_MAX) {
      state_->used.emplace(off, State::Block{length, State::Kind::Image, -1, 0});
      return reinterpret_cast<void*>(base_ + off);
    }
  }
  void* p = platform::reserve(size);
  // The rounded length is registered, so inPlace() covers every page of the outside reservation.
  if (p != nullptr) adopt(p, length);
  return p;
}

bool arena::inPlace(const void* p) const noexcept {
  if (contains(p)) return true;
  const auto a = reinterpret_cast<uintptr_t>(p);
  std::lock_guard<std::mutex> guard(state_->lock);
  // Finds the outside region with the greatest start at or below a, then checks that a falls
  // before its end.
  auto it = state_->outside.upper_bound(a);
  if (it == state_->outside.begin()) return false;
  --it;
  return a - it->first < it->second;
}

void arena::adopt(const void* p, size_t size) noexcept {
  if (p == nullptr || size == 0) return;
  std::lock_guard<std::mutex> guard(state_->lock);
  try {
    state_->outside[reinterpret_cast<uintptr_t>(p)] = size;
  } catch (...) {
    // No memory for the entry: fields there are then taken for copies outside any image.
  }
}

void arena::forget(const void* p) noexcept {
  if (p == nullptr) return;
  size_t size = 0;
  {
    std::lock_guard<std::mutex> guard(state_->lock);
    auto it = state_->outside.find(reinterpret_cast<uintptr_t>(p));
    if (it == state_->outside.end()) return;
    size = it->second;
    state_->outside.erase(it);
  }
  // Called after the lock is dropped, so the arena's mutex is not held during it.
  detail::forgetFarTargets(p, size);
}

void arena::release(void* p, size_t size) noexcept {
  if (p == nullptr) return;
  if (!contains(p)) {
    forget(p);
    platform::release(p, size);
    return;
  }
  size_t off = reinterpret_cast<uintptr_t>(p) - base_;
  std::lock_guard<std::mutex> guard(state_->lock);
  auto it = state_->used.find(off);
  // Inside the range, only the exact start of an Image block is released. Heap blocks and interior
  // pointers are ignored.
  if (it == state_->used.end() || it->second.kind != State::Kind::Image) return;
  size_t length = it->second.length;
  detail::forgetFarTargets(p, length);
  platform::decommit(p, length);
  state_->used.erase(it);
  state_->give(off, length);
}

void arena::shrink(void* p, size_t oldSize, size_t newSize) noexcept {
  if (p == nullptr) return;
  // A newSize of 0 rounds to 0 and releases the whole reservation. With 4096-byte pages, shrinking
  // 12288 bytes to 1 keeps 4096 and gives back 8192.
  size_t keep = pageRound(newSize);
  if (keep == 0) {
    release(p, oldSize);
    return;
  }
  if (!contains(p)) {
    size_t length = pageRound(oldSize);
    if (keep < length) {
      detail::forgetFarTargets(static_cast<char*>(p) + keep, length - keep);
      platform::release(static_cast<char*>(p) + keep, length - keep);
      std::lock_guard<std::mutex> guard(state_->lock);
      auto it = state_->outside.find(reinterpret_cast<uintptr_t>(p));
      // The registered size is trimmed, so inPlace() stops covering the pages that were given
      // back.
      if (it != state_->outside.end()) it->second = std::min(it->second, keep);
    }
    return;
  }
  size_t off = reinterpret_cast<uintptr_t>(p) - base_;
  std::lock_guard<std::mutex> guard(state_->lock);
  auto it = state_->used.find(off);
  if (it == state_->used.end() || it->second.kind != State::Kind::Image) return;
  size_t length = it->second.length;
  if (keep >= length) return;
  detail::forgetFarTargets(static_cast<char*>(p) + keep, length - keep);
  platform::decommit(static_cast<char*>(p) + keep, length - keep);
  it->second.length = keep;
  // The freed tail goes back to the free map and may merge with a neighbouring free run.
  state_->give(off + keep, length - keep);
}

}  // namespace misc

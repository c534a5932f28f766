// The table behind far references of misc::ptr: fields outside the arena that cannot reach
// their target by a 32-bit offset store the index of the target in this table instead.
#include <atomic>
#include <deque>
#include <map>
#include <mutex>

#include "misc/arena.h"
#include "misc/error.h"
#include "misc/ptr.h"

namespace misc::detail {
namespace {

constexpr uint32_t kChunkBits = 12;
constexpr uint32_t kChunk = 1u << kChunkBits;
constexpr uint32_t kChunks = kFarTokens / kChunk;

struct FarTable {
  std::mutex lock;
  std::map<uintptr_t, uint32_t> byTarget;  // each target once, ordered for forgetting ranges
  std::deque<uint32_t> unused;  // forgotten tokens, reused oldest first
  uint32_t next = 0;            // tokens below it have been handed out
  std::atomic<size_t> count{0};
  // Readers find a target without the lock: chunks are published once and never freed.
  std::atomic<std::atomic<uintptr_t>*> chunks[kChunks] = {};

  std::atomic<uintptr_t>* chunk(uint32_t token) const noexcept {
    return chunks[token >> kChunkBits].load(std::memory_order_acquire);
  }
};

FarTable& table() {
  // Built on first use and never destroyed: copies may outlive static destruction.
  static FarTable* t = new FarTable();
  return *t;
}

}  // namespace

void* farTarget(const void* field, int32_t stored) noexcept {
  if (arena::instance().inPlace(field)) {
    return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(field) +
                                   static_cast<uintptr_t>(static_cast<intptr_t>(stored)));
  }
  const uint32_t token = static_cast<uint32_t>(stored) - kFarFirst;
  const std::atomic<uintptr_t>* c = table().chunk(token);
  if (c == nullptr) return nullptr;
  return reinterpret_cast<void*>(c[token & (kChunk - 1)].load(std::memory_order_acquire));
}

int32_t farValue(const void* field, const void* target) {
  const auto from = reinterpret_cast<uintptr_t>(field), to = reinterpret_cast<uintptr_t>(target);
  const int64_t d = static_cast<int64_t>(to - from);
  if (arena::instance().inPlace(field)) {
    // In place the offset is all a field may hold, whatever its value.
    if (d >= INT32_MIN && d <= INT32_MAX) return static_cast<int32_t>(d);
    throw error("misc::ptr: target out of reach (%lld bytes away)", static_cast<long long>(d));
  }
  FarTable& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.byTarget.find(to);
  uint32_t token;
  if (it != t.byTarget.end()) {
    token = it->second;
  } else {
    if (!t.unused.empty()) {
      token = t.unused.front();
      t.unused.pop_front();
    } else if (t.next < kFarTokens) {
      token = t.next;
      if (t.chunk(token) == nullptr) {
        auto* fresh = new std::atomic<uintptr_t>[kChunk];
        for (uint32_t i = 0; i < kChunk; ++i) fresh[i].store(0, std::memory_order_relaxed);
        t.chunks[token >> kChunkBits].store(fresh, std::memory_order_release);
      }
      ++t.next;
    } else {
      throw error("misc::ptr: target out of reach (%u far targets held)", kFarTokens);
    }
    t.chunk(token)[token & (kChunk - 1)].store(to, std::memory_order_release);
    t.byTarget.emplace(to, token);
    t.count.store(t.byTarget.size(), std::memory_order_relaxed);
  }
  return static_cast<int32_t>(kFarFirst + token);
}

void forgetFarTargets(const void* begin, size_t bytes) noexcept {
  FarTable& t = table();
  if (t.count.load(std::memory_order_relaxed) == 0 || begin == nullptr || bytes == 0) return;
  const auto from = reinterpret_cast<uintptr_t>(begin);
  std::lock_guard<std::mutex> guard(t.lock);
  for (auto it = t.byTarget.lower_bound(from); it != t.byTarget.end() && it->first - from < bytes;) {
    t.chunk(it->second)[it->second & (kChunk - 1)].store(0, std::memory_order_release);
    t.unused.push_back(it->second);
    it = t.byTarget.erase(it);
  }
  t.count.store(t.byTarget.size(), std::memory_order_relaxed);
}

size_t farTargetCount() noexcept { return table().count.load(std::memory_order_relaxed); }

}  // namespace misc::detail

#include "corvane/parallel/event.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <climits>
#include <cstddef>

namespace Velmora::Common {

void Event::green() {
  // Notified under the lock: a waiter that wakes may end the event as soon as it has the lock.
  std::lock_guard<std::mutex> guard(mutex_);
  green_ = true;
  changed_.notify_all();
}

void Event::red() {
  std::lock_guard<std::mutex> guard(mutex_);
  green_ = false;
}

bool Event::wait(unsigned long ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto isGreen = [this] { return green_; };
  if (ms == kInfinite)
    changed_.wait(lock, isGreen);
  else if (!changed_.wait_for(lock, std::chrono::milliseconds(ms), isGreen))
    return false;
  if (autoReset_) green_ = false;
  return true;
}

namespace {

// The event as every opener sees it, in the shared segment. Words are read and written
// atomically; the segment's change counter wakes the waiters.
struct State {
  uint32_t green;        // 1 green, 0 red
  uint32_t manualReset;  // 1 manual, 0 auto
};
static_assert(sizeof(State) == 8);
static_assert(offsetof(State, manualReset) == 4);
static_assert(std::endian::native == std::endian::little);

State* stateOf(platform::SharedMemory const& segment) {
  return segment.isOpen() ? static_cast<State*>(segment.data()) : nullptr;
}

constexpr char const* kKind = "event";  // apart from the callers' own segments of a name
constexpr int kOpenWaitMs = 1000;

char const* eventName(char const* name) {
  return name != nullptr && *name != '\0' ? name : "Unnamed Event";
}

std::atomic_ref<uint32_t> word(uint32_t& w) { return std::atomic_ref<uint32_t>(w); }

}  // namespace

NamedEvent::NamedEvent(char const* name, bool manualReset, Light initial) {
  auto init = [&](void* data, size_t) {
    auto* s = static_cast<State*>(data);
    s->green = initial == Green ? 1 : 0;
    s->manualReset = manualReset ? 1 : 0;
    return true;
  };
  if (segment_.openOrCreate(eventName(name), sizeof(State), kOpenWaitMs, kKind, init) ==
          platform::SharedMemory::Result::Opened &&
      segment_.size() < sizeof(State))
    segment_.close();
}

NamedEvent::NamedEvent(char const* name) {
  if (segment_.open(eventName(name), kOpenWaitMs, kKind) && segment_.size() < sizeof(State))
    segment_.close();
}

void NamedEvent::green() {
  State* s = stateOf(segment_);
  if (s == nullptr) return;
  word(s->green).store(1, std::memory_order_release);
  segment_.bump();
}

void NamedEvent::red() {
  if (State* s = stateOf(segment_)) word(s->green).store(0, std::memory_order_release);
}

bool NamedEvent::wait(unsigned long ms) {
  State* s = stateOf(segment_);
  if (s == nullptr) return false;
  const bool manual = word(s->manualReset).load(std::memory_order_relaxed) != 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    // The counter is read before the state: a green() after the check changes it, so the
    // wait below returns.
    const uint32_t seen = segment_.changeCount();
    if (manual) {
      if (word(s->green).load(std::memory_order_acquire) != 0) return true;
    } else {
      uint32_t expected = 1;
      if (word(s->green).compare_exchange_strong(expected, 0, std::memory_order_acq_rel))
        return true;
    }
    int waitMs = INT_MAX;
    if (ms != kInfinite) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      waitMs = static_cast<int>(std::min<long long>(left.count() + 1, INT_MAX));
    }
    segment_.waitForChange(seen, waitMs);
  }
}

}  // namespace Velmora::Common

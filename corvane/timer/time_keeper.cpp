/*
 * Both keepers arm events on the library's timer thread with their own Hook as target. A firing
 * reaches TimerProc, which drops an id that is no longer timerId; engine then copies the listener
 * under lock_ and calls onTime with the lock released, so onTime may call set or kill. kill and
 * the destructors clear the listener and timerId under lock_, stop the event, and call
 * timer_thread::waitIdle only after releasing lock_, because a call-back in flight takes lock_ in
 * engine to finish. RandomTimeKeeper arms one-shot events and re-arms after each call-back while
 * armed holds.
 */
#include "corvane/timer/time_keeper.h"

#include <algorithm>
#include <cstdint>

#include "corvane/diag/assertion.h"

namespace Velmora::Common {

TimeKeeper::TimeKeeper() = default;

TimeKeeper::~TimeKeeper() {
  unsigned id;
  {
    std::lock_guard<std::mutex> guard(lock_);
    id = timerId;
    // A firing that slips past the stop then fails TimerProc's id check: a started event never has
    // id 0, since 0 means the start was refused.
    timerId = 0;
    listener = nullptr;
  }
  if (id != 0) timer_thread::stop(id);
  timer_thread::waitIdle(&hook_);
}

bool TimeKeeper::set(TimeListener* _listener, bool periodic, unsigned const& delay,
                     unsigned const& resolution) {
  if (!CORVANE_ASSERT(_listener)) return false;
  std::lock_guard<std::mutex> guard(lock_);
  listener = _listener;
  if (timerId != 0) timer_thread::stop(timerId);
  timerId = 0;
  // For example a delay of 1 becomes 5 and 100000 becomes 60000; a resolution of 0 becomes 1 and
  // 500 becomes 100.
  delay_ = std::clamp(delay, 5u, 60000u);
  resolution_ = std::clamp(resolution, 1u, 100u);
  // Started under the lock, so a call-back cannot come before its identifier is stored.
  timerId = timer_thread::start(&hook_, delay_, periodic);
  if (timerId == 0) {
    listener = nullptr;
    return false;
  }
  return true;
}

bool TimeKeeper::kill(TimeListener* _listener) {
  if (!CORVANE_ASSERT(_listener)) return false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Only the listener that set the event may stop it; any other leaves it running.
    if (timerId == 0 || listener != _listener) return false;
    listener = nullptr;
    timer_thread::stop(timerId);
    timerId = 0;
  }
  timer_thread::waitIdle(&hook_);
  return true;
}

void TimeKeeper::engine() {
  TimeListener* current;
  {
    std::lock_guard<std::mutex> guard(lock_);
    current = listener;
  }
  if (current != nullptr) current->onTime();
}

void TimeKeeper::TimerProc(unsigned id, TimeKeeper* keeper) {
  if (keeper == nullptr) return;
  {
    std::lock_guard<std::mutex> guard(keeper->lock_);
    if (id != keeper->timerId) return;  // an event that has been replaced
  }
  keeper->engine();
}

unsigned TimeKeeper::getID() {
  std::lock_guard<std::mutex> guard(lock_);
  return timerId;
}

unsigned TimeKeeper::getDelay() {
  std::lock_guard<std::mutex> guard(lock_);
  return delay_;
}

unsigned TimeKeeper::getResolution() {
  std::lock_guard<std::mutex> guard(lock_);
  return resolution_;
}

// Seeded from the keeper's address, so keepers at different addresses draw different delays;
// setting the low bit keeps the seed nonzero.
RandomTimeKeeper::RandomTimeKeeper()
    : generator_(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this) >> 4) | 1u) {}

RandomTimeKeeper::~RandomTimeKeeper() {
  unsigned id;
  {
    std::lock_guard<std::mutex> guard(lock_);
    id = timerId;
    timerId = 0;
    listener = nullptr;
    armed = false;
  }
  if (id != 0) timer_thread::stop(id);
  timer_thread::waitIdle(&hook_);
}

bool RandomTimeKeeper::set(TimeListener* _listener, TimerRand const& _rand) {
  if (!CORVANE_ASSERT(_listener)) return false;
  if (_rand.range == 0 || _rand.minimum == 0) return false;
  std::lock_guard<std::mutex> guard(lock_);
  listener = _listener;
  rand = _rand;
  rand.minimum = std::max<uint32_t>(rand.minimum, 1);
  // A range of 250 becomes 100, so with addOne and minimum 5 every delay lies in 5 ... 100 ms.
  rand.range = std::min<uint32_t>(rand.range, 100);
  // The event armed before is stopped, not left to fire into a keeper that may be gone.
  if (timerId != 0) timer_thread::stop(timerId);
  timerId = timer_thread::start(&hook_, intervalRand(rand.range, rand.minimum, rand.addOne), false);
  if (timerId == 0) {
    listener = nullptr;
    return false;
  }
  armed = true;
  return true;
}

bool RandomTimeKeeper::kill(TimeListener* _listener) {
  if (!CORVANE_ASSERT(_listener)) return false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (timerId == 0 || listener != _listener) return false;
    listener = nullptr;
    armed = false;
    timer_thread::stop(timerId);
    timerId = 0;
  }
  timer_thread::waitIdle(&hook_);
  return true;
}

void RandomTimeKeeper::engine() {
  TimeListener* current;
  {
    std::lock_guard<std::mutex> guard(lock_);
    current = listener;
  }
  if (current != nullptr) current->onTime();
}

void RandomTimeKeeper::next() {
  std::lock_guard<std::mutex> guard(lock_);
  // After kill or the destructor, a call-back still running when they took the lock does not arm
  // another event.
  if (!armed) return;
  if (timerId != 0) timer_thread::stop(timerId);
  timerId = timer_thread::start(&hook_, intervalRand(rand.range, rand.minimum, rand.addOne), false);
  if (timerId == 0) listener = nullptr;
}

void RandomTimeKeeper::TimerProc(unsigned id, RandomTimeKeeper* keeper) {
  if (keeper == nullptr) return;
  {
    std::lock_guard<std::mutex> guard(keeper->lock_);
    if (id != keeper->timerId) return;
  }
  keeper->engine();
  keeper->next();
}

unsigned RandomTimeKeeper::intervalRand(unsigned const& range, unsigned const& minimum,
                                        bool addOne) {
  // A range of 0 yields 0 instead of a modulo by zero; with range 100 and addOne the result runs
  // from 1 to 100 before the minimum is applied.
  unsigned v = range == 0 ? 0 : static_cast<unsigned>(generator_() % range);
  if (addOne) ++v;
  if (v < minimum) v = minimum;
  return v;
}

unsigned RandomTimeKeeper::getID() {
  std::lock_guard<std::mutex> guard(lock_);
  return timerId;
}

}  // namespace Velmora::Common

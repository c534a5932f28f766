// misc::FunEvalTimeCounter: the time spent in measured calls, shared with the host (it owns the
// counter and hands it to the texture manager's Load, which measures each step). Its layout is
// the host's: four fields in this order, 32 bytes. A measured call reads a TickClock before and
// after; the default clock is the platform's high-resolution counter, and tests inject their own.
// One thread at a time per counter; the system clock may be read from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "misc/export.h"

namespace misc {

// A high-resolution tick source.
class MISC_API TickClock {
 public:
  virtual int64_t ticks() const = 0;
  // Ticks per second; 0 or less when it cannot be read (a tick then counts as a second).
  virtual int64_t frequency() const = 0;

  // The platform's performance counter.
  static const TickClock& system();

 protected:
  ~TickClock() = default;
};

struct MISC_API FunEvalTimeCounter {
  double seconds = 0;  // total measured time
  int32_t calls = 0;   // measured calls
  double average = 0;  // seconds / calls; 0 while calls is 0
  double longest = 0;  // the longest single call, seconds

  // Counts one call of `duration` seconds.
  void add(double duration);

  // Runs f as a measured call and gives what it gives; a call that throws is measured too.
  template <class F>
  decltype(auto) measure(F&& f, const TickClock& clock = TickClock::system()) {
    struct Scope {
      FunEvalTimeCounter& counter;
      const TickClock& clock;
      int64_t start;
      ~Scope() { counter.add(elapsed(clock, start, clock.ticks())); }
    } scope{*this, clock, clock.ticks()};
    return std::forward<F>(f)();
  }

  // (end - start) / frequency, with a frequency of 1 when the clock's cannot be read.
  static double elapsed(const TickClock& clock, int64_t start, int64_t end);
};

// Measures calls made one after another into a counter with one clock reading between two calls
// instead of two: a call's time runs from the reading that ended the call before it (or, for the
// first, from the reading taken at construction). What runs between two calls is counted with
// the later one, as time it took. The clock's frequency is read once.
class MISC_API ConsecutiveCalls {
 public:
  ConsecutiveCalls(FunEvalTimeCounter& counter, const TickClock& clock);
  ConsecutiveCalls(const ConsecutiveCalls&) = delete;
  ConsecutiveCalls& operator=(const ConsecutiveCalls&) = delete;

  // Runs f as a measured call and gives what it gives; a call that throws is measured too.
  template <class F>
  decltype(auto) measure(F&& f) {
    struct Scope {
      ConsecutiveCalls& calls;
      ~Scope() { calls.end(); }
    } scope{*this};
    return std::forward<F>(f)();
  }

 private:
  void end() {
    const int64_t now = clock_.ticks();
    counter_.add(static_cast<double>(now - last_) / frequency_);
    last_ = now;
  }

  FunEvalTimeCounter& counter_;
  const TickClock& clock_;
  double frequency_;  // ticks per second, 1 when the clock's cannot be read
  int64_t last_;
};

static_assert(sizeof(FunEvalTimeCounter) == 32);
static_assert(offsetof(FunEvalTimeCounter, seconds) == 0 && offsetof(FunEvalTimeCounter, calls) == 8 &&
              offsetof(FunEvalTimeCounter, average) == 16 && offsetof(FunEvalTimeCounter, longest) == 24);

}  // namespace misc

/*
 * Supplies the platform performance counter as the default TickClock, plus the arithmetic of
 * measured calls. add folds one duration into the total, the call count, the average and the
 * longest call. elapsed and ConsecutiveCalls both treat a frequency of zero or less as one tick
 * per second.
 */
#include "misc/fun_eval_time_counter.h"

#include "platform/clocks.h"

namespace misc {

namespace {

class SystemClock final : public TickClock {
 public:
  int64_t ticks() const override { return platform::performanceCounter(); }
  int64_t frequency() const override { return platform::performanceFrequency(); }
};

}  // namespace

const TickClock& TickClock::system() {
  static const SystemClock clock;
  return clock;
}

void FunEvalTimeCounter::add(double duration) {
  seconds += duration;
  ++calls;
  average = seconds / calls;
  if (duration > longest) longest = duration;
}

double FunEvalTimeCounter::elapsed(const TickClock& clock, int64_t start, int64_t end) {
  int64_t f = clock.frequency();
  return static_cast<double>(end - start) / static_cast<double>(f > 0 ? f : 1);
}

ConsecutiveCalls::ConsecutiveCalls(FunEvalTimeCounter& counter, const TickClock& clock)
    : counter_(counter), clock_(clock) {
  const int64_t f = clock.frequency();
  frequency_ = static_cast<double>(f > 0 ? f : 1);
  last_ = clock.ticks();
}

}  // namespace misc

/*
 * Tests the time counter with a hand-driven clock whose reading changes only when advanced, so
 * every duration is exact. It covers single measured calls, calls that throw, an unreadable
 * frequency, consecutive calls sharing one reading between them, and the real system clock.
 */
#include "misc/fun_eval_time_counter.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Each reading advances by the next step.
class ManualClock final : public misc::TickClock {
 public:
  explicit ManualClock(int64_t frequency) : frequency_(frequency) {}
  int64_t ticks() const override { return now_; }
  int64_t frequency() const override { return frequency_; }
  void advance(int64_t t) { now_ += t; }

 private:
  int64_t now_ = 1000;
  int64_t frequency_;
};

TEST(FunEvalTimeCounter, MeasuresCallsWithTheGivenClock) {
  ManualClock clock(1000);
  misc::FunEvalTimeCounter c;
  EXPECT_EQ(c.calls, 0);
  EXPECT_EQ(c.average, 0.0);
  // The lambda's result passes back through measure unchanged.
  int r = c.measure([&] { clock.advance(250); return 7; }, clock);
  EXPECT_EQ(r, 7);
  c.measure([&] { clock.advance(50); }, clock);
  EXPECT_EQ(c.calls, 2);
  // At 1000 ticks per second, 250 + 50 ticks give 0.3 seconds over two calls, an average of 0.15.
  EXPECT_DOUBLE_EQ(c.seconds, 0.3);
  EXPECT_DOUBLE_EQ(c.average, 0.15);
  EXPECT_DOUBLE_EQ(c.longest, 0.25);
  // A call that throws still counts.
  EXPECT_THROW(c.measure([&] { clock.advance(500); throw std::runtime_error("x"); }, clock),
               std::runtime_error);
  EXPECT_EQ(c.calls, 3);
  EXPECT_DOUBLE_EQ(c.longest, 0.5);
}

TEST(FunEvalTimeCounter, UnreadableFrequencyCountsTicksAsSeconds) {
  // A frequency of 0 stands for an unreadable clock.
  ManualClock clock(0);
  misc::FunEvalTimeCounter c;
  c.measure([&] { clock.advance(3); }, clock);
  // With a frequency of 0, each tick counts as a second, so 3 ticks give 3.0.
  EXPECT_DOUBLE_EQ(c.seconds, 3.0);
}

TEST(FunEvalTimeCounter, ConsecutiveCallsShareTheReadingBetweenThem) {
  ManualClock clock(1000);
  misc::FunEvalTimeCounter c;
  c.add(0.125);  // what the counter held before is kept
  clock.advance(1000);  // before the first reading: not counted
  misc::ConsecutiveCalls calls(c, clock);
  EXPECT_EQ(calls.measure([&] { clock.advance(250); return 7; }), 7);
  clock.advance(20);  // between two calls: counted with the second
  calls.measure([&] { clock.advance(50); });
  EXPECT_THROW(calls.measure([&] { clock.advance(500); throw std::runtime_error("x"); }), std::runtime_error);
  calls.measure([] {});
  EXPECT_EQ(c.calls, 5);
  // The earlier 0.125 counts as a call. Then come 250 ticks, 20 + 50 ticks for the second call,
  // 500 for the throwing one and 0 for the empty one: five calls in all.
  EXPECT_DOUBLE_EQ(c.seconds, 0.125 + 0.25 + 0.07 + 0.5);
  EXPECT_DOUBLE_EQ(c.longest, 0.5);
  EXPECT_DOUBLE_EQ(c.average, c.seconds / 5);

  ManualClock unreadable(0);
  misc::FunEvalTimeCounter t;
  misc::ConsecutiveCalls ticks(t, unreadable);
  ticks.measure([&] { unreadable.advance(3); });
  EXPECT_DOUBLE_EQ(t.seconds, 3.0);
}

TEST(FunEvalTimeCounter, SystemClockMovesForward) {
  misc::FunEvalTimeCounter c;
  c.measure([] {});
  EXPECT_EQ(c.calls, 1);
  // An empty call may take zero ticks, so only a non-negative total is required.
  EXPECT_GE(c.seconds, 0.0);
  EXPECT_GT(misc::TickClock::system().frequency(), 0);
}

}  // namespace

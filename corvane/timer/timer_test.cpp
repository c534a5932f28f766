/*
 * Tests for the clocks, frame statistics and keepers. newtimer clocks read a fake tick source, so
 * their readings are exact. Keeper tests run on the real timer thread, wait with eventually, and
 * check that counts stay put after kill. Printed output and assertion reports are captured for
 * checking.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "corvane/diag/assertion_capture.h"
#include "corvane/diag/dprintf.h"
#include "corvane/timer/fps_controller.h"
#include "corvane/timer/real_timer.h"
#include "corvane/timer/time_keeper.h"

namespace Velmora::Common {
namespace {

using namespace std::chrono_literals;

// Global and atomic because a TickSource is a plain function with no context.
std::atomic<uint64_t> fakeTicks{0};
uint64_t readFakeTicks() { return fakeTicks.load(); }

// Installs the fake tick source for a test and puts the platform's back.
struct FakeTicks {
  explicit FakeTicks(uint64_t start) {
    fakeTicks = start;
    newtimer::setTickSource(&readFakeTicks);
  }
  ~FakeTicks() { newtimer::setTickSource(nullptr); }
  void advance(uint64_t ms) { fakeTicks += ms; }
};

// Waits (generously: the machine may be slow and loaded) until done() holds.
template <class F>
bool eventually(F done, std::chrono::seconds limit = 20s) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(NewTimer, AJumpBeyondTheMaximumStepIsSwallowed) {
  FakeTicks ticks(1000);
  newtimer::RealTimer clock;
  clock.setDebugMode(0.5);
  ticks.advance(200);
  EXPECT_DOUBLE_EQ(clock.getTime(), 0.2);
  // Reading 2.2 would be a step of 2.0 s, past 0.5, so base drops by 2.0 to -2.0 and 0.2 is handed
  // out again; 300 ms more read 2.5 - 2.0 = 0.5.
  ticks.advance(2000);
  EXPECT_DOUBLE_EQ(clock.getTime(), 0.2);  // the 2 s jump is refused
  ticks.advance(300);
  EXPECT_DOUBLE_EQ(clock.getTime(), 0.5);  // and the clock goes on from its last reading
}

TEST(NewTimer, FreezeStandsStillAndUnfreezeGoesOnFromTheFrozenReading) {
  FakeTicks ticks(0);
  for (double maxStep : {0.0, 0.5}) {
    SCOPED_TRACE(maxStep);
    newtimer::RealTimer clock;
    clock.initialize(10.0);
    clock.setDebugMode(maxStep);
    ticks.advance(250);
    EXPECT_DOUBLE_EQ(clock.getTime(), 10.25);
    clock.freeze();
    ticks.advance(5000);
    EXPECT_DOUBLE_EQ(clock.getTime(), 10.25);
    clock.freeze();  // a second freeze keeps the reading
    EXPECT_DOUBLE_EQ(clock.getTime(), 10.25);
    // unfreeze restarts startTicks at the current ticks and sets lastTime to 10.25, so 100 ms
    // later reads 10.35, a step of 0.1.
    clock.unfreeze();
    ticks.advance(100);
    // With a maximum step, a last reading of 0 would make this a jump and stall the clock.
    EXPECT_DOUBLE_EQ(clock.getTime(), 10.35);
    ticks.advance(100);
    EXPECT_DOUBLE_EQ(clock.getTime(), 10.45);
  }
}

TEST(NewTimer, RunsOnAcrossTheThirtyTwoBitTickBoundary) {
  // Starting 500 ms below 2^32 - 1, the next advance crosses the 32-bit boundary, yet the 64-bit
  // difference is just 1000 ms.
  FakeTicks ticks(0xFFFFFFFFull - 500);
  newtimer::RealTimer clock;
  ticks.advance(1000);
  EXPECT_DOUBLE_EQ(clock.getTime(), 1.0);
  ticks.advance(60ull * 24 * 3600 * 1000);  // 60 days later
  EXPECT_DOUBLE_EQ(clock.getTime(), 1.0 + 60.0 * 24 * 3600);
}

TEST(OldTimer, NeverGoesBackAndRefusesLargeSteps) {
  oldtimer::RealTimer clock;
  double previous = clock.getTime();
  for (int i = 0; i < 100; ++i) {
    double t = clock.getTime();
    EXPECT_GE(t, previous);
    previous = t;
  }
  // oldtimer's default limit is 1.0 s; 1e-12 s makes each measured step too large, so getTime adds
  // 0 and the 2 ms sleep leaves the reading unchanged.
  clock.setDebugMode(1e-12);  // every step is too large: nothing is added
  double frozen = clock.getTime();
  std::this_thread::sleep_for(2ms);
  EXPECT_EQ(clock.getTime(), frozen);
}

struct Counter final : TimeKeeper::TimeListener {
  std::atomic<int> calls{0};
  void onTime() override { ++calls; }
};

// A keeper that shows what its protected parts hold.
struct OpenKeeper : TimeKeeper {
  using TimeKeeper::getDelay;
  using TimeKeeper::getID;
  using TimeKeeper::getResolution;
};

TEST(TimeKeeper, PeriodicKeeperFiresRepeatedlyUntilKilled) {
  Counter counter;
  TimeKeeper keeper;
  ASSERT_TRUE(keeper.set(&counter, true, 5, 1));
  EXPECT_TRUE(eventually([&] { return counter.calls >= 5; }));
  EXPECT_TRUE(keeper.kill(&counter));
  int after = counter.calls;
  // kill has returned, so a count that stays put for 30 ms shows no call-back followed it.
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(counter.calls, after);
  EXPECT_FALSE(keeper.kill(&counter));  // nothing running any more
}

TEST(TimeKeeper, DelayAndResolutionAreClamped) {
  // Each case gives a delay and resolution and what set keeps: 1 and 0 rise to 5 and 1, 100000 and
  // 500 fall to 60000 and 100, and values in range stay.
  struct Case {
    unsigned delay, resolution, expectedDelay, expectedResolution;
  } cases[] = {{1, 0, 5, 1}, {100000, 500, 60000, 100}, {250, 15, 250, 15}};
  Counter counter;
  for (const Case& c : cases) {
    OpenKeeper keeper;
    ASSERT_TRUE(keeper.set(&counter, false, c.delay, c.resolution));
    EXPECT_EQ(keeper.getDelay(), c.expectedDelay);
    EXPECT_EQ(keeper.getResolution(), c.expectedResolution);
    EXPECT_NE(keeper.getID(), 0u);
  }
}

TEST(TimeKeeper, NullListenerIsReportedAndAnotherListenerCannotKill) {
  AssertionCapture capture;
  TimeKeeper keeper;
  EXPECT_FALSE(keeper.set(nullptr, true, 5, 1));
  EXPECT_FALSE(keeper.kill(nullptr));
  // One report from set and one from kill, each asserting on _listener before taking the lock.
  ASSERT_EQ(capture.count(), 2u);
  EXPECT_EQ(capture.expressions()[0], "_listener");
  EXPECT_EQ(capture.files()[0], "corvane/timer/time_keeper.cpp");

  Counter mine, other;
  ASSERT_TRUE(keeper.set(&mine, true, 5, 1));
  EXPECT_FALSE(keeper.kill(&other));
  int before = mine.calls;
  EXPECT_TRUE(eventually([&] { return mine.calls > before + 2; }));  // still running
}

TEST(TimeKeeper, KillWaitsForTheCallBackInFlight) {
  struct Slow final : TimeKeeper::TimeListener {
    std::atomic<bool> inside{false};
    std::atomic<bool> finished{false};
    void onTime() override {
      inside = true;
      std::this_thread::sleep_for(50ms);
      finished = true;
    }
  } slow;
  TimeKeeper keeper;
  ASSERT_TRUE(keeper.set(&slow, false, 5, 1));
  ASSERT_TRUE(eventually([&] { return slow.inside.load(); }));
  // kill is called while onTime sleeps 50 ms; finished already true shows it waited for the
  // call-back.
  EXPECT_TRUE(keeper.kill(&slow));
  EXPECT_TRUE(slow.finished);
}

TEST(TimeKeeper, DestructorWaitsForTheCallBackInFlight) {
  struct Slow final : TimeKeeper::TimeListener {
    std::atomic<bool> inside{false};
    std::atomic<bool> finished{false};
    void onTime() override {
      inside = true;
      std::this_thread::sleep_for(50ms);
      finished = true;
    }
  } slow;
  {
    TimeKeeper keeper;
    ASSERT_TRUE(keeper.set(&slow, true, 5, 1));
    ASSERT_TRUE(eventually([&] { return slow.inside.load(); }));
  }
  // Leaving the scope ran the destructor while the call-back slept; finished true shows it waited.
  EXPECT_TRUE(slow.finished);
}

TEST(TimeKeeper, SetAndKillFromInsideOnTime) {
  // A one-shot keeper that re-arms itself three times, then kills itself.
  struct Rearm final : TimeKeeper::TimeListener {
    TimeKeeper* keeper = nullptr;
    std::atomic<int> calls{0};
    std::atomic<bool> killed{false};
    void onTime() override {
      // Calls 1 to 3 re-arm from inside onTime, which works because engine releases lock_ before
      // calling the listener; call 4 kills from inside its own call-back.
      if (++calls < 4) {
        keeper->set(this, false, 5, 1);
      } else {
        killed = keeper->kill(this);
      }
    }
  } rearm;
  TimeKeeper keeper;
  rearm.keeper = &keeper;
  ASSERT_TRUE(keeper.set(&rearm, false, 5, 1));
  ASSERT_TRUE(eventually([&] { return rearm.killed.load(); }));
  std::this_thread::sleep_for(30ms);
  // Four calls and no fifth: nothing fires after the kill made from inside the call-back.
  EXPECT_EQ(rearm.calls, 4);
}

struct RandomCounter final : RandomTimeKeeper::TimeListener {
  std::atomic<int> calls{0};
  void onTime() override { ++calls; }
};

struct OpenRandomKeeper : RandomTimeKeeper {
  using RandomTimeKeeper::intervalRand;
};

TEST(RandomTimeKeeper, RefusesAZeroRangeOrMinimum) {
  RandomCounter counter;
  RandomTimeKeeper keeper;
  EXPECT_FALSE(keeper.set(&counter, TimerRand{0, 5, true}));
  EXPECT_FALSE(keeper.set(&counter, TimerRand{10, 0, true}));
  // Both sets returned before starting anything, so no event exists to kill.
  EXPECT_FALSE(keeper.kill(&counter));  // nothing was started
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(counter.calls, 0);
}

TEST(RandomTimeKeeper, DelaysStayWithinRangeAndMinimum) {
  OpenRandomKeeper keeper;
  for (int i = 0; i < 1000; ++i) {
    // A draw modulo 100 is 0 ... 99 and addOne lifts it to 1 ... 100; below, 0 ... 9 is raised to
    // the minimum 30, and minimum 0 leaves 0 ... 6.
    unsigned v = keeper.intervalRand(100, 1, true);
    EXPECT_GE(v, 1u);
    EXPECT_LE(v, 100u);
    EXPECT_GE(keeper.intervalRand(10, 30, false), 30u);
    EXPECT_LT(keeper.intervalRand(7, 0, false), 7u);
  }
}

TEST(RandomTimeKeeper, FiresAgainAndAgainAndSetReplacesTheEvent) {
  RandomCounter first, second;
  RandomTimeKeeper keeper;
  ASSERT_TRUE(keeper.set(&first, TimerRand{250, 5, true}));  // drawn modulo 100
  ASSERT_TRUE(eventually([&] { return first.calls >= 3; }));
  ASSERT_TRUE(keeper.set(&second, TimerRand{10, 5, true}));
  ASSERT_TRUE(eventually([&] { return second.calls >= 3; }));
  int firstCalls = first.calls;
  // 150 ms outlasts the longest delay of the first event, 100 ms, so a stray firing for first
  // would have shown.
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(first.calls, firstCalls);  // the replaced event never calls the old listener
  EXPECT_TRUE(keeper.kill(&second));
  int after = second.calls;
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(second.calls, after);
}

// Global because a DPrintOutputProc gets only the text.
std::vector<std::string>* printed = nullptr;
void capturePrint(const char* text) { printed->push_back(text); }

TEST(FPS_Controller, CountsLateFramesAndPrintsStatistics) {
  FakeTicks ticks(0);
  newtimer::RealTimer clock;
  newtimer::globalRealTimer = &clock;
  std::vector<std::string> lines;
  printed = &lines;
  DPrintOutputProc previous = pDPrintOutputProc;
  pDPrintOutputProc = &capturePrint;

  FPS_Controller fps(1.3f);
  fps.PrintStats();
  EXPECT_TRUE(lines.empty());  // nothing before any frame
  // Frames start every 100 ms but one lasts 400 ms; the very first is late by definition.
  for (uint64_t start : {100, 200, 300, 400, 500, 600, 1000, 1100, 1200, 1300}) {
    fakeTicks = start;
    // The clock reads fakeTicks in milliseconds from 0, so starts are 0.1 ... 1.3 s and the
    // durations sum to 1.3 s.
    fps.StartFrame();
  }
  EXPECT_EQ(fps.getFrames(), 10);
  // Late are the first frame, where 0 + 1.3 × 0 is not above 0.1, and the frame at 1.0 s, where
  // 0.6 + 1.3 × 0.1 = 0.73 is not above 1.0.
  EXPECT_EQ(fps.getSkipped(), 2);
  fps.PrintStats();
  ASSERT_EQ(lines.size(), 2u);
  // 10 frames over 1.3 s: 10 / 1.3 = 7.692308.
  EXPECT_EQ(lines[0], "Average FPS: 7.692308\n");
  EXPECT_EQ(lines[1], "Skiped Frames: 2/10 (20.000000%)\n");

  pDPrintOutputProc = previous;
  newtimer::globalRealTimer = nullptr;
}

TEST(FPS_Controller, MissingGlobalClockIsReported) {
  AssertionCapture capture;
  newtimer::globalRealTimer = nullptr;
  FPS_Controller fps;
  fps.StartFrame();
  EXPECT_TRUE(fps.IsFrameInTime());
  EXPECT_EQ(fps.getFrames(), 0);
  // StartFrame reports and returns before counting or calling IsFrameInTime, and IsFrameInTime
  // reports again and answers true.
  EXPECT_EQ(capture.count(), 2u);
}

}  // namespace
}  // namespace Velmora::Common

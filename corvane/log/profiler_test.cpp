/*
 * Tests Profiler and System with newtimer::globalRealTimer pointed at a RealTimer whose ticks come
 * from fakeTicks, so time moves only when advance is called. A CountingManager records each period
 * report. TearDown clears the global pointers so that no later test sees this fixture's clock or
 * manager. AssertionCapture counts assertion reports without stopping the test.
 */
#include "corvane/log/profiler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>

#include "corvane/diag/assertion_capture.h"
#include "corvane/timer/real_timer.h"

namespace Velmora::Common {
namespace {

// The tick count the clock reads; tests move it only through advance.
std::atomic<uint64_t> fakeTicks{0};
uint64_t readFakeTicks() { return fakeTicks.load(); }

// A fake global clock driven by hand, in milliseconds.
class ProfilerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fakeTicks = 0;
    newtimer::setTickSource(&readFakeTicks);
    clock_.initialize(0.0);
    newtimer::globalRealTimer = &clock_;
  }
  void TearDown() override {
    newtimer::globalRealTimer = nullptr;
    newtimer::setTickSource(nullptr);
    globalProfilersManager = nullptr;
  }
  void advance(uint64_t ms) { fakeTicks += ms; }

  newtimer::RealTimer clock_;
};

struct CountingManager : ProfilersManager {
  int updates = 0;
  Profiler* last = nullptr;
  void update(Profiler* p) override {
    ++updates;
    last = p;
  }
};

TEST_F(ProfilerTest, ReportsAfterEachPeriodWithSharesAndRate) {
  CountingManager manager;
  globalProfilersManager = &manager;
  Profiler profiler(2, "frame", 3);
  // The constructor has already registered the profiler with the manager set just above.
  ASSERT_EQ(manager.getProfilers().size(), 1u);
  profiler.set(0, "draw");
  EXPECT_EQ(profiler.getName(0), "draw");
  profiler.process();  // inactive: nothing counted
  profiler.activate();
  // Three frames of 10/3 ms... in whole milliseconds: 3 + 3 + 4 = 10 ms, section 0 takes 1 ms
  // of each frame and section 1 half of the last.
  for (uint64_t length : {3, 3, 4}) {
    // Each frame runs section 0 for 1 ms and then section 1 for the rest. Over the period, section
    // 0 has 3 ms and section 1 has 2 + 2 + 3 = 7 ms of the 10 ms.
    profiler.begin();
    profiler.begin(0);
    advance(1);
    profiler.end(0);
    profiler.begin(1);
    advance(length - 1);
    profiler.end(1);
    profiler.end();
    // No report comes before the third process call.
    EXPECT_EQ(manager.updates, 0);
    profiler.process();
  }
  EXPECT_EQ(manager.updates, 1);
  EXPECT_EQ(manager.last, &profiler);
  EXPECT_DOUBLE_EQ(profiler.getRate(), 300.0);  // 3 frames in 0.01 s
  // Section 0 has 3 of 10 ms and section 1 has 7 of 10 ms; together they make 100, since no frame
  // time falls outside a section.
  EXPECT_NEAR(profiler.getPercent(0), 30.0, 1e-9);
  EXPECT_NEAR(profiler.getPercent(1), 70.0, 1e-9);
  EXPECT_NEAR(profiler.getPercent(), 100.0, 1e-9);
}

TEST_F(ProfilerTest, APeriodWithoutMeasuredTimeAnswersZeros) {
  // No manager is set here, so the profiler registers nowhere and the report calls no update.
  Profiler profiler(1, "idle", 2);
  profiler.activate();
  profiler.process();
  profiler.process();
  // Both calls pass with no begin or end, so totalTime stays 0 and the zero answers are chosen.
  EXPECT_EQ(profiler.getRate(), 0.0);
  EXPECT_EQ(profiler.getPercent(), 0.0);
  EXPECT_EQ(profiler.getPercent(0), 0.0);
}

TEST_F(ProfilerTest, SectionIndexesAreChecked) {
  AssertionCapture capture;
  Profiler profiler(2, "p", 1);
  profiler.activate();
  // Four out-of-range calls follow: begin(2), end(7), set(2) and isEnabled(2), each reported once.
  profiler.begin(2);
  profiler.end(7);
  profiler.set(2, "x");
  EXPECT_FALSE(profiler.isEnabled(2));
  EXPECT_EQ(capture.count(), 4u);
  // Sections start enabled; disable and enable change only the one index.
  profiler.disable(1);
  EXPECT_FALSE(profiler.isEnabled(1));
  EXPECT_TRUE(profiler.isEnabled(0));
  profiler.enable(1);
  EXPECT_TRUE(profiler.isEnabled(1));
  EXPECT_EQ(profiler.getSize(), 2u);
  EXPECT_EQ(profiler.getName(), "p");
}

TEST_F(ProfilerTest, RemoveTakesTheProfilerOutOfTheManager) {
  ProfilersManager manager;
  globalProfilersManager = &manager;
  {
    Profiler a(1, "a", 1);
    Profiler b(1, "b", 1);
    EXPECT_EQ(manager.getProfilers().size(), 2u);
  }
  // Each destructor removed its own profiler.
  EXPECT_TRUE(manager.getProfilers().empty());
}

TEST(System, Lifecycle) {
  AssertionCapture capture;
  {
    System s;
    EXPECT_FALSE(s.initialized());
    EXPECT_FALSE(s.uninitialize());
    EXPECT_FALSE(s.reinitialize());
    EXPECT_FALSE(s.process(5));
    EXPECT_FALSE(s.process());
    EXPECT_TRUE(s.initialize());
    EXPECT_FALSE(s.initialize());
    EXPECT_TRUE(s.process(5));
    EXPECT_TRUE(s.process());
    EXPECT_TRUE(s.reinitialize());
    EXPECT_TRUE(s.initialized());
    EXPECT_TRUE(s.uninitialize());
  }
  EXPECT_EQ(capture.count(), 0u);
  {
    // Left initialized when it goes out of scope, so the destructor reports from profiler.cpp.
    System s;
    s.initialize();
  }
  ASSERT_EQ(capture.count(), 1u);
  EXPECT_EQ(capture.files()[0], "corvane/log/profiler.cpp");
}

}  // namespace
}  // namespace Velmora::Common

/*
 * Checks that a Thread starts only at resume() and runs once on its own thread, that suspend()
 * reports a running thread, that the destructor detaches a running thread, and that ObjectLock
 * excludes other threads over a ThreadLocker yet can be taken again by its own thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "corvane/diag/assertion_capture.h"
#include "corvane/parallel/event.h"
#include "corvane/parallel/lockable.h"
#include "corvane/parallel/thread.h"

namespace {

using namespace Velmora::Common;

// Runs once, telling the test when it has started and waiting until it may end.
class Worker final : public Thread {
 public:
  Event started{Event::Red}, mayEnd{Event::Red};
  std::thread::id ranOn;
  int runs = 0;

  void activate() override {
    ranOn = std::this_thread::get_id();
    ++runs;
    started.green();
    mayEnd.wait(kInfinite);
  }
};

TEST(Thread, RunsActivateFromTheFirstResumeOnItsOwnThread) {
  Worker w;
  EXPECT_EQ(w.getThreadId(), std::thread::id());
  // wait returns false on a timeout: nothing may run during this short wait before resume().
  EXPECT_FALSE(w.started.wait(20));  // not before resume()
  EXPECT_TRUE(w.suspend());           // not started: stays so
  ASSERT_TRUE(w.resume());
  EXPECT_TRUE(w.resume());  // once only
  ASSERT_TRUE(w.started.wait(kInfinite));
  EXPECT_EQ(w.ranOn, w.getThreadId());
  EXPECT_NE(w.ranOn, std::this_thread::get_id());
  EXPECT_NE(w.getHandle(), std::thread::native_handle_type{});
  {
    AssertionCapture capture;
    EXPECT_FALSE(w.suspend());  // running: reported
    EXPECT_EQ(capture.count(), 1u);
  }
  w.mayEnd.green();
  while (!w.finished()) std::this_thread::yield();
  EXPECT_EQ(w.runs, 1);
}

TEST(Thread, DestructorLetsARunningThreadGoOn) {
  // The body here uses only what outlives the object.
  struct Shared {
    Event started{Event::Red}, mayEnd{Event::Red}, ended{Event::Red};
  };
  // Static, so the events outlive both the Lingering object and its detached thread, which goes on
  // after the block ends.
  static Shared shared;
  class Lingering final : public Thread {
    void activate() override {
      shared.started.green();
      shared.mayEnd.wait(kInfinite);
      shared.ended.green();
    }
  };
  {
    Lingering t;
    t.resume();
    ASSERT_TRUE(shared.started.wait(kInfinite));
  }  // the destructor neither waits nor ends the program
  shared.mayEnd.green();
  EXPECT_TRUE(shared.ended.wait(kInfinite));
}

TEST(Thread, ANeverStartedThreadEndsQuietly) {
  Worker w;
  EXPECT_EQ(w.getHandle(), std::thread::native_handle_type{});
}

// Two threads each add 10000; the total of 20000 holds only if no increment overlaps another.
TEST(Lock, ThreadLockerIsReentrantAndExcludesOtherThreads) {
  ThreadLocker locker;
  int counter = 0;
  auto add = [&] {
    for (int i = 0; i < 10000; ++i) {
      ObjectLock outer(locker);
      // A second lock by the same thread must not block, or this loop would deadlock.
      ObjectLock inner(&locker);  // the same thread again
      ++counter;
    }
  };
  std::thread a(add), b(add);
  a.join();
  b.join();
  EXPECT_EQ(counter, 20000);
  EXPECT_TRUE(locker.locked());
  EXPECT_TRUE(locker.interlock());
}

TEST(Lock, ProcessLockerAndANullObjectLockDoNothing) {
  ProcessLocker p;
  {
    ObjectLock a(p);
    ObjectLock b(p);
    ObjectLock none(static_cast<Lockable*>(nullptr));
  }
  EXPECT_TRUE(p.locked());
}

}  // namespace

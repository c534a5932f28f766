#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "corvane/diag/assertion_capture.h"
#include "corvane/parallel/event.h"
#include "corvane/parallel/parallelizer.h"

namespace {

using namespace Velmora::Common;

class Counter final : public Parallelizer {
 public:
  Event ran{true, Event::Red};
  std::atomic<int> jobs{0};
  ~Counter() { stop(); }
  void job() override {
    ++jobs;
    ran.green();
  }
};

TEST(Parallelizer, RunsTheJobOncePerGoOnItsThread) {
  Counter c;
  EXPECT_TRUE(c.running());
  EXPECT_FALSE(c.ran.wait(20));  // nothing before the first go
  for (int i = 1; i <= 3; ++i) {
    c.go();
    ASSERT_TRUE(c.ran.wait(kInfinite));
    EXPECT_EQ(c.jobs.load(), i);
  }
  EXPECT_NE(c.getThreadId(), std::thread::id());
}

TEST(Parallelizer, AnUnstartedOneStopsAtOnce) {
  Counter c;
  EXPECT_TRUE(c.running());
}

// A job that does not return until the test lets it; it uses only what outlives the object.
struct Gate {
  Event entered{Event::Red}, release{Event::Red}, returned{Event::Red};
};

class Stuck final : public Parallelizer {
 public:
  explicit Stuck(std::shared_ptr<Gate> gate) : Parallelizer(50), gate_(std::move(gate)) {}
  ~Stuck() { stopped = stop(); }
  void job() override {
    std::shared_ptr<Gate> gate = gate_;
    gate->entered.green();
    gate->release.wait(kInfinite);
    gate->returned.green();
  }
  static inline bool stopped = true;

 private:
  std::shared_ptr<Gate> gate_;
};

TEST(Parallelizer, AJobThatOutlastsTheWaitIsReportedAndLeftToFinish) {
  AssertionCapture capture;
  auto gate = std::make_shared<Gate>();
  {
    auto s = std::make_unique<Stuck>(gate);
    s->go();
    ASSERT_TRUE(gate->entered.wait(kInfinite));
  }  // waits 50 ms, reports, and frees the object under the running job
  EXPECT_FALSE(Stuck::stopped);
  EXPECT_EQ(capture.count(), 1u);
  gate->release.green();
  EXPECT_TRUE(gate->returned.wait(kInfinite));
}

}  // namespace

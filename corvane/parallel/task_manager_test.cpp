#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "corvane/diag/assertion_capture.h"
#include "corvane/parallel/event.h"
#include "corvane/parallel/task_manager.h"

namespace {

using namespace Velmora::Common;

// What the tasks did, in order, across threads.
class Journal {
 public:
  void note(std::string const& s) {
    std::lock_guard<std::mutex> guard(lock_);
    lines_.push_back(s);
  }
  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> guard(lock_);
    return lines_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::string> lines_;
};

// Turns green when it has been counted down to zero.
class Countdown {
 public:
  explicit Countdown(int n) : left_(n) {}
  void down() {
    if (left_.fetch_sub(1) == 1) zero.green();
  }
  Event zero{Event::Red};

 private:
  std::atomic<int> left_;
};

// A task that takes `steps` steps (-1: never finishes) and notes each of its operations.
// Stopping greens `stopped`; the third step greens `thirdStep`; each stop counts `stops` down.
class Noted final : public Task, public TaskListener {
 public:
  Noted(std::string name, Journal& journal, int steps = 1, Countdown* stops = nullptr)
      : name_(std::move(name)), journal_(journal), steps_(steps), stops_(stops) {}
  void startTask() override { journal_.note(name_ + " start"); }
  bool stepTask() override {
    journal_.note(name_ + " step");
    if (taken_.fetch_add(1) == 2) thirdStep.green();
    return --steps_ == 0;
  }
  void stopTask() override {
    journal_.note(name_ + " stop");
    stopped.green();
    if (stops_ != nullptr) stops_->down();
  }
  void taskEnded(Task*, bool finished) override { journal_.note(name_ + (finished ? " done" : " gone")); }
  int taken() const { return taken_.load(); }
  Event stopped{Event::Red}, thirdStep{Event::Red};

 private:
  std::string name_;
  Journal& journal_;
  int steps_;
  Countdown* stops_;
  std::atomic<int> taken_{0};
};

// A task whose one step waits until the test opens the gate: the manager is busy meanwhile, so
// the test can queue other tasks before any of them is picked.
class Gate final : public Task {
 public:
  Event entered{Event::Red}, open{Event::Red};
  void startTask() override {}
  bool stepTask() override {
    entered.green();
    open.wait(kInfinite);
    return true;
  }
  void stopTask() override {}
};

std::vector<std::string> steps(std::vector<std::string> const& lines) {
  std::vector<std::string> out;
  for (auto const& l : lines)
    if (l.ends_with(" step")) out.push_back(l.substr(0, l.size() - 5));
  return out;
}

TEST(TaskManager, StepsByPriorityWithTiesInTheOrderAdded) {
  struct Add {
    const char* name;
    float priority;
  };
  struct Case {
    const char* name;
    std::vector<Add> adds;
    std::vector<std::string> order;
  };
  const Case kCases[] = {
      {"priorities", {{"a", 1}, {"b", 5}, {"c", 3}}, {"b", "c", "a"}},
      {"ties first in first out", {{"a", 2}, {"b", 2}, {"c", 9}, {"d", 2}}, {"c", "a", "b", "d"}},
      {"moved up", {{"a", 1}, {"b", 3}, {"a", 5}}, {"a", "b"}},
      {"never moved down", {{"a", 1}, {"b", 3}, {"a", 5}, {"a", 2}}, {"a", "b"}},
      {"negative and infinite", {{"a", -1}, {"b", INFINITY}, {"c", -INFINITY}}, {"b", "a", "c"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Journal journal;
    std::map<std::string, std::unique_ptr<Noted>> tasks;
    for (auto const& a : c.adds)
      if (!tasks.count(a.name)) tasks[a.name] = nullptr;
    Countdown stops(static_cast<int>(tasks.size()));
    for (auto& [name, task] : tasks) task = std::make_unique<Noted>(name, journal, 1, &stops);
    {
      TaskManager_Impl manager;
      Gate gate;
      manager.add(&gate, 100);
      ASSERT_TRUE(gate.entered.wait(kInfinite));
      for (auto const& a : c.adds) manager.add(tasks[a.name].get(), a.priority, tasks[a.name].get());
      gate.open.green();
      ASSERT_TRUE(stops.zero.wait(kInfinite));
    }
    EXPECT_EQ(steps(journal.lines()), c.order);
  }
}

TEST(TaskManager, AFinishedTaskIsToldAndStoppedOnce) {
  Journal journal;
  Noted task("t", journal, 3);
  TaskManager_Impl manager;
  manager.add(&task, 1, &task);
  ASSERT_TRUE(task.stopped.wait(kInfinite));
  EXPECT_EQ(journal.lines(), (std::vector<std::string>{"t start", "t step", "t step", "t step", "t done",
                                                        "t gone", "t stop"}));
}

TEST(TaskManager, RemovalWhileSteppingWaitsForTheStepAndNoneFollows) {
  Journal journal;
  Noted endless("e", journal, -1);  // never finishes
  TaskManager_Impl manager;
  manager.add(&endless, 1, &endless);
  ASSERT_TRUE(endless.thirdStep.wait(kInfinite));
  manager.remove(&endless);
  const int taken = endless.taken();
  const auto lines = journal.lines();
  ASSERT_GE(lines.size(), 3u);
  // Removed: told (false), and as it had started, told again and stopped.
  EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
            (std::vector<std::string>{"e gone", "e gone", "e stop"}));
  // A task added afterwards runs to its end: the manager goes on, and the removed one stays out.
  Noted next("n", journal, 2);
  manager.add(&next, 0);
  ASSERT_TRUE(next.stopped.wait(kInfinite));
  EXPECT_EQ(endless.taken(), taken);
  manager.remove(&endless);  // no longer there: nothing
  manager.remove(nullptr);
}

// Removes another task, and then itself, from inside its own step on the manager's thread.
class Remover final : public Task {
 public:
  Remover(TaskManager& m, Task* other, Event& done) : manager_(m), other_(other), done_(done) {}
  void startTask() override {}
  bool stepTask() override {
    manager_.remove(other_);
    manager_.remove(this);
    done_.green();
    return false;
  }
  void stopTask() override { stopped = true; }
  bool stopped = false;

 private:
  TaskManager& manager_;
  Task* other_;
  Event& done_;
};

TEST(TaskManager, ATaskMayRemoveTasksFromItsOwnStep) {
  Journal journal;
  Noted waiting("w", journal, 1);
  Event done(Event::Red);
  TaskManager_Impl manager;
  Gate gate;
  manager.add(&gate, 100);
  ASSERT_TRUE(gate.entered.wait(kInfinite));
  Remover remover(manager, &waiting, done);
  manager.add(&remover, 50);
  manager.add(&waiting, 1, &waiting);
  gate.open.green();
  ASSERT_TRUE(done.wait(kInfinite));
  manager.remove(&remover);  // between passes now: already gone
  EXPECT_TRUE(remover.stopped);
  EXPECT_EQ(journal.lines(), (std::vector<std::string>{"w gone"}));  // never started
}

TEST(TaskManager, NaNPriorityAndNullTaskAreReportedAndIgnored) {
  AssertionCapture capture;
  Journal journal;
  Noted t("t", journal);
  {
    TaskManager_Impl manager;
    manager.add(&t, NAN, &t);
    manager.add(nullptr, 1);
  }
  EXPECT_EQ(capture.count(), 2u);
  EXPECT_TRUE(journal.lines().empty());
}

TEST(TaskManager, UnloadStopsTheThreadAndTheTasksStillQueued) {
  Journal journal;
  Noted endless("e", journal, -1);
  Noted waiting("w", journal, 1);
  {
    TaskManager_Impl manager;
    manager.add(&endless, 2, &endless);
    manager.add(&waiting, 1, &waiting);
    ASSERT_TRUE(endless.thirdStep.wait(kInfinite));
  }  // joins the thread: no step after this
  const auto lines = journal.lines();
  EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
            (std::vector<std::string>{"e gone", "e stop"}));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "w start"), 0);
}

TEST(TaskManager, TheProcessHasOne) { EXPECT_NE(TaskManager::instance, nullptr); }

}  // namespace

/*
 * Exercises Event within one process and NamedEvent across openers and processes: reset kinds,
 * timeouts, the name rule, opening a missing name, the name going after a child ends without
 * closing, and waking a waiter in a child. Named tests build names from the process id and a
 * counter, so tests never meet each other's events.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "corvane/parallel/event.h"
#include "platform/testing/child_process.h"

namespace {

using Velmora::Common::Event;
using Velmora::Common::kInfinite;
using Velmora::Common::NamedEvent;

TEST(Event, ResetKindsAndTimeouts) {
  struct Case {
    const char* name;
    bool autoReset;
    Event::Light initial;
    bool first, second;  // two waits of 0 ms
  };
  const Case kCases[] = {
      {"manual green stays green", false, Event::Green, true, true},
      {"auto green serves one wait", true, Event::Green, true, false},
      {"manual red", false, Event::Red, false, false},
      {"auto red", true, Event::Red, false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Event e(c.autoReset, c.initial);
    EXPECT_EQ(e.wait(0), c.first);
    EXPECT_EQ(e.wait(0), c.second);
    e.green();
    EXPECT_TRUE(e.wait(5));
    // After green and one successful wait, only a manual event is still green.
    EXPECT_EQ(e.wait(0), !c.autoReset);
    e.red();
    EXPECT_FALSE(e.wait(20));  // a timeout that runs out
  }
  Event manual(Event::Green);  // the one-argument form is manual reset
  EXPECT_TRUE(manual.wait(0));
  EXPECT_TRUE(manual.wait(0));
}

TEST(Event, GreenFromAnotherThreadEndsAWaitWithoutLimit) {
  for (bool autoReset : {false, true}) {
    Event go(autoReset, Event::Red), back(autoReset, Event::Red);
    std::thread other([&] {
      // The worker blocks without limit until the main thread greens go; its green of back then
      // ends the main thread's wait.
      go.wait(kInfinite);
      back.green();
    });
    go.green();
    EXPECT_TRUE(back.wait(kInfinite));
    other.join();
  }
}

std::string uniqueName(const char* what) {
  static int counter = 0;
  return std::string("gmtest.") + what + "." + std::to_string(platform::testing::currentProcessId()) +
         "." + std::to_string(++counter);
}

TEST(NamedEvent, ResetKindsAcrossTwoOpenersOfOneName) {
  for (bool manual : {true, false}) {
    SCOPED_TRACE(manual ? "manual" : "auto");
    const std::string name = uniqueName("event");
    NamedEvent made(name.c_str(), manual, NamedEvent::Green);
    NamedEvent opened(name.c_str());
    ASSERT_TRUE(made.isOpen());
    ASSERT_TRUE(opened.isOpen());
    // opened sees the creator's Green; with auto reset this wait turns it red, so made's wait
    // answers false, hence the expected value manual.
    EXPECT_TRUE(opened.wait(0));
    EXPECT_EQ(made.wait(0), manual);
    made.red();
    EXPECT_FALSE(opened.wait(20));
    // The creator's kind and state hold for a later creator of the same name.
    NamedEvent again(name.c_str(), !manual, NamedEvent::Green);
    // again only opened the existing event: its kind and red state stay, and its own arguments are
    // not used.
    EXPECT_FALSE(again.wait(0));
    opened.green();
    EXPECT_TRUE(made.wait(kInfinite));
    // With auto reset, made's wait consumed the green, so again sees red; a manual event stays
    // green.
    EXPECT_EQ(again.wait(0), manual);
  }
}

TEST(NamedEvent, EmptyAndNullNamesMeanUnnamedEvent) {
  NamedEvent made(nullptr, true, NamedEvent::Red);
  NamedEvent byEmpty("");
  NamedEvent byName("Unnamed Event");
  ASSERT_TRUE(byEmpty.isOpen());
  ASSERT_TRUE(byName.isOpen());
  byEmpty.green();
  // byEmpty and byName opened the event made under the null name, so a green through one is seen
  // through the other.
  EXPECT_TRUE(byName.wait(0));
  made.red();
}

TEST(NamedEvent, OpeningANameNobodyHasGivesNoEvent) {
  const std::string name = uniqueName("event");
  NamedEvent none(name.c_str());
  EXPECT_FALSE(none.isOpen());
  EXPECT_FALSE(none.wait(0));
  EXPECT_FALSE(none.wait(kInfinite));
  none.green();  // nothing to do
  none.red();
}

TEST(NamedEvent, TheNameGoesWithTheLastOpenerAlsoWhenAnOpenerCrashed) {
  const std::string name = uniqueName("event");
  {
    NamedEvent made(name.c_str(), true, NamedEvent::Green);
    // A process that opens the event and ends without closing it.
    const int pid = platform::testing::startChild([&] {
      auto* kept = new NamedEvent(name.c_str());  // never closed: the process just ends
      // The child succeeds only if it sees the manual event green; a wait leaves a manual event as
      // it is.
      return kept->isOpen() && kept->wait(0) ? 0 : 1;
    });
    ASSERT_GT(pid, 0);
    EXPECT_EQ(platform::testing::waitChild(pid), 0);
  }
  // made is closed and the child has ended, so the name is gone and opening it gives no event.
  NamedEvent after(name.c_str());
  EXPECT_FALSE(after.isOpen());
  // A new creator starts afresh, in its own state.
  NamedEvent fresh(name.c_str(), true, NamedEvent::Red);
  // Red holds, so the earlier Green did not survive with the name.
  EXPECT_FALSE(fresh.wait(0));
}

TEST(NamedEvent, WakesAWaiterInAnotherProcess) {
  const std::string ping = uniqueName("ping"), pong = uniqueName("pong");
  NamedEvent toChild(ping.c_str(), false, NamedEvent::Red);
  NamedEvent fromChild(pong.c_str(), false, NamedEvent::Red);
  const int pid = platform::testing::startChild([&] {
    NamedEvent in(ping.c_str()), out(pong.c_str());
    if (!in.isOpen() || !out.isOpen()) return 2;
    // Each wait ends through a green of the other process; an auto-reset event serves one wait.
    for (int round = 0; round < 3; ++round) {
      if (!in.wait(10000)) return 3;
      out.green();
    }
    // Three greens, each consumed by one wait: the parent waits for every reply before greening
    // again, so no two merge, and a fourth wait finds red.
    return in.wait(0) ? 4 : 0;
  });
  ASSERT_GT(pid, 0);
  for (int round = 0; round < 3; ++round) {
    toChild.green();
    EXPECT_TRUE(fromChild.wait(10000)) << round;
  }
  EXPECT_EQ(platform::testing::waitChild(pid), 0);
}

}  // namespace

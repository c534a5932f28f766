/*
 * Tests Signal::Evoker with Probe slots that write to one shared log. A call appends the probe's
 * name, plus the argument character when one is given. A clean-up appends '~' and the name, and
 * '|' marks the end of each pass. ReentrantCases runs each scenario on a fresh Fixture. The other
 * tests check which slots remove() matches by call and data bytes, and that clear and the
 * destructor clean each slot up once.
 */
#include "corvane/signal/signal.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace {

// A slot's user data: its name, what it does when called, and how often it was cleaned up.
struct Probe {
  // remove() is given size 1 here, so it compares this single char, and each probe needs its own
  // name.
  char name;  // first, so that remove() can compare it
  std::string* log = nullptr;
  std::function<void()> onCall;
  int cleanups = 0;
  std::function<void()> onCleanup;
};

// The argument, when not null, is read as one char; for example, '1' logs "a1".
void call(void* data, void* argument) {
  auto* p = static_cast<Probe*>(data);
  *p->log += p->name;
  if (argument != nullptr) *p->log += *static_cast<const char*>(argument);
  if (p->onCall) p->onCall();
}

void cleanup(void* data) {
  auto* p = static_cast<Probe*>(data);
  // Counts releases, so a test can check that each slot is cleaned up exactly once.
  ++p->cleanups;
  *p->log += '~';
  *p->log += p->name;
  if (p->onCleanup) p->onCleanup();
}

// A call function at another address, so that remove() by call can tell its slots apart.
void otherCall(void* data, void*) { *static_cast<Probe*>(data)->log += "!"; }

struct Fixture {
  std::string log;
  Probe a{'a', &log}, b{'b', &log}, c{'c', &log}, d{'d', &log};
  Signal::Evoker evoker;  // last: it goes first, and its clean-ups still write to the log

  void add(Probe& p) { evoker.insert(call, &p, cleanup); }
  // Matches only slots whose function is call and whose data begins with p.name.
  void remove(Probe& p) { evoker.remove(call, &p.name, 1); }
  // The log of one pass, marked off with '|'.
  void pass() {
    evoker.evoke(nullptr);
    log += "|";
  }
};

TEST(SignalEvoker, ReentrantCases) {
  struct Case {
    const char* name;
    std::function<void(Fixture&)> run;
    const char* log;
  };
  const Case cases[] = {
      {"calls in order with the argument",
       [](Fixture& f) {
         f.add(f.a);
         f.add(f.b);
         char arg = '1';
         f.evoker.evoke(&arg);
       },
       "a1b1"},
      {"slot inserted in its own call-back runs from the next pass",
       [](Fixture& f) {
         f.a.onCall = [&f] {
           f.add(f.b);
           // Resetting onCall stops the second pass from inserting b again.
           f.a.onCall = nullptr;
         };
         f.add(f.a);
         f.pass();
         f.pass();
       },
       "a|ab|"},
      {"slot removed during the pass is not called in it",
       [](Fixture& f) {
         // b is released (~b) before its turn, and its emptied slot is skipped, while c still
         // runs.
         f.a.onCall = [&f] { f.remove(f.b); };
         f.add(f.a);
         f.add(f.b);
         f.add(f.c);
         f.pass();
       },
       "a~bc|"},
      {"a slot removing itself",
       [](Fixture& f) {
         // a's slot is emptied while a runs; evoke already holds a copy of the slot, and b still
         // runs in that pass.
         f.a.onCall = [&f] { f.remove(f.a); };
         f.add(f.a);
         f.add(f.b);
         f.pass();
         f.pass();
       },
       "a~ab|b|"},
      {"clear during the pass calls each clean-up once",
       [](Fixture& f) {
         // clear releases a, b and c during b's call, so c is not called and the second pass logs
         // nothing.
         f.b.onCall = [&f] { f.evoker.clear(); };
         f.add(f.a);
         f.add(f.b);
         f.add(f.c);
         f.pass();
         f.pass();
       },
       "ab~a~b~c||"},
      {"evoke inside a call-back is ignored",
       [](Fixture& f) {
         f.a.onCall = [&f] { f.evoker.evoke(nullptr); };
         f.add(f.a);
         f.add(f.b);
         f.pass();
       },
       "ab|"},
      {"slot inserted then removed during the pass never runs",
       [](Fixture& f) {
         // c waits in pending, and remove releases it from there, so c is cleaned up but never
         // called; each pass repeats this.
         f.a.onCall = [&f] {
           f.add(f.c);
           f.remove(f.c);
         };
         f.add(f.a);
         f.pass();
         f.pass();
       },
       "a~c|a~c|"},
      {"clean-up that removes its own slot again runs once",
       [](Fixture& f) {
         // The nested remove finds a's slot already empty, so the clean-up does not run a second
         // time.
         f.a.onCleanup = [&f] { f.remove(f.a); };
         f.add(f.a);
         f.add(f.b);
         f.remove(f.a);
         f.pass();
       },
       "~ab|"},
      {"clean-up that clears the rest",
       [](Fixture& f) {
         // The nested clear releases b and c while a's own removal is still in progress.
         f.a.onCleanup = [&f] { f.evoker.clear(); };
         f.add(f.a);
         f.add(f.b);
         f.add(f.c);
         f.remove(f.a);
         f.pass();
       },
       "~a~b~c|"},
      {"emptied slots are reused in place",
       [](Fixture& f) {
         f.add(f.a);
         f.add(f.b);
         f.add(f.c);
         f.remove(f.a);
         // d takes a's emptied first slot, so it runs before b and c.
         f.add(f.d);
         f.pass();
       },
       "~adbc|"},
      {"a throwing call-back leaves the evoker usable",
       [](Fixture& f) {
         f.a.onCall = [&f] {
           f.add(f.c);  // waits for the end of the pass
           f.a.onCall = nullptr;
           // The throw ends the pass before b runs, but c is still moved out of pending, so the
           // next pass logs abc.
           throw std::runtime_error("boom");
         };
         f.add(f.a);
         f.add(f.b);
         try {
           f.pass();
         } catch (const std::runtime_error&) {
           f.log += "caught|";
         }
         f.pass();
       },
       "acaught|abc|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string log;
    {
      Fixture f;
      c.run(f);
      // The log is copied before f is destroyed, so clean-ups run by the evoker's destructor are
      // not part of the expected text.
      log = f.log;
    }
    EXPECT_EQ(log, c.log);
  }
}

TEST(SignalEvoker, RemoveMatchesCallAndDataBytes) {
  // k1 and k2 hold equal bytes at different addresses, and k3 differs from both.
  int k1 = 7, k2 = 7, k3 = 8;
  struct Case {
    const char* name;
    Signal::Evoker::Call call;
    void* data;
    int size;
    int released;
  };
  // Slots: (call, &k1), (call, &k3), (call, null), (otherCall, &k2).
  const Case cases[] = {
      {"equal bytes at another address", call, &k2, sizeof(int), 1},
      {"no size: every slot with data", call, &k2, 0, 2},
      {"null data: every slot of the call", call, nullptr, 0, 3},
      {"any call, equal bytes", nullptr, &k1, sizeof(int), 2},
      {"any call, any data", nullptr, nullptr, 0, 4},
      {"other bytes", otherCall, &k3, sizeof(int), 0},
      {"negative size", nullptr, &k1, -1, 0},
  };
  // For example, "any call, equal bytes" matches (call, &k1) and (otherCall, &k2), giving 2, while
  // with size 0 every slot that has data compares equal.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Signal::Evoker e;
    e.insert(call, &k1, nullptr);
    e.insert(call, &k3, nullptr);
    e.insert(call, nullptr, nullptr);
    e.insert(otherCall, &k2, nullptr);
    EXPECT_EQ(e.remove(c.call, c.data, c.size), c.released);
  }
}

TEST(SignalEvoker, DestructorAndClearReleaseEverySlotOnce) {
  std::string log;
  Probe a{'a', &log}, b{'b', &log};
  {
    Signal::Evoker e;
    e.insert(call, &a, cleanup);
    // This slot is released without a clean-up, so b's count stays at 1.
    e.insert(call, &b, nullptr);  // no clean-up
    e.insert(call, &b, cleanup);
    e.clear();
    EXPECT_EQ(log, "~a~b");
    e.evoke(nullptr);
    EXPECT_EQ(log, "~a~b");
    // Inserted after the clear, this slot is released by the destructor, which gives a its second
    // clean-up.
    e.insert(call, &a, cleanup);
  }
  EXPECT_EQ(log, "~a~b~a");
  EXPECT_EQ(a.cleanups, 2);
  EXPECT_EQ(b.cleanups, 1);
}

}  // namespace

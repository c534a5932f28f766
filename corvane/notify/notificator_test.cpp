/*
 * Replays scripted cases against a fresh Source registry and three Probe listeners, comparing each
 * case's call log and its count of failed assertions. A Probe appends its name and code to the
 * shared log, and Fixture::notify appends '|' after each notification, so one that reaches nobody
 * shows as a bare '|'. Separate tests check that the event class is the dynamic class and that
 * Release ends only a plain Notificator.
 */
#include "corvane/notify/notificator.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "corvane/diag/assertion_capture.h"

namespace {

using Velmora::Common::AssertionCapture;

struct Source final : Notificator {};
struct OtherSource final : Notificator {};

// kOther is never registered, so it serves as an unknown class.
const std::type_info* const kCls = &typeid(Source);
const std::type_info* const kOther = &typeid(OtherSource);

struct Probe final : Listener {
  char name;
  std::string* log;
  std::function<void(uint32_t)> action;
  Probe(char n, std::string* l) : name(n), log(l) {}
  // The code is logged as the single character '0' + code; listeners here are only called for
  // codes 1 to 3.
  void onNotify(uint32_t const& code, std::type_info const* const& cls, Notificator* source) override {
    *log += name;
    *log += static_cast<char>('0' + code);
    EXPECT_EQ(cls, kCls);
    EXPECT_NE(source, nullptr);
    // action lets a case act from inside a notify, as a listener would.
    if (action) action(code);
  }
};

struct Fixture {
  Source registry;
  std::string log;
  Probe a{'a', &log}, b{'b', &log}, c{'c', &log};
  void notify(uint32_t code) {
    registry.notify(code, kCls, &registry);
    log += '|';
  }
};

TEST(Notificator, Cases) {
  struct Case {
    const char* name;
    std::function<void(Fixture&)> run;
    const char* log;
    size_t reports;
  };
  const Case cases[] = {
      {"registration order, per code",
       [](Fixture& f) {
         f.registry.add(1u, kCls, &f.b);
         f.registry.add(1u, kCls, &f.a);
         f.registry.add(2u, kCls, &f.c);
         f.notify(1);
         f.notify(2);
         f.notify(0);  // a code below the largest registered: an empty list
       },
       "b1a1|c2||", 0},
      {"added twice, called once",
       [](Fixture& f) {
         f.registry.add(1u, kCls, &f.a);
         // Reported and ignored: a stays registered once, hence one report and a single a1.
         f.registry.add(1u, kCls, &f.a);
         f.notify(1);
       },
       "a1|", 1},
      {"several codes at once",
       [](Fixture& f) {
         f.registry.add(std::vector<uint32_t>{3, 1, 3}, kCls, &f.a);
         f.notify(1);
         f.notify(3);
         // Both codes are taken out, so the last two notifications log only their '|'.
         f.registry.remove(std::vector<uint32_t>{1, 3}, kCls, &f.a);
         f.notify(1);
         f.notify(3);
       },
       "a1|a3|||", 1},
      {"added during notify: refused",
       [](Fixture& f) {
         f.a.action = [&f](uint32_t) { f.registry.add(1u, kCls, &f.b); };
         f.registry.add(1u, kCls, &f.a);
         // a's attempt to add b is refused, so b never logs, not even on the second notify.
         f.notify(1);
         f.a.action = nullptr;
         f.notify(1);
       },
       "a1|a1|", 1},
      {"removed during notify: refused",
       [](Fixture& f) {
         f.a.action = [&f](uint32_t) { f.registry.remove(1u, kCls, &f.b); };
         f.registry.add(1u, kCls, &f.a);
         f.registry.add(1u, kCls, &f.b);
         // The removal of b from inside a is refused, so b is still called after a in the same
         // run.
         f.notify(1);
       },
       "a1b1|", 1},
      {"nested notify keeps the registry closed until the outer one ends",
       [](Fixture& f) {
         f.a.action = [&f](uint32_t code) {
           if (code == 1) f.registry.notify(2u, kCls, &f.registry);
           f.registry.add(3u, kCls, &f.c);  // refused: both times inside a notify
         };
         f.registry.add(1u, kCls, &f.a);
         f.registry.add(2u, kCls, &f.a);
         f.registry.add(2u, kCls, &f.b);
         // a1 calls notify(2): a2 and b2 log and the inner add is refused; the outer add is
         // refused too, since the guard restored true. Two reports.
         f.notify(1);
         f.registry.add(3u, kCls, &f.c);
         f.notify(3);
       },
       "a1a2b2|c3|", 2},
      {"a throwing listener leaves the registry open",
       [](Fixture& f) {
         f.a.action = [](uint32_t) { throw std::runtime_error("boom"); };
         f.registry.add(1u, kCls, &f.a);
         f.registry.add(1u, kCls, &f.b);
         try {
           // a throws before b is reached, so b1 is missing from the first line; the guard still
           // restores the flag, and adding c afterwards succeeds.
           f.notify(1);
         } catch (const std::runtime_error&) {
           f.log += "caught|";
         }
         f.registry.add(1u, kCls, &f.c);
         f.a.action = nullptr;
         f.notify(1);
       },
       "a1caught|a1b1c1|", 0},
      {"misuse changes nothing",
       [](Fixture& f) {
         f.registry.add(0xFFFFFFFFu, kCls, &f.a);                          // largest code
         f.registry.add(std::vector<uint32_t>{1, 0xFFFFFFFFu}, kCls, &f.a);  // largest code
         f.registry.add(std::vector<uint32_t>{}, kCls, &f.a);              // no codes
         f.registry.add(1u, kCls, nullptr);                                // no listener
         f.registry.add(1u, nullptr, &f.a);                                // no class
         f.registry.add(1u, kCls, &f.b);
         f.registry.remove(5u, kCls, &f.b);      // beyond the lists
         f.registry.remove(1u, kOther, &f.b);    // unknown class
         f.registry.remove(1u, kCls, &f.c);      // not registered: nothing to take out
         // The nine reports: five refused adds, two removes (c's is silent) and two notifies; the
         // null source is silent.
         f.notify(1);
         f.notify(7);                                     // beyond the lists
         f.registry.notify(1u, kOther, &f.registry);      // unknown class
         f.registry.notify(1u, kCls, nullptr);            // no source: silently nothing
       },
       "b1||", 9},
      {"an empty registry notifies nothing, silently",
       [](Fixture& f) { f.notify(1); }, "|", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own capture and fixture, so counts and registrations do not carry from
    // one case to the next.
    AssertionCapture reports;
    Fixture f;
    c.run(f);
    EXPECT_EQ(f.log, c.log);
    EXPECT_EQ(reports.count(), c.reports);
  }
}

TEST(Notificator, EventClassIsTheDynamicClass) {
  Source s;
  OtherSource o;
  Notificator* n = &s;
  // The answer is the class of the object, not the Notificator type of the pointer given.
  EXPECT_EQ(*UniqueIdentifierManager::queryUniqueIdentifier(n), typeid(Source));
  n = &o;
  EXPECT_EQ(*UniqueIdentifierManager::queryUniqueIdentifier(n), typeid(OtherSource));
  UniqueIdentifierManager::releaseUniqueIdentifier(n);
  AssertionCapture reports;
  // A null notificator yields null and one report.
  EXPECT_EQ(UniqueIdentifierManager::queryUniqueIdentifier(nullptr), nullptr);
  EXPECT_EQ(reports.count(), 1u);
}

TEST(Notificator, ReleaseEndsTheObjectWholeOrNotAtAll) {
  // A plain registry made with new ends through its first slot (ASan reports a leak otherwise).
  Notificator* plain = new Notificator;
  Probe a{'a', nullptr};
  plain->add(1u, kCls, &a);
  AssertionCapture reports;
  // The dynamic class is Notificator itself, so Release deletes it without a report.
  plain->Release();
  EXPECT_EQ(reports.count(), 0u);

  // A derived class that does not override Release is reported and kept, not ended in part.
  struct Derived final : Notificator {
    std::string owned = std::string(64, 'x');  // a member the base could not destroy
  };
  Derived kept;
  Notificator* n = &kept;
  // Called through the base pointer on a stack object: reported, and the object stays whole.
  n->Release();
  EXPECT_EQ(reports.count(), 1u);
  EXPECT_EQ(kept.owned.size(), 64u);

  // A class that owns its ending overrides the slot.
  struct Owned final : Notificator {
    bool* ended;
    explicit Owned(bool* e) : ended(e) {}
    void Release() override {
      *ended = true;
      delete this;
    }
  };
  bool ended = false;
  n = new Owned(&ended);
  // The override runs instead of the base's check, so no report is added.
  n->Release();
  EXPECT_TRUE(ended);
  EXPECT_EQ(reports.count(), 1u);
}

}  // namespace

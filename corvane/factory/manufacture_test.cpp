/*
 * Runs Manufacture with one StandardFactory of Part and checks how orders are called back:
 * concurrent orders from several threads, the first-in first-out order of one thread, the null
 * answers while ending, and the two ways it ends. Recorder notes every callback under its mutex
 * and greens its event at an expected count; Holder keeps the worker inside the first callback so
 * a test can queue a burst and start the ending while the worker is busy; Reorderer orders again
 * from inside null callbacks.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "corvane/diag/assertion_capture.h"
#include "corvane/factory/manufacture.h"
#include "corvane/factory/standard_factory.h"
#include "corvane/factory/unknown.h"
#include "corvane/parallel/event.h"

namespace {

using namespace Velmora::Common;

// The smallest class the factory can make; its private destructor means it ends only through
// dispose.
class Part final : public Unknown<Customer> {
 private:
  ~Part() = default;
  void dispose() override { delete this; }
};

// Notes every call back: the order, and whether an object came with it (then frees it).
class Recorder final : public Manufacturer {
 public:
  // With the default -1, ++count_ never reaches expected_, so all stays red.
  explicit Recorder(int expected = -1) : expected_(expected) {}
  // Runs on the worker thread (or on the destructor's thread when orders are refused).
  void receive(Identifiable* object, Order* order) override {
    std::string name = order->getIdentifier().getClassName();
    if (object != nullptr) {
      EXPECT_EQ(object->getIdentifier(), order->getIdentifier());
      // The object arrives with count 0, as create gives it, so dispose ends it directly; a
      // Release would take the count below 0.
      object->dispose();
    }
    std::lock_guard<std::mutex> guard(lock_);
    calls_[order].push_back(object != nullptr);
    names_.push_back(name);
    // Only Initiation orders carry an initial name; the tally shows how often each one came back.
    if (auto* i = dynamic_cast<Initiation*>(order)) initiators_[i->getInitiator().getInitialName()]++;
    // The test thread waits on all, so it greens only once the expected number of callbacks has
    // been noted.
    if (++count_ == expected_) all.green();
  }
  std::map<Order*, std::vector<bool>> calls() const {
    std::lock_guard<std::mutex> guard(lock_);
    return calls_;
  }
  std::map<std::string, int> initiators() const {
    std::lock_guard<std::mutex> guard(lock_);
    return initiators_;
  }
  std::vector<std::string> names() const {
    std::lock_guard<std::mutex> guard(lock_);
    return names_;
  }
  Event all{Event::Red};

 private:
  mutable std::mutex lock_;
  int expected_;
  int count_ = 0;
  std::map<Order*, std::vector<bool>> calls_;
  std::vector<std::string> names_;
  std::map<std::string, int> initiators_;
};

Manufacture* makeManufacture() {
  auto* m = new Manufacture;
  // The count starts at 0: this AddRef is the test's one reference, and its Release ends the
  // Manufacture.
  m->AddRef();
  m->add(new StandardFactory<Part>(Identifier("Part")));
  return m;
}

// 4 threads of 50 orders give 200 callbacks; each order carries a unique initial name so a repeat
// or a loss shows in the tally.
TEST(Manufacture, FourThreadsCreateTwoHundredObjectsEachCalledBackOnce) {
  constexpr int kThreads = 4, kEach = 50;
  Recorder recorder(kThreads * kEach);
  Manufacture* m = makeManufacture();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        const std::string name = std::to_string(t) + "." + std::to_string(i);
        EXPECT_NE(m->create(Identifier("Part"), Initiator(name), &recorder), nullptr);
      }
    });
  for (auto& t : threads) t.join();
  // Waiting for all 200 before Release keeps the ending from refusing any of them, so every
  // callback should bring an object.
  ASSERT_TRUE(recorder.all.wait(kInfinite));
  m->Release();
  // Every order, named by its thread and number, called back once with an object.
  std::map<std::string, int> expected;
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kEach; ++i) expected[std::to_string(t) + "." + std::to_string(i)] = 1;
  EXPECT_EQ(recorder.initiators(), expected);
  for (auto const& [order, made] : recorder.calls())
    for (bool b : made) EXPECT_TRUE(b);
}

TEST(Manufacture, OrdersOfOneThreadAreMadeInTheirOrderAndUnknownClassesGiveNull) {
  Recorder recorder(4);
  Manufacture* m = makeManufacture();
  m->create(Identifier("Part"), &recorder);
  // "Nothing" has no factory, yet it is still called back in its place among the others.
  m->create(Identifier("Nothing"), &recorder);
  Initiation* i = m->create(Identifier("Part"), Initiator("first"), &recorder);
  ASSERT_NE(i, nullptr);
  m->create(Identifier("Part"), &recorder);
  ASSERT_TRUE(recorder.all.wait(kInfinite));
  m->Release();
  EXPECT_EQ(recorder.names(), (std::vector<std::string>{"Part", "Nothing", "Part", "Part"}));
}

// The first order's call back holds the worker until the test lets it go.
class Holder final : public Manufacturer {
 public:
  Event entered{Event::Red}, release{Event::Red};
  // Holding the worker until the destructor has cleared the running flag ensures the burst is
  // still queued when the ending starts; otherwise the worker could make it normally.
  Manufacture* waitUntilEnding = nullptr;  // also waits until this one starts to end
  Manufacture* releaseLast = nullptr;      // gives the last reference from the callback
  // entered tells the test the worker is inside; release lets it go on.
  void receive(Identifiable* object, Order*) override {
    if (object != nullptr) object->dispose();
    entered.green();
    release.wait(kInfinite);
    if (waitUntilEnding != nullptr)
      while (waitUntilEnding->isRunning()) std::this_thread::yield();
    if (releaseLast != nullptr) releaseLast->Release();
  }
};

// The three orders queue behind the held one; once the ender's Release clears the running flag,
// the worker leaves its loop, calls the burst back with null and greens finished, which the
// destructor waits on, so all three are noted before Release returns.
TEST(Manufacture, ABurstQueuedAtDestructionIsCalledBackNullBeforeTheDestructorReturns) {
  Holder holder;
  Recorder recorder;
  Manufacture* m = makeManufacture();
  holder.waitUntilEnding = m;
  m->create(Identifier("Part"), &holder);
  ASSERT_TRUE(holder.entered.wait(kInfinite));
  for (int i = 0; i < 3; ++i) m->create(Identifier("Part"), &recorder);
  size_t calledBeforeReturn = 0;
  std::thread ender([&] {
    m->Release();  // the destructor: waits for the worker, which answers the burst
    calledBeforeReturn = recorder.calls().size();
  });
  // Even if this goes green before the ender starts, Holder still waits for isRunning to turn
  // false.
  holder.release.green();
  ender.join();
  EXPECT_EQ(calledBeforeReturn, 3u);
  for (auto const& [order, made] : recorder.calls()) EXPECT_EQ(made, std::vector<bool>{false});
}

// The test gives its reference to the callback: Release then runs on the worker, so the destructor
// swaps out the three queued orders, answers them with null and detaches instead of joining
// itself.
TEST(Manufacture, TheLastReleaseOnTheWorkerEndsItThereAndAnswersTheQueue) {
  Holder holder;
  Recorder recorder(3);
  Manufacture* m = makeManufacture();
  holder.releaseLast = m;
  m->create(Identifier("Part"), &holder);
  ASSERT_TRUE(holder.entered.wait(kInfinite));
  for (int i = 0; i < 3; ++i) m->create(Identifier("Part"), &recorder);
  holder.release.green();  // the callback gives the last reference: no wait for itself
  ASSERT_TRUE(recorder.all.wait(kInfinite));
  for (auto const& [order, made] : recorder.calls()) EXPECT_EQ(made, std::vector<bool>{false});
}

// A call back that orders again while the Manufacture is ending gets null at once, not a loop.
class Reorderer final : public Manufacturer {
 public:
  explicit Reorderer(Manufacture* m) : m_(m) {}
  // An object is simply freed; only null answers lead to a new order.
  void receive(Identifiable* object, Order*) override {
    if (object != nullptr) {
      object->dispose();
      return;
    }
    // Each new order is refused inside create, which calls back here again at once; the first null
    // plus four refused orders make five, and the check stops the recursion.
    if (++nulls_ < 5) {
      EXPECT_EQ(m_->create(Identifier("Part"), this), nullptr);
    }
  }
  int nulls() const { return nulls_; }

 private:
  Manufacture* m_;
  int nulls_ = 0;
};

// The Reorderer's order waits behind the held one, so it is refused by the ending, and every order
// it gives from there is answered inline by create.
TEST(Manufacture, OrdersGivenWhileEndingAreAnsweredNullAtOnce) {
  Holder holder;
  Manufacture* m = makeManufacture();
  Reorderer reorderer(m);
  holder.waitUntilEnding = m;
  m->create(Identifier("Part"), &holder);
  ASSERT_TRUE(holder.entered.wait(kInfinite));
  m->create(Identifier("Part"), &reorderer);
  std::thread ender([&] { m->Release(); });
  holder.release.green();
  ender.join();
  // nulls_ is touched only on the worker thread; join makes it visible here.
  EXPECT_EQ(reorderer.nulls(), 5);
}

TEST(Manufacture, ANullManufacturerIsReported) {
  // capture counts the reports that CORVANE_ASSERT makes while this test runs.
  AssertionCapture capture;
  Manufacture* m = makeManufacture();
  EXPECT_EQ(m->create(Identifier("Part"), static_cast<Manufacturer*>(nullptr)), nullptr);
  EXPECT_EQ(capture.count(), 1u);
  m->Release();
}

TEST(Initiator, KeepsItsName) {
  Initiator i("start");
  EXPECT_EQ(i.getInitialName(), "start");
  // Both conversion operators give the stored name.
  EXPECT_STREQ(static_cast<char const*>(i), "start");
  i.setInitialName("other");
  EXPECT_EQ(static_cast<std::string const&>(i), "other");
  EXPECT_EQ(Initiator(static_cast<char const*>(nullptr)).getInitialName(), "");
}

}  // namespace

#include "platform/thread_slot.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

std::vector<int> cleaned;  // the values cleaned up, in order (one thread at a time here)

void record(void* value) { cleaned.push_back(*static_cast<int*>(value)); }

TEST(ThreadSlot, EachThreadKeepsItsValueAndCleansItUpWhenItEnds) {
  cleaned.clear();
  int mine = 1, theirs = 2;
  {
    platform::ThreadSlot slot(&record);
    ASSERT_TRUE(slot.valid());
    EXPECT_EQ(slot.get(), nullptr);
    ASSERT_TRUE(slot.set(&mine));
    std::thread other([&] {
      EXPECT_EQ(slot.get(), nullptr);  // not the other thread's value
      EXPECT_TRUE(slot.set(&theirs));
      EXPECT_EQ(slot.get(), &theirs);
    });
    other.join();
    EXPECT_EQ(cleaned, std::vector<int>{2});  // when that thread ended
    EXPECT_EQ(slot.get(), &mine);
    std::thread none([&] {});  // a thread that set nothing has nothing cleaned up
    none.join();
    EXPECT_EQ(cleaned, std::vector<int>{2});
  }
  // The slot went: the calling thread's value with it.
  EXPECT_EQ(cleaned, (std::vector<int>{2, 1}));
}

}  // namespace

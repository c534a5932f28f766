/*
 * Tests each_once over one store of records: repeated, nested, overlapping and touching arrays
 * visit each element exactly once, arrays on a shifted grid count as new elements, and a visit
 * stops at the first failed check.
 */
#include "misc/verify.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

namespace {

struct Rec {
  int32_t a, b, c;
};

TEST(EachOnce, SharedAndOverlappingArraysAreVisitedOnceEach) {
  std::vector<Rec> store(100);
  std::map<const Rec*, int> visits;
  misc::each_once<Rec> once;
  // Counts visits by element address, so any element visited twice shows up with a count above
  // one.
  auto count = [&](const Rec& r) {
    ++visits[&r];
    return true;
  };
  const Rec* base = store.data();
  struct Case {
    int first, count;
  };
  // The same array many times, arrays inside, overlapping and touching others, one spanning all.
  const Case kCases[] = {{10, 20}, {10, 20}, {15, 3},  {25, 10}, {0, 5},
                         {5, 5},   {40, 10}, {60, 1},  {0, 100}, {10, 20}};
  for (const Case& c : kCases) EXPECT_TRUE(once.visit(base + c.first, c.count, count));
  ASSERT_EQ(visits.size(), 100u);
  for (auto& [rec, n] : visits) EXPECT_EQ(n, 1) << rec - base;

  // Elements off the grid of the first ones are other elements.
  const auto* shifted = reinterpret_cast<const Rec*>(reinterpret_cast<const char*>(base) + 4);
  // Rec is 12 bytes, so a 4-byte shift puts these ten on another address grid, and none of them
  // was seen before.
  EXPECT_TRUE(once.visit(shifted, 10, count));
  EXPECT_EQ(visits.size(), 110u);
  EXPECT_TRUE(once.visit(base, 0, count));
  EXPECT_TRUE(once.visit(nullptr, 5, count));
}

TEST(EachOnce, StopsAtTheFirstFailedCheck) {
  std::vector<Rec> store(10);
  store[6].a = -1;
  misc::each_once<Rec> once;
  int seen = 0;
  auto sound = [&](const Rec& r) {
    ++seen;
    return r.a >= 0;
  };
  EXPECT_TRUE(once.visit(store.data(), 4, sound));
  EXPECT_FALSE(once.visit(store.data() + 2, 8, sound));
  // The first visit checks 0 to 3. The second starts at 2 but skips 2 and 3, then checks 4, 5 and
  // 6 and stops at 6, for 7 checks in all.
  EXPECT_EQ(seen, 7);  // 0..3, then 4..6
}

}  // namespace

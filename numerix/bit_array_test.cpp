/*
 * Tests BitArray bounds, mask values, growth that keeps or clears bits, stale bits past the size,
 * and independent copies.
 */
#include <gtest/gtest.h>

#include "numerix/bit_array.h"

namespace {

TEST(BitArray, WordsAndBounds) {
  BitArray b(33);
  EXPECT_EQ(b.GetSize(), 33);
  EXPECT_FALSE(b.HaveAnyBitSet());  // new bits start clear
  b.Set(32);
  EXPECT_TRUE(b.HaveAnyBitSet());
  EXPECT_EQ(b[32], 1);
  EXPECT_EQ(b[31], 0);
  b.Set(33);
  b.Set(-1);
  EXPECT_EQ(b[33], 0);
  EXPECT_EQ(b[-1], 0);
  b.Set(5, true);
  // operator[] gives the bit's mask within its word, here 1 << 5 = 32.
  EXPECT_EQ(b[5], 1 << 5);
  b.Set(5, false);
  EXPECT_EQ(b[5], 0);
  b.Clear(32);
  EXPECT_FALSE(b.HaveAnyBitSet());
  EXPECT_EQ(BitArray().GetSize(), 0);
  EXPECT_EQ(BitArray(-4).GetSize(), 0);
  EXPECT_FALSE(BitArray().HaveAnyBitSet());
}

TEST(BitArray, GrowingKeepsAndClears) {
  BitArray b(33);
  b.Set(0);
  b.Set(32);
  b.SetSize(100, true);
  EXPECT_EQ(b.GetSize(), 100);
  EXPECT_NE(b[0], 0);
  EXPECT_NE(b[32], 0);
  for (int i = 33; i < 100; ++i) ASSERT_EQ(b[i], 0) << i;
  b.SetSize(50, false);
  EXPECT_FALSE(b.HaveAnyBitSet());
}

TEST(BitArray, NoStaleBitsAfterGrowing) {
  struct Case { const char* name; int from, to; };
  const Case cases[] = {{"within the last word", 33, 64}, {"into new words", 33, 100},
                        {"whole words", 32, 96}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BitArray b(c.from);
    b.SetAll();
    // SetAll also sets the unused bits of the last word, and growing with keep must clear them.
    b.SetSize(c.to, true);
    for (int i = 0; i < c.from; ++i) ASSERT_NE(b[i], 0) << i;
    for (int i = c.from; i < c.to; ++i) ASSERT_EQ(b[i], 0) << i;
  }
  // Shrinking and growing back does not bring back the bits that were cut off.
  BitArray s(64);
  s.Set(50);
  // The shrink leaves bit 50 set in its word; growing back clears bits 40 and up.
  s.SetSize(40, true);
  s.SetSize(64, true);
  EXPECT_EQ(s[50], 0);
  // HaveAnyBitSet ignores the ones past the size in the last word.
  BitArray t(33);
  t.SetAll();
  // Bits 33 to 63 of the second word stay set, past the size of 33.
  t.Clear(32);
  for (int i = 0; i < 32; ++i) t.Clear(i);
  EXPECT_FALSE(t.HaveAnyBitSet());
}

TEST(BitArray, CopiesAreIndependent) {
  BitArray a(70);
  a.Set(69);
  BitArray b(a);
  BitArray c;
  c = a;
  a.Clear(69);
  EXPECT_NE(b[69], 0);
  EXPECT_NE(c[69], 0);
  // Self-assignment returns before any allocation and leaves the bits as they are.
  c = c;
  EXPECT_NE(c[69], 0);
  c.ClearAll();
  EXPECT_FALSE(c.HaveAnyBitSet());
}

}  // namespace

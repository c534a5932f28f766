#include "corvane/storage/stream_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using cfb::StreamBuffer;

// The buffer against a plain vector given the same writes, across the move to large storage.
TEST(StreamBuffer, MatchesAPlainVectorThroughTheMoveToLargePages) {
  struct Write {
    size_t pos, n;
  };
  const size_t big = StreamBuffer::kLargeFrom;
  const Write writes[] = {
      {0, 100},           {50, 100},                 // overlap and extend
      {300, 10},          {0, 5},                    // gap, overwrite inside
      {big - 8, 16},      {big + 100, 3},            // across the threshold, gap beyond it
      {10, 20},           {3 * StreamBuffer::kStep - 1, 2},  // inside; across a step
      {5 * StreamBuffer::kStep, 1},
  };
  StreamBuffer b;
  std::vector<uint8_t> want;
  uint8_t value = 1;
  for (const Write& w : writes) {
    SCOPED_TRACE(w.pos);
    std::vector<uint8_t> bytes(w.n, value++);
    ASSERT_TRUE(b.write(w.pos, bytes.data(), bytes.size(), 0x7FFFFFFF));
    if (want.size() < w.pos + w.n) want.resize(w.pos + w.n);
    std::memcpy(want.data() + w.pos, bytes.data(), w.n);
    ASSERT_EQ(b.size(), want.size());
    ASSERT_EQ(std::memcmp(b.data(), want.data(), want.size()), 0);
  }
  EXPECT_FALSE(b.write(0x7FFFFFFF, "x", 1, 0x7FFFFFFF));  // past the limit: nothing changes
  EXPECT_EQ(b.size(), want.size());
  b.clear();
  EXPECT_EQ(b.size(), 0u);
  ASSERT_TRUE(b.write(0, "abc", 3, 10));
  EXPECT_EQ(std::memcmp(b.data(), "abc", 3), 0);
}

}  // namespace

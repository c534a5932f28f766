/*
 * Touches 64 MiB and checks that the resident set grows and that the peak is at least the current
 * resident size.
 */
#include "platform/process_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

TEST(ProcessMemory, TouchedMemoryRaisesResidentAndPeak) {
  const uint64_t before = platform::residentBytes();
  ASSERT_GT(before, 0u);
  constexpr size_t kSize = 64 << 20;
  std::unique_ptr<char[]> block(new char[kSize]);
  std::memset(block.get(), 1, kSize);
  const uint64_t during = platform::residentBytes();
  EXPECT_GE(during, before + kSize / 2);
  EXPECT_GE(platform::peakResidentBytes(), during);
  // Reading the last byte uses the block after the measurements.
  EXPECT_EQ(block[kSize - 1], 1);
}

}  // namespace

/*
 * Checks that the counter never goes backward, that it ticks at 10^9 per second, and that
 * milliseconds() falls between two counter readings.
 */
#include "platform/clocks.h"

#include <gtest/gtest.h>

TEST(Clocks, MonotonicAndScaled) {
  const int64_t a = platform::performanceCounter();
  const int64_t b = platform::performanceCounter();
  EXPECT_LE(a, b);
  EXPECT_EQ(platform::performanceFrequency(), 1000000000);
  // The millisecond clock is the counter in milliseconds, modulo 2^32.
  const int64_t before = platform::performanceCounter() / 1000000;
  const uint32_t ms = platform::milliseconds();
  const int64_t after = platform::performanceCounter() / 1000000;
  // Unsigned subtraction keeps this comparison right even when the millisecond value wraps past
  // 2^32 between the readings.
  EXPECT_LE(static_cast<uint32_t>(ms - static_cast<uint32_t>(before)),
            static_cast<uint32_t>(after - before));
}

/*
 * Reads the monotonic clock in nanoseconds; the counter is that value, so its frequency is 10^9.
 */
#include "platform/clocks.h"

#include <time.h>

namespace platform {

namespace {

int64_t monotonicNanoseconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace

int64_t performanceCounter() { return monotonicNanoseconds(); }

int64_t performanceFrequency() { return 1000000000; }

// Truncating to 32 bits wraps after 2^32 ms, about 49.7 days.
uint32_t milliseconds() { return static_cast<uint32_t>(monotonicNanoseconds() / 1000000); }

}  // namespace platform

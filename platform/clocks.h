// Clocks of the platform: a monotonic high-resolution counter with its frequency (ticks per
// second), and a 32-bit millisecond clock that wraps like the multimedia timer's time. Both are
// monotonic and start at an arbitrary point. Any thread.
#pragma once

#include <cstdint>

namespace platform {

// The high-resolution counter; never decreases.
int64_t performanceCounter();
// Ticks of performanceCounter per second (constant).
int64_t performanceFrequency();
// Milliseconds since an arbitrary start, wrapping at 2^32.
uint32_t milliseconds();

}  // namespace platform

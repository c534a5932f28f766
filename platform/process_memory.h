// How much memory this process holds: its resident set now and at its highest so far, so that
// tools can report what a long build cost and tests can hold it to a bound. Any thread.
#pragma once

#include <cstdint>

namespace platform {

// Bytes of the process resident in memory now; 0 when the system does not say.
uint64_t residentBytes();
// The highest resident set of the process since it started; 0 when the system does not say.
uint64_t peakResidentBytes();

}  // namespace platform

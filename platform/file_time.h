// File times as the data formats store them: FILETIME, 100-ns ticks since 1601-01-01 (UTC),
// split into two 32-bit words. Pure functions, any thread.
#pragma once

#include <cstdint>

// Stored in files and compared as a version: two little-endian 32-bit words, low first.
struct FILETIME {
  uint32_t dwLowDateTime;
  uint32_t dwHighDateTime;
};
static_assert(sizeof(FILETIME) == 8);

namespace platform {

// Seconds from 1601-01-01 to 1970-01-01.
inline constexpr uint64_t kEpochDifferenceSeconds = 11644473600ull;
inline constexpr uint64_t kTicksPerSecond = 10000000ull;

constexpr uint64_t toTicks(FILETIME t) {
  return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

constexpr FILETIME fromTicks(uint64_t ticks) {
  return FILETIME{static_cast<uint32_t>(ticks), static_cast<uint32_t>(ticks >> 32)};
}

// Ticks of a Unix time: (seconds + 11644473600) x 10^7 + nanoseconds / 100, exact.
constexpr uint64_t ticksFromUnix(int64_t seconds, int64_t nanoseconds) {
  return static_cast<uint64_t>(seconds + static_cast<int64_t>(kEpochDifferenceSeconds)) *
             kTicksPerSecond +
         static_cast<uint64_t>(nanoseconds / 100);
}

// -1, 0 or 1 as a is earlier than, equal to or later than b.
constexpr int compareFileTime(FILETIME a, FILETIME b) {
  uint64_t x = toTicks(a), y = toTicks(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

// The last-write time of a regular file, taken without opening it (no right to read it is
// needed). False (and lastError()) when there is none: missing, a directory, a pipe or device.
bool lastWriteTime(const char* path, FILETIME& out);

// The current time as a FILETIME.
FILETIME currentFileTime();

}  // namespace platform

#include "platform/process_memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

namespace platform {

uint64_t residentBytes() {
  // statm: total and resident pages.
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  unsigned long long total = 0, resident = 0;
  const int got = std::fscanf(f, "%llu %llu", &total, &resident);
  std::fclose(f);
  if (got != 2) return 0;
  const long page = ::sysconf(_SC_PAGESIZE);
  return page > 0 ? resident * static_cast<uint64_t>(page) : 0;
}

uint64_t peakResidentBytes() {
  // The kernel's high-water mark trails the resident count by the pages a thread has not yet
  // folded into it: the peak is never below what is resident now.
  const uint64_t now = residentBytes();
  rusage usage{};
  if (::getrusage(RUSAGE_SELF, &usage) != 0 || usage.ru_maxrss < 0) return now;
  const uint64_t peak = static_cast<uint64_t>(usage.ru_maxrss) * 1024;  // Linux counts kilobytes
  return peak > now ? peak : now;
}

}  // namespace platform

#include "platform/file_time.h"

#include "platform/regular_stat.h"

#include <sys/stat.h>

#include <cerrno>
#include <ctime>

namespace platform {

bool lastWriteTime(const char* path, FILETIME& out) {
  // The time from the directory entry: the file need not be readable, and is not opened.
  struct stat st;
  if (!detail::statRegular(path, st)) return false;
  out = fromTicks(ticksFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec));
  return true;
}

FILETIME currentFileTime() {
  timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return fromTicks(ticksFromUnix(ts.tv_sec, ts.tv_nsec));
}

}  // namespace platform

#include "platform/file_time.h"

#include <sys/stat.h>

#include <cerrno>
#include <ctime>

namespace platform {

bool lastWriteTime(const char* path, FILETIME& out) {
  if (path == nullptr) {
    errno = EINVAL;
    return false;
  }
  struct stat st;
  if (::stat(path, &st) != 0) return false;
  out = fromTicks(ticksFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec));
  return true;
}

FILETIME currentFileTime() {
  timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return fromTicks(ticksFromUnix(ts.tv_sec, ts.tv_nsec));
}

}  // namespace platform

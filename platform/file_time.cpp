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
  // The time from the directory entry: the file need not be readable, and is not opened.
  struct stat st;
  if (::stat(path, &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  out = fromTicks(ticksFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec));
  return true;
}

FILETIME currentFileTime() {
  timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return fromTicks(ticksFromUnix(ts.tv_sec, ts.tv_nsec));
}

}  // namespace platform

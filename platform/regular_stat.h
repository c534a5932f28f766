// Used inside platform/ only: stat() of a path that must be a regular file.
#pragma once

#include <sys/stat.h>

#include <cerrno>

namespace platform::detail {

// Fills st and answers true for a regular file; otherwise false with errno set (EINVAL for a
// null path or a file that is neither regular nor a directory, EISDIR for a directory). The
// file is not opened, so it need not be readable.
inline bool statRegular(const char* path, struct stat& st) {
  if (path == nullptr) {
    errno = EINVAL;
    return false;
  }
  if (::stat(path, &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  return true;
}

}  // namespace platform::detail

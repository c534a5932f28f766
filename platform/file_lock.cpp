#include "platform/file_lock.h"

#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

namespace platform {

bool tryLock(const File& file, LockKind kind) {
  if (!file.isOpen()) {
    errno = EBADF;
    return false;
  }
  int op = (kind == LockKind::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  int rc;
  do {
    rc = ::flock(file.descriptor(), op);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

bool openLocked(File& file, const char* path, Access access, LockKind kind) {
  // A writer that replaces the file renames a new, already locked one over the path; an open
  // that raced with that rename holds the old file and must look again.
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (!file.open(path, access)) return false;
    if (!tryLock(file, kind)) {
      int err = errno;
      file.close();
      errno = err;
      return false;
    }
    struct stat held, named;
    if (::fstat(file.descriptor(), &held) != 0) {
      int err = errno;
      file.close();
      errno = err;
      return false;
    }
    if (::stat(path, &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
      return true;
    file.close();
  }
  // The path keeps changing under us: someone else is writing it.
  errno = EWOULDBLOCK;
  return false;
}

}  // namespace platform

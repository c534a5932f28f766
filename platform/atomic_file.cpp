#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace platform {

AtomicFileWriter::~AtomicFileWriter() { abandon(); }

bool AtomicFileWriter::open(const char* path) {
  abandon();
  if (path == nullptr || *path == 0) {
    errno = EINVAL;
    return false;
  }
  target_ = path;
  // A unique name in the target's own directory, so that the rename stays within one file system.
  temp_ = target_ + ".tmp.XXXXXX";
  fd_ = ::mkostemp(temp_.data(), O_CLOEXEC);
  if (fd_ < 0) {
    temp_.clear();
    return false;
  }
  // mkostemp creates 0600; give the new file the permissions an ordinary create would.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd_, 0666 & ~mask);
  return true;
}

bool AtomicFileWriter::write(const void* data, size_t size) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool AtomicFileWriter::commit() { return finish(nullptr, true); }

bool AtomicFileWriter::commit(File& keep) { return finish(&keep, true); }

bool AtomicFileWriter::commitNew(File& keep) { return finish(&keep, false); }

bool AtomicFileWriter::lock(LockKind kind) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  int op = (kind == LockKind::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  int rc;
  do {
    rc = ::flock(fd_, op);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

namespace {

// Gives `from` the name `to` unless a file has it: EEXIST then.
int renameNoReplace(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without the flag: a hard link fails just as atomically when the name is taken.
  if (::link(from, to) != 0) return -1;
  ::unlink(from);
  return 0;
}

}  // namespace

bool AtomicFileWriter::finish(File* keep, bool replace) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  if (::fsync(fd_) != 0) {
    int err = errno;
    abandon();
    errno = err;
    return false;
  }
  if (keep == nullptr) {
    if (::close(fd_) != 0) {
      int err = errno;
      fd_ = -1;
      abandon();
      errno = err;
      return false;
    }
    fd_ = -1;
  }
  int rc = replace ? ::rename(temp_.c_str(), target_.c_str())
                   : renameNoReplace(temp_.c_str(), target_.c_str());
  if (rc != 0) {
    int err = errno;
    abandon();
    errno = err;
    return false;
  }
  temp_.clear();
  if (keep != nullptr) {
    keep->adopt(fd_, Access::ReadWrite);
    fd_ = -1;
  }
  // Make the rename itself durable.
  std::string dir = target_;
  size_t slash = dir.find_last_of('/');
  dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : dir.substr(0, slash));
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

void AtomicFileWriter::abandon() {
  int err = errno;
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
  errno = err;
}

bool replaceFile(const char* path, const void* data, size_t size) {
  AtomicFileWriter w;
  return w.open(path) && w.write(data, size) && w.commit();
}

}  // namespace platform

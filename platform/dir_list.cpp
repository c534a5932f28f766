#include "platform/dir_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace platform {

bool listDirectory(const char* path, std::vector<DirEntry>& out) {
  if (path == nullptr) {
    errno = EINVAL;
    return false;
  }
  DIR* dir = ::opendir(path);
  if (dir == nullptr) return false;
  const int fd = ::dirfd(dir);
  bool ok = true;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(dir);
    if (e == nullptr) {
      ok = errno == 0;
      break;
    }
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    DirEntry entry;
    entry.name = e->d_name;
    // stat rather than d_type: it follows links and gives the time in the same call.
    struct stat st;
    if (::fstatat(fd, e->d_name, &st, 0) != 0) {
      if (errno == ENOENT) continue;  // removed meanwhile (or a dangling link)
    } else if (S_ISREG(st.st_mode)) {
      entry.regular = true;
      entry.lastWrite = fromTicks(ticksFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec));
    }
    out.push_back(std::move(entry));
  }
  const int saved = errno;
  ::closedir(dir);
  errno = saved;
  return ok;
}

}  // namespace platform

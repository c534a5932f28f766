#include "platform/file_info.h"

#include "platform/regular_stat.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

bool regularFileSize(const char* path, int64_t& size) {
  size = 0;
  struct stat st;
  if (!detail::statRegular(path, st)) return false;
  size = static_cast<int64_t>(st.st_size);
  return true;
}

bool currentDirectory(std::string& out) {
  out.clear();
  // getcwd(NULL, 0) allocates what the path needs, so no length limit applies.
  char* cwd = ::getcwd(nullptr, 0);
  if (cwd == nullptr) return false;
  out = cwd;
  std::free(cwd);
  return true;
}

}  // namespace platform

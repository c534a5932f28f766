/*
 * Makes FIFOs for tests and runs a body without root's permission override, in a child dropped to
 * the nobody ids.
 */
#include "platform/testing/special_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/testing/child_process.h"

namespace platform::testing {

bool makeFifo(const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

int runWithoutOverride(const std::function<int()>& body) {
  if (::geteuid() != 0) return body();
  const int pid = startChild([&] {
    constexpr uid_t kNobody = 65534;
    // Group first, since setuid gives up the right to call setgid; 98 marks a failed drop.
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) return 98;
    return body();
  });
  return pid < 0 ? -1 : waitChild(pid);
}

}  // namespace platform::testing

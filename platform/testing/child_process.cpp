/*
 * Forks test children that run a body and leave through _exit, then collects how they ended as an
 * exit code, 128 plus the signal number, or -1.
 */
#include "platform/testing/child_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace platform::testing {

int startChild(const std::function<int()>& body) {
  std::fflush(nullptr);  // nothing buffered is written twice
  pid_t pid = ::fork();
  // The parent returns here with the child's pid or -1; only the child runs the body.
  if (pid != 0) return pid < 0 ? -1 : static_cast<int>(pid);
  int code = 99;
  try {
    code = body();
  } catch (...) {
    code = 99;
  }
  ::_exit(code);
}

int waitChild(int pid) {
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

bool childEnded(int pid, int* code) {
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  // Zero from a WNOHANG wait means the child is still running.
  if (r == 0) return false;
  if (code) {
    if (r < 0) *code = -1;
    else if (WIFEXITED(status)) *code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) *code = 128 + WTERMSIG(status);
    else *code = -1;
  }
  return true;
}

int currentProcessId() { return static_cast<int>(::getpid()); }

}  // namespace platform::testing

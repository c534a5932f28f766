// Child processes for tests that need a second process: the child runs a function and leaves
// with its result through _exit, so no exit handlers, test-framework reports or leak checks of the
// parent's copied state run in it. The body should report through its exit code only.
#pragma once

#include <functional>

namespace platform::testing {

// Forks; the child runs body and exits with its result (99 when it throws). Returns the child's
// process id, or -1 when no child could be started.
int startChild(const std::function<int()>& body);

// Waits for the child to end: its exit code, or 128 + the signal that ended it, or -1.
int waitChild(int pid);

// Without waiting: true when the child has ended, with *code as waitChild gives it.
bool childEnded(int pid, int* code);

// The calling process's id, for names that must be unique per run.
int currentProcessId();

}  // namespace platform::testing

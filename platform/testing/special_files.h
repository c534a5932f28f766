// Files that are not plain files, and a run without the right to read every file, for tests of
// readers that must refuse them or do without.
#pragma once

#include <functional>
#include <string>

namespace platform::testing {

// Makes a named pipe (a FIFO) at path; false when it cannot.
bool makeFifo(const std::string& path);

// Runs body as a user that the permission bits apply to: in a child process under the
// "nobody" ids when this process may override them (root), else here. body's result, or -1
// when no such run could be started.
int runWithoutOverride(const std::function<int()>& body);

}  // namespace platform::testing

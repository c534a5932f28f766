// What a path names, asked of the directory entry without opening the file, and the process's
// current directory. Any thread; failures leave the reason in platform::lastError().
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The size of a regular file (after following symbolic links). False for a missing path, a
// directory (EISDIR), a pipe, socket or device (EINVAL). The file need not be readable.
bool regularFileSize(const char* path, int64_t& size);

// The current directory, of any length. False when it cannot be read (it was removed).
bool currentDirectory(std::string& out);

}  // namespace platform

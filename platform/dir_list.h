// Listing a directory: the names of its entries, whether each is a regular file, and the
// last-write time of those that are. Any thread (each call has its own directory stream).
#pragma once

#include <string>
#include <vector>

#include "platform/file_time.h"

namespace platform {

struct DirEntry {
  std::string name;           // as the file system spells it, without the directory
  bool regular = false;       // a regular file, after following a symbolic link
  FILETIME lastWrite{0, 0};   // of a regular file; zero otherwise
};

// Appends the entries of the directory at `path` (not "." and ".."), in the order the file
// system gives them. An entry that vanishes while it is listed is left out. False, with
// lastError(), when the directory cannot be opened or read; what was appended stays.
bool listDirectory(const char* path, std::vector<DirEntry>& out);

}  // namespace platform

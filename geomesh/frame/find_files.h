// FindFilesByExtension: the files of one extension in a directory, keyed by their lower-cased
// names, as the readers that load a whole folder of files list it (onlays, road sources, square
// files of older surfaces, object type tables). The map visits the files in ascending byte
// order of those names, so every reader loads a folder in the same order on every system. Any
// thread.
#pragma once

#include <map>
#include <string>

#include "geomesh/export.h"
#include "platform/file_time.h"

// One listed file: the path to open it by (the directory, "/" and its name as the file system
// spells it) and its last-write time.
struct FoundFile {
  std::string path;
  FILETIME time{0, 0};
};

// Lower-cased file name -> file. Only ASCII letters are folded.
using FoundFiles = std::map<std::string, FoundFile>;

// Adds to `files` the regular files (or links to them) of `directory` (empty: the current one)
// whose name ends in "." and `extension`, letters compared without regard to case; an empty
// extension takes the names without a dot. When two names of the directory differ only in
// letter case, the one first in byte order is kept; an entry of `files` with the same key is
// replaced. False when the directory cannot be listed (files unchanged).
GEOMESH_API bool FindFilesByExtension(const char* directory, const char* extension, FoundFiles& files);

// Loading a folder of onlay files, as both managers do: every "olo" file in ascending order of
// its lower-cased name, each kept open while it is used. One thread.
#pragma once

#include <list>
#include <string>

#include "geomesh/onlay/onlay_file.h"

namespace onlay {

// Opens each file of the folder into a new entry at the end of `files` and gives it to
// `loaded`; a file that does not open is dropped. Lines of `error` name the files that failed
// or had records left out, and a folder that cannot be listed.
template <class Loaded>
void OpenFolder(const char* directory, std::list<OnLayFile>& files, std::string& error, Loaded loaded);

// Appends "<path>: <line>" for each line of text.
void AppendLines(std::string& error, const std::string& path, const char* text);

bool ListFolder(const char* directory, std::list<std::string>& paths, std::string& error);

template <class Loaded>
void OpenFolder(const char* directory, std::list<OnLayFile>& files, std::string& error, Loaded loaded) {
  std::list<std::string> paths;
  ListFolder(directory, paths, error);
  for (const std::string& path : paths) {
    OnLayFile& f = files.emplace_back();
    const bool ok = f.Open(path.c_str());
    AppendLines(error, path, f.GetError());
    if (!ok) {
      files.pop_back();
      continue;
    }
    loaded(f);
  }
}

}  // namespace onlay

/*
 * Lists one directory and keeps the entries marked regular whose names carry the extension. It
 * keys them by lower-cased name in a local map, which is merged into the caller's map only after
 * the listing has succeeded.
 */
#include "geomesh/frame/find_files.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "misc/nocase.h"
#include "platform/dir_list.h"

namespace {

bool hasExtension(std::string_view name, std::string_view extension) {
  if (extension.empty()) return name.find('.') == std::string_view::npos;
  if (name.size() <= extension.size()) return false;
  // Example: extension "rn" and "e.txt.rn" give dot 5, so only the last suffix counts. "rn" alone
  // is too short, and ".rn" matches.
  const size_t dot = name.size() - extension.size() - 1;
  return name[dot] == '.' && misc::compareNoCase(name.substr(dot + 1), extension) == 0;
}

}  // namespace

bool FindFilesByExtension(const char* directory, const char* extension, FoundFiles& files) {
  const std::string dir = directory != nullptr ? directory : "";
  const std::string_view ext = extension != nullptr ? extension : "";
  std::vector<platform::DirEntry> entries;
  if (!platform::listDirectory(dir.empty() ? "." : dir.c_str(), entries)) return false;
  // An empty directory lists "." but gives bare names as paths.
  const bool separator = !dir.empty() && dir.back() != '/' && dir.back() != '\\';
  FoundFiles found;
  for (const platform::DirEntry& e : entries) {
    if (!e.regular || !hasExtension(e.name, ext)) continue;
    std::string path = dir;
    if (separator) path += '/';
    path += e.name;
    auto [it, added] = found.try_emplace(misc::lowerCase(e.name), FoundFile{path, e.lastWrite});
    // Names that fold together: the same one wins whatever order the directory lists them in.
    if (!added && path < it->second.path) it->second = FoundFile{path, e.lastWrite};
  }
  for (auto& [name, file] : found) files.insert_or_assign(name, std::move(file));
  return true;
}

/*
 * Helpers behind OpenFolder: one prefixes each line of a file's error text with its path, the
 * other lists the folder's "olo" files into paths.
 */
#include "geomesh/onlay/onlay_folder.h"

#include "geomesh/frame/find_files.h"
#include "platform/sys_error.h"

namespace onlay {

// "a\nb\n" gives "p: a\np: b\n"; a last line without a newline still gets one, and null text
// appends nothing.
void AppendLines(std::string& error, const std::string& path, const char* text) {
  std::string_view rest = text != nullptr ? text : "";
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    error.append(path).append(": ").append(line).append("\n");
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
}

bool ListFolder(const char* directory, std::list<std::string>& paths, std::string& error) {
  FoundFiles found;
  if (!FindFilesByExtension(directory, "olo", found)) {
    const int code = platform::lastError();
    error.append(directory != nullptr ? directory : "").append(": cannot list the folder: ");
    error.append(platform::errorText(code)).append("\n");
    return false;
  }
  for (const auto& [name, file] : found) paths.push_back(file.path);
  return true;
}

}  // namespace onlay

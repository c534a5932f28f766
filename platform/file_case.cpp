/*
 * Finds a file by trying the path as given, then by walking its parts folder by folder and taking,
 * in each folder, the entry that matches without regard to ASCII case and comes first in byte
 * order. Splitting puts the unfinished last part of `folder` in front of the first part of
 * `relative`. `at` grows by each match, with a '/' after every part except the last.
 */
#include "platform/file_case.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace platform {

namespace {

bool isRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool equalNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Only A to Z fold to lower case; every other byte, including UTF-8 bytes, must match exactly.
    auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    if (fold(static_cast<unsigned char>(a[i])) != fold(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> findFileNoCase(const std::string& folder, const std::string& relative) {
  const std::string direct = folder + relative;
  // The exact path wins even when a case variant comes earlier in byte order.
  if (isRegularFile(direct)) return direct;

  // A folder without its final separator runs into the name: its last part is matched with it.
  const size_t cut = folder.find_last_of('/');
  // Example: folder "/d/tr" and relative "ees/x" give at "/d/" and the parts "trees" and "x".
  std::string at = cut == std::string::npos ? std::string() : folder.substr(0, cut + 1);
  std::vector<std::string> parts;
  std::string part = folder.substr(at.size());
  for (char c : relative) {
    if (c == '/' || c == '\\') {
      if (!part.empty()) parts.push_back(std::move(part));
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(std::move(part));
  // An empty `relative` after a folder ending in '/' leaves no parts, so nothing is found.
  if (parts.empty()) return std::nullopt;

  for (size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    std::error_code ec;
    std::string found;
    // A missing or unreadable folder, or an error while iterating, sets ec and ends the loop, so
    // found stays empty and the search fails.
    for (std::filesystem::directory_iterator it(at.empty() ? "." : at, ec), end; !ec && it != end; it.increment(ec)) {
      std::string name = it->path().filename().string();
      // Skips names that differ, and names not below the best one so far, so the smallest matching
      // name in byte order survives.
      if (!equalNoCase(name, parts[i]) || (!found.empty() && found <= name)) continue;
      std::error_code typeError;
      // Middle parts must be directories and the last part a regular file; both checks follow
      // symbolic links.
      if (last ? !it->is_regular_file(typeError) : !it->is_directory(typeError)) continue;
      found = std::move(name);
    }
    if (found.empty()) return std::nullopt;
    at += found;
    if (!last) at += '/';
  }
  return at;
}

}  // namespace platform

// Files named by data written where letter case in file names does not count (and the path
// separator may be a backslash): the name as given when it exists, else each part of it matched
// without regard to ASCII letter case in its folder. Any thread.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The path of a regular file at `folder` + `relative`: that path when it names one; else, part by
// part, `relative` split at '/' and '\', each part the entry of its folder whose name equals it
// without regard to letter case (of several, the first in byte order). `folder` is used as it
// stands (it ends with a separator, or is empty for the current folder). Nothing when no file
// matches.
std::optional<std::string> findFileNoCase(const std::string& folder, const std::string& relative);

}  // namespace platform

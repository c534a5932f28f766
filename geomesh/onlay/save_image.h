// Writing a file image built by a function, as both saves of lOnLayManager2 do: the image
// replaces `path` atomically when the build succeeds; a refusal or an exception leaves the path
// as it was (the image is released, never written). One thread.
#pragma once

#include <string>

#include "misc/mmf_write.h"

namespace onlay::detail {

// False when there is no path or build refuses (false); what build or the image throws passes
// on, with nothing written.
template <class Build>
bool SaveImage(const char* path, int alignment, int reserve, std::string& error, Build build) {
  if (path == nullptr || *path == 0) {
    error += "no file to save to\n";
    return false;
  }
  misc::mmf_write w(alignment);
  w.Create(path, reserve);
  try {
    if (!build(w)) {
      w.Release();
      return false;
    }
    w.Close();
  } catch (...) {
    w.Release();
    throw;
  }
  return true;
}

}  // namespace onlay::detail

// The first fault a structural check of a superficial file found, for the tools and the tests:
// what was wrong, and the file offset of the field that holds it. A plain value; any thread.
#pragma once

#include <cstdint>
#include <string>

#include "geomesh/export.h"

namespace superficial {

struct GEOMESH_API FileFault {
  std::string what;
  uint64_t offset = 0;
};

}  // namespace superficial

// The junction template check of built road files. Built files hold no templates yet: a
// junction that names one is refused, since nothing here could follow it safely.
#include "geomesh/roads/road_file_verify.h"

namespace roads::detail {

bool CrossTypeCheck::check(const Crossroad& junction, std::string& what, const void*& where) {
  if (junction.crossType.isNull()) return true;
  (void)image_;
  what = "names a junction template, which built road files do not carry";
  where = &junction.crossType;
  return false;
}

}  // namespace roads::detail

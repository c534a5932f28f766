// Pieces of the structural check of built road files (lRoadFile::Verify) that other records
// extend: the check of the junction template a junction names. Internal to the roads
// subsystem; one check at a time per instance.
#pragma once

#include <string>

#include "geomesh/roads/road.h"
#include "misc/verify.h"

namespace roads::detail {

// Checks the template references of a file's junctions, each template once.
class CrossTypeCheck {
 public:
  explicit CrossTypeCheck(const misc::verifier& image) : image_(image) {}

  // True when the junction's template reference is sound; otherwise false, with the fault in
  // what and the offending field's address in where.
  bool check(const Crossroad& junction, std::string& what, const void*& where);

 private:
  const misc::verifier& image_;
};

}  // namespace roads::detail

// Pieces of the structural checks of built road files (lRoadFile::Verify) and of junction
// template files (CrossroadTypeFile::Verify): the check of a junction template, which both
// files carry. Internal to the roads subsystem; one check at a time per instance.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

#include "geomesh/geometry/item_verify.h"
#include "geomesh/roads/crossroad_type.h"
#include "geomesh/roads/road.h"
#include "misc/verify.h"

namespace roads::detail {

// Checks junction templates, each once. Every array a template refers to is charged to a budget
// (the image's size): templates sharing or overlapping their arrays beyond it are refused, so
// the work stays linear in the image's size.
class CrossTypeCheck {
 public:
  CrossTypeCheck(const misc::verifier& image, uint64_t imageSize)
      : image_(image), budget_(imageSize), imageSize_(imageSize), items_(image) {}
  CrossTypeCheck(const CrossTypeCheck&) = delete;
  CrossTypeCheck& operator=(const CrossTypeCheck&) = delete;

  // True when the junction's template reference is null or names a sound template; otherwise
  // false, with the fault in what and the offending field's address in where.
  bool check(const Crossroad& junction, std::string& what, const void*& where);
  // The template at t lies in the image and is sound: a terminated name; its roads' ends are
  // their own and name its junctions or none; each junction lists exactly the ends that name it
  // and no template or object; roads carry no objects and finite segments whose lengths sum
  // to a finite length (copies recompute it); every exit names one of its junctions that has
  // road ends, at a finite angle; the model's items are sound.
  bool type(const CrossroadType* t, std::string& what, const void*& where);

 private:
  bool charge(uint64_t bytes);
  bool junctions(const CrossroadType& t, std::string& what, const void*& where);
  bool model(const CrossroadType& t, std::string& what, const void*& where);

  const misc::verifier& image_;
  uint64_t budget_;
  uint64_t imageSize_;
  geometry::ItemVerifier items_;
  std::unordered_set<const CrossroadType*> sound_;
};

}  // namespace roads::detail

/*
 * Orders a junction's road ends by heading and attaches them to it, and looks up and copies
 * junction data. AnchorAngle gives each end a heading in [0, 2pi). InitRoadAnchors sorts the ends
 * by that heading, fills the anchor array and points each end back at the junction. getAnchorIndex
 * finds an end's slot in that order.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "geomesh/roads/angles.h"
#include "geomesh/roads/road.h"
#include "misc/error.h"

namespace roads {

float AnchorAngle(const RoadAnchor& anchor) {
  const E3::Vector t = anchor.getTangent();
  if (!(t.length2_ZX() > 0)) return 0;  // no direction (or not a finite one): heading 0
  const float a = static_cast<float>(t.polarZX());
  return static_cast<float>(wrapAngle(a, kTwoPiF));
}

void Crossroad::InitRoadAnchors(RoadAnchor* const* list, int n, misc::mmf_write* out) {
  // A negative count, or a missing list with a positive count, counts as no anchors, which frees
  // the array.
  if (n < 0 || (n > 0 && list == nullptr)) n = 0;
  struct Keyed {
    float angle;
    RoadAnchor* anchor;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
    keyed.push_back({list[i] != nullptr ? AnchorAngle(*list[i]) : 0.0f, list[i]});
  // Angles are finite and within [0, 2pi): a total order; ties keep the caller's order.
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const Keyed& a, const Keyed& b) { return a.angle < b.angle; });

  if (n == 0) {
    anchors.freeHeap();
    return;
  }
  if (anchors.empty()) {
    anchors.freeHeap();
    anchors.allocate(n, out);
  } else if (n > anchors.count()) {
    throw misc::error("roads: %d anchors do not fit a junction of %d", n, anchors.count());
  }
  misc::ptr<RoadAnchor>* slots = anchors.data();
  for (int i = 0; i < n; ++i) {
    slots[i] = keyed[static_cast<size_t>(i)].anchor;
    if (keyed[static_cast<size_t>(i)].anchor != nullptr) keyed[static_cast<size_t>(i)].anchor->cross = this;
  }
  anchors.assign(slots, n);
}

int Crossroad::getAnchorIndex(const RoadAnchor* a) const {
  if (anchors.empty()) return -1;
  const int n = anchors.count();
  for (int i = 0; i < n; ++i)
    if (anchors[static_cast<size_t>(i)].get() == a) return i;
  return -1;
}

// Copies the scalar fields only; the anchors stay as they are.
void Crossroad::CopyFrom(const Crossroad& c) {
  crossType = c.crossType.get();
  crossKind = c.crossKind.get();
  crossFlags = c.crossFlags.get();
  position = c.position.get();
  rotation = c.rotation.get();
}

}  // namespace roads

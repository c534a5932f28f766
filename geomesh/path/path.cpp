// Paths and crossings: passability, turns through junction templates and connections.
#include <cmath>
#include <memory>

#include "geomesh/path/path_network_impl.h"
#include "geomesh/roads/crossroad_type.h"
#include "geomesh/roads/road.h"

namespace path {

// Only a built route's path owns its road; a path over a file road leaves the road to the file.
PathImpl::~PathImpl() {
  if (ownsRoad_) delete road_;
}

bool PathImpl::canPass(const roads::RoadAnchor*, const roads::RoadAnchor*, int32_t) { return true; }

bool AirPathImpl::canPass(const roads::RoadAnchor*, const roads::RoadAnchor*, int32_t) {
  const roads::Road* r = getRoad();
  // A missing road counts as closed; otherwise type bit 0x2 closes the road in both directions.
  return r != nullptr && (r->type.get() & 0x2u) == 0;
}

E3::Vector CrossImpl::getPoint() {
  return crossroad_ != nullptr ? crossroad_->position.get().p : E3::Vector();
}

bool CrossImpl::canTurn(const roads::RoadAnchor* from, const roads::RoadAnchor* to, int32_t) {
  // Only whether the template has a road between the two exits matters here; its direction
  // (reversed) is ignored.
  const roads::CrossroadType* t = crossroad_ != nullptr ? crossroad_->crossType.get() : nullptr;
  if (t == nullptr) return true;
  bool reversed = false;
  return t->getRoad(crossroad_, from, to, reversed) != nullptr;
}

roads::Road* CrossImpl::getTurnRoad(const roads::RoadAnchor* from, const roads::RoadAnchor* to) {
  const roads::CrossroadType* t = crossroad_ != nullptr ? crossroad_->crossType.get() : nullptr;
  if (t == nullptr) return nullptr;
  bool reversed = false;
  const roads::Road* inner = t->getRoad(crossroad_, from, to, reversed);
  if (inner == nullptr) return nullptr;
  // The template road is shared by every junction using the template, so it is copied before being
  // reversed and placed.
  std::unique_ptr<roads::Road> r(inner->Copy());
  if (reversed) r->Reverse();
  // Rotate about the origin before moving: the north exit (0, 0, 10) turned a quarter about y
  // becomes (10, 0, 0), and then the junction's position is added.
  r->Rotate(E3::Vector(), crossroad_->rotation.get());
  r->Translate(crossroad_->position.get().p);
  r->CalcLength();
  r->BuildBox();
  return r.release();
}

namespace {

// v / |v|, or false when v has no finite, non-zero length.
bool normalised(E3::Vector v, E3::Vector& out) {
  const float l = v.norma();
  // !(l > 0) rejects zero and NaN lengths; isfinite rejects infinity.
  if (!(l > 0) || !std::isfinite(l)) return false;
  out = v / l;
  return true;
}

}  // namespace

roads::Road* CrossImpl::BuildConnection(roads::Road* a, roads::Road* b) {
  if (a == nullptr || b == nullptr || a->getSegmentCount() == 0 || b->getSegmentCount() == 0) return nullptr;
  const E3::Vector endA = a->getEndPoint(), startB = b->getStartPoint();
  E3::Vector tA, tB;
  const bool directions = normalised(a->getEndTangent(), tA) && normalised(b->getStartTangent(), tB);
  if (!directions || (tA - tB).length2_ZX() < 0.1f) return roads::Road::BuildLineSeg(endA, startB, 0xFAC);
  // endA + s tA = startB - u tB in x-z.
  const float dx = startB.x - endA.x, dz = startB.z - endA.z;
  const float det = tA.x * tB.z - tA.z * tB.x;
  if (det == 0) return roads::Road::BuildLineSeg(endA, startB, 0xFAC);  // opposite: never meet
  // Cramer's rule. Example: a ends at (0, 0, 100) heading +z and b starts at (50, 0, 150) heading
  // +x: dx = dz = 50, det = -1, s = 50, so they meet at (0, 0, 150).
  const float s = (dx * tB.z - dz * tB.x) / det;
  if (!std::isfinite(s)) return roads::Road::BuildLineSeg(endA, startB, 0xFAC);
  const E3::Vector meet = endA + tA * s;
  roads::Segment first(endA, meet), second(meet, startB), fillet;
  if (!fillet.BuildFillet(first, second, 10.0f)) return roads::Road::BuildLineSeg(endA, startB, 0xFAC);
  // A line to the meeting point, the arc, then a line away from it: three segments.
  const roads::Segment three[3] = {first, fillet, second};
  std::unique_ptr<roads::Road> r(new roads::Road());
  r->setSegments(three, 3);
  r->type = 0xFAC;
  r->CalcLength();
  r->BuildBox();
  return r.release();
}

bool AirCrossImpl::canTurn(const roads::RoadAnchor*, const roads::RoadAnchor*, int32_t) {
  // Unlike CrossImpl, a missing junction closes every turn, and no template is consulted.
  return crossroad_ != nullptr && (crossroad_->crossFlags.get() & 0x10u) == 0;
}

roads::Road* AirCrossImpl::BuildConnection(roads::Road*, roads::Road*) { return nullptr; }

}  // namespace path

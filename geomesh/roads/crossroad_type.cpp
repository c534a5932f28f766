/*
 * Builds, copies and matches junction templates. BuildRoads lays out a template's roads and
 * junctions and orders the junctions as exits by their angle around the template's origin.
 * CheckType tries each rotation of a junction's road ends against those exits and reports the best
 * heading offset and shift. getRoad uses that shift to find the template road that joins two ends.
 * CopyFrom rebuilds a template and its model in another image, remapping each junction and road
 * end to its copy.
 */
#include "geomesh/roads/crossroad_type.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

#include "geomesh/geometry/model_file.h"
#include "geomesh/roads/angles.h"
#include "geomesh/roads/road_file.h"

namespace roads {
namespace {

constexpr float kPiF = 3.1415927f;

// a brought into [-pi, pi) (float bounds). Values one turn out take one subtraction or addition,
// as the records were matched with; larger ones the remainder. NaN for a non-finite a.
float wrapPi(float a) {
  if (!std::isfinite(a)) return std::numeric_limits<float>::quiet_NaN();
  if (a >= kPiF) a -= kTwoPiF;
  else if (a < -kPiF) a += kTwoPiF;
  if (a >= -kPiF && a < kPiF) return a;
  // Larger values go through the remainder: a = 10 becomes 3.7168 after one subtraction, then
  // fmod(6.8584, 6.2832) = 0.5752, and less pi gives -2.5664, which is 10 less two turns.
  double r = std::fmod(static_cast<double>(a) + kPiF, static_cast<double>(kTwoPiF));
  if (r < 0) r += kTwoPiF;
  float w = static_cast<float>(r - kPiF);
  // Rounding can land on pi or just below -pi; these lines pull the result back inside the bounds.
  if (w >= kPiF) w -= kTwoPiF;
  return w < -kPiF ? -kPiF : w;
}

}  // namespace

E3::Vector CrossroadType::CrossAngle::getOutPoint() const {
  const Crossroad* c = out.get();
  return c != nullptr ? c->position.get().p : E3::Vector(0, 0, 0);
}

E3::Vector CrossroadType::CrossAngle::getOutTangent() const {
  const Crossroad* c = out.get();
  // Gives a zero vector when there is no exit junction or it has no anchor; otherwise the reversed
  // tangent of its first anchor.
  if (c == nullptr || c->anchors.empty() || c->anchors[0].isNull()) return E3::Vector(0, 0, 0);
  return -c->anchors[0]->getTangent();
}

void CrossroadType::SetName(const char* n) {
  std::memset(name, 0, sizeof name);
  if (n != nullptr) std::strncpy(name, n, sizeof name - 1);
}

void CrossroadType::BuildRoads(const std::list<Road*>& roadList, misc::mmf_write& out) {
  lRoadFile::Build(roadList, roads, crossroads, out);
  const int n = crossroads.empty() ? 0 : crossroads.count();
  if (n == 0) return;
  angles.allocate(n, out);
  std::vector<std::pair<float, Crossroad*>> exits;
  exits.reserve(static_cast<size_t>(n));
  // Each template junction becomes one exit, keyed by the heading of its position wrapped into [0,
  // 2pi); the stable sort keeps equal angles in build order.
  for (int i = 0; i < n; ++i) {
    Crossroad& c = crossroads[static_cast<size_t>(i)];
    const float a = static_cast<float>(c.position.get().p.polarZX());
    exits.emplace_back(static_cast<float>(wrapAngle(a, kTwoPiF)), &c);
  }
  std::stable_sort(exits.begin(), exits.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  for (int i = 0; i < n; ++i) {
    CrossAngle& e = angles[static_cast<size_t>(i)];
    e.out = exits[static_cast<size_t>(i)].second;
    e.angle = exits[static_cast<size_t>(i)].first;
    e.roadType = 0u;
  }
}

void CrossroadType::CopyFrom(const CrossroadType& src, misc::mmf_write& out) {
  std::memset(name, 0, sizeof name);
  const void* end = std::memchr(src.name, 0, sizeof src.name);
  // Copies up to the first zero, or size - 1 characters when the source has none.
  const size_t len = end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - src.name) : sizeof name - 1;
  std::memcpy(name, src.name, std::min(len, sizeof name - 1));
  typeId = src.typeId.get();

  const int roadCount = src.roads.empty() ? 0 : src.roads.count();
  const int crossCount = src.crossroads.empty() ? 0 : src.crossroads.count();
  const int exitCount = src.getExitCount();
  roads.allocate(roadCount, out);
  crossroads.allocate(crossCount, out);
  angles.allocate(exitCount, out);

  // Junctions are copied first so roads can remap their ends through this map, and roads before
  // anchors so each junction slot can be remapped to its copied road end.
  std::map<const Crossroad*, Crossroad*> junctions;
  for (int i = 0; i < crossCount; ++i) {
    const Crossroad& s = src.crossroads[static_cast<size_t>(i)];
    Crossroad& d = crossroads[static_cast<size_t>(i)];
    d.CopyFrom(s);
    d.crossType = nullptr;  // templates do not nest
    d.anchors.allocate(s.anchors.empty() ? 0 : s.anchors.count(), out);
    junctions.emplace(&s, &d);
  }
  auto junction = [&](const Crossroad* s) -> Crossroad* {
    auto it = junctions.find(s);
    return it != junctions.end() ? it->second : nullptr;
  };
  std::map<const RoadAnchor*, RoadAnchor*> ends;
  for (int i = 0; i < roadCount; ++i) {
    const Road& s = src.roads[static_cast<size_t>(i)];
    Road& d = roads[static_cast<size_t>(i)];
    d.CopyFrom(s, &out);
    d.start.cross = junction(s.start.cross.get());
    d.end.cross = junction(s.end.cross.get());
    ends.emplace(&s.start, &d.start);
    ends.emplace(&s.end, &d.end);
  }
  for (int i = 0; i < crossCount; ++i) {
    const Crossroad& s = src.crossroads[static_cast<size_t>(i)];
    Crossroad& d = crossroads[static_cast<size_t>(i)];
    const int n = s.anchors.empty() ? 0 : s.anchors.count();
    for (int k = 0; k < n; ++k) {
      auto it = ends.find(s.anchors[static_cast<size_t>(k)].get());
      // A slot whose end is not among the template's roads becomes null.
      d.anchors[static_cast<size_t>(k)] = it != ends.end() ? it->second : nullptr;
    }
  }
  for (int i = 0; i < exitCount; ++i) {
    const CrossAngle& s = src.angles[static_cast<size_t>(i)];
    CrossAngle& d = angles[static_cast<size_t>(i)];
    d.out = junction(s.out.get());
    d.angle = s.angle.get();
    d.roadType = s.roadType.get();
  }

  model = nullptr;
  const models::lModel* m = src.model.get();
  if (m == nullptr) return;
  // The model is rebuilt in out from the source model's items, gathered as one source, and the
  // first model of the new file is taken.
  std::list<models::File::Source> sources(1);
  for (geometry::GeometryItem& item : m->items) sources.front().items.push_back(&item);
  models::File* file = models::File::BuildFile(sources, out);
  model = file->getModel(0);
}

// Tries each shift s, pairing exit k with end (k + s) mod n. Every end must pass its exit's road
// type. The rotation is the first end's offset plus the mean wrapped offset of the others from it,
// and the deviation is the mean absolute wrapped residual. If each heading is its exit's angle
// plus 0.1, s = 0 gives rotation 0.1 and deviation 0. bestDeviation is both threshold and result,
// so only a strictly better shift replaces it, and ties keep the lower shift.
bool CrossroadType::CheckType(uint32_t /*roadType*/, const Crossroad* crossroad, float& bestDeviation,
                              float& rotation, int& shift) const {
  const int n = getExitCount();
  // Only a junction with exactly as many ends as there are exits, with none of them null, can
  // match.
  if (crossroad == nullptr || crossroad->anchors.empty() || crossroad->anchors.count() != n) return false;
  std::vector<float> heading(static_cast<size_t>(n));
  std::vector<const RoadAnchor*> ends(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const RoadAnchor* a = crossroad->anchors[static_cast<size_t>(i)].get();
    if (a == nullptr) return false;
    ends[static_cast<size_t>(i)] = a;
    heading[static_cast<size_t>(i)] = static_cast<float>(a->getTangent().polarZX());
  }
  bool found = false;
  for (int s = 0; s < n; ++s) {
    float base = 0, sum = 0;
    bool classes = true;
    for (int k = 0; k < n && classes; ++k) {
      const size_t at = static_cast<size_t>((k + s) % n);
      const CrossAngle& exit = angles[static_cast<size_t>(k)];
      if (!ends[at]->CheckType(exit.roadType.get())) {
        classes = false;
        break;
      }
      if (k == 0) base = heading[at] - exit.angle.get();
      else sum += wrapPi(heading[at] - exit.angle.get() - base);
    }
    if (!classes) continue;
    base += sum / static_cast<float>(n);
    float deviation = 0;
    for (int k = 0; k < n; ++k) {
      const size_t at = static_cast<size_t>((k + s) % n);
      deviation += std::fabs(wrapPi(heading[at] - angles[static_cast<size_t>(k)].angle.get() - base));
    }
    deviation /= static_cast<float>(n);
    if (deviation < bestDeviation) {  // NaN (a non-finite angle) never passes
      bestDeviation = deviation;
      rotation = base;
      shift = s;
      found = true;
    }
  }
  return found;
}

int CrossroadType::matchShift(const Crossroad* crossroad) const {
  float best = std::numeric_limits<float>::infinity(), rotation = 0;
  int shift = 0;
  // Infinity as the threshold lets any finite match through; no match gives 0, the same as a match
  // at shift 0.
  return CheckType(0, crossroad, best, rotation, shift) ? shift : 0;
}

Road* CrossroadType::getRoad(const Crossroad* crossroad, const RoadAnchor* a, const RoadAnchor* b,
                             bool& reversed) const {
  return getRoad(crossroad, a, b, reversed, matchShift(crossroad));
}

Road* CrossroadType::getRoad(const Crossroad* crossroad, const RoadAnchor* a, const RoadAnchor* b, bool& reversed,
                             int shift) const {
  if (crossroad == nullptr) return nullptr;
  const int ia = crossroad->getAnchorIndex(a), ib = crossroad->getAnchorIndex(b);
  const int n = getExitCount();
  if (ia < 0 || ib < 0 || ia >= n || ib >= n) return nullptr;
  // The shift is brought into [0, n), so -1 with 4 exits is 3, and end slot i goes to exit (i - s)
  // mod n as CheckType paired them.
  const int s = ((shift % n) + n) % n;
  const Crossroad* from = angles[static_cast<size_t>((ia - s + n) % n)].out.get();
  const Crossroad* to = angles[static_cast<size_t>((ib - s + n) % n)].out.get();
  if (from == nullptr || to == nullptr) return nullptr;
  for (const misc::ptr<RoadAnchor>& end : from->anchors) {
    const RoadAnchor* e = end.get();
    if (e == nullptr || e->getOponentCross() != to) continue;
    // Returns the first road of the from-exit whose other end is at the to-exit; reversed tells
    // whether that road ends, rather than starts, at the from-exit.
    reversed = e->isEnd();
    return e->getRoad();
  }
  return nullptr;
}

}  // namespace roads

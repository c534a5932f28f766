// The route search of PathNetworkImpl over its tables of junction anchors.
#include <algorithm>
#include <bit>
#include <unordered_set>

#include "geomesh/path/path_network_impl.h"
#include "geomesh/roads/crossroad_type.h"
#include "geomesh/roads/road_file.h"

namespace path {

// Appends the file's junction anchors to flat tables with their turn rules, then links each new
// anchor to its road's far end, then lists the edges out of each. Ids continue after earlier
// files, and each call adds one edgeStart_ entry per new anchor, so the edges of anchor id run
// from edgeStart_[id] to edgeStart_[id + 1].
void PathNetworkImpl::addGraph(roads::lRoadFile& file) {
  const size_t firstAnchor = anchors_.size();
  const bool air = file.roadType.get() == roads::lRoadFile::AIRWAYS;
  for (roads::Crossroad& j : file.crossroads) {
    JunctionInfo info{};
    info.cross = findCross(&j);
    // A junction's anchors take the consecutive ids first to first + count - 1 in the junction's
    // own anchor order, so an anchor's slot is its id less first.
    info.first = static_cast<int32_t>(anchors_.size());
    info.count = j.anchors.empty() ? 0 : j.anchors.count();
    for (int k = 0; k < info.count; ++k) {
      const roads::RoadAnchor* a = j.anchors[static_cast<size_t>(k)].get();
      const auto id = static_cast<int32_t>(anchors_.size());
      // A null anchor still takes an id, which keeps the slots aligned with the junction's order,
      // but it gets no map entry.
      if (a != nullptr) anchorIds_.emplace(a, id);
      anchors_.push_back({a, a != nullptr ? a->getRoad() : nullptr, -1, static_cast<int32_t>(junctions_.size()), 0, false});
    }
    const roads::CrossroadType* t = j.crossType.get();
    if (air) {
      // An air crossing opens or closes every turn by its flags alone.
      info.turns = info.cross != nullptr && info.cross->canTurn(nullptr, nullptr, 0) ? JunctionInfo::kAll
                                                                                  : JunctionInfo::kNone;
    } else if (t == nullptr) {
      info.turns = JunctionInfo::kAll;
    } else {
      // End i goes out through exit (i - shift) mod n, as CheckType matched them; ends past the
      // exits turn nowhere. A turn is allowed when a template road joins the two exits.
      info.turns = JunctionInfo::kTable;
      const int n = t->getExitCount();
      const int side = std::min(info.count, n);
      // With no slots the shift stays 0, so an exit count of 0 is never used as a divisor.
      const int shift = side > 0 ? t->matchShift(&j) % n : 0;
      info.tableSide = side;
      // Each table starts on a word boundary: a side of 4 needs 16 bits, one word; a side of 9
      // needs 81 bits, two words.
      info.tableAt = static_cast<uint64_t>(turnBits_.size()) * 64;
      turnBits_.resize(turnBits_.size() + (static_cast<size_t>(side) * static_cast<size_t>(side) + 63) / 64, 0);
      auto exitJunction = [&](int i) { return t->angles[static_cast<size_t>((i - shift + n) % n)].out.get(); };
      std::unordered_set<const roads::Crossroad*> joined;
      for (int a = 0; a < side; ++a) {
        const roads::Crossroad* from = exitJunction(a);
        if (from == nullptr) continue;
        joined.clear();
        // joined holds the far-end junctions of the template roads that touch the from-exit.
        for (const misc::ptr<roads::RoadAnchor>& e : from->anchors)
          if (e.get() != nullptr && e->getRoad() != nullptr) joined.insert(e->getOponentCross());
        for (int b = 0; b < side; ++b) {
          const roads::Crossroad* to = exitJunction(b);
          if (to == nullptr || joined.count(to) == 0) continue;
          // Row a is the arriving slot: with side 4 and tableAt 128, slot 2 to slot 3 is bit 139,
          // which is bit 11 of word 2.
          const uint64_t bit = info.tableAt + static_cast<uint64_t>(a) * static_cast<uint64_t>(side) + static_cast<uint64_t>(b);
          turnBits_[bit / 64] |= uint64_t{1} << (bit % 64);
        }
      }
    }
    junctions_.push_back(info);
  }
  // Runs after every anchor of the file has an id, so a far end at a junction of this same file is
  // found.
  for (size_t id = firstAnchor; id < anchors_.size(); ++id) {
    AnchorInfo& a = anchors_[id];
    if (a.anchor == nullptr || a.road == nullptr) continue;
    const roads::RoadAnchor* far = a.anchor->getOponentAnchor();
    if (far->getCross() != nullptr) {
      const auto it = anchorIds_.find(far);
      if (it != anchorIds_.end()) a.opposite = it->second;
    }
    a.length = a.road->getLength();
    PathImpl* p = findPath(a.road);
    // An anchor leads out only if its road's path can be passed from this end to the far end; a
    // road with no path does not lead out.
    a.passOut = p != nullptr && p->canPass(a.anchor, far, 0);
  }
  // The turns each anchor of the file allows, in its junction's order.
  if (edgeStart_.empty()) edgeStart_.push_back(0);
  for (size_t id = firstAnchor; id < anchors_.size(); ++id) {
    const AnchorInfo& p = anchors_[id];
    const JunctionInfo& j = junctions_[static_cast<size_t>(p.junction)];
    const auto pi = static_cast<int32_t>(id);
    for (int32_t g = j.first; g < j.first + j.count; ++g) {
      const AnchorInfo& ga = anchors_[static_cast<size_t>(g)];
      // Skipped are going back out through the arrival anchor itself, anchors that lead nowhere
      // (passOut also rules out null anchors), and turns the junction bans; slots are counted from
      // j.first.
      if (g == pi || !ga.passOut || !turnAllowed(j, pi - j.first, g - j.first)) continue;
      edges_.push_back({ga.road, g, ga.opposite, ga.length, ga.anchor->isStart()});
    }
    edgeStart_.push_back(static_cast<uint32_t>(edges_.size()));
  }
  // New labels carry stamp 0, which no search uses, so label() resets them on first touch.
  labels_.resize(anchors_.size(), Label{1e10f, -1, 0, 0, true, false});
}

bool PathNetworkImpl::turnAllowed(const JunctionInfo& j, int32_t from, int32_t to) const {
  switch (j.turns) {
    case JunctionInfo::kAll:
      return true;
    case JunctionInfo::kNone:
      return false;
    case JunctionInfo::kTable:
      break;
  }
  if (from >= j.tableSide || to >= j.tableSide) return false;
  const uint64_t bit = j.tableAt + static_cast<uint64_t>(from) * static_cast<uint64_t>(j.tableSide) + static_cast<uint64_t>(to);
  return (turnBits_[bit / 64] >> (bit % 64) & 1) != 0;
}

PathNetworkImpl::Label& PathNetworkImpl::label(int32_t id) {
  Label& l = labels_[static_cast<size_t>(id)];
  // A label left from an earlier search is reset here, so a search costs nothing for anchors it
  // never touches.
  if (l.stamp != stamp_) l = Label{1e10f, -1, stamp_, 0, true, false};
  return l;
}

namespace {

// A 4-ary min-heap of candidates by key (keys are unique: each carries its anchor's entry order).
template <class C>
void heapPush(std::vector<C>& h, C c) {
  size_t i = h.size();
  h.push_back(c);
  while (i > 0) {
    // The children of i are 4i + 1 to 4i + 4, so slot 5 has parent 1.
    const size_t parent = (i - 1) / 4;
    if (!(c.key < h[parent].key)) break;
    h[i] = h[parent];
    i = parent;
  }
  h[i] = c;
}

template <class C>
C heapPop(std::vector<C>& h) {
  // Needs a non-empty heap: the last element fills the root's place and sinks while a child's key
  // is smaller.
  const C top = h[0];
  const C last = h.back();
  h.pop_back();
  const size_t n = h.size();
  if (n == 0) return top;
  size_t i = 0;
  for (;;) {
    const size_t first = 4 * i + 1;
    if (first >= n) break;
    size_t best = first;
    const size_t end = std::min(first + 4, n);
    for (size_t k = first + 1; k < end; ++k) best = h[k].key < h[best].key ? k : best;
    if (!(h[best].key < last.key)) break;
    h[i] = h[best];
    i = best;
  }
  h[i] = last;
  return top;
}

// Distances (never NaN) as unsigned numbers in the same order, -0 taken as 0; the order of first
// entry below them: one comparison orders by distance, then entry.
uint64_t keyOf(float dist, uint32_t order) {
  // Adding +0 turns -0 into +0. Positive floats get the sign bit set and negative ones have all
  // bits flipped, so 1.0f (0x3F800000) gives 0xBF800000 and -1.0f gives 0x407FFFFF, which sorts
  // below it.
  const uint32_t bits = std::bit_cast<uint32_t>(dist + 0.0f);
  const uint32_t ordered = (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
  return uint64_t{ordered} << 32 | order;
}

}  // namespace

// A best-first search whose nodes are the anchors where a route arrives at a junction. The target
// road is never a node; leaving a junction onto it closes a candidate route. Returns false with
// anchors empty when the start road has no path, there is no target road, or nothing reaches the
// target.
bool PathNetworkImpl::FindRoute(const roads::PointOnRoad& from, const roads::PointOnRoad& to,
                                std::vector<const roads::RoadAnchor*>& anchors, float* cost) {
  anchors.clear();
  roads::Road* fromRoad = from.road;
  const roads::Road* toRoad = to.road;
  PathImpl* fromPath = fromRoad != nullptr ? findPath(fromRoad) : nullptr;
  if (fromPath == nullptr || toRoad == nullptr) return false;

  if (++stamp_ == 0) {  // the stamps went round: every label is stale again
    for (Label& l : labels_) l.stamp = 0;
    stamp_ = 1;
  }
  heap_.clear();
  uint32_t order = 0;
  auto enter = [&](Label& l, int32_t id) {
    // An anchor keeps the entry order it got first, as the list search does, so equal distances
    // pop in first-entry order.
    if (!l.inList && l.prev < 0) {
      l.order = order++;
      l.inList = true;
    }
    heapPush(heap_, Candidate{keyOf(l.dist, l.order), id});
  };

  for (roads::RoadAnchor* a : {&fromRoad->start, &fromRoad->end}) {
    // The start road must be passable from its far end towards a.
    if (!fromPath->canPass(a->getOponentAnchor(), a, 0)) continue;
    const auto it = a->getCross() != nullptr ? anchorIds_.find(a) : anchorIds_.end();
    if (it == anchorIds_.end()) continue;  // a dead end starts nothing
    const float d = from.getDistanceTo(*a);
    if (d != d) continue;
    Label& l = label(it->second);
    l.dist = d;
    l.prev = -1;
    l.open = false;
    enter(l, it->second);
  }

  const float toStart = to.getDistanceTo(toRoad->start), toEnd = to.getDistanceTo(toRoad->end);
  bool found = false;
  float best = 0;
  int32_t target = -1, targetFrom = -1;
  while (!heap_.empty()) {
    const int32_t p = heapPop(heap_).id;
    Label& lp = labels_[static_cast<size_t>(p)];
    if (!lp.inList) continue;  // an earlier, longer entry of an anchor already settled
    lp.inList = false;
    // Stops once the closest open anchor is farther than the best route; an anchor at an equal
    // distance is still expanded.
    if (found && best < lp.dist) break;
    lp.open = false;
    for (uint32_t e = edgeStart_[static_cast<size_t>(p)], end = edgeStart_[static_cast<size_t>(p) + 1]; e < end; ++e) {
      const Edge& ed = edges_[e];
      if (ed.road == toRoad) {
        // The last piece costs the distance from the target point to whichever end of the target
        // road the leaving anchor is at.
        const float d = (ed.start ? toStart : toEnd) + lp.dist;
        // Strictly less, so among equal routes the first one found stays.
        if (d == d && (!found || d < best)) {
          found = true;
          best = d;
          target = ed.g;
          targetFrom = p;
        }
        continue;
      }
      if (ed.opposite < 0) continue;  // the far end has no junction
      Label& lh = label(ed.opposite);
      if (!lh.open) continue;
      const float d = ed.length + lp.dist;
      if (d != d) continue;
      // The first reach of an anchor, or a shorter one, pushes a new entry; the older entry is
      // skipped when it is popped.
      if (lh.prev < 0 || d < lh.dist) {
        const bool first = lh.prev < 0;
        lh.dist = d;
        lh.prev = p;
        if (first) {
          lh.order = order++;
          lh.inList = true;
        }
        heapPush(heap_, Candidate{keyOf(lh.dist, lh.order), ed.opposite});
      }
    }
  }
  heap_.clear();
  if (!found) return false;

  // From the target back to the start: the anchor reached, then the far end of its road.
  anchors.push_back(anchors_[static_cast<size_t>(target)].anchor);
  // Each step pushes an arrival anchor and then the anchor its road left from. With start S,
  // leaving anchor g1, arrival A1 and target anchor g2, this gives g2, A1, g1, S, and then the far
  // end of S's road.
  for (int32_t d = targetFrom, steps = 0; d >= 0 && steps <= static_cast<int32_t>(anchors_.size()); ++steps) {
    const roads::RoadAnchor* a = anchors_[static_cast<size_t>(d)].anchor;
    anchors.push_back(a);
    anchors.push_back(a->getOponentAnchor());
    d = labels_[static_cast<size_t>(d)].prev;
  }
  anchors.pop_back();  // the far end of the start road
  // Reversed, the list reads S, g1, A1, g2: the start end, then each road's leaving and arriving
  // anchors, then the anchor that leaves onto the target road.
  std::reverse(anchors.begin(), anchors.end());
  if (cost != nullptr) *cost = best;
  return true;
}

}  // namespace path

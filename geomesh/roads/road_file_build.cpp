// Building road network images: from heap roads and objects, and the square index.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "geomesh/frame/grid.h"
#include "geomesh/geometry/geometry_source.h"
#include "geomesh/roads/road_file.h"
#include "geomesh/roads/square_cells.h"
#include "geomesh/roads/square_span.h"
#include "misc/error.h"

namespace roads {
namespace {

using AnchorMap = std::map<const RoadAnchor*, RoadAnchor*>;
using JunctionMap = std::map<const Crossroad*, Crossroad*>;  // ordered by the source's address

// Copies the listed roads into roadVector (allocated here) and records, for every road end at a
// junction, the junction (mapped to null for now) and the new end.
void copyRoads(const std::list<Road*>& list, misc::vector<Road>& roadVector, misc::mmf_write& out,
               AnchorMap& anchors, JunctionMap& junctions) {
  // There is one slot per list entry, null entries included, so k keeps each copy at its list
  // position; a null entry leaves a default record.
  roadVector.allocate(static_cast<int>(list.size()), out);
  size_t k = 0;
  for (const Road* src : list) {
    Road& dst = roadVector[k++];
    if (src == nullptr) continue;
    dst.CopyFrom(*src, &out);
    for (const RoadAnchor* a : {&src->start, &src->end}) {
      if (a->cross.get() == nullptr) continue;
      // emplace ignores a repeat, so a junction met at several road ends gets one entry; its null
      // value is filled once the crossroads vector exists.
      junctions.emplace(a->cross.get(), nullptr);
      // The key is the source anchor's address; the value is the matching end of the copy.
      anchors[a] = a->isStart() ? &dst.start : &dst.end;
    }
  }
}

template <class T>
T* mapped(const std::map<const T*, T*>& m, const T* key) {
  // Keys not in the map give null. None of these maps holds a null key, so a null pointer maps to
  // null.
  const auto it = m.find(key);
  return it != m.end() ? it->second : nullptr;
}

}  // namespace

void lRoadFile::Build(const std::list<Road*>& roadList, const std::list<SceneObject*>& objectList,
                      misc::mmf_write& out) {
  std::map<const SceneObject*, SceneObject*> objectMap;
  // Objects are laid out first, so the addresses in objectMap are fixed before junctions and roads
  // link to them.
  objects.allocate(static_cast<int>(objectList.size()), out);
  size_t k = 0;
  for (const SceneObject* src : objectList) {
    SceneObject& dst = objects[k++];
    if (src == nullptr) continue;
    std::memcpy(dst.name, src->name, sizeof dst.name);
    dst.position = src->position.get();
    // The back links are cleared here and set again below from the junctions' and roads' object
    // lists.
    dst.road = nullptr;
    dst.cross = nullptr;
    objectMap.emplace(src, &dst);
  }

  AnchorMap anchorMap;
  JunctionMap junctionMap;
  copyRoads(roadList, roads, out, anchorMap, junctionMap);

  // junctionMap is ordered by source address, so the junctions appear in the file in that order.
  crossroads.allocate(static_cast<int>(junctionMap.size()), out);
  k = 0;
  for (auto& [src, dst] : junctionMap) {
    Crossroad& c = crossroads[k++];
    // Storing the copy's address in the map lets later lookups of road ends, which run after this
    // loop, resolve to it.
    dst = &c;
    c.CopyFrom(*src);
    // The junction's own order; ends of roads that are not copied are dropped.
    std::vector<RoadAnchor*> ends;
    for (const misc::ptr<RoadAnchor>& a : src->anchors)
      if (RoadAnchor* n = mapped(anchorMap, a.get())) ends.push_back(n);
    // A junction whose ends all belong to uncopied roads keeps an empty anchor vector.
    if (!ends.empty()) {
      c.anchors.allocate(static_cast<int>(ends.size()), out);
      for (size_t i = 0; i < ends.size(); ++i) c.anchors[i] = ends[i];
    }
    const int n = src->objects.empty() ? 0 : src->objects.count();
    c.setObjects(n, &out);
    // An object missing from the list leaves a null entry. An object listed by several junctions
    // keeps the last one as its cross.
    for (int i = 0; i < n; ++i) {
      SceneObject* o = mapped(objectMap, src->objects[static_cast<size_t>(i)].object.get());
      c.objects[static_cast<size_t>(i)].object = o;
      if (o != nullptr) o->cross = &c;
    }
  }

  // This third pass runs once every junction copy exists, so road ends can point at the copies.
  k = 0;
  for (const Road* src : roadList) {
    Road* dst = &roads[k++];
    if (src == nullptr) continue;
    dst->start.cross = mapped(junctionMap, src->start.cross.get());
    dst->end.cross = mapped(junctionMap, src->end.cross.get());
    const int n = src->objects.empty() ? 0 : src->objects.count();
    dst->setObjects(n, &out);
    for (int i = 0; i < n; ++i) {
      RoadSceneObject& e = dst->objects[static_cast<size_t>(i)];
      // The whole entry is copied, then its object pointer is swapped for the copy's or null.
      e = src->objects[static_cast<size_t>(i)];
      SceneObject* o = mapped(objectMap, e.object.get());
      e.object = o;
      // An object listed by several roads keeps the last one as its road.
      if (o != nullptr) o->road = dst;
    }
  }
}

void lRoadFile::Build(const std::list<Road*>& roadList, misc::vector<Road>& roadVector,
                      misc::vector<Crossroad>& crossroadVector, misc::mmf_write& out) {
  AnchorMap anchorMap;
  JunctionMap junctionMap;
  copyRoads(roadList, roadVector, out, anchorMap, junctionMap);
  crossroadVector.allocate(static_cast<int>(junctionMap.size()), out);
  size_t k = 0;
  // Every junction here was found at an end of a copied road, so each one gets at least one anchor
  // below.
  for (auto& [src, dst] : junctionMap) {
    dst = &crossroadVector[k++];
    dst->CopyFrom(*src);
  }
  // Per junction, the new ends that refer to it, in road order (start before end).
  std::map<Crossroad*, std::vector<RoadAnchor*>> ends;
  for (const Road* src : roadList) {
    if (src == nullptr) continue;
    for (const RoadAnchor* a : {&src->start, &src->end})
      if (Crossroad* c = mapped(junctionMap, a->cross.get())) ends[c].push_back(anchorMap.at(a));
  }
  for (auto& [c, list] : ends) c->InitRoadAnchors(list.data(), static_cast<int>(list.size()), &out);
}

void lRoadFile::InitSquares(intpoint min, intpoint max, misc::mmf_write& out) {
  // 64-bit arithmetic keeps the product from overflowing int; for example, min (0, 0) and max
  // (1024, 1024) give exactly 1 << 20 squares, which is allowed.
  const int64_t cells = (int64_t{max.x} - min.x) * (int64_t{max.y} - min.y);
  if (max.x < min.x || max.y < min.y || cells > kMaxGridSquares)
    throw misc::error("roads: a square grid from (%d, %d) to (%d, %d) is inverted or exceeds %lld squares", min.x,
                      min.y, max.x, max.y, static_cast<long long>(kMaxGridSquares));
  minSquare = min;
  maxSquare = max;
  // The cast cannot truncate because cells is at most kMaxGridSquares.
  squares.allocate(static_cast<int>(cells), out);
}

namespace {

// One listing of the square index: a segment of a road in a square.
struct Listing {
  int32_t x, y, road, segment;
  // Sorting by x, then y, then road, then segment groups each square's listings together, and
  // within a square each road's segments together in ascending order, which the link-building loop
  // depends on.
  bool operator<(const Listing& o) const {
    if (x != o.x) return x < o.x;
    if (y != o.y) return y < o.y;
    if (road != o.road) return road < o.road;
    return segment < o.segment;
  }
  // std::unique uses this equality when the sorted listings are collapsed.
  bool operator==(const Listing& o) const = default;
};

bool finite(const E3::Vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool inWorld(const E3::Vector& v) {
  // y is not checked, because only x and z determine a square.
  return std::fabs(v.x) <= lRoadFile::kWorldExtent && std::fabs(v.z) <= lRoadFile::kWorldExtent;
}

// The bounds of the squares visited: min inclusive, max inclusive until the grid is made.
class Bounds {
 public:
  // The first rectangle is copied as it is; each later one widens the inclusive union.
  void add(const detail::SquareRect& r) {
    if (empty_) {
      x0_ = r.x0, x1_ = r.x1, y0_ = r.y0, y1_ = r.y1;
      empty_ = false;
    } else {
      x0_ = std::min(x0_, r.x0), x1_ = std::max(x1_, r.x1);
      y0_ = std::min(y0_, r.y0), y1_ = std::max(y1_, r.y1);
    }
  }
  // Squares of a grid one past the highest: every value fits 16 bits once the coordinates lie
  // within the world's extent.
  int64_t cells() const { return empty_ ? 0 : (x1_ - x0_ + 1) * (y1_ - y0_ + 1); }
  // An empty set of bounds gives (0, 0) for both min and max, which is a grid of no squares.
  intpoint min() const { return empty_ ? intpoint() : intpoint(static_cast<int>(x0_), static_cast<int>(y0_)); }
  intpoint max() const {
    // The +1 turns the inclusive maximum into the exclusive one the header stores; squares 3 to 5
    // in x give min 3, max 6 and a width of 3.
    return empty_ ? intpoint() : intpoint(static_cast<int>(x1_ + 1), static_cast<int>(y1_ + 1));
  }

 private:
  bool empty_ = true;
  int64_t x0_ = 0, x1_ = 0, y0_ = 0, y1_ = 0;
};

}  // namespace

void lRoadFile::BuildSquares(misc::mmf_write& out) {
  std::vector<Listing> listings;
  std::map<intpoint, std::vector<int32_t>> junctionsAt;
  Bounds bounds;
  auto widen = [&](const detail::SquareRect& r, const char* what, int index) {
    bounds.add(r);
    // The grid size is checked after every rectangle, so the error names the first road or
    // junction that pushes it past the limit.
    if (bounds.cells() > kMaxGridSquares)
      throw misc::error("roads: %s %d widens the square grid beyond %lld squares", what, index,
                        static_cast<long long>(kMaxGridSquares));
  };

  // The rectangle of every segment, checked and counted before anything is listed.
  const int roadCount = roads.empty() ? 0 : roads.count();
  // The rectangles are stored in road and segment order, and the second pass reads them back
  // through next in that same order.
  std::vector<detail::SquareRect> rects;
  int64_t total = 0;
  for (int r = 0; r < roadCount; ++r) {
    const Road& road = roads[static_cast<size_t>(r)];
    const int n = road.getSegmentCount();
    for (int i = 0; i < n; ++i) {
      const Segment& s = road.segments[static_cast<size_t>(i)];
      const E3::Vector a = s.startPoint, b = s.endPoint;
      if (!finite(a) || !finite(b) || !inWorld(a) || !inWorld(b))
        throw misc::error("roads: road %d, segment %d: an end point is not finite or lies beyond %g m", r, i,
                          static_cast<double>(kWorldExtent));
      detail::SquareRect rect;
      detail::spannedSquares(a, b, rect);
      widen(rect, "road", r);
      // The listing count is totalled and checked before any memory is reserved.
      total += rect.area();
      if (total > kMaxSquareListings)
        throw misc::error("roads: road %d, segment %d: the square index would pass %lld listings", r, i,
                          static_cast<long long>(kMaxSquareListings));
      rects.push_back(rect);
    }
  }
  // Exactly total listings are reserved, one for each square of each rectangle.
  listings.reserve(static_cast<size_t>(total));
  size_t next = 0;
  for (int r = 0; r < roadCount; ++r) {
    const int n = roads[static_cast<size_t>(r)].getSegmentCount();
    for (int i = 0; i < n; ++i) {
      const detail::SquareRect& rect = rects[next++];
      for (int64_t x = rect.x0; x <= rect.x1; ++x)
        for (int64_t y = rect.y0; y <= rect.y1; ++y)
          listings.push_back({static_cast<int32_t>(x), static_cast<int32_t>(y), r, i});
    }
  }
  const int crossCount = crossroads.empty() ? 0 : crossroads.count();
  for (int j = 0; j < crossCount; ++j) {
    const E3::Vector p = crossroads[static_cast<size_t>(j)].position.get().p;
    if (!finite(p) || !inWorld(p))
      throw misc::error("roads: junction %d is not finite or lies beyond %g m", j, static_cast<double>(kWorldExtent));
    detail::SquareRect rect;
    detail::spannedSquares(p, p, rect);
    widen(rect, "junction", j);
    // A junction occupies one square; several junctions in the same square gather there in index
    // order.
    junctionsAt[intpoint(static_cast<int>(rect.x0), static_cast<int>(rect.y0))].push_back(j);
  }
  std::sort(listings.begin(), listings.end());
  listings.erase(std::unique(listings.begin(), listings.end()), listings.end());

  // The grid is allocated in out only after every check has passed.
  InitSquares(bounds.min(), bounds.max(), out);

  // Squares in ascending order, merging the listings' squares with the junctions'.
  next = 0;
  auto junction = junctionsAt.begin();
  // This merges the sorted listings with the junction squares, producing one Square per distinct
  // square that has either.
  while (next < listings.size() || junction != junctionsAt.end()) {
    intpoint at;
    // Once the listings run out, at comes from the junction below.
    if (next < listings.size()) at = intpoint(listings[next].x, listings[next].y);
    if (junction != junctionsAt.end() && (next == listings.size() || junction->first < at)) at = junction->first;
    // end marks the end of the listings of square at; for a square with junctions only, end equals
    // next.
    size_t end = next;
    while (end < listings.size() && listings[end].x == at.x && listings[end].y == at.y) ++end;

    Square* sq = ::new (out) Square();
    sq->square = at;
    *getSquare(at) = sq;
    // A road's listings sit next to each other, so each change of road starts a new link; roads 2,
    // 2, 5 give 2 links.
    int links = 0;
    for (size_t i = next; i < end; ++i)
      if (i == next || listings[i].road != listings[i - 1].road) ++links;
    sq->links.allocate(links, out);
    size_t link = 0;
    for (size_t first = next; first < end;) {
      size_t last = first;
      while (last < end && listings[last].road == listings[first].road) ++last;
      RoadLink& l = sq->links[link++];
      Road& road = roads[static_cast<size_t>(listings[first].road)];
      l.road = &road;
      // The bits cover the road's whole segment count, so any index of that road can be set.
      l.segmentBits.allocate(road.getSegmentCount(), &out);
      l.segmentIndices.allocate(static_cast<int>(last - first), out);
      for (size_t i = first; i < last; ++i) {
        l.segmentIndices[i - first] = listings[i].segment;
        l.segmentBits.set(listings[i].segment);
      }
      // The box is built only after the indices are filled, because BuildBox walks the listed
      // segments.
      l.BuildBox();
      first = last;
    }
    // The junction entry is consumed only when its square is the one just created.
    if (junction != junctionsAt.end() && junction->first == at) {
      const std::vector<int32_t>& js = junction->second;
      sq->crossroads.allocate(static_cast<int>(js.size()), out);
      for (size_t i = 0; i < js.size(); ++i) sq->crossroads[i] = &crossroads[static_cast<size_t>(js[i])];
      ++junction;
    }
    next = end;
  }

  // The cell index of the squares that list enough segments, when there are any.
  std::vector<SquareCells*> cells(squares.empty() ? 0 : static_cast<size_t>(squares.count()), nullptr);
  // The cells array runs parallel to squares; a null square, or one for which SquareCells::Build
  // returns null, leaves its slot null.
  bool any = false;
  for (size_t k = 0; k < cells.size(); ++k) {
    if (const Square* sq = squares[k].get()) cells[k] = SquareCells::Build(*sq, out);
    any = any || cells[k] != nullptr;
  }
  // When no square received cells, no table is written and reserved is left unchanged.
  if (!any) return;
  // The image is aligned before the table header and again before its array.
  geometry::AlignImage(out);
  auto* table = ::new (out) SquareCellTable();
  std::memcpy(table->magic, SquareCellTable::kMagic, sizeof table->magic);
  table->version = SquareCellTable::kVersion;
  geometry::AlignImage(out);
  table->cells.allocate(static_cast<int>(cells.size()), out);
  for (size_t k = 0; k < cells.size(); ++k) table->cells[k] = cells[k];
  reserved = table;
}

}  // namespace roads

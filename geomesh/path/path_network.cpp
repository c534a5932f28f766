// PathNetworkImpl: adding files, the point queries and building routes.
#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>

#include "geomesh/frame/grid.h"
#include "geomesh/path/path_network_impl.h"
#include "geomesh/roads/crossroad_type.h"
#include "geomesh/roads/road_file.h"
#include "misc/error.h"

namespace path {

PathNetwork* CreatePathNetwork() { return new PathNetworkImpl(); }

// The cast is needed because PathNetwork's destructor is protected and not virtual.
void DestroyPathNetwork(PathNetwork* network) { delete static_cast<PathNetworkImpl*>(network); }

PathNetworkImpl::~PathNetworkImpl() {
  deleteObjects();
  // Built paths the caller never released are freed with the network, and each one takes its road
  // with it.
  for (Path* p : built_) delete static_cast<PathImpl*>(p);
}

// Clearing inGraph_ lets Init add the same files again. files_, the mappings and openedPaths_ are
// kept, so point queries still search the files and find roads whose path is null.
void PathNetworkImpl::deleteObjects() {
  for (auto& [road, p] : paths_) delete p;
  for (auto& [junction, c] : crosses_) delete c;
  paths_.clear();
  crosses_.clear();
  anchors_.clear();
  junctions_.clear();
  turnBits_.clear();
  edges_.clear();
  edgeStart_.clear();
  anchorIds_.clear();
  labels_.clear();
  heap_.clear();
  inGraph_.clear();
}

PathImpl* PathNetworkImpl::findPath(const roads::Road* road) const {
  const auto it = paths_.find(road);
  return it != paths_.end() ? it->second : nullptr;
}

CrossImpl* PathNetworkImpl::findCross(const roads::Crossroad* crossroad) const {
  const auto it = crosses_.find(crossroad);
  return it != crosses_.end() ? it->second : nullptr;
}

void PathNetworkImpl::Init(roads::lRoadFile* file) {
  if (file == nullptr || inGraph_.count(file) != 0) return;
  // files_ holds a file only once, even when Init runs again after Clear.
  if (std::find(files_.begin(), files_.end(), file) == files_.end()) files_.push_back(file);
  inGraph_.insert(file);
  const bool air = file->roadType.get() == roads::lRoadFile::AIRWAYS;
  // Crossings are made before paths, because each path looks up the crossings at its two ends.
  for (roads::Crossroad& j : file->crossroads) {
    std::unique_ptr<CrossImpl> c(air ? new AirCrossImpl(&j) : new CrossImpl(&j));
    // If the junction already has a crossing, the new one stays in the unique_ptr and is deleted.
    if (crosses_.emplace(&j, c.get()).second) c.release();
  }
  const int n = file->roads.empty() ? 0 : file->roads.count();
  for (int i = 0; i < n; ++i) {
    roads::Road& r = file->roads[static_cast<size_t>(i)];
    // The colours are spread over the range: with 4 roads, road 1 gets 16777215 / 4 = 4194303.75,
    // truncated to 4194303.
    const auto color = static_cast<int32_t>((i * 16777215.0) / n);
    Cross* start = findCross(r.start.cross.get());
    Cross* end = findCross(r.end.cross.get());
    std::unique_ptr<PathImpl> p(air ? new AirPathImpl(&r, start, end, color) : new PathImpl(&r, start, end, color));
    if (paths_.emplace(&r, p.get()).second) p.release();
  }
  // The search tables are built last, after the paths and crossings they point to exist.
  addGraph(*file);
}

void PathNetworkImpl::Open(const char* path) {
  if (path == nullptr) return;
  const std::string name(path);
  if (std::find(openedPaths_.begin(), openedPaths_.end(), name) != openedPaths_.end()) return;
  // The slot is added first because lRoadFile::Open maps into it, and std::list keeps earlier
  // mappings at their addresses. On failure the slot is removed and the name is not recorded, so a
  // later Open tries the file again.
  mappings_.emplace_back();
  roads::lRoadFile* file = nullptr;
  try {
    file = roads::lRoadFile::Open(path, mappings_.back());
  } catch (const misc::error&) {
    file = nullptr;  // shorter than a header: skipped like any file that cannot be opened
  }
  if (file == nullptr) {
    mappings_.pop_back();
    return;
  }
  openedPaths_.push_back(name);
  Init(file);
}

void PathNetworkImpl::Clear() { deleteObjects(); }

bool PathNetworkImpl::IsPointOnPath(const E3::Vector& p) {
  // Each file is tested only in p's own square, not in its neighbours.
  const intpoint sq = GetAbsoluteSquare(p.x, p.z, nullptr);
  for (const roads::lRoadFile* f : files_) {
    const misc::ptr<roads::Square>* slot = f->getSquare(sq);
    const roads::Square* s = slot != nullptr ? slot->get() : nullptr;
    if (s != nullptr && s->IsPointOnRoad(p, nullptr)) return true;
  }
  return false;
}

namespace {

bool plainSegment(const roads::Segment& s) { return !s.isTunnelOrBridge(); }

}  // namespace

void PathNetworkImpl::FindPointOnPath(const E3::Vector& p, PointOnPath& out, bool avoidTunnelsAndBridges) {
  float best = 1e10f;
  roads::Road* found = nullptr;
  int foundSegment = 0;
  const roads::SegmentFilter filter = avoidTunnelsAndBridges ? plainSegment : nullptr;
  const intpoint centre = GetAbsoluteSquare(p.x, p.z, nullptr);
  // Rings grow outwards from p's square. Ring r holds the squares whose dx or dz is exactly ±r, so
  // each square is visited once.
  for (int r = 0; r <= 9; ++r) {
    for (int dx = -r; dx <= r; ++dx) {
      for (int dz = -r; dz <= r; ++dz) {
        if (std::abs(dx) != r && std::abs(dz) != r) continue;
        const int x = centre.x + dx, z = centre.y + dz;
        // Squares outside the short range are skipped: a centre x of 32767 with dx = 1 gives
        // 32768.
        if (x < SHRT_MIN || x > SHRT_MAX || z < SHRT_MIN || z > SHRT_MAX) continue;
        const intpoint sq(static_cast<short>(x), static_cast<short>(z));
        const E3::Vector c = GetSquarePosition(sq);
        const double ddx = double{c.x} - p.x, ddz = double{c.z} - p.z;
        const double reach = double{best} + 5000;
        // A square is skipped when its centre's squared distance exceeds (best + 5000)² + 5000².
        // Doubles keep huge coordinates from overflowing.
        if (reach * reach < ddx * ddx + ddz * ddz - 25000000.0) continue;
        for (const roads::lRoadFile* f : files_) {
          const misc::ptr<roads::Square>* slot = f->getSquare(sq);
          const roads::Square* s = slot != nullptr ? slot->get() : nullptr;
          if (s == nullptr) continue;
          int segIndex = 0;
          if (roads::Road* road = s->FindClosestRoad(p, segIndex, best, filter)) {
            found = road;
            foundSegment = segIndex;
          }
        }
      }
    }
    // The search stops only from ring 1 on, so rings 0 and 1 are always searched, and rings beyond
    // the first one that found a road are not searched.
    if (r != 0 && found != nullptr) break;
  }
  if (found == nullptr) return;
  const roads::Segment* seg = found->getSegment(foundSegment);
  if (seg == nullptr) return;
  out.road = found;
  out.path = findPath(found);
  out.segment = static_cast<uint16_t>(foundSegment);
  seg->ProjectPoint(p, out);
}

Path* PathNetworkImpl::BuildPath(const PointOnPath& from, const PointOnPath& to, float offset) {
  auto onNetwork = [this](const PointOnPath& q) {
    // A road without a path, such as one left after Clear, gives no route.
    return q.road != nullptr && findPath(q.road) != nullptr && q.segment < q.road->getSegmentCount();
  };
  if (!onNetwork(from) || !onNetwork(to)) return nullptr;

  std::vector<std::unique_ptr<roads::Road>> pieces;
  if (from.road == to.road) {
    pieces.emplace_back(from.road->CutRoad(from, to));
  } else {
    std::vector<const roads::RoadAnchor*> anchors;
    if (!FindRoute(from, to, anchors)) return nullptr;
    pieces.emplace_back(from.road->CutRoad(from, anchors.front()->getPOR()));
    // The list alternates: a turn at a junction (entries 2k, 2k + 1), then a road between its
    // two ends (entries 2k + 1, 2k + 2).
    for (size_t k = 0; k + 1 < anchors.size(); ++k) {
      const roads::RoadAnchor* a = anchors[k];
      const roads::RoadAnchor* b = anchors[k + 1];
      if (k % 2 == 0) {
        CrossImpl* c = findCross(a->getCross());
        // A junction without a template gives no turn road, so the pieces on either side are
        // joined directly.
        if (roads::Road* turn = c != nullptr ? c->getTurnRoad(a, b) : nullptr) pieces.emplace_back(turn);
      } else {
        pieces.emplace_back(a->getRoad()->Copy());
        // Entering a road at its end means travelling it backwards.
        if (a->isEnd()) pieces.back()->Reverse();
      }
    }
    pieces.emplace_back(to.road->CutRoad(anchors.back()->getPOR(), to));
  }
  std::list<roads::Road*> list;
  for (const auto& piece : pieces) {
    // Each piece is offset before the pieces are joined, with positive offsets to the left of its
    // direction of travel.
    piece->Offset(offset);
    list.push_back(piece.get());
  }
  std::unique_ptr<roads::Road> road(roads::Road::BuildFromList(list));
  road->BuildBox();
  // The path has no crossings and colour 0. It owns the road and is recorded in built_ so that
  // ReleasePath and the destructor can free it.
  auto* p = new PathImpl(road.get(), nullptr, nullptr, 0, true);
  road.release();
  built_.insert(p);
  return p;
}

void PathNetworkImpl::ReleasePath(Path* p) {
  // The erase comes first, so releasing the same pointer a second time does nothing.
  if (built_.erase(p) != 0) delete static_cast<PathImpl*>(p);
}

}  // namespace path

// The path network's own classes: paths and crossings of road and air-route files, and
// PathNetworkImpl with its route search. Internal to the path subsystem (and its tests).
//
// The route search is a label-setting search over junction anchors: it settles, again and again,
// the open anchor with the least distance from the start, the earliest to have entered the
// candidates among equal distances. Everything that never changes (anchor ids, far ends, road
// lengths, which turns and which roads are open) is tabled when a file is added; labels carry
// the number of the search that wrote them, so a search starts without a pass over them; the
// candidates are a heap keyed by (distance, order of first entry), which pops exactly the anchor
// a scan of the candidate list in entry order would pick. One search at a time per network.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "geomesh/path/path_network.h"
#include "geomesh/roads/road.h"
#include "misc/mmf.h"

namespace path {

class Cross;

// A path over a road of a file, or over the heap road of a built route (which it then owns).
class GEOMESH_API PathImpl : public Path {
 public:
  PathImpl(roads::Road* road, Cross* startCross, Cross* endCross, int32_t color, bool ownsRoad = false)
      : road_(road), startCross_(startCross), endCross_(endCross), color_(color), ownsRoad_(ownsRoad) {}
  PathImpl(const PathImpl&) = delete;
  PathImpl& operator=(const PathImpl&) = delete;

  roads::Road* getRoad() override { return road_; }
  int32_t getColor() override { return color_; }
  // Whether travel from one end of the road to the other is allowed: always.
  virtual bool canPass(const roads::RoadAnchor* from, const roads::RoadAnchor* to, int32_t flags);
  // After the fixed slots: the network deletes its paths through it.
  virtual ~PathImpl();

  Cross* getStartCross() const { return startCross_; }
  Cross* getEndCross() const { return endCross_; }

 private:
  roads::Road* road_;
  Cross* startCross_;  // crossing of the road's start junction, or null
  Cross* endCross_;    // crossing of the road's end junction, or null
  int32_t color_;
  bool ownsRoad_;
};

// A path of an air-route file: closed when its road's type has bit 1 (0x2) set.
class GEOMESH_API AirPathImpl : public PathImpl {
 public:
  using PathImpl::PathImpl;
  bool canPass(const roads::RoadAnchor* from, const roads::RoadAnchor* to, int32_t flags) override;
};

// A crossing: turns through the junction's template.
class GEOMESH_API CrossImpl : public Cross {
 public:
  explicit CrossImpl(roads::Crossroad* crossroad) : crossroad_(crossroad) {}
  CrossImpl(const CrossImpl&) = delete;
  CrossImpl& operator=(const CrossImpl&) = delete;

  roads::Crossroad* getCrossroad() override { return crossroad_; }
  E3::Vector getPoint() override;
  // True without a template; otherwise whether a template road joins the two ends' exits.
  virtual bool canTurn(const roads::RoadAnchor* from, const roads::RoadAnchor* to, int32_t flags);
  // A heap copy of the template road from `from`'s exit to `to`'s, placed at the junction (turned
  // by its rotation, moved to its point); null without a template or such a road.
  virtual roads::Road* getTurnRoad(const roads::RoadAnchor* from, const roads::RoadAnchor* to);
  // A heap road from the end of a to the start of b: a straight line when their directions there
  // (x-z) nearly agree, are opposite or are not defined; otherwise two lines along them that meet,
  // joined by an arc of radius 10 (a straight line when no such arc is found). Null for a null
  // road or a road without segments.
  virtual roads::Road* BuildConnection(roads::Road* a, roads::Road* b);
  // After the fixed slots: the network deletes its crossings through it.
  virtual ~CrossImpl() = default;

 protected:
  roads::Crossroad* crossroad_;
};

// A crossing of an air-route file: closed when the junction's crossFlags has bit 4 (0x10) set;
// no connections.
class GEOMESH_API AirCrossImpl : public CrossImpl {
 public:
  using CrossImpl::CrossImpl;
  bool canTurn(const roads::RoadAnchor* from, const roads::RoadAnchor* to, int32_t flags) override;
  roads::Road* BuildConnection(roads::Road* a, roads::Road* b) override;
};

class GEOMESH_API PathNetworkImpl final : public PathNetwork {
 public:
  PathNetworkImpl() = default;
  PathNetworkImpl(const PathNetworkImpl&) = delete;
  PathNetworkImpl& operator=(const PathNetworkImpl&) = delete;
  ~PathNetworkImpl();

  void Init(roads::lRoadFile* file) override;
  void Open(const char* path) override;
  void Clear() override;
  int32_t Reserved1() override { return 0; }
  int32_t Reserved2(int32_t) override { return 0; }
  bool IsPointOnPath(const E3::Vector& p) override;
  void FindPointOnPath(const E3::Vector& p, PointOnPath& out, bool avoidTunnelsAndBridges) override;
  int32_t Reserved3(int32_t, int32_t, int32_t, int32_t, int32_t) override { return 0; }
  Path* BuildPath(const PointOnPath& from, const PointOnPath& to, float offset) override;
  void ReleasePath(Path* p) override;

  // The path of a road and the crossing of a junction, or null (no entry is made).
  PathImpl* findPath(const roads::Road* road) const;
  CrossImpl* findCross(const roads::Crossroad* crossroad) const;
  const std::list<roads::lRoadFile*>& getFiles() const { return files_; }

  // The route search between two points on roads of the network (on different roads): the
  // anchor by which the route leaves from's road, then for every road between the anchors by
  // which it enters and leaves it, then the anchor by which it enters to's road. False, with
  // anchors empty, when no route exists. cost (when given) gets the route's length from `from`
  // to `to`.
  bool FindRoute(const roads::PointOnRoad& from, const roads::PointOnRoad& to,
                 std::vector<const roads::RoadAnchor*>& anchors, float* cost = nullptr);

 private:
  // Fixed per junction anchor.
  struct AnchorInfo {
    const roads::RoadAnchor* anchor;
    const roads::Road* road;
    int32_t opposite;  // the far end of the road, -1 when it has no junction of the network
    int32_t junction;  // index into junctions_
    float length;      // of the road
    bool passOut;      // the road may be travelled from this end to the far end
  };
  // Fixed per junction: its anchors are ids first .. first + count - 1 in its own order.
  struct JunctionInfo {
    CrossImpl* cross;
    int32_t first, count;
    // Turns: kAll (every turn), kNone, or kTable: turn (i, j) allowed when i, j < tableSide and
    // bit i * tableSide + j of turnBits_ from tableAt is set.
    enum Turns : uint8_t { kAll, kNone, kTable } turns;
    int32_t tableSide;
    uint64_t tableAt;
  };
  // Per anchor, valid when stamp is the current search's.
  struct Label {
    float dist;
    int32_t prev;  // anchor id, -1 for none
    uint32_t stamp;
    uint32_t order;  // order of first entry among the candidates
    bool open;       // may still improve
    bool inList;     // among the candidates
  };
  // A turn from an anchor that the tables allow, onto the road of anchor g (in the junction's
  // anchor order).
  struct Edge {
    const roads::Road* road;  // g's road
    int32_t g;
    int32_t opposite;  // the far end of g's road, -1 without a junction
    float length;      // of g's road
    bool start;        // g is its road's start
  };
  // The heap's key: the distance's bits made to order as unsigned, then the order of first entry.
  struct Candidate {
    uint64_t key;
    int32_t id;
  };

  void addGraph(roads::lRoadFile& file);
  bool turnAllowed(const JunctionInfo& j, int32_t from, int32_t to) const;
  Label& label(int32_t id);
  void deleteObjects();

  std::map<const roads::Road*, PathImpl*> paths_;
  std::map<const roads::Crossroad*, CrossImpl*> crosses_;
  std::list<misc::mmf> mappings_;
  std::list<std::string> openedPaths_;  // names Open mapped, to add each once
  std::list<roads::lRoadFile*> files_;
  std::set<const roads::lRoadFile*> inGraph_;  // files whose paths and crossings exist
  std::set<Path*> built_;                      // paths BuildPath returned, not yet released

  // The search tables.
  std::vector<AnchorInfo> anchors_;
  std::vector<JunctionInfo> junctions_;
  std::vector<uint64_t> turnBits_;
  std::vector<Edge> edges_;            // the allowed turns of anchor i: edgeStart_[i] .. edgeStart_[i + 1]
  std::vector<uint32_t> edgeStart_;
  std::unordered_map<const roads::RoadAnchor*, int32_t> anchorIds_;
  std::vector<Label> labels_;
  std::vector<Candidate> heap_;
  uint32_t stamp_ = 0;
};

}  // namespace path

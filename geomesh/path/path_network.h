// path::PathNetwork: built road networks (roads::lRoadFile) seen as a graph for moving objects.
// Every road of an added file becomes a path (path::Path), every junction a crossing
// (path::Cross). The network finds the nearest road to a point, tells whether a point is on a
// road, and builds the shortest route between two points on its roads as a new road: along the
// roads, through the junctions by their templates' turn roads, offset sideways for a lane. Air
// route files (road type 2) get paths and crossings that are closed by flags instead.
//
// The operations of PathNetwork, Path and Cross keep their slots (hosts call them by position),
// so none of them has a virtual destructor among them: a network made by CreatePathNetwork is
// destroyed by DestroyPathNetwork, paths and crossings belong to their network, and a path made
// by BuildPath belongs to the caller until it goes back through ReleasePath.
//
// Roads and junctions point into the files the network was given, valid while they stay open
// (files opened by Open stay mapped as long as the network). One thread at a time per network:
// a route search keeps its labels in the network.
#pragma once

#include <cstdint>

#include "geomesh/export.h"
#include "geomesh/roads/point_on_road.h"
#include "geomesh/terrain/point_on_surface.h"
#include "numerix/e3_vector.h"

namespace roads {
struct Road;
struct RoadAnchor;
struct Crossroad;
class lRoadFile;
}  // namespace roads

namespace path {

// A road of the network (or of a built route).
class GEOMESH_API Path {
 public:
  virtual roads::Road* getRoad() = 0;
  // Display colour: i * 0xFFFFFF / roadCount for the i-th road of its file.
  virtual int32_t getColor() = 0;

 protected:
  ~Path() = default;
};

// A junction of the network.
class GEOMESH_API Cross {
 public:
  virtual roads::Crossroad* getCrossroad() = 0;
  // The junction's position point.
  virtual E3::Vector getPoint() = 0;

 protected:
  ~Cross() = default;
};

// A position on a path that also follows the terrain: the road position, a ground walker for
// heights (the current terrain dispatcher's surface) and the path. A value; one thread at a time.
struct GEOMESH_API PointOnPath : roads::PointOnRoad {
  landscape::lPointOnSurface surface;
  Path* path = nullptr;  // not owned

  PointOnPath() = default;

  // The height of the point: 0 without a road (or on a segment the road lacks). On a bridge the
  // ground at the bridge segment's middle plus the road point's height; on a segment next to a
  // bridge (the one after first) the blend from the ground at its far end to the bridge's
  // height; inside a run of tunnel (and bridge) segments the blend of the ground at the run's two
  // portals plus the road point's height; elsewhere the ground under the point.
  float getHeigth();
};

class GEOMESH_API PathNetwork {
 public:
  // Adds a built road network that stays open while the network uses it; a file already added,
  // and null, are ignored.
  virtual void Init(roads::lRoadFile* file) = 0;
  // Maps a built road file (kept mapped by the network) and adds it; a file that cannot be
  // opened or fails its check adds nothing and reports nothing.
  virtual void Open(const char* path) = 0;
  // Deletes every path and crossing; the added files stay (and stay mapped).
  virtual void Clear() = 0;
  virtual int32_t Reserved1() = 0;
  virtual int32_t Reserved2(int32_t arg) = 0;
  // Whether p is on a road of an added file (the on-road test of p's square).
  virtual bool IsPointOnPath(const E3::Vector& p) = 0;
  // The nearest road point to p within the squares up to 9 around p's square (the two nearest
  // rings always searched); with avoidTunnelsAndBridges only segments that are neither. out is
  // untouched when nothing is found.
  virtual void FindPointOnPath(const E3::Vector& p, PointOnPath& out, bool avoidTunnelsAndBridges) = 0;
  virtual int32_t Reserved3(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) = 0;
  // A new path along the shortest route from `from` to `to`, offset sideways by `offset`
  // (positive to the left); null when either point is on no road of the network or on a segment
  // its road lacks, or when no route exists.
  virtual Path* BuildPath(const PointOnPath& from, const PointOnPath& to, float offset) = 0;
  // Frees a path BuildPath returned (with its road); anything else is ignored.
  virtual void ReleasePath(Path* p) = 0;

 protected:
  ~PathNetwork() = default;
};

// A new empty network, and its destruction: its paths, crossings and mappings, and the paths
// BuildPath returned that were not released, go with it.
GEOMESH_API PathNetwork* CreatePathNetwork();
GEOMESH_API void DestroyPathNetwork(PathNetwork* network);

}  // namespace path

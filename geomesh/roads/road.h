// The records of a road, railway or air-route network: roads (polylines of segments), their two
// end anchors, junctions and the scene objects placed along them. They live in road network
// images (built or mapped) and are used in place; roads being edited live in the kit's arena
// (`new Road`, misc::arena_object) with their arrays.
//
// Records are packed byte for byte (Road is 98 bytes, so arrays of roads put every field at
// any alignment): multi-byte fields are misc::unaligned and read as values, references between
// records are self-relative (misc::ptr, misc::vector). Accessors of a road without segments give
// length 0, zero vectors and null segments.
//
// One thread at a time; queries over a mapped network write nothing.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <list>
#include <vector>

#include "geomesh/export.h"
#include "geomesh/roads/point_on_road.h"
#include "geomesh/roads/segment.h"
#include "misc/arena.h"
#include "misc/mmf_write.h"
#include "misc/ptr.h"
#include "misc/unaligned.h"
#include "misc/vector.h"
#include "numerix/box.h"
#include "numerix/e3_vector.h"
#include "numerix/position.h"

static_assert(std::endian::native == std::endian::little);

namespace geometry {
struct GeometryItem;
}
namespace material {
struct Material;
}

namespace roads {

struct Road;
struct Crossroad;
struct SceneObject;
struct CrossroadType;  // junction templates

// The link from a road or junction to a scene object (16 bytes).
struct GEOMESH_API RoadSceneObject {
  misc::ptr<SceneObject> object;
  misc::unaligned<uint32_t> reserved;  // carried, not read
  misc::unaligned<uint16_t> segment;   // segment index on the object's road
  uint8_t pad_[2] = {0, 0};            // carried, not read
  misc::unaligned<float> param;        // 0..1 within that segment

  // The object's place on its road; a point on no road when there is no object.
  PointOnRoad getPointOnRoad() const;
};
static_assert(sizeof(RoadSceneObject) == 16 && alignof(RoadSceneObject) == 1);
static_assert(offsetof(RoadSceneObject, reserved) == 4 && offsetof(RoadSceneObject, segment) == 8);
static_assert(offsetof(RoadSceneObject, param) == 12);

// One end of a road (9 bytes).
struct GEOMESH_API RoadAnchor {
  misc::ptr<Crossroad> cross;  // the junction at this end, null at a dead end
  misc::ptr<Road> road;        // the road owning this anchor
  uint8_t isStart_ = 0;        // non-zero for the start anchor

  bool isStart() const { return isStart_ != 0; }
  bool isEnd() const { return isStart_ == 0; }
  Crossroad* getCross() const { return cross.get(); }
  Road* getRoad() const { return road.get(); }
  void Init(Road* owner, bool start) {
    road = owner;
    isStart_ = start ? 1 : 0;
    cross = nullptr;
  }
  void setCross(Crossroad* c) { cross = c; }
  // The class byte of t (mask 0xFF000000) equals the owning road's.
  bool CheckType(uint32_t t) const;
  // The road's start or end point; (1000, 0, 0) without a road.
  E3::Vector getPoint() const;
  // The direction in which the road leaves this end, flattened and normalised: the start
  // tangent at a start anchor, the reversed end tangent at an end anchor. (1000, 0, 0) without
  // a road; (0, 0, 0) when the road has no direction there.
  E3::Vector getTangent() const;
  // The road's getStart() or getEnd(); throws an empty text (const char*) without a road.
  PointOnRoad getPOR() const;
  // The other end of the same road, and its junction; null without a road.
  RoadAnchor* getOponentAnchor() const;
  Crossroad* getOponentCross() const;
};
static_assert(sizeof(RoadAnchor) == 9 && alignof(RoadAnchor) == 1);
static_assert(offsetof(RoadAnchor, road) == 4 && offsetof(RoadAnchor, isStart_) == 8);

// An object of the network's scene (88 bytes). Objects built outside images come from the arena.
struct GEOMESH_API SceneObject : misc::arena_object {
  char name[32] = {};  // model name, zero-terminated
  misc::unaligned<cPosition> position;
  misc::ptr<Road> road;        // the road it stands along, or null
  misc::ptr<Crossroad> cross;  // the junction it stands at, or null
};
static_assert(sizeof(SceneObject) == 88 && alignof(SceneObject) == 1);
static_assert(offsetof(SceneObject, position) == 32 && offsetof(SceneObject, road) == 80);
static_assert(offsetof(SceneObject, cross) == 84);

// Accepts the segments a search may use.
using SegmentFilter = bool (*)(const Segment& segment);

// A road (98 bytes): segments in driving order, segment i ending where segment i + 1 starts.
struct GEOMESH_API Road : misc::arena_object {
  // The most vertices BuildCenterLine and BuildMesh write: 16-bit indices read as signed.
  static constexpr int kMaxMeshVertices = 32768;

  char name[32] = {};  // zero-padded; no terminator when all 32 are used
  misc::unaligned<float> width;  // the on-road test's distance from the centre line
  RoadAnchor start;
  RoadAnchor end;
  misc::unaligned<uint32_t> type;  // class code: high byte the class, low bits per network
  misc::unaligned<Box> box;        // of the segments' end points (BuildBox)
  misc::vector<Segment> segments;
  misc::vector<RoadSceneObject> objects;

  Road();
  // Gives back arrays taken from the arena's heap; arrays in images stay.
  ~Road();
  // Anchors point at their own road: copy with CopyFrom or Copy.
  Road(const Road&) = delete;
  Road& operator=(const Road&) = delete;

  // Simple accessors.
  void SetName(const char* n);  // at most 32 characters; null empties
  int getSegmentCount() const { return segments.empty() ? 0 : segments.count(); }
  // The i-th segment, or null outside [0, count).
  Segment* getSegment(int i) const;
  Segment* getStartSegment() const { return getSegment(0); }
  Segment* getEndSegment() const { return getSegment(getSegmentCount() - 1); }
  E3::Vector getStartPoint() const;
  E3::Vector getEndPoint() const;
  // Vertex i of the polyline: 0 the start point, i the end of segment i - 1; (0, 0, 0) outside.
  E3::Vector getPoint(int i) const;
  float getLength() const;  // the last segment's cumulative length; 0 without segments
  Box getBox() const { return box; }
  bool equalType(const Road& other) const { return type.get() == other.type.get(); }
  // n default objects, only while the array is empty (in out, or the arena when null).
  void setObjects(int n, misc::mmf_write* out = nullptr) { objects.allocate(n, out); }

  // Whole-road geometry.
  void CalcLength();
  void BuildBox();
  PointOnRoad getStart();
  PointOnRoad getEnd();
  void getStartPoint(PointOnRoad& por) { por = getStart(); }
  void getEndPoint(PointOnRoad& por) { por = getEnd(); }
  E3::Vector getStartTangent() const;
  E3::Vector getEndTangent() const;
  // The position at distance L from the start (unclamped param); past the end, getEnd(). A
  // road without segments leaves por as it is.
  void getPointByLength(float L, PointOnRoad& por);
  // The polyline within tol of the road, from its start point, straight runs merged.
  void Approx3d(float tol, std::vector<E3::Vector>& out) const;
  // Throws the text "Road::Approx2d not implemented" (const char*).
  void Approx2d(float tol, std::vector<E3::Vector>& out) const;
  float DistanceFromPoint(const E3::Vector& p) const;  // x-z; 1e10 without segments
  // Onto the nearest segment (the first of equals); untouched when no segment is chosen.
  void ProjectPoint(const E3::Vector& p, PointOnRoad& por);
  bool IsPointOnRoad(const E3::Vector& p) const;
  // Crossings with the line a-b (out cleared first), with a rectangle or a circle (appended);
  // each with its segment and road. Return out's size.
  int SegmentIntersection(const E3::Vector& a, const E3::Vector& b, std::vector<PointOnRoad>& out);
  int BoxIntersection(const E3::Vector& min, const E3::Vector& max, std::vector<PointOnRoad>& out);
  int CircleIntersection(const E3::Vector& c, float r, std::vector<PointOnRoad>& out);

  // Editing (heap roads; a road in an image or a mapping takes only edits that fit the arrays
  // it has, and throws misc::error otherwise).
  bool Offset(float d);
  void Reverse();
  void Translate(const E3::Vector& v);
  void Rotate(const E3::Vector& c, float angle);
  // Moves vertex i to p and spreads the move along the road; false for a vertex it lacks.
  bool MovePoint(int i, const E3::Vector& p, float fraction, bool flag);
  // Whether segment i is removable as degenerate; where (when given) gets the point its
  // neighbours should meet at.
  bool IsDegradateSegment(int i, E3::Vector* where = nullptr) const;
  // Removes degenerate segments, joining their neighbours; at least one segment stays (a line
  // from the road's start to its end when every one was degenerate).
  void RemoveDegradateSegments();
  // out becomes the stretch p0..p1 of this road (reversed when p1 lies before p0).
  void Cut(const PointOnRoad& p0, const PointOnRoad& p1, Road& out);
  Road* CutRoad(const PointOnRoad& p0, const PointOnRoad& p1);
  // A new heap road: this road with the stretch p0..p1 replaced by r.
  Road* InsertRoad(const PointOnRoad& p0, const PointOnRoad& p1, Road* r);
  // A new heap road of all segments of the listed roads.
  static Road* BuildFromList(const std::list<Road*>& roads);
  // Fills this road from the listed roads, each used backwards where its flag says so.
  void BuildFromList(const std::list<Road*>& roads, const std::list<bool>& reversed);
  // Inserts n segments before index at (clamped to the count).
  void InsertSegments(const Segment* segs, int n, int at);
  void DeleteAllSegments();
  static Road* BuildLineSeg(const E3::Vector& a, const E3::Vector& b, uint32_t type);
  static Road* BuildFromSegment(const Segment& s);
  Road* Copy() const;  // a heap road with copies of the segments
  // Name, width, type and segments of src (arrays in out when given, else the arena); anchors
  // re-initialised, lengths and box recomputed; junctions and objects not copied.
  void CopyFrom(const Road& src, misc::mmf_write* out);

  // Drawables in out, vertices relative to origin; null below 2 polyline points. Throw
  // misc::error before writing more than kMaxMeshVertices vertices.
  geometry::GeometryItem* BuildCenterLine(const E3::Vector& origin, float tol,
                                          material::Material* material, misc::mmf_write& out) const;
  // A strip 10 units wide.
  geometry::GeometryItem* BuildMesh(const E3::Vector& origin, float tol,
                                    material::Material* material, misc::mmf_write& out) const;

  // Makes segments hold n copies from src (which may lie in the current array): in place when
  // they fit, else a new array in out, or in the arena for a road outside images; throws
  // misc::error for a road in an image or mapping that needs a larger array and has no out.
  void setSegments(const Segment* src, int n, misc::mmf_write* out = nullptr);

 private:
  // The degenerate test with the neighbour before taken as a joint to keep.
  bool degenerate(int i, bool keepBefore, E3::Vector* where) const;
};
static_assert(sizeof(Road) == 98 && alignof(Road) == 1);
static_assert(offsetof(Road, width) == 32 && offsetof(Road, start) == 36);
static_assert(offsetof(Road, end) == 45 && offsetof(Road, type) == 54);
static_assert(offsetof(Road, box) == 58 && offsetof(Road, segments) == 82);
static_assert(offsetof(Road, objects) == 90);
static_assert(misc::vector<Road>::kPrefixed, "arrays of roads carry their count");

// A junction (80 bytes). Junctions built outside images come from the arena.
struct GEOMESH_API Crossroad : misc::arena_object {
  misc::ptr<CrossroadType> crossType;   // junction template, or null
  misc::unaligned<uint32_t> crossKind;  // texture (roads) or switch model (railways)
  misc::unaligned<uint32_t> crossFlags;
  misc::unaligned<cPosition> position;  // position.p is the junction's location
  misc::unaligned<float> rotation;      // radians about y, applied to the template's roads
  misc::vector<RoadSceneObject> objects;
  misc::vector<misc::ptr<RoadAnchor>> anchors;  // by the heading in which each road leaves

  // Orders n anchors by heading (RoadAnchor::getTangent's polar angle in [0, 2pi); a road
  // without a direction counts as heading 0; equal headings keep their order), stores them
  // (allocated in out when given, else in the arena, on the first call; later calls reuse that
  // array and throw misc::error when n does not fit it) and points each at this junction.
  void InitRoadAnchors(RoadAnchor* const* list, int n, misc::mmf_write* out);
  // The place of a in anchors, or -1.
  int getAnchorIndex(const RoadAnchor* a) const;
  void setObjects(int n, misc::mmf_write* out = nullptr) { objects.allocate(n, out); }
  // Template, kind, flags, position and rotation (not objects or anchors).
  void CopyFrom(const Crossroad& c);
};
static_assert(sizeof(Crossroad) == 80 && alignof(Crossroad) == 1);
static_assert(offsetof(Crossroad, crossKind) == 4 && offsetof(Crossroad, crossFlags) == 8);
static_assert(offsetof(Crossroad, position) == 12 && offsetof(Crossroad, rotation) == 60);
static_assert(offsetof(Crossroad, objects) == 64 && offsetof(Crossroad, anchors) == 72);
static_assert(!misc::vector<Crossroad>::kPrefixed && !misc::vector<Segment>::kPrefixed);

// The index of the first of n segments whose cumulative length is above L (or, with orEqual,
// not below L); n when there is none. A binary search: lengths that do not grow (a damaged
// file) give some index in [0, n], never one outside.
GEOMESH_API int FirstSegmentEndingBeyond(const Segment* first, int n, float L, bool orEqual);

// The heading of an anchor for the junction order, in [0, 2pi) (float turn).
GEOMESH_API float AnchorAngle(const RoadAnchor& anchor);

}  // namespace roads

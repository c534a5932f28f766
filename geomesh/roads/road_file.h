// roads::lRoadFile: a built road, railway or air-route network ("rn2 ", version 1), one
// self-relative image with its header at offset 0: every road, junction and scene object, and a
// grid of terrain squares listing which segments of which roads cross each square. Records are
// packed byte for byte (see road.h).
//
// Open checks a file from outside once (Verify); lookups then follow what that check proved,
// and check square indices against the grid and segment indices against their road. Files this
// library builds carry a cell index of each square's segments (square_cells.h) that the lookups
// use for the very same answers. The header and every record point into the caller's image or
// mapping, valid while it is open. Builders: one thread per image. Lookups write nothing shared
// (their scratch is per thread): any number of threads, one per result list.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "geomesh/export.h"
#include "geomesh/frame/intpoint.h"
#include "geomesh/roads/point_on_road.h"
#include "geomesh/roads/road.h"
#include "misc/mmf.h"
#include "misc/mmf_write.h"
#include "misc/ptr.h"
#include "misc/unaligned.h"
#include "misc/vector.h"
#include "numerix/box.h"
#include "numerix/e3_vector.h"

static_assert(std::endian::native == std::endian::little);

namespace superficial {
class lSuperficialFile;
}

namespace roads {

struct SquareCellTable;

// Arrays of 32-bit values sit at any alignment in images built without it: their elements are
// read through misc::unaligned too.

// A set of segment indices as bits: bit i % 32 (least significant first) of word i / 32
// (12 bytes).
struct GEOMESH_API SegmentBits {
  misc::vector<misc::unaligned<uint32_t>> words;  // bitCount / 32 + 1 words
  misc::unaligned<int32_t> bitCount;    // the road's segment count

  // bitCount bits, all clear, once (in out, or the arena when null).
  void allocate(int bits, misc::mmf_write* out);
  // Indices outside [0, bitCount) or past the words are ignored (set) or clear (test).
  void set(int i);
  bool test(int i) const;
};
static_assert(sizeof(SegmentBits) == 12 && alignof(SegmentBits) == 1);
static_assert(offsetof(SegmentBits, bitCount) == 8);

// The part of one road inside one square (48 bytes).
struct GEOMESH_API RoadLink {
  misc::ptr<Road> road;
  misc::vector<misc::unaligned<int32_t>> segmentIndices;  // touching the square, ascending
  SegmentBits segmentBits;               // the same set as bits
  misc::unaligned<Box> box;              // of the listed segments

  // Whether v lies inside box in x and z.
  bool IsInside(const E3::Vector& v) const;
  // The union of the listed segments' extents, arcs with their bulge (the empty box for none).
  void BuildBox();
};
static_assert(sizeof(RoadLink) == 48 && alignof(RoadLink) == 1);
static_assert(offsetof(RoadLink, segmentIndices) == 4 && offsetof(RoadLink, segmentBits) == 12);
static_assert(offsetof(RoadLink, box) == 24);

// The network content of one terrain square (20 bytes).
struct GEOMESH_API Square {
  misc::unaligned<intpoint> square;
  misc::vector<RoadLink> links;                     // one per road, in file order
  misc::vector<misc::ptr<Crossroad>> crossroads;    // junctions located in the square

  // At the first listed segment within its road's width of p (links whose box, grown by that
  // width, holds p in x-z): true, and por (when given) gets the road, the segment and param 0.5.
  bool IsPointOnRoad(const E3::Vector& p, PointOnRoad* por) const;
  // The road of the nearest listed segment (x-z) that filter accepts (all when null) within
  // dist, or null. dist is in and out (the search radius, then the distance found); later
  // candidates win ties; segIndex gets the segment.
  Road* FindClosestRoad(const E3::Vector& p, int& segIndex, float& dist, SegmentFilter filter) const;
};
static_assert(sizeof(Square) == 20 && alignof(Square) == 1);
static_assert(offsetof(Square, links) == 4 && offsetof(Square, crossroads) == 12);

// The first fault the structural check of a built file found, and the file offset of the
// field that holds it.
struct GEOMESH_API RoadFileFault {
  std::string what;
  uint64_t offset = 0;
};

// The header (188 bytes). Queries use the cell index when the file has one: the same answers,
// found among fewer segments.
class GEOMESH_API lRoadFile {
 public:
  enum road_type : int32_t { ROADS = 0, RAILWAYS = 1, AIRWAYS = 2 };
  static constexpr char kMagic[4] = {'r', 'n', '2', ' '};
  static constexpr int32_t kVersion = 1;
  // The most squares a square grid spans, and the most (square, segment) listings the square
  // index holds: a segment is listed in every square of the rectangle its end squares span.
  static constexpr int64_t kMaxGridSquares = int64_t{1} << 20;
  static constexpr int64_t kMaxSquareListings = int64_t{1} << 22;
  // Segments and junctions lie within this distance of the origin in x and z: beyond it square
  // indices no longer fit 16 bits.
  static constexpr float kWorldExtent = 3.0e8f;

  char magic[4];
  misc::unaligned<int32_t> version;
  misc::unaligned<road_type> roadType;
  misc::unaligned<intpoint> minSquare;  // lowest square covered
  misc::unaligned<intpoint> maxSquare;  // one past the highest
  // The cell index of the squares (square_cells.h) in files this library builds, else null;
  // other readers carry the word without reading it.
  misc::ptr<SquareCellTable> reserved;
  misc::vector<Road> roads;
  misc::vector<Crossroad> crossroads;
  // (maxSquare.x - minSquare.x) * (maxSquare.y - minSquare.y) slots, column by column in x;
  // null where a square holds nothing.
  misc::vector<misc::ptr<Square>> squares;
  misc::vector<SceneObject> objects;
  misc::ptr<superficial::lSuperficialFile> superficial;  // surface-object table, or null
  char name[128];

  // magic "rn2 ", version 1, the type, name (at most 128 characters, zero-padded), empty
  // vectors, null pointers (the cell index too), square bounds (0, 0).
  lRoadFile(road_type type, const char* name);
  // A view into an image: not copied.
  lRoadFile(const lRoadFile&) = delete;
  lRoadFile& operator=(const lRoadFile&) = delete;

  // Maps path read-only into file and gives the header; null when the file cannot be mapped,
  // has another magic or version, or fails the structural check (Verify); the mapping is then
  // closed. A file shorter than the header throws misc::error "try outside file access on
  // reading lRoadFile".
  static lRoadFile* Open(const char* path, misc::mmf& file);
  // The structural check of a built file, over any bytes, in time linear in their size: every
  // array inside the image; roads, junctions and objects referred to are elements of their
  // arrays; each road's anchors are its own and every anchor with a junction is listed by that
  // junction exactly once, and a junction lists only anchors that name it; the square grid holds
  // (max.x - min.x) * (max.y - min.y) slots, each square at its own slot; link indices are below
  // their road's segment count and covered by the bit words; segment coordinates, lengths,
  // radii and angles are finite; the cell index holds what it copies; junction templates and the
  // surface-object table pass their own checks. The first fault when fault is given.
  static bool Verify(const void* data, size_t size, RoadFileFault* fault = nullptr);

  // Builders: the header lies in out, which receives every record. Each throws out's
  // allocation errors, and misc::error for the faults it names.

  // Writes heap roads and scene objects (null entries give default records): objects copied
  // with road and junction cleared; roads copied (lengths and boxes recomputed); every junction
  // at a road end once, in the order of the source junctions' addresses, with its road ends in
  // its own order (ends of roads not in the list dropped) and its objects; then the roads' ends
  // and objects. The square index is left to BuildSquares.
  void Build(const std::list<Road*>& roads, const std::list<SceneObject*>& objects, misc::mmf_write& out);
  // The roads and their junctions alone, into the given vectors (empty), each junction's road
  // ends sorted by heading.
  static void Build(const std::list<Road*>& roads, misc::vector<Road>& roadVector,
                    misc::vector<Crossroad>& crossroadVector, misc::mmf_write& out);
  // The square index: every segment listed in every square of the rectangle its end squares
  // span, every junction in its square; the bounds those squares need. Throws misc::error,
  // before writing anything, for a segment or junction with a coordinate that is not finite or
  // beyond kWorldExtent, a grid beyond kMaxGridSquares or listings beyond kMaxSquareListings.
  void BuildSquares(misc::mmf_write& out);
  // The surface-object table (superficial2.h) of the roads of the square index: each road cut at
  // the borders of every square it is listed in, and each piece whose middle lies in the square
  // (pieces under a millimetre left out) drawn as a centre line within 15 m (levels 0 and 1)
  // and a road strip within 5 m (level 0), vertices relative to the square's centre, all with
  // the material "Road_small" of semantic "Road" and texture "R_0.tga"; `superficial` then
  // refers to it (null when nothing was drawn). Throws the drawables' and the table's errors.
  superficial::lSuperficialFile* BuildSuperficial(misc::mmf_write& out);
  // The scratch reservation of BuildSuperficial's drawables.
  static constexpr int kSuperficialScratchBytes = 1 << 28;

  // The grid slot of sq, or null outside [minSquare, maxSquare) or past the grid array.
  misc::ptr<Square>* getSquare(intpoint sq) const;
  // The cell index, or null.
  const SquareCellTable* getSquareCells() const { return reserved.get(); }
  // The square test at p's square; false outside the grid or in an empty square.
  bool IsPointOnRoad(const E3::Vector& p, PointOnRoad* por) const;
  // The road of the nearest listed segment (x-z) within dist of p that filter accepts, over the
  // squares that the box [p - dist, p + dist] reaches: Square::FindClosestRoad over each of them
  // in ascending square order with the running distance (later candidates win ties; dist and
  // segIndex as there). Null when there is none (a NaN p or dist finds none).
  Road* FindClosestRoad(const E3::Vector& p, int& segIndex, float& dist, SegmentFilter filter) const;
  // Crossings of the line a-b with the listed segments of every square of the rectangle that
  // the squares of a and b span (a segment listed in several squares once per square), with
  // segment and road; out cleared first. Ends beyond kWorldExtent lie beyond the grid on their
  // side; a NaN end meets nothing. Returns out's size.
  int SegmentIntersection(const E3::Vector& a, const E3::Vector& b,
                          std::vector<PointOnRoad>& out) const;

 protected:
  // Sets the bounds and allocates their grid of null slots; throws misc::error for inverted
  // bounds or a grid beyond kMaxGridSquares.
  void InitSquares(intpoint min, intpoint max, misc::mmf_write& out);
};
static_assert(sizeof(lRoadFile) == 188 && alignof(lRoadFile) == 1);
static_assert(offsetof(lRoadFile, version) == 4 && offsetof(lRoadFile, roadType) == 8);
static_assert(offsetof(lRoadFile, minSquare) == 12 && offsetof(lRoadFile, maxSquare) == 16);
static_assert(offsetof(lRoadFile, reserved) == 20 && offsetof(lRoadFile, roads) == 24);
static_assert(offsetof(lRoadFile, crossroads) == 32 && offsetof(lRoadFile, squares) == 40);
static_assert(offsetof(lRoadFile, objects) == 48 && offsetof(lRoadFile, superficial) == 56);
static_assert(offsetof(lRoadFile, name) == 60);

}  // namespace roads

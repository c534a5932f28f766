// Second-generation superficial files ("sup2", version 0): the meshes that lie on the ground,
// per level a grid of square objects in which identical square contents are stored once, per
// semantic name a grid of the triangles that answer point queries ("is this a runway?"), and
// the geometry sources shared between squares. The header sits at offset 0; everything else
// is referred to by misc::ptr and misc::vector. Built into a misc::mmf_write and read in place
// from a misc::mmf.
//
// Files this library writes also carry, right after the semantic records, a cell index of each
// semantic square's triangles (point_grid.h), so that a point query tests a handful of
// triangles instead of every triangle of the square; it answers exactly as the plain test does.
// Readers that do not know it never reach it; files without it are answered by the plain test.
//
// Open checks the whole file once and gives null for a damaged file; the queries then read the
// mapping without further checks. The header points into the mapping: valid while the
// misc::mmf is open. Building is one thread per image; an opened file may be queried from any
// number of threads.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>

#include "geomesh/export.h"
#include "geomesh/frame/host_image.h"
#include "geomesh/frame/intpoint.h"
#include "geomesh/geometry/geometry_source.h"
#include "geomesh/superficial/file_fault.h"
#include "misc/arena.h"
#include "misc/mmf.h"
#include "misc/mmf_write.h"
#include "misc/ptr.h"
#include "misc/vector.h"
#include "numerix/box.h"
#include "numerix/e3_vector.h"

static_assert(std::endian::native == std::endian::little);

namespace superficial {

// The items of one square object whose material has one semantic.
struct GEOMESH_API lSemanticSquare {
  misc::vector<misc::ptr<geometry::GeometryItem>> items;

  // Whether (x, z), relative to the square's centre, lies in one of the items' triangles (edges
  // included); null items are skipped.
  bool Test(float x, float z) const;
};
static_assert(sizeof(lSemanticSquare) == 8);

// One drawn item of a square object and its key (bit 31: the item answers point queries).
struct GEOMESH_API SquareEntry {
  geometry::GeometryItem item;
  uint32_t key = 0;
};
static_assert(sizeof(SquareEntry) == 72 && offsetof(SquareEntry, key) == 68);

// What lies on one square at one level.
struct GEOMESH_API lSuperficial : misc::arena_object {
  misc::vector<SquareEntry> entries;              // every item of the square
  misc::vector<geometry::GeometryItem> semantic;  // the entries with bit 31, neighbours joined
  uint8_t reserved[40];                           // not written

  lSuperficial();
  // A copy of other's entries and semantic items, allocated in w.
  lSuperficial(const lSuperficial& other, misc::mmf_write& w);
};
static_assert(sizeof(lSuperficial) == 56 && offsetof(lSuperficial, semantic) == 8);

// The cell of square p in a grid of the squares min <= p < max; -1 outside.
inline int64_t CellIn(intpoint min, intpoint max, intpoint p) {
  if (p.x < min.x || p.x >= max.x || p.y < min.y || p.y >= max.y) return -1;
  return (int64_t{p.x} - min.x) * (int64_t{max.y} - min.y) + (int64_t{p.y} - min.y);
}

// The square objects of one level: the cell of square p is (p.x - min.x) * (max.y - min.y) +
// (p.y - min.y) for min <= p < max; a null cell holds nothing.
struct GEOMESH_API LevelRecord {
  intpoint min, max;
  misc::vector<misc::ptr<lSuperficial>> cells;

  // The cell of a square; -1 outside the bounds.
  int64_t cellOf(intpoint p) const { return CellIn(min, max, p); }
};
static_assert(sizeof(LevelRecord) == 16 && offsetof(LevelRecord, cells) == 8);

// The semantic squares of one semantic name, cells numbered as in a level record.
struct GEOMESH_API SemanticRecord {
  char name[32];  // upper case; not terminated when all 32 bytes are used
  intpoint min, max;
  misc::vector<misc::ptr<lSemanticSquare>> cells;

  int64_t cellOf(intpoint p) const { return CellIn(min, max, p); }
};
static_assert(sizeof(SemanticRecord) == 48);
static_assert(offsetof(SemanticRecord, min) == 32 && offsetof(SemanticRecord, cells) == 40);

struct PointGridTable;

class GEOMESH_API lSuperficialFile {
 public:
  static constexpr char kMagic[4] = {'s', 'u', 'p', '2'};
  static constexpr int32_t kVersion = 0;
  // Bit 31 of a key: the item takes part in semantic point queries.
  static constexpr uint32_t kSemanticKey = 0x80000000u;
  // The reservation of the scratch image of a build.
  static constexpr int kScratchBytes = 0x1000000;
  // The most cells a builder gives one grid (a level's or a semantic's).
  static constexpr int64_t kMaxCells = int64_t{1} << 22;

  // Builder input: one item of a square.
  struct GEOMESH_API Source {
    intpoint pos;
    uint32_t levels = 0;  // bit i: the item belongs to level i
    uint32_t key = 0;     // groups the items of a square; bit 31: semantic
    geometry::GeometryItem* item = nullptr;  // not owned

    Source() = default;
    Source(intpoint pos_, uint32_t levels_, uint32_t key_, geometry::GeometryItem* item_)
        : pos(pos_), levels(levels_), key(key_), item(item_) {}
  };

  char magic[4];
  int32_t version;
  misc::vector<LevelRecord> levelRecords;  // index = level
  misc::vector<SemanticRecord> semantics;  // ascending by name

  lSuperficialFile(const lSuperficialFile&) = delete;
  lSuperficialFile& operator=(const lSuperficialFile&) = delete;

  // Builds a file of the sources into w and gives its header; null (w untouched) when no source
  // belongs to any level. Null items and items without a source are skipped; a square's items
  // whose merged vertices pass GeometrySource::kMaxVertices go to several sources. Throws
  // misc::error when w or the scratch image runs out, a grid would pass kMaxCells or reach
  // square 32767, or an item does not fit its source.
  static lSuperficialFile* BuildFile(std::list<Source>& sources, misc::mmf_write& w);

  // Maps path read-only into file and gives the header; null when the file cannot be mapped,
  // does not begin with "sup2" and version 0, or is damaged. A file shorter than 8 bytes
  // throws the kit's bounds error.
  static lSuperficialFile* Open(const char* path, misc::mmf& file);
  // The structural check Open makes, over any bytes (aligned as a mapping is); the first fault
  // when fault is given.
  static bool Verify(const void* data, size_t size, FileFault* fault = nullptr);

  // Whether the semantic of that name (letter case ignored) covers the world point (x, z).
  bool IsSemantic(const char* name, const E3::Vector& point) const;
  // The names of the semantics that cover the point, in record order, at most max of them:
  // pointers to the records' 32-byte name fields (not terminated when full). Returns the count.
  int GetSemantics(const E3::Vector& point, char** names, int max) const;
  // A picture of a level's grid: "min.x, min.y - max.x, max.y", then a line per x, "*" where a
  // square has an object and "." where not. Empty for a level the file does not have.
  std::string DumpLevel(int level) const;
  // Paints each pixel (row r, column c) with the colour of the semantics at x = area.min.x +
  // (r + 0.5) * width / rows, z = area.min.z + (c + 0.5) * depth / columns; the last semantic
  // found there decides; pixels without one keep their value. Prints a "." per row.
  void BuildSemanticBmp(Box& area, math::matrixMN<math::t_rgb<unsigned char>>& bitmap) const;

  // The object of a square at a level; null when there is none.
  const lSuperficial* getObject(int level, intpoint square) const;
  // The semantic square of record r for a square; null when there is none.
  const lSemanticSquare* getSemanticSquare(int r, intpoint square) const;
  // The cell index that follows the semantic records; null in files without it.
  const PointGridTable* getPointGrids() const;

 private:
  lSuperficialFile();
  // Whether semantic square s of record r, cell `cell`, holds (x, z) relative to the centre.
  bool test(int r, int64_t cell, const lSemanticSquare& s, float x, float z) const;
};
static_assert(sizeof(lSuperficialFile) == 24);
static_assert(offsetof(lSuperficialFile, version) == 4 && offsetof(lSuperficialFile, levelRecords) == 8);
static_assert(offsetof(lSuperficialFile, semantics) == 16);
static_assert(!misc::vector<SquareEntry>::kPrefixed && !misc::vector<SemanticRecord>::kPrefixed);

}  // namespace superficial

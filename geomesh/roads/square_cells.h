// A cell index of the segments listed in each square of a built road network, for the queries
// over the square index: a point on a road, the closest road, the crossings of a line. Each
// indexed square cuts the x-z bounds of its listed segments (at most kReach beyond the square)
// into cells, the outer cells reaching on to infinity; a cell lists every listed segment whose
// extent (a line's end points; an arc's end points and whole circle), grown by its road's width
// and a margin, overlaps the cell. Positions map to cells by a clamped floor, a monotone map:
// a point of an extent lies in one of the extent's cells, and in one of the cells of any box
// that holds it. A query gathers the segments of the cells it reaches, and tests them in the
// order the square lists them with the very tests of the plain walk; so it answers exactly as
// the walk over every listed segment does, as long as the segments it skips cannot change the
// answer. Those margins are proved where the queries use them (road_file_query.cpp).
//
// Files this library builds carry it: the header's `reserved` word (which other readers leave
// alone) refers to the table; 0 means none, and every query then walks all listed segments.
// Records live in the image, 4-byte aligned, and are read in place; any number of threads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "geomesh/export.h"
#include "misc/mmf_write.h"
#include "misc/ptr.h"
#include "misc/vector.h"
#include "numerix/box.h"

namespace roads {

struct Road;
struct Segment;
struct Square;

// The x-z extent of a listed segment (see above): a query rules most segments out by it without
// reading them.
struct SlotBox {
  float x0, z0, x1, z1;
};
static_assert(sizeof(SlotBox) == 16);

// An entry of a cell: a listed segment's number and its box.
struct CellEntry {
  uint32_t slot;
  SlotBox box;
};
static_assert(sizeof(CellEntry) == 20);

// What the queries read of a link, copied beside the cells: the same values the plain walk reads
// from the link and its road (the check of a file holds them equal).
struct LinkInfo {
  Box box;  // the link's box
  float width;  // its road's width
  misc::ptr<Road> road;
};
static_assert(sizeof(LinkInfo) == 32 && offsetof(LinkInfo, width) == 24);

// A listed segment: the segment (null for an index its road lacks), its link and its index.
struct SlotInfo {
  misc::ptr<Segment> segment;
  uint32_t link;
  int32_t index;
};
static_assert(sizeof(SlotInfo) == 12);

struct GEOMESH_API SquareCells {
  // Squares listing fewer segments are walked plainly.
  static constexpr int kMinSegments = 24;
  static constexpr int kMaxSide = 512;
  // What a cell's extent grows by beyond the road's width, in metres.
  static constexpr float kMargin = 0.5f;
  // How far beyond the square the cells reach.
  static constexpr float kReach = 500.0f;

  float x0, z0;       // the low corner of cell (0, 0)
  float cell;         // side of a cell, metres
  float inv;          // 1 / cell
  int32_t nx, nz;     // cells along x and z; cell (i, j) is number i * nz + j
  float maxLength;    // the longest listed segment's x-z extent (the larger side of its box)
  float maxWidth;     // the widest road's width, as a distance (its magnitude)
  SlotBox bounds;     // of every grown extent: nothing listed reaches beyond
  misc::vector<LinkInfo> links;    // one per link of the square
  misc::vector<SlotInfo> slots;    // the listed segments in the square's order, numbered from 0
  misc::vector<uint32_t> starts;   // nx * nz + 1: cell k holds refs[starts[k] .. starts[k + 1])
  misc::vector<CellEntry> refs;    // by ascending number within each cell

  // The cell range [i0, i1] x [j0, j1] that the x-z box [x0, x1] x [z0, z1] overlaps, the
  // outer cells holding everything beyond; false for an inverted or NaN box.
  bool cellRange(double bx0, double bz0, double bx1, double bz1, int& i0, int& j0, int& i1, int& j1) const;

  // The cells of a square's listed segments, in out; null when the square is walked plainly
  // (few segments, or widths or coordinates that are not finite).
  static SquareCells* Build(const Square& square, misc::mmf_write& out);
};
static_assert(sizeof(SquareCells) == 80);
static_assert(offsetof(SquareCells, bounds) == 32 && offsetof(SquareCells, links) == 48);
static_assert(offsetof(SquareCells, refs) == 72);

// One reference per slot of the square grid (null: no cells), after a magic of its own.
struct GEOMESH_API SquareCellTable {
  static constexpr char kMagic[4] = {'r', 's', 'q', 'c'};
  static constexpr int32_t kVersion = 0;

  char magic[4];
  int32_t version;
  misc::vector<misc::ptr<SquareCells>> cells;
};
static_assert(sizeof(SquareCellTable) == 16 && offsetof(SquareCellTable, cells) == 8);

}  // namespace roads

// A cell index of a semantic square's triangles, for point queries. The square's query domain
// (coordinates relative to the square's centre, within +-kDomain) is cut into nx x nz cells over
// the triangles' bounds (the outer cells reach to the domain's edges); each cell lists every
// triangle that might hold a point of the cell under the point test of triangle_test.h.
//
// A triangle is left out of a cell only when that is proved: its bounding box misses the cell,
// or one of its edges is negative over the whole cell, the edge value's two products being
// bounded over the cell in double precision (exactly, as products of floats) and differing by
// more than their rounding can bridge. So a cell's list answers every point of the cell exactly
// as testing all the triangles does. Points outside the domain (and NaN) take the plain test.
//
// Stored in the files this library writes (after the semantic records, see superficial2.h); a
// plain record in the image, read in place; any number of threads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "geomesh/export.h"
#include "misc/mmf_write.h"
#include "misc/ptr.h"
#include "misc/vector.h"

namespace superficial {

struct lSemanticSquare;

// The x and z of a grid triangle's corners, copied from the square's triangles: a cell's
// triangles lie together, so that a query reads one short run instead of following item,
// source, faces and vertices. A check of a file holds each one to a triangle of the square with
// the very same corners.
struct GridTriangle {
  float ax, az, bx, bz, cx, cz;
};
static_assert(sizeof(GridTriangle) == 24);

struct GEOMESH_API PointGrid {
  // Half the side of the query domain around the square's centre (a square is 10000 wide).
  static constexpr float kDomain = 5120.0f;
  static constexpr int kMaxSide = 1024;
  // Squares with fewer triangles are tested plainly.
  static constexpr int kMinTriangles = 12;

  float x0, z0;      // the low corner of cell (0, 0)
  float invX, invZ;  // cells per unit along x and z
  int32_t nx, nz;    // cells along x and z; cell (i, j) is number i * nz + j
  misc::vector<uint32_t> starts;   // nx * nz + 1: the triangles of cell k are [starts[k], starts[k + 1])
  misc::vector<GridTriangle> tris;  // cell after cell; a triangle in several cells is in each

  // The square's test of (x, z), answered from the cell of the point.
  bool Test(const lSemanticSquare& square, float x, float z) const;
  // The cell of a point of the domain.
  int cellOf(float x, float z) const {
    const float fx = (x - x0) * invX, fz = (z - z0) * invZ;
    const int i = fx >= static_cast<float>(nx) ? nx - 1 : (fx >= 0 ? static_cast<int>(fx) : 0);
    const int j = fz >= static_cast<float>(nz) ? nz - 1 : (fz >= 0 ? static_cast<int>(fz) : 0);
    return i * nz + j;
  }

  // The grid of a square's triangles, in w; null when the square is tested plainly (too few
  // triangles, or triangles that cannot be told apart by cell).
  static PointGrid* Build(const lSemanticSquare& square, misc::mmf_write& w);
};
static_assert(sizeof(PointGrid) == 40 && offsetof(PointGrid, starts) == 24 && offsetof(PointGrid, tris) == 32);

// The cell index of a file: for every semantic record, one grid reference per cell of the
// record (the grid of that cell's semantic square, or null). It lies right after the semantic
// records and begins with its own magic.
struct GEOMESH_API PointGridTable {
  static constexpr char kMagic[4] = {'s', 'p', 'g', 'i'};
  char magic[4];
  int32_t version;  // 0
  misc::vector<misc::vector<misc::ptr<PointGrid>>> grids;
};
static_assert(sizeof(PointGridTable) == 16 && offsetof(PointGridTable, grids) == 8);

}  // namespace superficial

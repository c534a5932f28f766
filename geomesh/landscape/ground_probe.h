// Read-only access to the ground of an open surface for code that moves points over it many
// times: the level-0 square records of its file, each checked once (the check the surface makes
// itself, its verdict shared between every probe of that surface), and where a point lands (its
// square, triangle, height and semantic type) with the very answers of the surface's own queries.
//
// The terrain generation is a process-wide counter that every opening and closing of a surface
// (Init, Exit) and every change of the terrain dispatcher moves on: holders of pointers into a
// surface file (probes, points on the surface) compare it with the value they took them at and
// drop them when it changed.
//
// A probe is a small value that writes only the shared verdicts (atomically): any number of
// probes over one surface may run in as many threads, while the surface itself is neither
// re-opened nor closed nor queried (its own queries fill caches: one thread).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "geomesh/export.h"
#include "geomesh/frame/intpoint.h"
#include "geomesh/landscape/face_neighbour.h"
#include "geomesh/landscape/square.h"
#include "geomesh/landscape/square_mesh.h"
#include "numerix/e3_vector.h"

namespace landscape {

class lSurface;
class lSurfaceFile;

// The current terrain generation (never 0).
extern GEOMESH_API std::atomic<uint64_t> gTerrainGeneration;
inline uint64_t TerrainGeneration() { return gTerrainGeneration.load(std::memory_order_acquire); }
// Moves the generation on: pointers into surface files taken before are to be dropped.
GEOMESH_API void BumpTerrainGeneration();

// Where to start a walk to a point of one level-0 record: a grid over the cell naming a triangle
// that holds each grid cell's centre (or none), up to 128 x 128 cells and at most one per two
// triangles (4 bytes a cell: less than the record's own face and neighbour arrays); and the
// semantic type code of each of the record's parts, and the record's view. Read-only once built;
// any thread.
class GEOMESH_API SquareHints {
 public:
  explicit SquareHints(const Square& record);
  SquareHints(const SquareHints&) = delete;
  SquareHints& operator=(const SquareHints&) = delete;

  // A triangle near the local point (finite), or kNoTriangle.
  uint32_t at(float x, float z) const {
    return cells_[static_cast<size_t>(index(x)) * static_cast<size_t>(n_) + static_cast<size_t>(index(z))];
  }
  // The side of a grid cell (local units).
  float cellSize() const { return cell_; }
  // The record's view (Square::view), taken once.
  const SquareMesh& mesh() const { return mesh_; }
  // The semantic type code of a triangle of the record (Square::getFaceSemanticType).
  uint32_t faceType(const Square& record, uint32_t face) const {
    const int32_t n = record.types.count();
    if (face >= static_cast<uint32_t>(n > 0 ? n : 0)) return kSemanticUndefType;
    const uint32_t part = record.types[static_cast<int>(face)];
    return part < partTypes_.size() ? partTypes_[part] : kSemanticUndefType;
  }

 private:
  int index(float v) const {
    const double c = (static_cast<double>(v) + 5000) * inv_;
    return c <= 0 ? 0 : (c >= n_ - 1 ? n_ - 1 : static_cast<int>(c));
  }
  SquareMesh mesh_;
  int n_ = 1;
  float cell_ = 10000;
  double inv_ = 1.0 / 10000;
  std::vector<uint32_t> cells_;
  std::vector<uint32_t> partTypes_;
  static constexpr uint32_t kSemanticUndefType = 33;
};

// Verdicts of the checks of the level-0 records of one open file, one per table cell, and the
// records' walk hints (built on first use).
struct SquareVerdicts {
  static constexpr uint8_t kUnknown = 0, kSound = 1, kDamaged = 2;
  std::atomic<uint8_t>* cells = nullptr;  // owned by the surface; valid while it stays open
  std::atomic<const SquareHints*>* hints = nullptr;  // the same
  const misc::ptr<Square>* table = nullptr;  // the level-0 table the cells follow
  int32_t count = 0;
  const void* data = nullptr;  // the mapping the records lie in
  size_t size = 0;
};

// What lies under a world point: the semantic type code is 0 where there is no triangle.
struct GroundSample {
  intpoint square;
  const Square* record = nullptr;  // null when the square has no (sound) level-0 record
  uint32_t face = kNoTriangle;
  E3::Vector local;  // the point relative to its square's centre
  float height = 0;
  uint32_t type = 0;
};

class GEOMESH_API GroundProbe {
 public:
  // Over nothing: every square is absent.
  GroundProbe() = default;
  // Over the file a surface has open now (nothing when it has none). Records of a surface made
  // by CreateLandSurface are checked as that surface checks them; the file of another
  // implementation is taken as that implementation hands it out.
  explicit GroundProbe(lSurface* surface);

  const lSurfaceFile* file() const { return file_; }
  // The level-0 record of a square, checked; null when absent or damaged. With hints given, also
  // the record's walk hints (null when the surface keeps none).
  const Square* level0(intpoint square, const SquareHints** hints = nullptr) const;
  // The square bounds of the file (max exclusive); both (0, 0) over nothing.
  intpoint minSquare() const { return min_; }
  intpoint maxSquare() const { return max_; }

  // The ground at (x, z): as the surface's getFaceId, getFaceSpecs and getFaceType find it, and
  // the height of that triangle's plane (Square::getHeight of the face). hint: a triangle of the
  // same square to start the walk from (kNoTriangle: the square's start triangle); the answer
  // does not depend on it where the square's mesh tiles its cell.
  void sample(float x, float z, GroundSample& out, uint32_t hint = kNoTriangle) const;

 private:
  const lSurfaceFile* file_ = nullptr;
  SquareVerdicts verdicts_;
  intpoint min_, max_;
};

// Whether a semantic type code is water for the nearest-water search and a point's
// isTypeSurfaceWater: "Sea", "River", "Lake" or "Channel".
inline bool IsWaterType(uint32_t type) { return type == 1 || type == 4 || type == 7 || type == 15; }

}  // namespace landscape

// Acceleration data of the level-0 square records a surface queries, and the cache that holds them
// within a memory budget.
//
// SquareAccel, built from one (checked) record: its triangles packed one per cache line, a grid
// of start triangles (128 x 128 over the cell) for locating points, and, when the mesh tiles its
// cell, block bounds (block_bounds.h) that let a segment walk pass over stretches where it cannot
// meet the ground. A mesh tiles its cell when every triangle is finite, inside the cell and wound
// the walks' way (or flat), every inner edge is shared with one neighbour lying across it that
// links back, every other edge lies on the cell side its link names, and the areas add up to the
// cell's. Only then does a walk that resumes past a stretch pass through the very triangles a
// plain walk would: without it, walks go triangle by triangle.
//
// The accelerated walk (segment) answers exactly as the plain walk: it passes over a stretch only
// where the bounds prove no triangle's test could answer yes, goes on a little past each stretch
// it walks (so that no test answering near its end is left out) and resumes a little before the
// next (at a triangle the track is shown to pass through, entered as the plain walk enters it).
// It never jumps a cell side: a walk crosses into the next square through the neighbour links,
// as the plain walk does.
//
// AccelCache: per record; entries are charged their bytes and the least recently used go when the
// total passes the budget (at least the entry in use stays). Building costs about as much as some
// hundreds of plain walks over the square, so the queries (ground) walk a record plainly until it
// has been asked about often enough to pay for its data: admission() times the square root of its
// triangle count (about the triangles a plain walk passes), counted afresh after an eviction.
// So the first queries in a square never wait for a build, and with a budget too small for the
// squares in use the cache does not rebuild on every query (at most about twice the cost of the
// better of the two ways). One thread at a time; the data itself is read-only and may be shared
// (share) beyond eviction.
//
// SquareGround: what one query walks over in a square, the record's data when the cache holds it
// or its plain arrays; answers are the same either way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "geomesh/landscape/block_bounds.h"
#include "geomesh/landscape/ground_walk.h"
#include "geomesh/landscape/square.h"

namespace landscape {

class GEOMESH_API SquareAccel {
 public:
  static constexpr int kStartCells = 128;

  explicit SquareAccel(const Square& record) : SquareAccel(record.view()) {}
  // Over the arrays of a view (which must outlive this).
  explicit SquareAccel(const SquareMesh& view);
  SquareAccel(const SquareAccel&) = delete;
  SquareAccel& operator=(const SquareAccel&) = delete;

  // The record's arrays with the packed triangles: what the walks read.
  const SquareMesh& mesh() const { return mesh_; }
  // The triangle under the local point (mesh::locate), from the start grid.
  uint32_t locate(double x, double z) const;
  // A triangle near the local point to start walks from.
  uint32_t hint(double x, double z) const;
  // Whether the mesh tiles its cell (walks may pass over stretches).
  bool tiles() const { return !bounds_.empty(); }

  // Walks the segment from its start (in this square; walk not placed yet) to where it meets the
  // ground, leaves the square or ends: as walk.start() then walk.segment() would, sooner.
  WalkEnd startSegment(const GroundTrack& track, GroundWalk& walk, E3::Vector* hit) const;
  // The same on from where walk stands (entered in this square across a side).
  WalkEnd segment(const GroundTrack& track, GroundWalk& walk, E3::Vector* hit) const;

  // Memory held, the charge in a cache.
  size_t bytes() const;

 private:
  bool checkTiling() const;
  void buildStartGrid();
  bool resume(const GroundTrack& track, GroundWalk& walk, double t) const;
  WalkEnd run(const GroundTrack& track, GroundWalk& walk, E3::Vector* hit, bool placed) const;

  SquareMesh mesh_;
  std::vector<PackedFace> packed_;
  std::vector<uint16_t> start_;  // kStartCells^2 triangles, cell (i, j) at i * kStartCells + j
  BlockBounds bounds_;
};

class SquareGround {
 public:
  // The plain arrays of a record.
  explicit SquareGround(const Square& record) : plain_(record.view()) {}
  // Acceleration data (which must outlive this).
  explicit SquareGround(const SquareAccel& accel) : accel_(&accel) {}

  const SquareMesh& mesh() const { return accel_ != nullptr ? accel_->mesh() : plain_; }
  bool accelerated() const { return accel_ != nullptr; }
  uint32_t locate(double x, double z) const {
    return accel_ != nullptr ? accel_->locate(x, z) : mesh::locate(plain_, kNoTriangle, x, z);
  }
  uint32_t hint(double x, double z) const { return accel_ != nullptr ? accel_->hint(x, z) : kNoTriangle; }
  // As SquareAccel::startSegment and segment.
  WalkEnd startSegment(const GroundTrack& track, GroundWalk& walk, E3::Vector* hit) const {
    if (accel_ != nullptr) return accel_->startSegment(track, walk, hit);
    return walk.start(kNoTriangle) ? walk.segment(hit) : WalkEnd::Ended;
  }
  WalkEnd segment(const GroundTrack& track, GroundWalk& walk, E3::Vector* hit) const {
    return accel_ != nullptr ? accel_->segment(track, walk, hit) : walk.segment(hit);
  }

 private:
  const SquareAccel* accel_ = nullptr;
  SquareMesh plain_{};
};

class AccelCache {
 public:
  static constexpr size_t kDefaultBudget = size_t{96} << 20;
  static constexpr double kDefaultAdmission = 4;

  explicit AccelCache(size_t budget = kDefaultBudget) : budget_(budget) {}
  AccelCache(const AccelCache&) = delete;
  AccelCache& operator=(const AccelCache&) = delete;

  // The data of a level-0 record (checked already), built on first use. Valid until the next
  // call that may evict (get, share, setBudget, clear).
  const SquareAccel& get(const Square* record);
  // The same, kept alive for the holder however the cache evicts.
  std::shared_ptr<const SquareAccel> share(const Square* record);
  // What a query walks over in a record (checked already): its data when held, or built now that
  // it has been asked about often enough; else its plain arrays. Valid as get's answer.
  SquareGround ground(const Square* record);

  // Queries per square root of a record's triangle count a record is walked plainly before its
  // data is built (0: built on first use).
  void setAdmission(double factor) { admission_ = factor; }
  double admission() const { return admission_; }

  void setBudget(size_t bytes);
  size_t budget() const { return budget_; }
  // Bytes charged by the entries held now.
  size_t used() const { return used_; }
  size_t entries() const { return entries_.size(); }
  // Built so far (misses), for measurements.
  uint64_t builds() const { return builds_; }
  void clear();

 private:
  struct Entry {
    std::shared_ptr<SquareAccel> data;
    size_t charge = 0;
    uint64_t lastUse = 0;
  };
  Entry& entry(const Square* record);
  void evict(const Square* keep);

  std::unordered_map<const Square*, Entry> entries_;
  // Queries so far of records not held (forgotten with clear).
  std::unordered_map<const Square*, uint32_t> asked_;
  static constexpr size_t kMaxAsked = 4096;
  double admission_ = kDefaultAdmission;
  // Recent lookups, direct-mapped: a query touches few records many times.
  struct Recent {
    const Square* record = nullptr;
    Entry* entry = nullptr;
  };
  static constexpr int kRecent = 16;
  Recent recent_[kRecent];
  size_t budget_;
  size_t used_ = 0;
  uint64_t clock_ = 0;
  uint64_t builds_ = 0;
};

}  // namespace landscape

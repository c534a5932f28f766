// Bounds of the ground of one level-0 square over blocks of 1250 m (8 x 8 over the cell) and of
// 156.25 m (64 x 64), so that a segment walk may pass over stretches where it cannot meet the
// ground. Each block keeps a plane (its slope only) and the range [lo, hi] of heights above that
// plane within which a walk's tests could answer yes, at track points over the block, for any
// triangle whose box, grown by a metre, touches the block. A walk over the blocks (nextRun) looks
// at fine blocks only where the segment lies within its coarse block's range.
//
// Why the range holds (u = 2^-24, S the segment's scale GroundTrack::scale, n a triangle's stored
// unit normal, rectangle: the overlap of the triangle's box and the block's square, both grown by
// the metre, where every track point such a test answers at lies):
// - The plane test (mesh::planeHit) computes the ends' distances d0, d1 from the plane through
//   corner a along n, each within 4u (|p - a|, summed over axes) of the exact value; where it
//   answers yes at track position t, the exact distance there is at most Xi = 4.3e-7 (S + |a|):
//   the point lies within Xi / |n.y| in height of that plane.
// - That plane misses the other corners by |n . (b - a)| / |n.y| in height (dev).
// - isInTrg in float accepts points at most rho = K * 3e-7 * (longest edge + 1) outside the
//   triangle, K = longest edge * perimeter / (2 area) (the incircle's reach); the test's point
//   lies within 1e-6 S of the track (lerp rounding and the float ends).
// - The walk's other answer, a sign change of the segment's height above the edges, only takes
//   heights of the ground over the triangle.
// So a triangle adds the range of the ground over it above the block plane (within its corners'
// range, and within the range of its plane over the rectangle), and the range of the plane
// test's plane (within the corners' range widened by dev and by the slope difference gd times
// rho, and within that plane's range over the rectangle), each widened by 2 (dev + Xi(a) / |n.y|)
// + 1e-4; per unit of S by 2 (max(gd, slope) 1e-6 + 5e-7 / |n.y|), plus 2e-6 (1 + |block slope|)
// for the rounding of the block test itself. A triangle standing upright (corners collinear in x-z) or with no normal is never met by the
// plane test; one nearly upright (|n.y| < 1e-6) or so thin that rho passes 0.25 m makes its
// blocks never passed over. A block is passed over only when the segment is clear of its range by
// the walk's contact tolerance too (GroundTrack::contact), so that every crossing there finds the
// segment clearly on one side, as the walk would. Passing over needs S <= 2e5, which keeps every
// rounding above well inside the metre the boxes are grown by. The widening per unit of S is
// folded into the stored ranges for S up to 2e4; larger segments add the square's largest
// widening of its coarse block for the rest. Fine blocks keep their slope in steps of 1/128
// (their ranges are of the slope kept) and their range rounded outwards to steps of 1/64 m.
// Building keeps the planes and the triangles of each coarse block; a coarse block's ranges and
// its fine blocks' are filled the first time a walk looks at it.
// Built once per square; read-only afterwards, any number of threads.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "geomesh/landscape/ground_walk.h"
#include "geomesh/landscape/square_mesh.h"

namespace landscape {

class BlockBounds {
 public:
  static constexpr int kCoarse = 3, kFine = 6;  // the two levels: 8 and 64 blocks per side
  static constexpr int kCoarseSide = 8;
  static constexpr int kFinest = 64;  // blocks per side at the finest level
  static constexpr float kMaxScale = 2e5f;

  // Builds the bounds of a mesh that tiles the cell (see SquareAccel): every triangle valid and
  // finite. heights: the ground's height at the (kFinest + 1)^2 block corners, row by row along
  // x (index i * (kFinest + 1) + j for x = -5000 + i * size, z = -5000 + j * size).
  void build(const SquareMesh& m, const std::vector<float>& heights);

  // The first stretch [ta, tb] of the track from position t up to tout (tout <= 1, within this
  // cell) over which the segment may meet the ground: false when it passes clear of the ground
  // all the way. Without bounds, or for segments of larger scale than kMaxScale, the whole
  // stretch. Fills the blocks it looks at, the first time (so one thread at a time; the mesh
  // given to build must still be there).
  bool nextRun(const GroundTrack& track, double t, double tout, double& ta, double& tb) const;

  bool empty() const { return fine_.empty(); }
  size_t bytes() const {
    return fine_.capacity() * sizeof(Fine) + coarse_.capacity() * sizeof(Coarse) +
           faces_.capacity() * sizeof(uint16_t) + first_.capacity() * sizeof(uint32_t) + filled_.capacity();
  }

 private:
  // A block's plane slope and its bounds: heights above y = gx (x - cx) + gz (z - cz) (block
  // centre cx, cz), widened for segments of scale up to kRefScale.
  struct Node {
    float gx, gz, lo, hi;
  };
  // The coarse blocks also hold the base of their fine blocks' bounds, and the widening per
  // unit of scale (beyond kRefScale) of any block in them.
  struct Coarse {
    Node node{0, 0, -INFINITY, INFINITY};
    float base = 0;
    float steep = INFINITY;
    float pad_[2] = {};
  };
  // A fine block in 8 bytes: slope in steps of 1/128, bounds in steps of 1/64 m above the base
  // of its coarse block (kNever: never passed over).
  struct Fine {
    int8_t gx, gz;
    int16_t lo, hi;
    int16_t pad_;
  };
  static_assert(sizeof(Node) == 16 && sizeof(Coarse) == 32 && sizeof(Fine) == 8);
  static constexpr int16_t kNever = INT16_MIN;
  static constexpr double kSlopeStep = 1.0 / 128, kHeightStep = 1.0 / 64;
  // The widening per unit of scale is kept folded into the bounds for a typical scale; larger
  // segments add the largest widening of the square for the rest.
  static constexpr double kRefScale = 2e4;

  // The fine blocks in Morton order (the bits of i and j interleaved: 2 x 4 blocks share a
  // cache line), and the coarse ones row by row (i * 8 + j).
  // A coarse block and its fine blocks are filled the first time a walk looks at it.
  void fill(int coarse) const;

  const SquareMesh* mesh_ = nullptr;
  mutable std::vector<Fine> fine_;
  mutable std::vector<uint8_t> filled_;  // per coarse block
  mutable std::vector<Coarse> coarse_;
  std::vector<uint16_t> faces_;  // the triangles touching each coarse block, block by block
  std::vector<uint32_t> first_;  // where each coarse block's triangles begin in faces_
};

}  // namespace landscape

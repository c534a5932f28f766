// Bounds of the ground of one level-0 square over a quadtree of blocks (1 x 1 up to 64 x 64 over
// the cell), so that a segment walk may pass over stretches where it cannot meet the ground. Each
// block keeps a plane (its slope only) and the range [lo, hi] of heights above that plane within
// which a walk's tests could answer yes for any triangle whose box, grown by a metre, touches the
// block; plus how much that range widens per unit of the numbers a segment's tests work on
// (GroundTrack::scale), since their rounding grows with them.
//
// Why the range holds (u = 2^-24, S the segment's scale, n a triangle's stored unit normal):
// - The plane test (mesh::planeHit) computes the ends' distances d0, d1 from the plane through
//   corner a along n, each within 4u (|p - a|, summed over axes) of the exact value; where it
//   answers yes at track position t, the exact distance there is at most Xi = 4.3e-7 (S + |a|):
//   the point lies within Xi / |n.y| in height of that plane.
// - That plane misses the other corners by |n . (b - a)| / |n.y| in height (dev).
// - isInTrg in float accepts points at most rho = K * 3e-7 * (longest edge + 1) outside the
//   triangle, K = longest edge * perimeter / (2 area) (the incircle's reach); the test's point
//   lies within 1e-6 S of the track (lerp rounding and the float ends). Over those distances the
//   plane's height, relative to a block's plane, changes by at most |slope difference| times them.
// - The walk's other answer, a sign change of the segment's height above the edges, only takes
//   heights between corner heights.
// So a triangle adds [min, max] of its corners' heights above the block plane, widened by
// 2 (dev + gd rho + Xi(a) / |n.y|) + 1e-4, and 2 (gd 1e-6 + 5e-7 / |n.y|) per unit of S (gd: the
// slope difference), plus 2e-6 (1 + |block slope|) per unit of S for the rounding of the block
// test itself. A triangle standing upright (corners collinear in x-z) or with no normal is never
// met by the plane test and adds its corners only; one nearly upright (|n.y| < 1e-6) or so thin
// that rho passes 0.25 m makes its blocks never skipped. A block is passed over only when the
// segment is clear of its range by the walk's contact tolerance too (GroundTrack::contact), so
// that every crossing there finds the segment clearly on one side, as the walk would. Skipping
// needs S <= 2e5, which keeps every rounding above well inside the metre the boxes are grown by.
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
  static constexpr int kLevels = 7;   // 1, 2, 4, ... 64 blocks per side
  static constexpr int kFinest = 64;  // blocks per side at the finest level
  static constexpr float kMaxScale = 2e5f;

  // Builds the bounds of a mesh that tiles the cell (see SquareAccel): every triangle valid and
  // finite. heights: the ground's height at the (kFinest + 1)^2 block corners, row by row along
  // x (index i * (kFinest + 1) + j for x = -5000 + i * size, z = -5000 + j * size).
  void build(const SquareMesh& m, const std::vector<float>& heights);

  // The first stretch [ta, tb] of the track from position t up to tout (tout <= 1, within this
  // cell) over which the segment may meet the ground: false when it passes clear of the ground
  // all the way. Without bounds, or for segments of larger scale than kMaxScale, the whole
  // stretch.
  bool nextRun(const GroundTrack& track, double t, double tout, double& ta, double& tb) const;

  // The margin of a walk's test for skipping one triangle the segment passes clear of: the same
  // widening for a triangle's own corners (the plane's slope in place of the difference of
  // slopes), the largest over the mesh: clearPad + clearSteep * scale; infinite pad: never.
  float clearPad() const { return clearPad_; }
  float clearSteep() const { return clearSteep_; }

  bool empty() const { return nodes_.empty(); }
  size_t bytes() const { return nodes_.capacity() * sizeof(Node) + steep_.capacity() * sizeof(float); }

 private:
  struct Node {
    float gx, gz;  // the block plane's slope
    float lo, hi;  // heights above y = gx (x - cx) + gz (z - cz) (block centre cx, cz)
  };
  static int offset(int level) { return ((1 << (2 * level)) - 1) / 3; }

  std::vector<Node> nodes_;   // level by level, level L at offset(L), block (i, j) at i * 2^L + j
  std::vector<float> steep_;  // per node: widening per unit of segment scale (infinite: never)
  float clearPad_ = INFINITY, clearSteep_ = 0;
};

}  // namespace landscape

// The vertex heights of a map built from elevation data, on the lattice of its squares: level-0
// square (x, z) has (n + 1)^2 vertices every 10 km / n metres, x outer and z inner, from its low
// corner; neighbouring squares share the vertices of their common side. Samples without data
// are NaN until filled. One thread.
//
// Filling: a vertex without data takes the mean of its 8 neighbours that were known or filled
// one step earlier, layer by layer outwards from the data (so a vertex k steps from the nearest
// data is filled in step k). A square is filled in a window of itself and its 8 neighbours,
// which holds every vertex its fill can depend on: a square with any data has it within n steps
// of each of its vertices. Two squares therefore fill their common side alike, and the ground
// stays continuous across squares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <unordered_map>
#include <vector>

#include "geomesh/frame/intpoint.h"

namespace tool {

// Fills the NaN cells of a grid of cols x rows values (index c * rows + r) from their
// neighbours, layer by layer as above. False when the grid holds no value at all (it is then
// left as it was).
bool fillFromNeighbours(std::vector<float>& grid, int cols, int rows);

// The value at lattice coordinates (a, b), 0 <= a, b <= n, of an (n + 1)^2 lattice without
// gaps, interpolated bilinearly.
float latticeAt(const float* lattice, int n, double a, double b);

// A lattice of n quads a side resampled from one of n0 quads over the same cell.
void resampleLattice(const float* lattice, int n0, int n, std::vector<float>& out);

class SquareLattice {
 public:
  // Raw heights of a square's (n + 1)^2 vertices in metres, NaN where there is no data.
  using Sampler = std::function<void(intpoint square, float* out)>;

  // The map covers squares [first, first + (squaresX, squaresZ)); squares outside it have no
  // data. Raw lattices are kept up to budgetBytes, and always three rows of squares.
  SquareLattice(int n, intpoint first, int squaresX, int squaresZ, Sampler sampler,
                size_t budgetBytes);

  int quads() const { return n_; }
  // The heights of a square's vertices, gaps filled; returns how many of its raw samples had no
  // data. When all of them had none, the square has no ground and out is all NaN.
  int heights(intpoint square, std::vector<float>& out);

  size_t cachedBytes() const { return cache_.size() * entryBytes(); }

 private:
  const std::vector<float>& raw(intpoint square);
  size_t entryBytes() const { return size_t(n_ + 1) * size_t(n_ + 1) * sizeof(float); }
  bool inside(intpoint s) const {
    return s.x >= first_.x && s.x < first_.x + squaresX_ && s.y >= first_.y && s.y < first_.y + squaresZ_;
  }

  int n_;
  intpoint first_;
  int squaresX_, squaresZ_;
  Sampler sampler_;
  size_t capacity_;  // entries
  std::vector<float> nothing_;  // the raw lattice of a square outside the map
  // Least recently used first.
  std::list<std::pair<uint32_t, std::vector<float>>> lru_;
  std::unordered_map<uint32_t, std::list<std::pair<uint32_t, std::vector<float>>>::iterator> cache_;
  std::vector<float> window_;
};

}  // namespace tool

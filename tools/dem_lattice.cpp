/*
 * Supplies a data-built map's vertex heights square by square, with gaps filled.
 * fillFromNeighbours spreads known values outwards in layers over a column-major grid, and
 * latticeAt and resampleLattice interpolate a lattice without gaps bilinearly. SquareLattice keeps
 * raw sampled lattices in a least-recently-used cache keyed by square; heights lays a square and
 * its 8 neighbours into one window, fills it, and copies the middle back. The sampler is reached
 * only through raw, so a square is sampled once while it stays cached.
 */
#include "tools/dem_lattice.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tool {

namespace {

constexpr float kNoData = std::numeric_limits<float>::quiet_NaN();

// Puts the low 16 bits of x above those of y, e.g. (10, 16) gives 0x000A0010; keys stay distinct
// while each coordinate fits in 16 bits.
uint32_t keyOf(intpoint s) {
  return uint32_t(uint16_t(s.x)) << 16 | uint32_t(uint16_t(s.y));
}

}  // namespace

bool fillFromNeighbours(std::vector<float>& grid, int cols, int rows) {
  const size_t size = size_t(cols) * size_t(rows);
  if (cols <= 0 || rows <= 0 || grid.size() != size) return false;
  // 0 for data, k for a cell filled in step k, -1 while unknown.
  std::vector<int32_t> layer(size, -1);
  std::vector<uint32_t> frontier, next;
  for (size_t i = 0; i < size; ++i) {
    if (std::isnan(grid[i])) continue;
    layer[i] = 0;
    frontier.push_back(static_cast<uint32_t>(i));
  }
  // Nothing to spread from: the grid is left all NaN.
  if (frontier.empty()) return false;
  static constexpr int kSteps[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1},
                                       {0, 1},   {1, -1}, {1, 0},  {1, 1}};
  // A first frontier as large as the grid means there are no gaps, and no step runs.
  for (int32_t d = 1; !frontier.empty() && frontier.size() < size; ++d) {
    next.clear();
    for (uint32_t at : frontier) {
      // Column-major: index = c * rows + r.
      const int c = static_cast<int>(at / uint32_t(rows)), r = static_cast<int>(at % uint32_t(rows));
      for (const auto& s : kSteps) {
        const int nc = c + s[0], nr = r + s[1];
        if (nc < 0 || nc >= cols || nr < 0 || nr >= rows) continue;
        const size_t k = size_t(nc) * size_t(rows) + size_t(nr);
        // A cell is claimed by the first step that reaches it, so its layer is its step distance
        // from the nearest data.
        if (layer[k] >= 0) continue;
        layer[k] = d;
        next.push_back(static_cast<uint32_t>(k));
      }
    }
    // Each new cell from the cells of earlier steps only, summed in a fixed order, so that its
    // value does not depend on the order of the frontier or on the extent of the grid.
    for (uint32_t at : next) {
      const int c = static_cast<int>(at / uint32_t(rows)), r = static_cast<int>(at % uint32_t(rows));
      float sum = 0;
      int count = 0;
      for (const auto& s : kSteps) {
        const int nc = c + s[0], nr = r + s[1];
        if (nc < 0 || nc >= cols || nr < 0 || nr >= rows) continue;
        const size_t k = size_t(nc) * size_t(rows) + size_t(nr);
        // At least one neighbour of layer d - 1 exists, since that is how the cell was reached, so
        // count is never 0; neighbours 5 and 7 give 6.
        if (layer[k] < 0 || layer[k] >= d) continue;
        sum += grid[k];
        ++count;
      }
      grid[at] = sum / static_cast<float>(count);
    }
    frontier.swap(next);
  }
  return true;
}

float latticeAt(const float* lattice, int n, double a, double b) {
  // The clamp keeps a = n in the last quad with fa = 1: n = 4, a = 4 gives i = 3 and reads column
  // 4 in full.
  const int i = std::clamp(static_cast<int>(std::floor(a)), 0, n - 1);
  const int j = std::clamp(static_cast<int>(std::floor(b)), 0, n - 1);
  const double fa = a - i, fb = b - j;
  auto at = [&](int x, int z) { return static_cast<double>(lattice[size_t(x) * size_t(n + 1) + size_t(z)]); };
  const double low = at(i, j) + (at(i + 1, j) - at(i, j)) * fa;
  const double high = at(i, j + 1) + (at(i + 1, j + 1) - at(i, j + 1)) * fa;
  return static_cast<float>(low + (high - low) * fb);
}

void resampleLattice(const float* lattice, int n0, int n, std::vector<float>& out) {
  out.resize(size_t(n + 1) * size_t(n + 1));
  // The last index maps to n0 exactly; n0 = 64, n = 128, i = 3 gives 1.5.
  auto coord = [&](int i) { return i == n ? double(n0) : double(i) * n0 / n; };
  for (int i = 0; i <= n; ++i)
    for (int j = 0; j <= n; ++j) out[size_t(i) * size_t(n + 1) + size_t(j)] = latticeAt(lattice, n0, coord(i), coord(j));
}

SquareLattice::SquareLattice(int n, intpoint first, int squaresX, int squaresZ, Sampler sampler,
                             size_t budgetBytes)
    : n_(n), first_(first), squaresX_(squaresX), squaresZ_(squaresZ), sampler_(std::move(sampler)) {
  // With n = 128 an entry is 129 * 129 * 4 = 66564 bytes, so 64 MiB holds 1008 lattices; the floor
  // keeps three rows of squares and a few more.
  capacity_ = std::max(budgetBytes / entryBytes(), size_t(3) * size_t(squaresX) + 4);
  nothing_.assign(size_t(n + 1) * size_t(n + 1), kNoData);
}

const std::vector<float>& SquareLattice::raw(intpoint square) {
  if (!inside(square)) return nothing_;
  const uint32_t key = keyOf(square);
  auto it = cache_.find(key);
  if (it != cache_.end()) {
    // splice moves the entry to the most recent end without invalidating the iterator held in
    // cache_.
    lru_.splice(lru_.end(), lru_, it->second);
    return it->second->second;
  }
  std::vector<float> values;
  if (cache_.size() >= capacity_) {
    // The least recently used entry makes room; its buffer is reused.
    values = std::move(lru_.front().second);
    cache_.erase(lru_.front().first);
    lru_.pop_front();
  }
  // Reset to NaN, so vertices the sampler leaves unwritten read as no data.
  values.assign(nothing_.size(), kNoData);
  sampler_(square, values.data());
  lru_.emplace_back(key, std::move(values));
  cache_[key] = std::prev(lru_.end());
  // The reference lasts until a later raw call evicts this entry, so callers use it before asking
  // again.
  return lru_.back().second;
}

int SquareLattice::heights(intpoint square, std::vector<float>& out) {
  out = raw(square);
  const int total = static_cast<int>(out.size());
  const int missing = static_cast<int>(std::count_if(out.begin(), out.end(), [](float v) { return std::isnan(v); }));
  // Without gaps, or without any data, the raw lattice is the answer.
  if (missing == 0 || missing == total) return missing;
  // Neighbouring squares overlap by one side, so a 3 x 3 block spans 3n + 1 vertices.
  const int n = n_, w = 3 * n + 1;
  window_.assign(size_t(w) * size_t(w), kNoData);
  for (int dx = -1; dx <= 1; ++dx)
    for (int dz = -1; dz <= 1; ++dz) {
      const std::vector<float>& part = raw(intpoint(square.x + dx, square.y + dz));
      const int c0 = (dx + 1) * n, r0 = (dz + 1) * n;
      // Squares share their sides; a square outside the map must not blank the side of one inside.
      for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j) {
          const float v = part[size_t(i) * size_t(n + 1) + size_t(j)];
          if (!std::isnan(v)) window_[size_t(c0 + i) * size_t(w) + size_t(r0 + j)] = v;
        }
    }
  // The middle square has data, so the fill always succeeds.
  fillFromNeighbours(window_, w, w);
  for (int i = 0; i <= n; ++i)
    std::copy_n(&window_[size_t(n + i) * size_t(w) + size_t(n)], n + 1, &out[size_t(i) * size_t(n + 1)]);
  return missing;
}

}  // namespace tool

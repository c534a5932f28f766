/*
 * Builds the neighbour table for one square's triangles. First, vertices close to a square side
 * are snapped onto it, and vertices close to each other are welded together, so shared edges and
 * side edges compare exactly. Each triangle edge is then linked either to the first other triangle
 * with the same welded vertex pair or, when none exists, to the cell side it lies on. Side edges
 * are collected per side in a map keyed by midpoint; once every triangle is linked, each side's
 * triangle list is written in map order and each side reference gets its index in that list. Bad
 * input throws misc::error.
 */
#include "geomesh/landscape/neighbour_info.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <unordered_map>

#include "geomesh/landscape/build_messages.h"
#include "misc/error.h"

namespace landscape {
namespace {

using faceref = FaceNeighbour::faceref;

// linkEdgeToSide only accepts exact ±kHalfSquare, so a coordinate within tolerance of a side is
// moved onto it so that its edge is found there.
void snap(float& v, float tolerance) {
  if (std::fabs(v - kHalfSquare) < tolerance) v = kHalfSquare;
  if (std::fabs(v + kHalfSquare) < tolerance) v = -kHalfSquare;
}

// Welds every later vertex closer than the tolerance (x-z) to an earlier, unmoved one, in index
// order. A grid of tolerance-sized cells finds the candidates; moved vertices move in the grid
// too, since later comparisons see their new coordinates.
void weld(E3::Vector* verts, int vertCount, float tolerance, std::vector<int>& rep) {
  rep.resize(vertCount);
  for (int i = 0; i < vertCount; ++i) rep[i] = i;
  const float tol2 = tolerance * tolerance;
  // Cells are as wide as the tolerance, so two vertices closer than it differ by at most one cell
  // per axis; the 3x3 block around a vertex therefore holds every candidate.
  const float cell = std::fabs(tolerance);
  // A zero, NaN or infinite tolerance welds nothing, and rep stays the identity.
  if (!(cell > 0) || !std::isfinite(cell)) return;
  auto key = [cell](const E3::Vector& v, int dx, int dz) -> int64_t {
    const double fx = std::floor(v.x / cell), fz = std::floor(v.z / cell);
    // Clamping to ±1e9 keeps the shift below inside 64 bits; extreme coordinates only share cells,
    // adding candidates that the distance test rejects.
    const int64_t ix = std::isfinite(fx) ? static_cast<int64_t>(std::clamp(fx, -1e9, 1e9)) : 0;
    const int64_t iz = std::isfinite(fz) ? static_cast<int64_t>(std::clamp(fz, -1e9, 1e9)) : 0;
    return ((ix + dx) << 32) ^ ((iz + dz) & 0xFFFFFFFF);
  };
  std::unordered_map<int64_t, std::vector<int>> grid;
  for (int i = 0; i < vertCount; ++i) grid[key(verts[i], 0, 0)].push_back(i);
  std::vector<int> moved;
  for (int i = 0; i < vertCount; ++i) {
    // Only unmoved vertices serve as targets, and the lower index always wins (j <= i is skipped
    // below).
    if (rep[i] != i) continue;
    moved.clear();
    for (int dx = -1; dx <= 1; ++dx) {
      for (int dz = -1; dz <= 1; ++dz) {
        auto it = grid.find(key(verts[i], dx, dz));
        if (it == grid.end()) continue;
        for (int j : it->second) {
          if (j <= i) continue;
          const float ex = verts[j].x - verts[i].x, ez = verts[j].z - verts[i].z;
          if (ex * ex + ez * ez < tol2) moved.push_back(j);
        }
      }
    }
    // The grid entry follows the vertex because later targets compare its new coordinates; the
    // whole vector, y included, takes the target's value.
    for (int j : moved) {
      auto& list = grid[key(verts[j], 0, 0)];
      list.erase(std::find(list.begin(), list.end(), j));
      rep[j] = i;
      verts[j] = verts[i];
      grid[key(verts[j], 0, 0)].push_back(j);
    }
  }
}

bool sameVector(const E3::Vector& a, const E3::Vector& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z;
}

bool finite(const E3::Vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A coordinate as the messages print it: truncated to int, saturated beyond int's range.
int truncated(float v) {
  // NaN fails both comparisons and gives INT32_MIN; 2147483648.0f is exactly 2^31.
  if (!(v > -2147483648.0f)) return INT32_MIN;
  if (!(v < 2147483648.0f)) return INT32_MAX;
  return static_cast<int>(v);
}

}  // namespace

void linkEdgeToSide(faceref& ref, int16_t a, int16_t b, int self, const E3::Vector* vertices,
                    faceref::SideMap sideMaps[4]) {
  const E3::Vector& va = vertices[a];
  const E3::Vector& vb = vertices[b];
  if (!finite(va) || !finite(vb)) throw misc::error(messages::kNotFinite, finite(va) ? b : a);
  int number;
  float position;
  // Sides are numbered 1 to 4 for z = -half, z = +half, x = -half and x = +half; position is the
  // edge's midpoint along that side.
  if (va.z == -kHalfSquare && vb.z == -kHalfSquare) {
    number = 1, position = (va.x + vb.x) / 2;
  } else if (va.z == kHalfSquare && vb.z == kHalfSquare) {
    number = 2, position = (va.x + vb.x) / 2;
  } else if (va.x == -kHalfSquare && vb.x == -kHalfSquare) {
    number = 3, position = (va.z + vb.z) / 2;
  } else if (va.x == kHalfSquare && vb.x == kHalfSquare) {
    number = 4, position = (va.z + vb.z) / 2;
  } else {
    throw misc::error(messages::kNoNeighbour, self, truncated(va.x), truncated(va.z),
                      truncated(vb.x), truncated(vb.z));
  }
  ref.side = static_cast<uint16_t>(number);
  ref.face = 0;
  // face stays 0 until buildNeighbourInfo writes the edge's index in its side list through the
  // stored pointer, so that storage must not move before then.
  sideMaps[number - 1][position] = faceref::sidefacedata{&ref.face, static_cast<uint32_t>(self)};
}

// A linear scan that returns the lowest-indexed other triangle holding both vertex indices, in
// either order.
void faceref::FindNeighbour(int16_t a, int16_t b, const li3V* faces, int faceCount, int self,
                            const E3::Vector* vertices, SideMap sideMaps[4]) {
  for (int k = 0; k < faceCount; ++k) {
    if (k == self) continue;
    const li3V& f = faces[k];
    const bool hasA = f.a == a || f.b == a || f.c == a;
    const bool hasB = f.a == b || f.b == b || f.c == b;
    if (hasA && hasB) {
      side = 0;
      face = static_cast<uint16_t>(k);
      return;
    }
  }
  linkEdgeToSide(*this, a, b, self, vertices, sideMaps);
}

void buildNeighbourInfo(const li3V* faces, int faceCount, E3::Vector* verts, int vertCount,
                        float tolerance, FaceNeighbour* neighbours,
                        std::vector<uint32_t> bound[4]) {
  // A coordinate that is not finite has no place on the grid, in a side's ordered map or in a
  // message: refused before anything is linked.
  for (int i = 0; i < vertCount; ++i)
    if (!finite(verts[i])) throw misc::error(messages::kNotFinite, i);
  // Snapping comes before welding, so vertices are welded at their snapped coordinates.
  for (int i = 0; i < vertCount; ++i) {
    snap(verts[i].x, tolerance);
    snap(verts[i].z, tolerance);
  }
  std::vector<int> rep;
  weld(verts, vertCount, tolerance, rep);

  auto index = [&](int16_t v) -> int {
    if (v < 0 || v >= vertCount) throw misc::error("vertex index %d outside %d vertices", v, vertCount);
    return v;
  };
  std::vector<li3V> welded(faceCount);
  for (int f = 0; f < faceCount; ++f) {
    const li3V& t = faces[f];
    const int a = index(t.a), b = index(t.b), c = index(t.c);
    // Equal coordinates catch corners that welding made coincide even though their indices differ.
    if (a == b || b == c || c == a || sameVector(verts[a], verts[b]) ||
        sameVector(verts[b], verts[c]) || sameVector(verts[c], verts[a])) {
      throw misc::error(messages::kDegenerateTriangle, f, truncated(verts[a].x),
                        truncated(verts[a].y), truncated(verts[a].z));
    }
    welded[f] = li3V{static_cast<int16_t>(rep[a]), static_cast<int16_t>(rep[b]),
                     static_cast<int16_t>(rep[c])};
  }

  // The triangles of every (unordered) welded edge in ascending order: the first one other than
  // the asking triangle is the one a scan from triangle 0 would find.
  std::unordered_map<uint32_t, std::vector<int>> edges;
  edges.reserve(static_cast<size_t>(faceCount) * 2);
  auto edgeKey = [](int16_t a, int16_t b) {
    const uint16_t lo = static_cast<uint16_t>(std::min(a, b)), hi = static_cast<uint16_t>(std::max(a, b));
    return (uint32_t{lo} << 16) | hi;
  };
  for (int f = 0; f < faceCount; ++f) {
    const li3V& t = welded[f];
    const int16_t c[3] = {t.a, t.b, t.c};
    for (int k = 0; k < 3; ++k) {
      auto& list = edges[edgeKey(c[k], c[(k + 1) % 3])];
      // A triangle that repeats an edge is listed once; since f only rises, every list is
      // ascending.
      if (list.empty() || list.back() != f) list.push_back(f);
    }
  }

  faceref::SideMap sideMaps[4];
  for (int f = 0; f < faceCount; ++f) {
    const li3V& t = welded[f];
    const int16_t c[3] = {t.a, t.b, t.c};
    for (int k = 0; k < 3; ++k) {
      faceref& ref = neighbours[f].refs[k];
      ref = faceref();
      const auto& list = edges[edgeKey(c[k], c[(k + 1) % 3])];
      int found = -1;
      for (int other : list) {
        if (other != f) {
          found = other;
          break;
        }
      }
      // An edge shared by three or more triangles links to the lowest-indexed other one.
      if (found >= 0) {
        ref = faceref(0, static_cast<uint16_t>(found));
      } else {
        linkEdgeToSide(ref, c[k], c[(k + 1) % 3], f, verts, sideMaps);
      }
    }
  }

  for (int s = 0; s < 4; ++s) {
    bound[s].clear();
    bound[s].reserve(sideMaps[s].size());
    // For example, side 1 with edges at midpoints x = -10 (triangle 7) and x = 30 (triangle 2)
    // gives bound[0] = {7, 2}, and their references get face 0 and 1.
    for (auto& [position, data] : sideMaps[s]) {
      *data.face = static_cast<uint16_t>(bound[s].size());
      bound[s].push_back(data.triangle);
    }
  }
}

}  // namespace landscape

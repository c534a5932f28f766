/*
 * Builds a coarser level of a record by collapsing its shortest edge again and again. Reducer
 * copies the triangles part by part and gives exactly equal vertex positions one shared number. It
 * keeps, per position, the live triangles touching it, plus a priority queue of candidate edges. A
 * per-triangle version lets queue entries go stale instead of being removed.
 * GenerateSquareMipLevel sets the target count and steps the reducer. It then writes the live
 * triangles and part records into the image, and with compact renumbers vertices through
 * ReindexVertexes and ReindexFaces.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <queue>
#include <tuple>
#include <vector>

#include "geomesh/geometry/geometry_source.h"
#include "geomesh/landscape_old/land_edit.h"
#include "misc/error.h"

namespace landscape_old {
namespace {

// Coordinate of the cell's border on x and z, compared exactly.
constexpr float kHalf = 5000.0f;
// Lengths above this, and NaN, never qualify; the step-by-step reduction starts its best length at
// the same value.
constexpr float kNoEdge = 1e10f;

bool onBorder(const E3::Vector& v) { return v.x == -kHalf || v.x == kHalf || v.z == -kHalf || v.z == kHalf; }
bool isCorner(const E3::Vector& v) {
  return (v.x == -kHalf || v.x == kHalf) && (v.z == -kHalf || v.z == kHalf);
}
float distance(const E3::Vector& a, const E3::Vector& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Exact position order (-0 and 0 are one position, as == compares them).
struct PositionLess {
  // Lexicographic on x, y, z. Float < treats -0 and 0 as equal, so they share a position number.
  bool operator()(const E3::Vector& a, const E3::Vector& b) const {
    return std::tie(a.x, a.y, a.z) < std::tie(b.x, b.y, b.z);
  }
};

// Corner pairs of a triangle; the pair number k is the low part of Candidate.order.
constexpr int kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};

// part is the index of the part the triangle was read from. version rises whenever the corners
// change, which makes queued candidates of the old shape stale. alive turns false once the
// triangle is removed.
struct Triangle {
  int16_t v[3];
  int part;
  uint32_t version = 0;
  bool alive = true;
  bool degenerate() const { return v[0] == v[1] || v[0] == v[2] || v[1] == v[2]; }
};

// A candidate edge: the shortest wins, and of equal ones the latest in list order.
struct Candidate {
  float length;
  // For example triangle 5, pair 2 gives 17; step decodes it as 17 / 3 = 5 and 17 % 3 = 2.
  int64_t order;  // triangle x 3 + pair
  uint32_t version;
  bool operator<(const Candidate& o) const {
    // priority_queue puts the greatest on top, so inverting length makes the shortest win. Among
    // equal lengths the larger order wins, matching the step-by-step loop's `<=`, which keeps the
    // last equal edge. For lengths 3 and 3 at orders 4 and 10, order 10 is chosen.
    if (length != o.length) return length > o.length;
    return order < o.order;
  }
};

// Small sets of triangle numbers, one per position (a few triangles meet at a vertex).
using TriangleList = std::vector<int>;

// Linear search; the lists hold the few triangles meeting at one position.
void addOnce(TriangleList& list, int t) {
  if (std::find(list.begin(), list.end(), t) == list.end()) list.push_back(t);
}
// Swaps with the last element, so order is not kept; a missing t is ignored.
void removeFrom(TriangleList& list, int t) {
  auto it = std::find(list.begin(), list.end(), t);
  if (it == list.end()) return;
  *it = list.back();
  list.pop_back();
}

// verts_ points into the source's vertex array, which must stay unchanged while step runs.
// Triangle numbers are positions in tris_ and never change; dead triangles stay in place.
class Reducer {
 public:
  // Triangles are appended part by part in part order, so tris_ is grouped by part. The writer in
  // GenerateSquareMipLevel relies on that grouping. Triangles outside every part are not read.
  explicit Reducer(const SquareRecord& r) : verts_(r.getVrts()) {
    const li3V* faces = r.getFaces();
    for (int p = 0; p < r.getNumParts(); ++p) {
      const SquareRecord::Part& part = *r.getPart(p);
      for (uint32_t k = 0; k < part.faceCount; ++k) {
        const li3V& f = faces[part.firstFace + k];
        tris_.push_back(Triangle{{f.a, f.b, f.c}, p});
      }
    }
    // One number per distinct position: vertices compared exactly share theirs.
    const auto n = static_cast<int>(r.vertexCount);
    std::vector<int> order(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
    const PositionLess less;
    std::sort(order.begin(), order.end(), [&](int a, int b) { return less(verts_[a], verts_[b]); });
    position_.assign(static_cast<size_t>(n), 0);
    int id = -1;
    for (int i = 0; i < n; ++i) {
      // A new number starts only where the sorted neighbour is strictly less. Vertices 0 (1,0,0),
      // 1 (0,0,0) and 2 (1,0,0) sort as 1, 0, 2 and get numbers 1→0, 0→1, 2→1.
      if (i == 0 || less(verts_[order[static_cast<size_t>(i - 1)]], verts_[order[static_cast<size_t>(i)]])) ++id;
      position_[static_cast<size_t>(order[static_cast<size_t>(i)])] = id;
    }
    // With no vertices id stays -1 and at_ stays empty.
    at_.resize(static_cast<size_t>(id + 1));
    alive_ = tris_.size();
    for (size_t t = 0; t < tris_.size(); ++t) {
      // addOnce matters because two corners of one triangle may share a position.
      for (int16_t v : tris_[t].v) addOnce(at(v), static_cast<int>(t));
      push(static_cast<int>(t));
    }
  }

  size_t alive() const { return alive_; }
  const std::vector<Triangle>& triangles() const { return tris_; }

  // One collapse of the chosen edge; false when no edge qualifies or nothing was removed.
  bool step() {
    int t = -1, k = 0;
    // Entries for dead triangles or older versions are dropped lazily here.
    while (!heap_.empty()) {
      const Candidate c = heap_.top();
      heap_.pop();
      const auto tri = static_cast<size_t>(c.order / 3);
      if (!tris_[tri].alive || tris_[tri].version != c.version) continue;
      t = static_cast<int>(tri), k = static_cast<int>(c.order % 3);
      break;
    }
    // An empty queue means no edge qualifies, and the caller's loop stops.
    if (t < 0) return false;
    int16_t p, q;
    choose(tris_[static_cast<size_t>(t)], k, p, q);
    // collapse works on position numbers, so every index at Q is affected, not just q.
    return collapse(position_[static_cast<size_t>(p)], position_[static_cast<size_t>(q)]);
  }

 private:
  TriangleList& at(int16_t v) { return at_[static_cast<size_t>(position_[static_cast<size_t>(v)])]; }
  int positionOf(int16_t v) const { return position_[static_cast<size_t>(v)]; }

  // The corners holding the kept point P and the removed point Q of pair k, as the edge choice
  // orders them.
  void choose(const Triangle& tri, int k, int16_t& p, int16_t& q) const {
    const int16_t a = tri.v[kPairs[k][0]], b = tri.v[kPairs[k][1]];
    // The border end is kept against an inner one. A corner at a is never swapped away, so it
    // stays the kept end.
    const bool swap = onBorder(verts_[b]) && !isCorner(verts_[a]);
    p = swap ? b : a;
    q = swap ? a : b;
  }

  // Whether pair k of the triangle may be chosen, and its length.
  bool qualifies(const Triangle& tri, int k, float& length) const {
    const E3::Vector& a = verts_[tri.v[kPairs[k][0]]];
    const E3::Vector& b = verts_[tri.v[kPairs[k][1]]];
    length = distance(a, b);
    // The negated test also rejects NaN lengths.
    if (!(length <= kNoEdge)) return false;  // NaN or beyond any edge
    // Both ends are on the border but share neither x nor z, such as (-5000, y, 100) and (200, y,
    // 5000), so they are not on a common side.
    if (onBorder(a) && onBorder(b) && a.x != b.x && a.z != b.z) return false;
    return !(isCorner(a) && isCorner(b));
  }

  void push(int t) {
    const Triangle& tri = tris_[static_cast<size_t>(t)];
    for (int k = 0; k < 3; ++k) {
      float length;
      // Each queued candidate carries the version current at push time.
      if (qualifies(tri, k, length)) heap_.push(Candidate{length, int64_t{t} * 3 + k, tri.version});
    }
  }

  // P and Q are position numbers.
  bool collapse(int p, int q) {
    // The index pairs (kept, removed) of every triangle with corners at P and at Q.
    std::vector<std::pair<int16_t, int16_t>> pairs;
    // Only triangles touching Q can hold a removed index, since each removed index has position q.
    const TriangleList atQ = at_[static_cast<size_t>(q)];  // a copy: the lists change below
    const TriangleList& atP = at_[static_cast<size_t>(p)];
    for (int t : atQ) {
      if (std::find(atP.begin(), atP.end(), t) == atP.end()) continue;
      const Triangle& tri = tris_[static_cast<size_t>(t)];
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
          if (i != j && positionOf(tri.v[i]) == p && positionOf(tri.v[j]) == q) pairs.emplace_back(tri.v[i], tri.v[j]);
    }
    // Sorting makes the first pair for each removed index the one with the smallest kept index.
    // The step-by-step reduction gets the same choice from its std::set.
    std::sort(pairs.begin(), pairs.end());
    // removed -> the kept index of its first pair
    std::vector<std::pair<int16_t, int16_t>> replace;
    for (const auto& pair : pairs) {
      const int16_t kept = pair.first, removed = pair.second;
      // When P and Q are one position (a zero-length edge between two indices), both directions
      // appear. For the triangle (4, m, 1), pairs (4, m) and (m, 4) give m→4 and 4→m, so the two
      // indices only trade places and nothing is removed.
      auto it = std::find_if(replace.begin(), replace.end(), [&](const auto& r) { return r.first == removed; });
      if (it == replace.end()) replace.emplace_back(removed, kept);
    }
    bool removedAny = false;
    // Triangles that arrive degenerate are removed on the first collapse only; later degenerate
    // ones can only come from the replacement below, which removes them there.
    if (!degenerateDone_) {
      degenerateDone_ = true;
      for (size_t t = 0; t < tris_.size(); ++t)
        if (tris_[t].alive && tris_[t].degenerate()) removedAny |= kill(static_cast<int>(t));
    }
    for (int t : atQ) {
      Triangle& tri = tris_[static_cast<size_t>(t)];
      if (!tri.alive) continue;
      bool changed = false;
      for (int16_t& v : tri.v) {
        auto it = std::find_if(replace.begin(), replace.end(), [&](const auto& r) { return r.first == v; });
        // An entry mapping an index to itself leaves that corner as it is.
        if (it == replace.end() || it->second == v) continue;
        // The triangle leaves the list of its old corner before the index changes.
        removeFrom(at(v), t);
        v = it->second;
        changed = true;
      }
      if (!changed) continue;
      // Re-adding every corner keeps the per-position lists complete; addOnce skips ones already
      // present.
      for (int16_t v : tri.v) addOnce(at(v), t);
      if (tri.degenerate()) {
        removedAny |= kill(t);
      } else {
        // Positions never move, so only triangles whose corners changed need new candidates;
        // bumping version voids their old ones.
        ++tri.version;
        push(t);
      }
    }
    // false also when only the index swap above happened, which ends the reduction.
    return removedAny;
  }

  // Removing twice has no effect and returns false, so alive_ counts each triangle once.
  bool kill(int t) {
    Triangle& tri = tris_[static_cast<size_t>(t)];
    if (!tri.alive) return false;
    tri.alive = false;
    for (int16_t v : tri.v) removeFrom(at(v), t);
    --alive_;
    return true;
  }

  const E3::Vector* verts_;
  std::vector<Triangle> tris_;
  size_t alive_ = 0;
  std::vector<int> position_;         // per vertex, its position's number
  std::vector<TriangleList> at_;      // per position, the live triangles with a corner there
  // May hold stale entries; step skips them.
  std::priority_queue<Candidate> heap_;
  // Set by the first collapse.
  bool degenerateDone_ = false;
};

}  // namespace

void GenerateSquareMipLevel(SquareRecord* source, SquareRecord* destination, misc::mmf_write& image,
                            float ratio, int maxFaces, bool compact) {
  GenerateSquareMipLevel(source, destination, image, ratio, maxFaces, compact, stdout);
}

void GenerateSquareMipLevel(SquareRecord* source, SquareRecord* destination, misc::mmf_write& image,
                            float ratio, int maxFaces, bool compact, std::FILE* out) {
  // Null records make the call a no-op.
  if (source == nullptr || destination == nullptr) return;
  Reducer reducer(*source);
  const double scaled = static_cast<double>(reducer.triangles().size()) * static_cast<double>(ratio);
  // NaN or infinite products give 0; otherwise the value is clamped to [-1, 4e9] and truncated.
  // For 50 triangles and ratio 0.3f, the target is 15.
  int64_t target = std::isfinite(scaled) ? static_cast<int64_t>(std::clamp(scaled, -1.0, 4e9)) : 0;
  if (maxFaces < target) target = maxFaces;
  // Taken after maxFaces, so ratio 0 or maxFaces 0 still leaves a target of 2.
  if (target < 2) target = 2;
  while (static_cast<int64_t>(reducer.alive()) > target) {
    if (!reducer.step()) break;
    // One dot per collapse that removed at least one triangle.
    if (out != nullptr) std::fputc('.', out);
  }

  // The remaining triangles in one array, part by part.
  const size_t count = reducer.alive();
  char* base = image.getBase();
  const auto* dest = reinterpret_cast<char*>(destination);
  li3V* faces = nullptr;
  if (count > 0) {
    geometry::AlignImage(image);
    faces = static_cast<li3V*>(image.AllocateBlock(count * sizeof(li3V)));
  }
  // The offset is measured from destination, so destination must lie below the triangles.
  const int64_t offset = faces != nullptr ? reinterpret_cast<char*>(faces) - dest : 0;
  // Requires destination inside the image, a positive offset, and a value that fits the 32-bit
  // faces field. With no triangles left, faces stays null and offset stays 0.
  if (count > 0 && (dest < base || offset <= 0 || offset > int64_t{UINT32_MAX}))
    throw misc::error("GenerateSquareMipLevel: destination outside the image below its triangles");
  destination->faceCount = static_cast<uint32_t>(count);
  destination->faces = static_cast<uint32_t>(offset);
  const std::vector<Triangle>& tris = reducer.triangles();
  uint32_t t = 0;
  size_t next = 0;
  for (int p = 0; p < source->getNumParts(); ++p) {
    // The whole part record is copied first; only firstFace and faceCount are rewritten.
    std::memcpy(destination->getPart(p), source->getPart(p), sizeof(SquareRecord::Part));
    SquareRecord::Part& part = *destination->getPart(p);
    part.firstFace = t;
    // Walks tris_ once, since it is grouped by part in part order; dead triangles are skipped.
    for (; next < tris.size() && tris[next].part == p; ++next) {
      if (!tris[next].alive) continue;
      faces[t++] = li3V{tris[next].v[0], tris[next].v[1], tris[next].v[2]};
    }
    part.faceCount = t - part.firstFace;
  }

  if (compact) {
    auto print = [&](const char* text) {
      if (out != nullptr) std::fputs(text, out);
    };
    auto printFaces = [&]() {
      for (uint32_t i = 0; i < count && out != nullptr; ++i)
        std::fprintf(out, "%d,%d,%d ", faces[i].a, faces[i].b, faces[i].c);
      print("\n");
    };
    print("\n");
    printFaces();
    std::vector<reindex> pairs;
    // Numbers follow first use: each index gets the map's size at insertion. Faces (7,3,7),
    // (3,9,2) give 7→0, 3→1, 9→2, 2→3.
    std::map<int16_t, int32_t> number;
    for (uint32_t i = 0; i < count; ++i) {
      for (int16_t v : {faces[i].a, faces[i].b, faces[i].c}) {
        auto [it, added] = number.try_emplace(v, static_cast<int32_t>(number.size()));
        if (!added) continue;
        pairs.push_back(reindex{v, it->second});
        if (out != nullptr) std::fprintf(out, "%d->%d ", v, it->second);
      }
    }
    print("\n");
    // Moves source's vertices so each used vertex lands at its new number.
    ReindexVertexes(source, pairs.data(), static_cast<int>(pairs.size()), out);
    ReindexFaces(source, pairs.data(), static_cast<int>(pairs.size()));
    // Both records' triangles are renumbered with the same pairs, so they name the moved vertices.
    ReindexFaces(destination, pairs.data(), static_cast<int>(pairs.size()));
    printFaces();
  }
  // The final triangle count is printed even when compact is off.
  if (out != nullptr) std::fprintf(out, "%d\n", static_cast<int>(count));
}

}  // namespace landscape_old

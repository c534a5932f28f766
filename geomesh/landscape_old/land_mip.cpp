#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <queue>
#include <set>
#include <tuple>
#include <vector>

#include "geomesh/geometry/geometry_source.h"
#include "geomesh/landscape_old/land_edit.h"
#include "misc/error.h"

namespace landscape_old {
namespace {

constexpr float kHalf = 5000.0f;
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
  bool operator()(const E3::Vector& a, const E3::Vector& b) const {
    return std::tie(a.x, a.y, a.z) < std::tie(b.x, b.y, b.z);
  }
};

constexpr int kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};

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
  int64_t order;  // triangle x 3 + pair
  uint32_t version;
  bool operator<(const Candidate& o) const {
    if (length != o.length) return length > o.length;
    return order < o.order;
  }
};

class Reducer {
 public:
  Reducer(const SquareRecord& r) : verts_(r.getVrts()) {
    const li3V* faces = r.getFaces();
    for (int p = 0; p < r.getNumParts(); ++p) {
      const SquareRecord::Part& part = *r.getPart(p);
      for (uint32_t k = 0; k < part.faceCount; ++k) {
        const li3V& f = faces[part.firstFace + k];
        tris_.push_back(Triangle{{f.a, f.b, f.c}, p});
      }
    }
    alive_ = tris_.size();
    for (size_t t = 0; t < tris_.size(); ++t) {
      for (int16_t v : tris_[t].v) at_[verts_[v]].insert(static_cast<int>(t));
      push(static_cast<int>(t));
    }
  }

  size_t alive() const { return alive_; }
  const std::vector<Triangle>& triangles() const { return tris_; }

  // One collapse of the chosen edge; false when no edge qualifies or nothing was removed.
  bool step() {
    int t = -1, k = 0;
    while (!heap_.empty()) {
      const Candidate c = heap_.top();
      heap_.pop();
      const auto tri = static_cast<size_t>(c.order / 3);
      if (!tris_[tri].alive || tris_[tri].version != c.version) continue;
      t = static_cast<int>(tri), k = static_cast<int>(c.order % 3);
      break;
    }
    if (t < 0) return false;
    E3::Vector p, q;
    choose(tris_[static_cast<size_t>(t)], k, p, q);
    return collapse(p, q);
  }

 private:
  // Kept point P and removed point Q of pair k, as the edge choice orders them.
  void choose(const Triangle& tri, int k, E3::Vector& p, E3::Vector& q) const {
    const E3::Vector& a = verts_[tri.v[kPairs[k][0]]];
    const E3::Vector& b = verts_[tri.v[kPairs[k][1]]];
    const bool swap = onBorder(b) && !isCorner(a);
    p = swap ? b : a;
    q = swap ? a : b;
  }

  // Whether pair k of the triangle may be chosen, and its length.
  bool qualifies(const Triangle& tri, int k, float& length) const {
    const E3::Vector& a = verts_[tri.v[kPairs[k][0]]];
    const E3::Vector& b = verts_[tri.v[kPairs[k][1]]];
    length = distance(a, b);
    if (!(length <= kNoEdge)) return false;  // NaN or beyond any edge
    if (onBorder(a) && onBorder(b) && a.x != b.x && a.z != b.z) return false;
    return !(isCorner(a) && isCorner(b));
  }

  void push(int t) {
    const Triangle& tri = tris_[static_cast<size_t>(t)];
    for (int k = 0; k < 3; ++k) {
      float length;
      if (qualifies(tri, k, length)) heap_.push(Candidate{length, int64_t{t} * 3 + k, tri.version});
    }
  }

  bool collapse(const E3::Vector& p, const E3::Vector& q) {
    // The index pairs (kept, removed) of every triangle with corners at P and at Q.
    std::set<std::pair<int16_t, int16_t>> pairs;
    const std::set<int> atQ = at_[q];  // a copy: the sets change below
    const std::set<int>& atP = at_[p];
    for (int t : atQ) {
      if (atP.count(t) == 0) continue;
      const Triangle& tri = tris_[static_cast<size_t>(t)];
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
          if (i != j && verts_[tri.v[i]] == p && verts_[tri.v[j]] == q) pairs.emplace(tri.v[i], tri.v[j]);
    }
    std::map<int16_t, int16_t> replace;  // removed -> the kept index of its first pair
    for (const auto& [kept, removed] : pairs) replace.try_emplace(removed, kept);
    bool removedAny = false;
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
        auto it = replace.find(v);
        if (it == replace.end() || it->second == v) continue;
        at_[verts_[v]].erase(t);
        v = it->second;
        changed = true;
      }
      if (!changed) continue;
      for (int16_t v : tri.v) at_[verts_[v]].insert(t);
      if (tri.degenerate()) {
        removedAny |= kill(t);
      } else {
        ++tri.version;
        push(t);
      }
    }
    return removedAny;
  }

  bool kill(int t) {
    Triangle& tri = tris_[static_cast<size_t>(t)];
    if (!tri.alive) return false;
    tri.alive = false;
    for (int16_t v : tri.v) at_[verts_[v]].erase(t);
    --alive_;
    return true;
  }

  const E3::Vector* verts_;
  std::vector<Triangle> tris_;
  size_t alive_ = 0;
  std::map<E3::Vector, std::set<int>, PositionLess> at_;  // live triangles with a corner there
  std::priority_queue<Candidate> heap_;
  bool degenerateDone_ = false;
};

}  // namespace

void GenerateSquareMipLevel(SquareRecord* source, SquareRecord* destination, misc::mmf_write& image,
                            float ratio, int maxFaces, bool compact) {
  GenerateSquareMipLevel(source, destination, image, ratio, maxFaces, compact, stdout);
}

void GenerateSquareMipLevel(SquareRecord* source, SquareRecord* destination, misc::mmf_write& image,
                            float ratio, int maxFaces, bool compact, std::FILE* out) {
  if (source == nullptr || destination == nullptr) return;
  Reducer reducer(*source);
  const double scaled = static_cast<double>(reducer.triangles().size()) * static_cast<double>(ratio);
  int64_t target = std::isfinite(scaled) ? static_cast<int64_t>(std::clamp(scaled, -1.0, 4e9)) : 0;
  if (maxFaces < target) target = maxFaces;
  if (target < 2) target = 2;
  while (static_cast<int64_t>(reducer.alive()) > target) {
    if (!reducer.step()) break;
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
  const int64_t offset = faces != nullptr ? reinterpret_cast<char*>(faces) - dest : 0;
  if (count > 0 && (dest < base || offset <= 0 || offset > int64_t{UINT32_MAX}))
    throw misc::error("GenerateSquareMipLevel: destination outside the image below its triangles");
  destination->faceCount = static_cast<uint32_t>(count);
  destination->faces = static_cast<uint32_t>(offset);
  const std::vector<Triangle>& tris = reducer.triangles();
  uint32_t t = 0;
  size_t next = 0;
  for (int p = 0; p < source->getNumParts(); ++p) {
    std::memcpy(destination->getPart(p), source->getPart(p), sizeof(SquareRecord::Part));
    SquareRecord::Part& part = *destination->getPart(p);
    part.firstFace = t;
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
    ReindexVertexes(source, pairs.data(), static_cast<int>(pairs.size()), out);
    ReindexFaces(source, pairs.data(), static_cast<int>(pairs.size()));
    ReindexFaces(destination, pairs.data(), static_cast<int>(pairs.size()));
    printFaces();
  }
  if (out != nullptr) std::fprintf(out, "%d\n", static_cast<int>(count));
}

}  // namespace landscape_old

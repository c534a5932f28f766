/*
 * Implements the merge and copy steps of shared sources. Merge first checks every item and totals
 * each format, so a bad list throws before the scratch image grows. It then builds one candidate
 * per format, in ascending format order, and looks it up by content hash and byte comparison. A
 * match discards the candidate by rolling the scratch back; otherwise the candidate joins shared_
 * and byHash_. Write copies each kept source once into the output image and records it in
 * written_, which output and Redirect read, so Redirect only moves items after Write.
 */
#include "geomesh/geometry/shared_sources.h"

#include <cstring>
#include <utility>

#include "geomesh/geometry/merge_detail.h"
#include "misc/error.h"

namespace geometry {
namespace {

// Line sources get a format of their own: they never share a source with triangles.
constexpr int kLinesFormat = 0x8000;

// A line source of type 0x2 gets format 0x8002, so it sorts after every triangle format and is
// never merged with triangles of the same type.
int formatOf(const GeometrySource& s) { return s.getType() | (s.hasLines() ? kLinesFormat : 0); }

// Material value (no material first), then group number.
struct GroupOrder {
  // Materials compare by value through their operator<, so equal materials at different addresses
  // share a group. A null material sorts before any other, and two nulls or two equal materials
  // fall through to the group number.
  bool operator()(const std::pair<material::Material*, int16_t>& a,
                  const std::pair<material::Material*, int16_t>& b) const {
    const material::Material *x = a.first, *y = b.first;
    if (x == nullptr || y == nullptr) {
      if ((x == nullptr) != (y == nullptr)) return x == nullptr;
    } else if (*x < *y) {
      return true;
    } else if (*y < *x) {
      return false;
    }
    return a.second < b.second;
  }
};

using Groups =
    std::map<std::pair<material::Material*, int16_t>, std::vector<GeometryItem*>, GroupOrder>;

// Faces and vertices are summed as int64_t so that checkTotals sees the true total before Merge
// narrows it to int. The layout of the format is taken from last.
struct Format {
  Groups groups;
  const GeometrySource* last = nullptr;  // the source of the format's last item
  int64_t faces = 0, vertices = 0;
};

// Mixes the element count before the bytes, so arrays whose bytes would run together alike, such
// as faces moved into lines, still hash differently. An empty vector counts as 0 elements.
template <class T>
void hashArray(uint64_t& h, const misc::vector<T>& v) {
  const int n = v.empty() ? 0 : v.count();
  auto mix = [&h](const unsigned char* p, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) h = (h ^ p[i]) * 1099511628211ull;
  };
  mix(reinterpret_cast<const unsigned char*>(&n), sizeof n);
  if (n > 0) mix(reinterpret_cast<const unsigned char*>(v.data()), sizeof(T) * n);
}

// An empty vector counts as 0 elements, so memcmp runs only when both arrays hold elements.
template <class T>
bool sameBytes(const misc::vector<T>& a, const misc::vector<T>& b) {
  const int n = a.empty() ? 0 : a.count();
  if (n != (b.empty() ? 0 : b.count())) return false;
  return n == 0 || std::memcmp(a.data(), b.data(), sizeof(T) * n) == 0;
}

uint64_t hashOf(const GeometrySource& s) {
  uint64_t h = 14695981039346656037ull;
  hashArray(h, s.faces);
  hashArray(h, s.lines);
  hashArray(h, s.verts);
  hashArray(h, s.norms);
  for (const auto& t : s.tverts) hashArray(h, t);
  hashArray(h, s.colors);
  return h;
}

// Every array holds the same elements, byte for byte.
bool sameSource(const GeometrySource& a, const GeometrySource& b) {
  if (!sameBytes(a.faces, b.faces) || !sameBytes(a.lines, b.lines) ||
      !sameBytes(a.verts, b.verts) || !sameBytes(a.norms, b.norms) ||
      !sameBytes(a.colors, b.colors))
    return false;
  for (int c = 0; c < 4; ++c) {
    if (!sameBytes(a.tverts[c], b.tverts[c])) return false;
  }
  return true;
}

}  // namespace

// Equal hashes alone never share a source: each candidate in the hash bucket is compared byte for
// byte.
GeometrySource* SharedSources::find(const GeometrySource& candidate, uint64_t& hash) const {
  hash = hashOf(candidate);
  auto [first, last] = byHash_.equal_range(hash);
  for (auto it = first; it != last; ++it) {
    if (sameSource(*it->second, candidate)) return it->second;
  }
  return nullptr;
}

void SharedSources::Merge(const std::list<GeometryItem*>& items,
                          const material::MaterialMap& materials, ItemVector& merged) {
  merged.clear();
  // Everything is checked before the scratch image is touched.
  std::map<int, Format> formats;
  // Every material must be in the map, because the build loop below reads the result of
  // materials.find without checking it.
  for (GeometryItem* item : items) {
    if (item == nullptr || item->source.isNull())
      throw misc::error("geometry: an item without a source");
    material::Material* mat = item->material.get();
    if (mat != nullptr && materials.find(mat) == materials.end()) {
      throw misc::error("geometry: material %.32s (%.32s) was not written", mat->mat, mat->sem);
    }
    Format& f = formats[formatOf(*item->source)];
    f.groups[{mat, item->group}].push_back(item);
    f.last = item->source.get();
    // Negative counts add nothing to the totals.
    f.faces += std::max(item->faceCount, 0);
    f.vertices += std::max(item->vertexCount, 0);
  }
  // Runs all checks before anything is allocated. For example, two 20000-vertex items of one
  // format total 40000 vertices, and checkTotals throws here.
  for (auto& [format, f] : formats) {
    const detail::Layout layout = detail::layoutOf(*f.last);
    detail::checkTotals(f.faces, f.vertices);
    for (auto& [key, group] : f.groups) {
      for (GeometryItem* item : group) detail::checkItem(*item, layout);
    }
  }

  for (auto& [format, f] : formats) {
    // Marks taken per format, so a failure undoes only this format's scratch bytes and merged
    // items.
    const int mark = scratch_.getUsed();
    const size_t firstItem = merged.size();
    try {
      AlignImage(scratch_);
      auto* source = ::new (scratch_) GeometrySource();
      detail::allocateArrays(*source, detail::layoutOf(*f.last), static_cast<int>(f.faces),
                             static_cast<int>(f.vertices), scratch_);
      // Offsets of each group in the merged arrays. Three groups of 2 faces and 4 vertices start
      // at faces 0, 2, 4 and vertices 0, 4, 8. The counts of m are read after appending to advance
      // them.
      int faceBase = 0, vertexBase = 0;
      for (auto& [key, group] : f.groups) {
        merged.emplace_back();
        GeometryItem& m = merged.back();
        m.source = source;
        m.material = key.first == nullptr ? nullptr : materials.find(key.first)->second;
        m.group = key.second;
        m.firstFace = faceBase;
        m.firstVertex = vertexBase;
        for (GeometryItem* item : group) detail::appendItem(*source, m, *item);
        // Bounds cover only this group's vertices of the shared source.
        m.bounds.compute(source->verts.data() + m.firstVertex, m.vertexCount);
        faceBase += m.faceCount;
        vertexBase += m.vertexCount;
      }
      uint64_t hash = 0;
      // The candidate is searched only once it is fully built. On a match, the items made for this
      // format take the kept source and the candidate's bytes are given back.
      if (GeometrySource* same = find(*source, hash)) {
        for (size_t i = firstItem; i < merged.size(); ++i) merged[i].source = same;
        scratch_.setUsed(mark);
      } else {
        shared_.push_back(source);
        byHash_.emplace(hash, source);
      }
    } catch (...) {
      merged.resize(firstItem);
      scratch_.setUsed(mark);
      throw;
    }
  }
}

void SharedSources::Write(misc::mmf_write& image) {
  for (GeometrySource* s : shared_) {
    // A source already in written_ is skipped, so repeated Writes add nothing.
    if (written_.count(s) != 0) continue;
    // Aligning places every copy at an offset that is a multiple of 4.
    AlignImage(image);
    auto* out = ::new (image) GeometrySource();
    out->setFaces(s->faces.data(), s->faces.count(), &image);
    out->setLines(s->lines.data(), s->lines.count(), &image);
    out->setVerts(s->verts.data(), s->verts.count(), &image);
    out->setNorms(s->norms.data(), s->norms.count(), &image);
    for (int c = 0; c < 4; ++c)
      out->setTVerts(c, s->tverts[c].data(), s->tverts[c].count(), &image);
    out->setColors(s->colors.data(), s->colors.count(), &image);
    written_.emplace(s, out);
  }
}

GeometrySource* SharedSources::output(const GeometrySource* shared) const {
  auto it = written_.find(shared);
  return it == written_.end() ? nullptr : it->second;
}

// An item whose source has no copy keeps its source.
void SharedSources::Redirect(GeometryItem& item) const {
  if (GeometrySource* out = output(item.source.get())) item.source = out;
}

}  // namespace geometry

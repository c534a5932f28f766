/*
 * Implements the merge steps: layoutOf picks the target's arrays, and checkItem and checkTotals
 * refuse bad input without allocating. allocateArrays reserves the target's arrays in the image,
 * and appendItem copies one checked item after the previous ones. Because the checks allocate
 * nothing, a caller can refuse a whole list before allocateArrays writes to the image. Vertex
 * indices are handled throughout as 16-bit values relative to an item's first vertex.
 */
#include "geomesh/geometry/merge_detail.h"

#include <algorithm>
#include <climits>

#include "misc/error.h"

namespace geometry::detail {
namespace {

// The index of vertex v of an item that starts at `first`, as 16-bit arithmetic gives it.
uint16_t relative(int16_t v, int32_t first) {
  // Both operands wrap modulo 2^16: with v stored as -25540 (39996) and first 39996 the result is
  // 0, and with v 0 and first 1 it is 65535, which fails any count check.
  return static_cast<uint16_t>(static_cast<uint16_t>(v) - static_cast<uint32_t>(first));
}

// Clamping available to 0 and summing in 64 bits keep a negative count, or a first + count beyond
// INT32_MAX, from passing; for example, first 0 with count -1 is refused.
bool inside(int32_t first, int32_t count, int available) {
  return first >= 0 && count >= 0 &&
         static_cast<int64_t>(first) + count <= static_cast<int64_t>(std::max(available, 0));
}

template <class T>
void allocateAligned(misc::vector<T>& v, int count, misc::mmf_write& image) {
  // Aligning before each allocation puts every array at a 4-byte boundary; the vertices after one
  // 6-byte face, for example, start at offset 8.
  AlignImage(image);
  v.allocate(count, image);
}

}  // namespace

Layout layoutOf(const GeometrySource& source) {
  Layout l;
  l.lines = source.faces.empty() && !source.lines.empty();
  l.norms = !source.norms.empty();
  l.colors = !source.colors.empty();
  while (l.channels < 4 && !source.tverts[l.channels].empty()) ++l.channels;
  return l;
}

void checkItem(const GeometryItem& item, const Layout& layout) {
  const GeometrySource* src = item.source.get();
  if (src == nullptr) throw misc::error("geometry: an item without a source");
  // Only items with faces are tested for kind, so an empty item of either kind passes.
  if (item.faceCount > 0 && src->hasLines() != layout.lines)
    throw misc::error("geometry: triangles and lines in one merged source");
  const int available = layout.lines ? src->lines.count() : src->faces.count();
  if (!inside(item.firstFace, item.faceCount, available)) {
    throw misc::error("geometry: item faces %d+%d outside the %d of its source", item.firstFace,
                      item.faceCount, available);
  }
  if (!inside(item.firstVertex, item.vertexCount, src->verts.count())) {
    throw misc::error("geometry: item vertices %d+%d outside the %d of its source",
                      item.firstVertex, item.vertexCount, src->verts.count());
  }
  // Comparing the unsigned relative index with the count checks both bounds at once, because an
  // index below firstVertex wraps to a large value.
  const uint32_t n = static_cast<uint32_t>(item.vertexCount);
  for (int i = 0; i < item.faceCount; ++i) {
    const int at = item.firstFace + i;
    bool ok;
    if (layout.lines) {
      const li2V& l = src->lines[at];
      ok = relative(l.a, item.firstVertex) < n && relative(l.b, item.firstVertex) < n;
    } else {
      const li3V& f = src->faces[at];
      ok = relative(f.a, item.firstVertex) < n && relative(f.b, item.firstVertex) < n &&
           relative(f.c, item.firstVertex) < n;
    }
    if (!ok) {
      throw misc::error("geometry: face %d refers to a vertex outside its item (%d+%d)", at,
                        item.firstVertex, item.vertexCount);
    }
  }
}

void checkTotals(int64_t faces, int64_t vertices) {
  if (vertices > GeometrySource::kMaxVertices) {
    throw misc::error("geometry: %lld vertices in one source exceed the %d of 16-bit indices",
                      static_cast<long long>(vertices), GeometrySource::kMaxVertices);
  }
  // Keeps the byte size of the triangle array within int.
  if (faces > INT_MAX / static_cast<int64_t>(sizeof(li3V))) {
    throw misc::error("geometry: %lld faces in one source", static_cast<long long>(faces));
  }
}

void allocateArrays(GeometrySource& target, const Layout& layout, int faces, int vertices,
                    misc::mmf_write& image) {
  // Allocation order is triangles or lines, then vertices, normals, texture channels and colours.
  if (layout.lines) {
    allocateAligned(target.lines, faces, image);
  } else {
    allocateAligned(target.faces, faces, image);
  }
  allocateAligned(target.verts, vertices, image);
  if (layout.norms) allocateAligned(target.norms, vertices, image);
  for (int c = 0; c < layout.channels; ++c) allocateAligned(target.tverts[c], vertices, image);
  if (layout.colors) allocateAligned(target.colors, vertices, image);
}

void appendItem(GeometrySource& target, GeometryItem& merged, const GeometryItem& item) {
  const GeometrySource& src = *item.source;
  // The bases are merged's current end, read before its counts grow at the end of this function.
  const int faceBase = merged.firstFace + merged.faceCount;
  const int vertexBase = merged.firstVertex + merged.vertexCount;
  auto moved = [&](int16_t v) {
    return static_cast<int16_t>(vertexBase + relative(v, item.firstVertex));
  };
  // The kind follows which array target has, as allocateArrays chose it from the layout.
  if (!target.lines.empty() && target.faces.empty()) {
    for (int i = 0; i < item.faceCount; ++i) {
      const li2V& l = src.lines[item.firstFace + i];
      target.lines[faceBase + i] = li2V{moved(l.a), moved(l.b)};
    }
  } else {
    for (int i = 0; i < item.faceCount; ++i) {
      const li3V& f = src.faces[item.firstFace + i];
      target.faces[faceBase + i] = li3V{moved(f.a), moved(f.b), moved(f.c)};
    }
  }
  const bool norms = !target.norms.empty(), colors = !target.colors.empty();
  for (int i = 0; i < item.vertexCount; ++i) {
    const int from = item.firstVertex + i, at = vertexBase + i;
    target.verts[at] = src.verts[from];
    // Per-vertex values are copied only where the item's source has them; other slots of target
    // keep what allocation left there.
    if (norms && from < src.norms.count()) target.norms[at] = src.norms[from];
    if (colors && from < src.colors.count()) target.colors[at] = src.colors[from];
    for (int c = 0; c < 4 && !target.tverts[c].empty(); ++c) {
      if (from < src.tverts[c].count()) target.tverts[c][at] = src.tverts[c][from];
    }
  }
  merged.faceCount += item.faceCount;
  merged.vertexCount += item.vertexCount;
}

}  // namespace geometry::detail

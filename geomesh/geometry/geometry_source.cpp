/*
 * Fills and compares the arrays of a geometry source, tests points against its triangles, and
 * merges a list of items into one source. Every setter goes through setArray: an empty array is
 * allocated, aligned first when it goes into an image, while an existing one is overwritten in
 * place. buildFromList groups items by material value and runs the detail checks before
 * allocating. It then appends each group into one merged item, whose material is copied into the
 * image and whose bounds cover only its own vertices.
 */
#include "geomesh/geometry/geometry_source.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "geomesh/geometry/merge_detail.h"
#include "geomesh/geometry/point_in_triangle.h"
#include "geomesh/material/material.h"
#include "misc/error.h"

namespace geometry {
namespace {

template <class T>
void setArray(misc::vector<T>& v, const T* src, int count, misc::mmf_write* image) {
  // A null source or a count of zero or less leaves the array as it is, even when it is empty.
  if (src == nullptr || count <= 0) return;
  if (v.empty()) {
    // Padding comes only before a new block; an existing array stays where it is.
    if (image != nullptr) AlignImage(*image);
    v.allocate(count, image);
  } else if (count > v.count()) {
    // An existing array never grows. Fewer elements overwrite its start and leave the rest; more
    // elements throw.
    throw misc::error("geometry: %d elements do not fit an array of %d", count, v.count());
  }
  std::copy(src, src + count, v.data());
}

template <class T>
bool sameArray(const misc::vector<T>& a, const misc::vector<T>& b) {
  // Negative counts read as empty, so an array with count -1 equals one with count 0.
  const int n = std::max(a.count(), 0);
  if (n != std::max(b.count(), 0)) return false;
  return n == 0 || std::equal(a.data(), a.data() + n, b.data());
}

// Material values, items without a material first.
struct MaterialOrder {
  bool operator()(const material::Material* a, const material::Material* b) const {
    // Null sorts before any material and two nulls are equivalent, so all items without a material
    // form one group.
    if (a == nullptr || b == nullptr) return a == nullptr && b != nullptr;
    return *a < *b;
  }
};

}  // namespace

void AlignImage(misc::mmf_write& image) {
  // Example: with 13 bytes used, 13 % 4 = 1 and the pad is 3, ending at 16. With 16 used, the
  // outer % 4 turns 4 into 0 and nothing is allocated.
  const int pad = (4 - image.getUsed() % 4) % 4;
  if (pad != 0) image.AllocateBlock(static_cast<uint64_t>(pad));
}

void Bounds::compute(const E3::Vector* verts, int count) {
  box.reset();
  for (int i = 0; i < count; ++i)
    box.InsertPoint(Vector3(verts[i].x, verts[i].y, verts[i].z), i == 0);
  // With no vertices, the box stays as reset() left it.
  if (count <= 0) {
    center = Vector3(0, 0, 0);
    radius = 0;
    return;
  }
  center = box.center();
  radius = box.diameter() / 2;
}

// The unsigned long arguments are narrowed to 32 bits.
GeometryItem::GeometryItem(GeometrySource* src, unsigned long firstFace_,
                           unsigned long firstVertex_, unsigned long faceCount_,
                           unsigned long vertexCount_, material::Material* mat)
    : source(src),
      material(mat),
      firstFace(static_cast<int32_t>(firstFace_)),
      firstVertex(static_cast<int32_t>(firstVertex_)),
      faceCount(static_cast<int32_t>(faceCount_)),
      vertexCount(static_cast<int32_t>(vertexCount_)) {}

int GeometrySource::getType() const {
  int type = 0;
  if (!verts.empty()) type |= kPosition;
  if (!norms.empty()) type |= kNormal;
  if (!colors.empty()) type |= kDiffuse;
  // Only the highest non-empty channel counts. With position, normals and channels 0 and 2 filled,
  // the type is 0x2 | 0x10 plus 3 * 0x100, which is 0x312.
  for (int c = 3; c >= 0; --c) {
    if (!tverts[c].empty()) {
      type += (c + 1) * kTexCount;
      break;
    }
  }
  return type;
}

bool GeometryItem::IsPointInside(float x, float z) const {
  const GeometrySource* s = source.get();
  return s != nullptr && s->IsPointInside(x, z, firstFace, faceCount);
}

bool GeometrySource::IsPointInside(float x, float z, int first, int count) const {
  const int nf = faces.count(), nv = verts.count();
  // The sum is formed in 64 bits, so a large first plus count cannot overflow. The range is then
  // clipped to the faces, and a negative first starts at 0.
  const int64_t end = std::min<int64_t>(static_cast<int64_t>(first) + count, nf);
  for (int64_t i = std::max(first, 0); i < end; ++i) {
    const li3V& f = faces[i];
    // Each triangle's indices are checked, so a face with a bad index is skipped instead of
    // reading outside verts.
    if (f.a < 0 || f.a >= nv || f.b < 0 || f.b >= nv || f.c < 0 || f.c >= nv) continue;
    if (PointInTriangle(verts[f.a], verts[f.b], verts[f.c], x, z)) return true;
  }
  return false;
}

void GeometrySource::setFaces(const li3V* src, int count, misc::mmf_write* image) {
  setArray(faces, src, count, image);
}
void GeometrySource::setLines(const li2V* src, int count, misc::mmf_write* image) {
  setArray(lines, src, count, image);
}
void GeometrySource::setVerts(const E3::Vector* src, int count, misc::mmf_write* image) {
  setArray(verts, src, count, image);
}
void GeometrySource::setNorms(const E3::Vector* src, int count, misc::mmf_write* image) {
  setArray(norms, src, count, image);
}
void GeometrySource::setTVerts(int channel, const ltv2V* src, int count, misc::mmf_write* image) {
  // Channels outside 0 to 3 are ignored without an error.
  if (channel >= 0 && channel < 4) setArray(tverts[channel], src, count, image);
}
void GeometrySource::setColors(const uint32_t* src, int count, misc::mmf_write* image) {
  setArray(colors, src, count, image);
}

namespace {

// The first-generation merge into `merged`, a vector of items of any allocator.
template <class Items>
void buildFromList(GeometrySource& source, std::list<GeometryItem*>& items,
                   misc::mmf_write& image, Items& merged) {
  // An empty list leaves merged empty and allocates nothing.
  merged.clear();
  if (items.empty()) return;
  // Groups by material value, list order kept within a group.
  std::map<material::Material*, std::vector<GeometryItem*>, MaterialOrder> groups;
  int64_t faceTotal = 0, vertexTotal = 0;
  const GeometrySource* last = nullptr;
  for (GeometryItem* item : items) {
    if (item == nullptr || item->source.isNull())
      throw misc::error("geometry: an item without a source");
    // Negative counts add nothing, and the 64-bit totals cannot overflow before checkTotals sees
    // them.
    faceTotal += std::max(item->faceCount, 0);
    vertexTotal += std::max(item->vertexCount, 0);
    groups[item->material.get()].push_back(item);
    last = item->source.get();
  }
  // The layout comes from the last item's source only.
  const detail::Layout layout = detail::layoutOf(*last);
  detail::checkTotals(faceTotal, vertexTotal);
  // All checks run before allocateArrays, so nothing is allocated for a list they reject.
  for (GeometryItem* item : items) detail::checkItem(*item, layout);

  detail::allocateArrays(source, layout, static_cast<int>(faceTotal),
                         static_cast<int>(vertexTotal), image);
  // One slot per group is reserved, so merged does not reallocate while the groups are appended.
  merged.reserve(groups.size());
  int faceBase = 0, vertexBase = 0;
  for (auto& [mat, group] : groups) {
    merged.emplace_back();
    GeometryItem& m = merged.back();
    m.source = &source;
    m.firstFace = faceBase;
    m.firstVertex = vertexBase;
    // The merged item's counts start at 0 and are read after appending, to move the bases on.
    for (GeometryItem* item : group) detail::appendItem(source, m, *item);
    if (mat != nullptr) {
      AlignImage(image);
      // The copy is built in the image, so the merged item does not point to the caller's
      // material.
      auto* copy = new (image) material::Material();
      copy->CopyFrom(*mat, image);
      m.material = copy;
    }
    // The bounds cover only this group's vertices, which start at firstVertex in the merged array.
    m.bounds.compute(source.verts.data() + m.firstVertex, m.vertexCount);
    // Groups lie end to end: a group of 30 faces starting at face 0 moves the next group's first
    // face to 30.
    faceBase += m.faceCount;
    vertexBase += m.vertexCount;
  }
}

}  // namespace

void GeometrySource::BuildFromList(std::list<GeometryItem*>& items, misc::mmf_write& image,
                                   ItemVector& merged) {
  buildFromList(*this, items, image, merged);
}

void GeometrySource::BuildFromList(std::list<GeometryItem*>& items, misc::mmf_write& image,
                                   std::vector<GeometryItem>& merged) {
  buildFromList(*this, items, image, merged);
}

void GeometrySource::freeHeap() noexcept {
  faces.freeHeap();
  lines.freeHeap();
  verts.freeHeap();
  norms.freeHeap();
  for (auto& t : tverts) t.freeHeap();
  colors.freeHeap();
}

bool GeometrySource::operator==(const GeometrySource& o) const {
  if (!sameArray(faces, o.faces) || !sameArray(lines, o.lines) || !sameArray(verts, o.verts) ||
      !sameArray(norms, o.norms) || !sameArray(colors, o.colors))
    return false;
  for (int c = 0; c < 4; ++c) {
    if (!sameArray(tverts[c], o.tverts[c])) return false;
  }
  return true;
}

}  // namespace geometry

#include "geomesh/geometry/geometry_source.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "geomesh/material/material.h"
#include "misc/error.h"

namespace geometry {
namespace {

template <class T>
void setArray(misc::vector<T>& v, const T* src, int count, misc::mmf_write* image) {
  if (!v.empty() || count <= 0) return;
  v.allocate(count, image);
  std::copy(src, src + count, v.data());
}

template <class T>
bool sameArray(const misc::vector<T>& a, const misc::vector<T>& b) {
  const int n = std::max(a.count(), 0);
  if (n != std::max(b.count(), 0)) return false;
  return n == 0 || std::equal(a.data(), a.data() + n, b.data());
}

int channelCount(const GeometrySource& s) {
  int n = 0;
  while (n < 4 && !s.tverts[n].empty()) ++n;
  return n;
}

}  // namespace

void Bounds::compute(const E3::Vector* verts, int count) {
  box.reset();
  for (int i = 0; i < count; ++i) box.InsertPoint(Vector3(verts[i].x, verts[i].y, verts[i].z), i == 0);
  if (count <= 0) {
    center = Vector3(0, 0, 0);
    radius = 0;
    return;
  }
  center = box.center();
  radius = box.diameter() / 2;
}

GeometryItem::GeometryItem(GeometrySource* src, unsigned long firstFace_, unsigned long firstVertex_,
                           unsigned long faceCount_, unsigned long vertexCount_,
                           material::Material* mat)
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
  for (int c = 3; c >= 0; --c) {
    if (!tverts[c].empty()) {
      type += (c + 1) * kTexCount;
      break;
    }
  }
  return type;
}

bool GeometrySource::IsPointInside(float x, float z, int first, int count) const {
  auto e = [x, z](const E3::Vector& p, const E3::Vector& q) {
    return (q.z - p.z) * (x - p.x) - (z - p.z) * (q.x - p.x);
  };
  const int nf = faces.count(), nv = verts.count();
  for (int i = std::max(first, 0); i < first + count && i < nf; ++i) {
    const li3V& f = faces[i];
    if (f.a < 0 || f.a >= nv || f.b < 0 || f.b >= nv || f.c < 0 || f.c >= nv) continue;
    const E3::Vector &a = verts[f.a], &b = verts[f.b], &c = verts[f.c];
    if (e(a, b) >= 0 && e(b, c) >= 0 && e(c, a) >= 0) return true;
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
  if (channel >= 0 && channel < 4) setArray(tverts[channel], src, count, image);
}
void GeometrySource::setColors(const uint32_t* src, int count, misc::mmf_write* image) {
  setArray(colors, src, count, image);
}

void GeometrySource::BuildFromList(std::list<GeometryItem*>& items, misc::mmf_write& image,
                                   ItemVector& merged) {
  merged.clear();
  // Groups by material value, list order kept within a group.
  std::map<material::Material*, std::vector<GeometryItem*>, material::Pred_MaterialPointers> groups;
  int64_t faceTotal = 0, vertexTotal = 0;
  const GeometrySource* layout = nullptr;
  for (GeometryItem* item : items) {
    faceTotal += std::max(item->faceCount, 0);
    vertexTotal += std::max(item->vertexCount, 0);
    groups[item->material.get()].push_back(item);
    layout = item->source.get();
  }
  if (layout == nullptr) return;
  // Indices are 16 bits wide: refuse what would wrap instead of writing wrapped indices.
  if (vertexTotal > 65536 || faceTotal > INT32_MAX / 8) {
    throw misc::error("geometry: %lld vertices do not fit 16-bit indices",
                      static_cast<long long>(vertexTotal));
  }
  const bool triangles = !layout->faces.empty();
  const int channels = channelCount(*layout);
  const int nf = static_cast<int>(faceTotal), nv = static_cast<int>(vertexTotal);
  if (triangles) {
    faces.allocate(nf, image);
  } else {
    lines.allocate(nf, image);
  }
  verts.allocate(nv, image);
  if (!layout->norms.empty()) norms.allocate(nv, image);
  if (!layout->colors.empty()) colors.allocate(nv, image);
  for (int c = 0; c < channels; ++c) tverts[c].allocate(nv, image);

  merged.reserve(groups.size());
  int faceBase = 0, vertexBase = 0;
  for (auto& [mat, group] : groups) {
    merged.emplace_back();
    GeometryItem& m = merged.back();
    m.source = this;
    m.firstFace = faceBase;
    m.firstVertex = vertexBase;
    for (GeometryItem* item : group) {
      const GeometrySource& src = *item->source;
      // 16-bit index arithmetic, as stored.
      const int shift = m.firstVertex + m.vertexCount - item->firstVertex;
      for (int i = 0; i < item->faceCount; ++i) {
        const int at = m.firstFace + m.faceCount + i;
        if (triangles) {
          const li3V& f = src.faces[item->firstFace + i];
          faces[at] = li3V{static_cast<int16_t>(f.a + shift), static_cast<int16_t>(f.b + shift),
                           static_cast<int16_t>(f.c + shift)};
        } else {
          const li2V& l = src.lines[item->firstFace + i];
          lines[at] = li2V{static_cast<int16_t>(l.a + shift), static_cast<int16_t>(l.b + shift)};
        }
      }
      for (int i = 0; i < item->vertexCount; ++i) {
        const int from = item->firstVertex + i, at = m.firstVertex + m.vertexCount + i;
        verts[at] = src.verts[from];
        if (!norms.empty() && from < src.norms.count()) norms[at] = src.norms[from];
        if (!colors.empty() && from < src.colors.count()) colors[at] = src.colors[from];
        for (int c = 0; c < channels; ++c) {
          if (from < src.tverts[c].count()) tverts[c][at] = src.tverts[c][from];
        }
      }
      m.faceCount += item->faceCount;
      m.vertexCount += item->vertexCount;
    }
    if (mat != nullptr) {
      auto* copy = new (image) material::Material();
      copy->CopyFrom(*mat, image);
      m.material = copy;
    }
    m.bounds.compute(verts.data() + m.firstVertex, m.vertexCount);
    faceBase += m.faceCount;
    vertexBase += m.vertexCount;
  }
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

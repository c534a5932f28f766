/*
 * Builds Square records inside an image and answers per-square queries. One constructor checks and
 * merges geometry items. For level 0 it also links the triangles, finds the start triangle, keeps
 * the normals as received and records each face's part. The copy constructor duplicates another
 * square's arrays and sends each part's material through the map. Queries run on the SquareMesh
 * that view() builds over the record's own arrays. Semantic lookups go from face to types, then to
 * the part and its material.
 */
#include "geomesh/landscape/square.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "geomesh/frame/semantic.h"
#include "geomesh/landscape/build_messages.h"
#include "geomesh/landscape/neighbour_info.h"
#include "geomesh/material/material.h"
#include "misc/error.h"

namespace landscape {
namespace {

// An empty or null source leaves the destination unallocated, so it stays empty rather than
// getting a zero-length block.
template <class T>
void copyArray(misc::vector<T>& to, const misc::vector<T>& from, misc::mmf_write& image) {
  const int n = from.count();
  if (n <= 0 || from.data() == nullptr) return;
  to.allocate(n, image);
  std::copy(from.data(), from.data() + n, to.data());
}

template <class T>
bool sameArray(const misc::vector<T>& a, const misc::vector<T>& b) {
  // Negative counts count as zero, so two empty arrays are equal whatever their data pointers
  // hold.
  const int n = std::max(a.count(), 0);
  if (n != std::max(b.count(), 0)) return false;
  return n == 0 || std::equal(a.data(), a.data() + n, b.data());
}

// The ranges, bounds and group of a part; its references are set by the caller (copying them
// would re-base them towards records that may lie out of a reference's reach).
void copyPartFields(Square::Part& to, const Square::Part& from) {
  to.firstFace = from.firstFace;
  to.firstVertex = from.firstVertex;
  to.faceCount = from.faceCount;
  to.vertexCount = from.vertexCount;
  to.bounds = from.bounds;
  to.group = from.group;
  to.reserved = from.reserved;
}

// Materials are compared by value, so equal copies held in different images match; bounds,
// reserved and source are not compared.
bool samePart(const Square::Part& a, const Square::Part& b) {
  const material::Material* ma = a.material.get();
  const material::Material* mb = b.material.get();
  if ((ma == nullptr) != (mb == nullptr)) return false;
  if (ma != nullptr && !(*ma == *mb)) return false;
  return a.firstFace == b.firstFace && a.firstVertex == b.firstVertex &&
         a.faceCount == b.faceCount && a.vertexCount == b.vertexCount && a.group == b.group;
}

// Face references are 16 bits wide and vertex indices signed 16 bits: a level-0 square beyond
// that cannot be linked without wrapping.
void checkLinkable(int faceCount, int vertCount) {
  // 65536 faces still fit, since face numbers 0..65535 fit 16 unsigned bits; 32768 vertices fit,
  // since indices 0..32767 fit int16_t.
  if (faceCount > 65536 || vertCount > 32768) {
    throw misc::error("Square: %d triangles, %d vertices exceed 16-bit references", faceCount,
                      vertCount);
  }
}

}  // namespace

Square::Square(int level, std::list<geometry::GeometrySource*>& sources,
               std::list<geometry::GeometryItem*>& items, misc::mmf_write& image) {
  // Input errors are thrown as const char* messages, while unlinkable meshes throw misc::error.
  if (sources.size() != items.size()) throw messages::kBadInput;
  if (!sources.empty()) {
    const int type = sources.front()->getType();
    for (const geometry::GeometrySource* s : sources) {
      if (s->getType() != type) throw messages::kFormatMismatch;
    }
  }
  geometry::ItemVector merged;
  BuildFromList(items, image, merged);
  // Each vertex is checked before the bounds use it; the first non-finite one throws with its
  // index.
  for (int i = 0; i < verts.count(); ++i) {
    const E3::Vector& v = verts[i];
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
      throw misc::error(messages::kNotFinite, i);
  }
  bounds.compute(verts.data(), verts.count());

  parts.allocate(static_cast<int>(merged.size()), image);
  for (size_t i = 0; i < merged.size(); ++i) {
    copyPartFields(parts[i], merged[i]);
    parts[i].source = this;
    // The reference is set here rather than copied, so it points from this record's part to the
    // material.
    parts[i].material = merged[i].material.get();
  }

  if (level == 0) {
    CreateNeighbourInfo(image, 1.0f);
    // The view used by findTrg carries startFace, so it is set to triangle 0 first instead of
    // kNoTriangle during the search.
    startFace = 0;
    startFace = findTrg(0, 0);
    copyArray(sourceNorms, norms, image);
    types.allocate(faces.count(), image);
    // Each face in a part's range gets that part's index; if ranges overlap, the later part wins,
    // and faces past faces.count() are skipped.
    for (int p = 0; p < parts.count(); ++p) {
      const Part& part = parts[p];
      for (int f = part.firstFace; f < part.firstFace + part.faceCount && f < faces.count(); ++f)
        types[f] = static_cast<uint32_t>(p);
    }
  }
}

Square::Square(Square& source, MaterialMap& materials, misc::mmf_write& image) {
  copyArray(faces, source.faces, image);
  copyArray(lines, source.lines, image);
  copyArray(verts, source.verts, image);
  copyArray(norms, source.norms, image);
  for (int c = 0; c < 4; ++c) copyArray(tverts[c], source.tverts[c], image);
  copyArray(colors, source.colors, image);
  startFace = source.startFace;
  copyArray(neighbours, source.neighbours, image);
  copyArray(sourceNorms, source.sourceNorms, image);
  for (int s = 0; s < 4; ++s) copyArray<uint32_t>(boundFaces[s], source.boundFaces[s], image);
  copyArray(types, source.types, image);

  const int n = source.parts.count();
  if (n > 0) {
    parts.allocate(n, image);
    for (int i = 0; i < n; ++i) {
      Part& to = parts[i];
      copyPartFields(to, source.parts[i]);
      to.source = this;
      material::Material* mat = source.parts[i].material.get();
      if (mat == nullptr) continue;
      // A mapped non-null copy is shared. Otherwise the material is copied into the image, but the
      // copy is not added to the map, so each such part gets its own copy.
      auto it = materials.find(mat);
      if (it != materials.end() && it->second != nullptr) {
        to.material = it->second;
      } else {
        auto* copy = new (image) material::Material();
        copy->CopyFrom(*mat, image);
        to.material = copy;
      }
    }
  }
  bounds.compute(verts.data(), verts.count());
}

void Square::CreateNeighbourInfo(misc::mmf_write& image, float tolerance) {
  const int nf = faces.count(), nv = verts.count();
  // With no faces, neighbours stays empty and getNeighbour() returns null.
  if (nf <= 0) return;
  // The check runs before anything is allocated, so an oversized mesh throws without writing a
  // table.
  checkLinkable(nf, nv);
  neighbours.allocate(nf, image);
  std::vector<uint32_t> bound[4];
  // The vertices are snapped and welded in place, so verts may differ from the input after this
  // call.
  buildNeighbourInfo(faces.data(), nf, verts.data(), nv, tolerance, neighbours.data(), bound);
  for (int s = 0; s < 4; ++s) {
    const int n = static_cast<int>(bound[s].size());
    if (n == 0) continue;
    boundFaces[s].allocate(n, image);
    std::copy(bound[s].begin(), bound[s].end(), boundFaces[s].data());
  }
}

SquareMesh Square::view() const {
  SquareMesh m;
  m.faces = faces.data();
  m.faceCount = static_cast<uint32_t>(std::max(faces.count(), 0));
  m.verts = verts.data();
  m.vertCount = static_cast<uint32_t>(std::max(verts.count(), 0));
  // The table is exposed only when it has an entry for every face; otherwise the walks see no
  // neighbours.
  m.neighbours = neighbours.count() >= faces.count() ? getNeighbour() : nullptr;
  for (int s = 0; s < 4; ++s) {
    m.bound[s] = boundFaces[s].data();
    m.boundCount[s] = static_cast<uint32_t>(std::max(boundFaces[s].count(), 0));
  }
  m.startFace = startFace;
  return m;
}

const char* Square::getFaceSemantic(int face) const {
  if (face < 0 || face >= types.count()) return nullptr;
  const uint32_t p = types[face];
  if (p >= static_cast<uint32_t>(std::max(parts.count(), 0))) return nullptr;
  const material::Material* mat = parts[p].material.get();
  return mat != nullptr ? mat->sem : nullptr;
}

int Square::getFaceSemanticType(int face) const {
  if (face < 0 || face >= types.count()) return GetSemanticType(nullptr);
  // Part indices are clamped so they never turn negative as int. For example, 0xFFFFFFFF becomes
  // 0x7FFFFFFF, which lies past parts.count() and gives the no-part code.
  return getPartSemanticType(static_cast<int>(std::min<uint32_t>(types[face], 0x7FFFFFFF)));
}

int Square::getPartSemanticType(int part) const {
  if (part < 0 || part >= parts.count()) return GetSemanticType(nullptr);
  const material::Material* mat = parts[part].material.get();
  if (mat == nullptr) return GetSemanticType(nullptr);
  // The extra zeroed byte terminates a name that fills the whole field.
  char name[sizeof(material::Material::sem) + 1] = {};  // a full-width name has no terminator
  std::memcpy(name, mat->sem, sizeof(material::Material::sem));
  return GetSemanticType(name);
}

float Square::getHeight(float x, float z) const {
  const SquareMesh m = view();
  // The search starts with no hint.
  const uint32_t face = mesh::findTrg(m, kNoTriangle, x, z);
  return face == kNoTriangle ? 0.0f : mesh::getHeight(m, face, x, z);
}

bool Square::match(Square& other) const {
  // The geometry block is compared through the base class's equality; bounds are not compared.
  if (!(static_cast<const geometry::GeometrySource&>(*this) ==
        static_cast<const geometry::GeometrySource&>(other)))
    return false;
  if (startFace != other.startFace) return false;
  const int n = std::max(parts.count(), 0);
  if (n != std::max(other.parts.count(), 0)) return false;
  for (int i = 0; i < n; ++i) {
    if (!samePart(parts[i], other.parts[i])) return false;
  }
  if (!sameArray(neighbours, other.neighbours) || !sameArray(sourceNorms, other.sourceNorms))
    return false;
  for (int s = 0; s < 4; ++s) {
    if (!sameArray<uint32_t>(boundFaces[s], other.boundFaces[s])) return false;
  }
  return true;
}

}  // namespace landscape

/*
 * Checks a record or a section against the bytes of an image, reporting the first fault's message
 * and file offset in RecordFault. RecordCheck walks the record header, its parts, every array and
 * the indices inside them, in an order where each step relies on the bounds proven before it. The
 * rest gives header table lookups that fall back to default fields, bounded part names,
 * part-relative triangle indices, and a landscape::SquareMesh view of a record used for height
 * queries.
 */
#include "geomesh/landscape_old/land_records.h"

#include <cstring>
#include <utility>

namespace landscape_old {
namespace {

// Table offsets are counted from the header's start.
uint32_t* standardTable(LandAreaFileHeader* h, uint32_t offset) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(h) + offset);
}

// Bounds checks of one record against the image, each failure naming its field.
class RecordCheck {
 public:
  // at is the record's offset in data; fault is written only on failure.
  RecordCheck(const void* data, size_t size, uint64_t at, RecordFault& fault)
      : base_(static_cast<const uint8_t*>(data)), size_(size), at_(at), fault_(fault) {}

  bool run() {
    if (at_ % 4 != 0) return fail(at_, "record not aligned");
    // Testing at_ > size_ first keeps size_ - at_ from wrapping.
    if (at_ > size_ || size_ - at_ < sizeof(SquareRecord)) return fail(at_, "record outside the file");
    r_ = reinterpret_cast<const SquareRecord*>(base_ + at_);
    const uint64_t partsAt = at_ + sizeof(SquareRecord);
    // Dividing instead of multiplying avoids overflow for large partCount.
    if (r_->partCount > (size_ - partsAt) / sizeof(SquareRecord::Part))
      return fail(field(&r_->partCount), "parts outside the file");
    for (uint32_t i = 0; i < r_->partCount; ++i) {
      const SquareRecord::Part& p = *r_->getPart(static_cast<int>(i));
      const uint64_t where = partsAt + uint64_t{i} * sizeof(SquareRecord::Part);
      // Sums are widened to 64 bits so firstFace + faceCount cannot wrap.
      if (uint64_t{p.firstFace} + p.faceCount > r_->faceCount)
        return fail(where + offsetof(SquareRecord::Part, faceCount), "part triangles outside the record's");
      if (uint64_t{p.firstVertex} + p.vertexCount > r_->vertexCount)
        return fail(where + offsetof(SquareRecord::Part, vertexCount), "part vertices outside the record's");
    }
    const uint32_t nv = r_->vertexCount, nf = r_->faceCount;
    // Triangles need only 2-byte alignment for their 16-bit indices; the others need 4. Source
    // normals, types and neighbours are optional.
    if (!array(r_->faces, nf, sizeof(li3V), 2, true, "triangles")) return false;
    if (!array(r_->verts, nv, sizeof(E3::Vector), 4, true, "vertices")) return false;
    if (!array(r_->norms, nv, sizeof(E3::Vector), 4, true, "normals")) return false;
    if (!array(r_->tverts, nv, sizeof(ltv2V), 4, true, "texture coordinates")) return false;
    if (!array(r_->sourceNorms, nv, sizeof(E3::Vector), 4, false, "source normals")) return false;
    if (!array(r_->types, nf, sizeof(uint32_t), 4, false, "types")) return false;
    if (!array(r_->neighbours, nf, sizeof(FaceNeighbour), 4, false, "neighbours")) return false;
    const li3V* faces = r_->getFaces();
    // Indices are read only after the triangle array is known to lie inside the file.
    for (uint32_t f = 0; f < nf; ++f) {
      for (int k = 0; k < 3; ++k) {
        const int v = faces[f][k];
        if (v < 0 || static_cast<uint32_t>(v) >= nv)
          return fail(at_ + r_->faces + uint64_t{f} * sizeof(li3V), "triangle index outside the vertices");
      }
    }
    if (const FaceNeighbour* n = r_->getNeighbour()) {
      for (uint32_t f = 0; f < nf; ++f) {
        for (const faceref& ref : n[f].refs) {
          // A reference is valid with no side, side 0 with a triangle in range, or sides 1 to 4.
          const bool ok = ref.side == faceref::kNoSide || (ref.side == 0 && ref.face < nf) ||
                          (ref.side >= 1 && ref.side <= 4);
          if (!ok) return fail(at_ + r_->neighbours + uint64_t{f} * sizeof(FaceNeighbour), "neighbour reference unresolved");
        }
      }
    }
    for (int s = 0; s < 4; ++s) {
      const uint32_t off = r_->boundFaces[s];
      // Offset 0 means the side has no list.
      if (off == 0) continue;
      // The count word is checked before it is read, then the entries that follow it.
      if (!array(off, 1, sizeof(uint32_t), 4, true, "bound list")) return false;
      const auto* list = r_->getBoundFaces(s);
      // 4ull keeps off + 4 from wrapping in 32 bits.
      if (!array(off + 4ull, list->count, sizeof(uint32_t), 4, true, "bound list")) return false;
      for (uint32_t i = 0; i < list->count; ++i) {
        if (list->faces()[i] >= nf)
          return fail(at_ + off + 4 + uint64_t{i} * 4, "bound list entry outside the triangles");
      }
    }
    return true;
  }

 private:
  // Offset of a field within the image, for reporting.
  uint64_t field(const void* p) const { return static_cast<uint64_t>(static_cast<const uint8_t*>(p) - base_); }

  // Returns false so callers can write `return fail(...)`.
  bool fail(uint64_t offset, std::string what) {
    fault_.what = std::move(what);
    fault_.offset = offset;
    return false;
  }

  // count elements of elem bytes at record offset off: inside the file, aligned. A required
  // array of no elements may have any offset; an optional one is absent at offset 0.
  bool array(uint64_t off, uint64_t count, size_t elem, uint64_t align, bool required, const char* what) {
    // Offset 0 is accepted for an optional array or an empty one. A required array with entries at
    // offset 0 fails below: for example 3 triangles at offset 0 give "triangles outside the file".
    if (off == 0 && (!required || count == 0)) return true;
    if (count == 0) return true;
    const uint64_t a = at_ + off;
    // The count is compared against the remaining bytes divided by the element size, avoiding
    // overflow.
    if (off == 0 || a > size_ || count > (size_ - a) / elem)
      return fail(at_, std::string(what) + " outside the file");
    if (a % align != 0) return fail(at_, std::string(what) + " not aligned");
    return true;
  }

  const uint8_t* base_;
  uint64_t size_;
  uint64_t at_;
  RecordFault& fault_;
  const SquareRecord* r_ = nullptr;
};

// strnlen stops at the field's end, so a name without a terminator is cut at the field size.
std::string boundedName(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

}  // namespace

uint32_t& LandAreaFileHeader::getSquareStandart(int x, int z) {
  // Outside the grid this returns the default field itself, so writes through the reference change
  // the default.
  if (x < minX || x >= maxX || z < minZ || z >= maxZ) return defaultSquareStandard;
  // Row-major by x: with minX 0, minZ 0 and maxZ 3, (2, 1) gives 2 × 3 + 1 = 7.
  const int64_t i = int64_t{x - minX} * (maxZ - minZ) + (z - minZ);
  return standardTable(this, squareStandardOffset)[i];
}

uint32_t& LandAreaFileHeader::getRegionStandart(int x, int z) {
  if (x < regionMinX() || x >= regionMaxX() || z < regionMinZ() || z >= regionMaxZ())
    return defaultRegionStandard;
  // Same layout over the region bounds.
  const int64_t i = int64_t{x - regionMinX()} * (regionMaxZ() - regionMinZ()) + (z - regionMinZ());
  return standardTable(this, regionStandardOffset)[i];
}

std::string SquareRecord::Part::getTexture() const { return boundedName(texture, sizeof texture); }
std::string SquareRecord::Part::getSemantic() const { return boundedName(semantic, sizeof semantic); }

// Indices become relative to the part's first vertex and are narrowed back to 16 bits.
li3V SquareRecord::getFaceVert(int part, int i) const {
  const Part& p = *getPart(part);
  li3V f = getFaces()[p.firstFace + i];
  const auto first = static_cast<int>(p.firstVertex);
  f.a = static_cast<int16_t>(f.a - first);
  f.b = static_cast<int16_t>(f.b - first);
  f.c = static_cast<int16_t>(f.c - first);
  return f;
}

landscape::SquareMesh SquareRecord::view() const {
  landscape::SquareMesh m;
  m.faces = getFaces();
  // Absent arrays get count 0, so the view never pairs a null array with a non-zero count.
  m.faceCount = m.faces != nullptr ? faceCount : 0;
  m.verts = getVrts();
  m.vertCount = m.verts != nullptr ? vertexCount : 0;
  m.neighbours = getNeighbour();
  // Sides without a list keep the view's default entries.
  for (int s = 0; s < 4; ++s) {
    if (const LandSideBoundFaces* list = getBoundFaces(s)) {
      m.bound[s] = list->faces();
      m.boundCount[s] = list->count;
    }
  }
  m.startFace = startFace;
  return m;
}

float SquareRecord::getHeight(float x, float z) const {
  const landscape::SquareMesh m = view();
  const uint32_t face = landscape::mesh::findTrg(m, landscape::kNoTriangle, x, z);
  // Height 0 when no triangle is found at (x, z).
  return face == landscape::kNoTriangle ? 0.0f : landscape::mesh::getHeight(m, face, x, z);
}

bool CheckSquareRecord(const void* data, size_t size, uint64_t at, RecordFault& fault) {
  // A null image fails with offset 0 before any bounds check.
  if (data == nullptr) {
    fault.what = "no image";
    fault.offset = 0;
    return false;
  }
  return RecordCheck(data, size, at, fault).run();
}

bool CheckSection(const void* data, size_t size, uint64_t at, RecordFault& fault) {
  fault.offset = at;
  // The section needs 4-byte alignment and room for its 4-byte count; the offset is set to at for
  // every fault.
  if (data == nullptr || at % 4 != 0 || at > size || size - at < 4) {
    fault.what = "section outside the file";
    return false;
  }
  const auto* s = reinterpret_cast<const LandscapeSquareSection*>(static_cast<const uint8_t*>(data) + at);
  // The count 4-byte offsets after the count word must fit in the file; dividing avoids overflow.
  if (s->count > (size - at - 4) / 4) {
    fault.what = "section offsets outside the file";
    return false;
  }
  return true;
}

}  // namespace landscape_old

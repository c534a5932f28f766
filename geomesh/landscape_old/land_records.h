// The records of the previous generation of surface files: the area file's header with its two
// standard tables, the sections of records that area and square files hold, one square record
// (104 bytes followed by its parts) and its parts (164 bytes). Every offset stored in them is a
// plain unsigned 32-bit byte count, from the start of the record or section that holds it (the
// header's tables: from the start of the header), not a self-relative reference.
//
// Records are used in place inside a mapping; a pointer to one is valid while its file is open.
// The accessors trust the record: readers hand out only records that CheckSquareRecord passed.
// Queries write nothing, so any number of threads may query one mapped record.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>

#include "geomesh/export.h"
#include "geomesh/frame/intpoint.h"
#include "geomesh/geometry/primitives.h"
#include "geomesh/landscape/face_neighbour.h"
#include "geomesh/landscape/square_mesh.h"
#include "numerix/box.h"
#include "numerix/e3_vector.h"

static_assert(std::endian::native == std::endian::little);

namespace landscape_old {

using FaceNeighbour = landscape::FaceNeighbour;
using faceref = FaceNeighbour::faceref;

// The area file's header (offset 0 of the file). Square bounds are [minX, maxX) x [minZ, maxZ);
// region bounds are the same shifted right by one. The standard tables must have passed the area
// file's checks before the lookups are used.
struct GEOMESH_API LandAreaFileHeader {
  static constexpr int32_t kVersion = 4;

  int32_t version;
  int32_t minX, maxX;
  int32_t minZ, maxZ;
  uint32_t squareStandardOffset;  // from the start of this header
  uint32_t regionStandardOffset;  // from the start of this header
  uint32_t squareTemplateOffset;  // file offset of the square template section
  uint32_t regionTemplateOffset;  // file offset of the region template section
  uint32_t defaultSquareStandard;
  uint32_t defaultRegionStandard;

  int32_t regionMinX() const { return minX >> 1; }
  int32_t regionMaxX() const { return maxX >> 1; }
  int32_t regionMinZ() const { return minZ >> 1; }
  int32_t regionMaxZ() const { return maxZ >> 1; }

  // The table entry of a square inside the bounds, otherwise defaultSquareStandard.
  uint32_t& getSquareStandart(int x, int z);
  // The same for a region with the shifted bounds, otherwise defaultRegionStandard.
  uint32_t& getRegionStandart(int x, int z);
};
static_assert(sizeof(LandAreaFileHeader) == 44);
static_assert(offsetof(LandAreaFileHeader, minX) == 4 && offsetof(LandAreaFileHeader, maxX) == 8);
static_assert(offsetof(LandAreaFileHeader, minZ) == 12 && offsetof(LandAreaFileHeader, maxZ) == 16);
static_assert(offsetof(LandAreaFileHeader, squareStandardOffset) == 20);
static_assert(offsetof(LandAreaFileHeader, regionStandardOffset) == 24);
static_assert(offsetof(LandAreaFileHeader, squareTemplateOffset) == 28);
static_assert(offsetof(LandAreaFileHeader, regionTemplateOffset) == 32);
static_assert(offsetof(LandAreaFileHeader, defaultSquareStandard) == 36);
static_assert(offsetof(LandAreaFileHeader, defaultRegionStandard) == 40);

// A renumbering of one vertex: the vertex at oldIndex goes to newIndex.
struct reindex {
  int32_t oldIndex;
  int32_t newIndex;
};
static_assert(sizeof(reindex) == 8 && offsetof(reindex, newIndex) == 4);

// The triangles along one cell side (LandscapeSquareSection::SideBoundFaces): count, then count
// triangle indices.
struct LandSideBoundFaces {
  uint32_t count;
  const uint32_t* faces() const { return &count + 1; }
  uint32_t* faces() { return &count + 1; }
};
static_assert(sizeof(LandSideBoundFaces) == 4);

// One square or region record (LandscapeSquareSection::Square), followed by its parts.
struct GEOMESH_API LandSquareRecord {
  // A record of this size is a square; any other size is a region (20000).
  static constexpr uint16_t kSquareSize = 10000;

  struct GEOMESH_API Part {
    char texture[84];   // zero-terminated when shorter
    char semantic[64];  // zero-terminated when shorter
    uint32_t vertexCount;
    uint32_t faceCount;
    uint32_t firstFace;
    uint32_t firstVertex;

    // The names read within their fields (a full field has no terminator).
    std::string getTexture() const;
    std::string getSemantic() const;
  };

  intpoint pos;  // square index (levels 0 and 1) or region index (levels 2 and 3)
  uint16_t level;
  uint16_t faceIndexForm;  // 0: faces hold three indices each (ReindexFaces reads it)
  uint16_t size;
  uint16_t reserved0;
  Box bounds;  // of the vertices, local to the cell's centre
  uint8_t reserved1[8];
  uint32_t vertexCount;
  uint32_t faceCount;
  uint32_t partCount;
  uint32_t faces;       // li3V[faceCount]
  uint32_t neighbours;  // FaceNeighbour[faceCount], 0 when absent
  uint32_t verts;       // E3::Vector[vertexCount]
  uint32_t norms;       // E3::Vector[vertexCount]
  uint32_t tverts;      // ltv2V[vertexCount]
  uint32_t sourceNorms;    // E3::Vector[vertexCount], 0 when absent
  uint32_t boundFaces[4];  // SideBoundFaces per cell side, 0 when absent
  uint32_t startFace;
  uint32_t types;  // uint32[faceCount], 0 when absent
  // Part parts[partCount] follow.

  bool isSquare() const { return size == kSquareSize; }

  // The arrays; null for an absent optional one (or a required one of no elements).
  li3V* getFaces() const { return at<li3V>(faces); }
  FaceNeighbour* getNeighbour() const { return at<FaceNeighbour>(neighbours); }
  E3::Vector* getVrts() const { return at<E3::Vector>(verts); }
  E3::Vector* getNorms() const { return at<E3::Vector>(norms); }
  ltv2V* getTVerts() const { return at<ltv2V>(tverts); }
  E3::Vector* getSourceNorms() const { return at<E3::Vector>(sourceNorms); }
  uint32_t* getTypes() const { return at<uint32_t>(types); }
  LandSideBoundFaces* getBoundFaces(int side) const {
    return side >= 0 && side < 4 ? at<LandSideBoundFaces>(boundFaces[side]) : nullptr;
  }

  int getNumParts() const { return static_cast<int>(partCount); }
  Part* getPart(int i) const {
    return const_cast<Part*>(reinterpret_cast<const Part*>(this + 1)) + i;
  }
  int getNumFaces() const { return static_cast<int>(faceCount); }
  int getNumVrts() const { return static_cast<int>(vertexCount); }
  int getNumFaces(int part) const { return static_cast<int>(getPart(part)->faceCount); }
  int getNumVrts(int part) const { return static_cast<int>(getPart(part)->vertexCount); }
  // Per part, counted from the part's first vertex or triangle.
  E3::Vector& getVert(int part, int i) const { return getVrts()[getPart(part)->firstVertex + i]; }
  ltv2V& getTVert(int part, int i) const { return getTVerts()[getPart(part)->firstVertex + i]; }
  E3::Vector& getNorm(int part, int i) const { return getNorms()[getPart(part)->firstVertex + i]; }
  // Triangle i of the part with the part's first vertex subtracted from its indices.
  li3V getFaceVert(int part, int i) const;

  // The view the current generation's triangle queries run on; points into this record.
  landscape::SquareMesh view() const;

  // The queries of a square over this record (see landscape/square_mesh.h).
  uint32_t getFace(faceref& ref) const { return landscape::mesh::getFace(view(), ref); }
  bool isInTrg(float x, float z, uint32_t face) const {
    return landscape::mesh::isInTrg(view(), x, z, face);
  }
  uint32_t findTrg(uint32_t start, float x, float z) const {
    return landscape::mesh::findTrg(view(), start, x, z);
  }
  uint32_t findTrg(float x, float z) const { return findTrg(landscape::kNoTriangle, x, z); }
  float getHeight(uint32_t face, float x, float z) const {
    return landscape::mesh::getHeight(view(), face, x, z);
  }
  // 0 where there is no triangle.
  float getHeight(float x, float z) const;
  void getFaceSpecs(uint32_t face, E3::Vector& a, E3::Vector& b, E3::Vector& c,
                    E3::Vector& normal) const {
    landscape::mesh::getFaceSpecs(view(), face, a, b, c, normal);
  }
  int16_t segmentSideOut(const E3::Vector& p0, const E3::Vector& p1, uint32_t face,
                         E3::Vector* out) const {
    return landscape::mesh::segmentSideOut(view(), p0, p1, face, out);
  }
  bool segmentFaceIntersect(const E3::Vector& p0, const E3::Vector& p1, uint32_t face,
                            E3::Vector* out) const {
    return landscape::mesh::segmentFaceIntersect(view(), p0, p1, face, out);
  }
  bool segmentSquareIntersect(const E3::Vector& p0, const E3::Vector& p1, faceref& ref,
                              E3::Vector* out) const {
    return landscape::mesh::segmentSquareIntersect(view(), p0, p1, ref, out);
  }
  int envelopeSquare(const E3::Vector& p0, const E3::Vector& p1, E3::Vector* points,
                     int maxPoints, faceref& ref) const {
    return landscape::mesh::envelopeSquare(view(), p0, p1, points, maxPoints, ref);
  }

 private:
  template <class T>
  T* at(uint32_t offset) const {
    if (offset == 0) return nullptr;
    return reinterpret_cast<T*>(const_cast<char*>(reinterpret_cast<const char*>(this)) + offset);
  }
};

// A section: count, then count offsets from the section's own address (0: no record).
struct GEOMESH_API LandscapeSquareSection {
  uint32_t count;
  // uint32_t offsets[count] follow.

  const uint32_t* offsets() const { return &count + 1; }

  using SideBoundFaces = LandSideBoundFaces;
  using Square = LandSquareRecord;
};
static_assert(sizeof(LandscapeSquareSection) == 4);

using SquareRecord = LandscapeSquareSection::Square;

static_assert(sizeof(SquareRecord::Part) == 164);
static_assert(offsetof(SquareRecord::Part, semantic) == 84);
static_assert(offsetof(SquareRecord::Part, vertexCount) == 148);
static_assert(offsetof(SquareRecord::Part, faceCount) == 152);
static_assert(offsetof(SquareRecord::Part, firstFace) == 156);
static_assert(offsetof(SquareRecord::Part, firstVertex) == 160);
static_assert(sizeof(SquareRecord) == 104);
static_assert(offsetof(SquareRecord, level) == 4 && offsetof(SquareRecord, faceIndexForm) == 6);
static_assert(offsetof(SquareRecord, size) == 8 && offsetof(SquareRecord, bounds) == 12);
static_assert(offsetof(SquareRecord, reserved1) == 36);
static_assert(offsetof(SquareRecord, vertexCount) == 44 && offsetof(SquareRecord, faceCount) == 48);
static_assert(offsetof(SquareRecord, partCount) == 52 && offsetof(SquareRecord, faces) == 56);
static_assert(offsetof(SquareRecord, neighbours) == 60 && offsetof(SquareRecord, verts) == 64);
static_assert(offsetof(SquareRecord, norms) == 68 && offsetof(SquareRecord, tverts) == 72);
static_assert(offsetof(SquareRecord, sourceNorms) == 76);
static_assert(offsetof(SquareRecord, boundFaces) == 80 && offsetof(SquareRecord, startFace) == 96);
static_assert(offsetof(SquareRecord, types) == 100);

// What is wrong with a record, and where (file offset of the field that holds the fault).
struct RecordFault {
  std::string what;
  uint64_t offset = 0;
};

// Checks the record at file offset `at` of an image of `size` bytes from `data` before it is
// used: the record and its parts inside the image, every array it names inside the image with
// its whole extent and aligned for its type, the parts' ranges inside the record's arrays, every
// triangle index below the vertex count, every bound-list entry and in-square neighbour below
// the triangle count, every neighbour side one of 0..4 or none. Work grows with the record's
// arrays, which all lie inside the image.
GEOMESH_API bool CheckSquareRecord(const void* data, size_t size, uint64_t at, RecordFault& fault);

// Checks a section at file offset `at`: its count and offsets inside the image.
GEOMESH_API bool CheckSection(const void* data, size_t size, uint64_t at, RecordFault& fault);

}  // namespace landscape_old

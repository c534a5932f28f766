// landscape::Square: the ground of one cell of one level of a surface file: a triangle mesh in
// coordinates relative to the cell's centre, cut into parts by material, with per-triangle
// neighbour links that let walks go from triangle to triangle and across into the neighbouring
// squares, and per cell side the triangles along it. Used in place inside a mapping or an image;
// the queries answer inside this one square (crossing squares is the surface's work).
// A record is immutable once written; queries write nothing, so any number of threads may query
// one mapped square. Building is one thread per image.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>

#include "geomesh/export.h"
#include "geomesh/geometry/geometry_source.h"
#include "geomesh/landscape/face_neighbour.h"
#include "geomesh/landscape/square_mesh.h"
#include "geomesh/material/material.h"
#include "misc/mmf_write.h"
#include "misc/vector.h"
#include "numerix/e3_vector.h"

static_assert(std::endian::native == std::endian::little);

// Records of the previous generation of surface files (geomesh/landscape_old/land_records.h).
namespace landscape_old {
struct LandSquareRecord;
struct LandSideBoundFaces;
}  // namespace landscape_old

namespace landscape {

// Materials of a build, compared by value, each with its copy in the image being written.
using MaterialMap = material::MaterialMap;

class GEOMESH_API Square : public geometry::GeometrySource {
 public:
  using FaceNeighbour = landscape::FaceNeighbour;
  using faceref = FaceNeighbour::faceref;
  using sidefacedata = faceref::sidefacedata;
  // The faces of one material: layout of a geometry item whose source is this square and whose
  // bounds are relative to the cell's centre.
  using Part = geometry::GeometryItem;
  // The triangles along one side of the cell, in order along it.
  struct SideBoundFaces : misc::vector<uint32_t> {};

  // faces, lines, verts, norms, tverts[4], colors: the geometry block (offsets 0..71).
  geometry::Bounds bounds;                 // of the vertices
  uint32_t startFace = kNoTriangle;        // the triangle under the local point (0, 0)
  misc::vector<Part> parts;                // faces grouped by material
  misc::vector<FaceNeighbour> neighbours;  // one per face (level 0 only)
  misc::vector<E3::Vector> sourceNorms;    // the normals as the builder received them
  SideBoundFaces boundFaces[4];            // per cell side 0..3
  misc::vector<uint32_t> types;            // per face, the index of its part

  // Builds a square in place (the caller allocates it in image) from items of sources; level 0
  // also gets its neighbour table. Throws const char* for inconsistent input and misc::error for
  // meshes that cannot be linked.
  Square(int level, std::list<geometry::GeometrySource*>& sources,
         std::list<geometry::GeometryItem*>& items, misc::mmf_write& image);
  // Copies source into image (the caller allocates this record there); materials found in the
  // map take the map's copy, others are copied into image.
  Square(Square& source, MaterialMap& materials, misc::mmf_write& image);
  // Converts a record of the previous generation into image (the caller allocates this record
  // there) at level; level 0 also gets its neighbour table, start triangle, source normals and
  // types. Throws misc::error for a record that cannot be converted. Defined with the old
  // formats (landscape_old/land_convert.cpp).
  Square(landscape_old::LandSquareRecord& old, misc::mmf_write& image, int level);
  Square(const Square&) = delete;
  Square& operator=(const Square&) = delete;

  // For the host: give the array count elements copied from values. With an image the elements
  // are new ones in it; without one an empty array gets them from the arena and an existing one
  // takes them in place (misc::error when count exceeds it). The neighbours and bound lists take
  // the layouts of the previous generation (landscape_old/land_convert.cpp).
  void setSourceNorms(E3::Vector* values, int count, misc::mmf_write* image);
  void setFaceNeighbours(FaceNeighbour* values, int count, misc::mmf_write* image);
  void setFaceTypes(uint32_t* values, int count, misc::mmf_write* image);
  void setSideBounds(int side, landscape_old::LandSideBoundFaces* list, misc::mmf_write* image);

  // Snaps, welds and links the triangles (a level-0 cell: local -5000..5000).
  void CreateNeighbourInfo(misc::mmf_write& image, float tolerance);

  int getNumParts() const { return parts.count(); }
  Part* getPart(int i) const { return &parts[i]; }
  int getNumFaces(int part) const { return parts[part].faceCount; }
  int getNumVrts(int part) const { return parts[part].vertexCount; }
  int getNumFaces() const { return faces.count(); }
  li3V* getFaces() const { return faces.data(); }
  E3::Vector* getVrts() const { return verts.data(); }
  ltv2V* getTVerts() const { return tverts[0].data(); }
  E3::Vector* getNorms() const { return norms.data(); }
  E3::Vector* getSourceNorms() const { return sourceNorms.data(); }
  FaceNeighbour* getNeighbour() const { return neighbours.empty() ? nullptr : neighbours.data(); }
  uint32_t* getTypes() const { return types.data(); }
  const SideBoundFaces& getBoundFaces(int side) const { return boundFaces[side]; }

  // The view the triangle queries run on; points into this record.
  SquareMesh view() const;

  uint32_t getFace(faceref& ref) const { return mesh::getFace(view(), ref); }
  // The semantic name of the part that owns face; null when there is none.
  const char* getFaceSemantic(int face) const;
  // The semantic type code of that name (33, "Undef", when there is none).
  int getFaceSemanticType(int face) const;
  // The semantic type code of a part's material (33 when there is none, or no such part).
  int getPartSemanticType(int part) const;
  bool isInTrg(float x, float z, uint32_t face) const { return mesh::isInTrg(view(), x, z, face); }
  uint32_t findTrg(uint32_t start, float x, float z) const {
    return mesh::findTrg(view(), start, x, z);
  }
  uint32_t findTrg(float x, float z) const { return findTrg(kNoTriangle, x, z); }
  float getHeight(uint32_t face, float x, float z) const {
    return mesh::getHeight(view(), face, x, z);
  }
  // 0 where there is no triangle.
  float getHeight(float x, float z) const;
  void getFaceSpecs(uint32_t face, E3::Vector& a, E3::Vector& b, E3::Vector& c,
                    E3::Vector& normal) const {
    mesh::getFaceSpecs(view(), face, a, b, c, normal);
  }
  int16_t segmentSideOut(const E3::Vector& p0, const E3::Vector& p1, uint32_t face,
                         E3::Vector* out) const {
    return mesh::segmentSideOut(view(), p0, p1, face, out);
  }
  bool segmentFaceIntersect(const E3::Vector& p0, const E3::Vector& p1, uint32_t face,
                            E3::Vector* out) const {
    return mesh::segmentFaceIntersect(view(), p0, p1, face, out);
  }
  bool segmentSquareIntersect(const E3::Vector& p0, const E3::Vector& p1, faceref& ref,
                              E3::Vector* out) const {
    return mesh::segmentSquareIntersect(view(), p0, p1, ref, out);
  }
  int envelopeSquare(const E3::Vector& p0, const E3::Vector& p1, E3::Vector* points,
                     int maxPoints, faceref& ref) const {
    return mesh::envelopeSquare(view(), p0, p1, points, maxPoints, ref);
  }

  // Same geometry, start triangle, parts, neighbour table, source normals and bound lists.
  bool match(Square& other) const;
};

static_assert(sizeof(Square::SideBoundFaces) == 8);
static_assert(sizeof(Square) == 180);
// Square extends the geometry block, so it is not standard-layout; g++ lays it out as written.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(Square, faces) == 0 && offsetof(Square, lines) == 8);
static_assert(offsetof(Square, verts) == 16 && offsetof(Square, norms) == 24);
static_assert(offsetof(Square, tverts) == 32 && offsetof(Square, colors) == 64);
static_assert(offsetof(Square, bounds) == 72 && offsetof(Square, startFace) == 112);
static_assert(offsetof(Square, parts) == 116 && offsetof(Square, neighbours) == 124);
static_assert(offsetof(Square, sourceNorms) == 132 && offsetof(Square, boundFaces) == 140);
static_assert(offsetof(Square, types) == 172);
#pragma GCC diagnostic pop

}  // namespace landscape

// The triangle queries of one square, over a read-only view of its arrays: which triangle lies
// under a point (a walk over the neighbour table), the height and plane there, and where a
// segment meets the ground or crosses triangle edges. Coordinates are local to the cell's centre.
// A view points into a square record (in a mapping or an image) and is valid while that lives.
// Pure functions of the view and their arguments; any thread.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "geomesh/export.h"
#include "geomesh/geometry/primitives.h"
#include "geomesh/landscape/face_neighbour.h"
#include "numerix/e3_vector.h"

namespace landscape {

// One triangle with its corners, neighbour links and unit normal side by side: a copy of a
// square's arrays that a walk reads with one cache line per step. The normal is the one
// getFaceSpecs computes, stored once: same values, same answers.
struct alignas(64) PackedFace {
  E3::Vector v[3];
  FaceNeighbour n;
  uint32_t flags;  // kValid, kFlat
  E3::Vector normal;

  static constexpr uint32_t kValid = 1;     // every index of the triangle lies inside the vertices
  static constexpr uint32_t kFlat = 2;      // the corners are collinear in x-z (exactly)
  static constexpr uint32_t kReversed = 4;  // wound against the walks' way (exactly)
};
static_assert(sizeof(PackedFace) == 64);

// The arrays the queries read. Counts are those of the record; a missing neighbour table is null.
struct SquareMesh {
  const li3V* faces = nullptr;
  uint32_t faceCount = 0;
  const E3::Vector* verts = nullptr;
  uint32_t vertCount = 0;
  const FaceNeighbour* neighbours = nullptr;  // one per face, or null
  const uint32_t* bound[4] = {};              // per cell side, triangles along it
  uint32_t boundCount[4] = {};
  uint32_t startFace = kNoTriangle;
  // When set (with a neighbour table): the faces packed, read instead of the arrays.
  const PackedFace* packed = nullptr;

  bool hasFace(uint32_t face) const { return face < faceCount; }
};

namespace mesh {

// The packed copy of a view's triangles (empty without a neighbour table).
std::vector<PackedFace> pack(const SquareMesh& m);

// The corners of a triangle, or false when face is not a triangle of the view or one of its
// indices (read as signed) lies outside the vertices.
inline bool corners(const SquareMesh& m, uint32_t face, const E3::Vector*& a, const E3::Vector*& b,
                    const E3::Vector*& c) {
  if (face >= m.faceCount) return false;
  if (m.packed != nullptr) {
    const PackedFace& p = m.packed[face];
    a = &p.v[0], b = &p.v[1], c = &p.v[2];
    return (p.flags & PackedFace::kValid) != 0;
  }
  const li3V& f = m.faces[face];
  const int n = static_cast<int>(m.vertCount);
  if (f.a < 0 || f.a >= n || f.b < 0 || f.b >= n || f.c < 0 || f.c >= n) return false;
  a = &m.verts[f.a];
  b = &m.verts[f.b];
  c = &m.verts[f.c];
  return true;
}

// The neighbour links of a triangle of the view (face must be one, with a neighbour table).
inline const FaceNeighbour& links(const SquareMesh& m, uint32_t face) {
  return m.packed != nullptr ? m.packed[face].n : m.neighbours[face];
}

// e(P, Q; x, z): the point is on the inner side of the directed edge P->Q when e >= 0.
inline float edge(const E3::Vector& p, const E3::Vector& q, float x, float z) {
  return (q.z - p.z) * (x - p.x) - (z - p.z) * (q.x - p.x);
}

// The triangle a reference designates: side 0 its face, sides 1..4 the entry of the bound list of
// that side; kNoTriangle for a position beyond the list or any other side.
GEOMESH_API uint32_t getFace(const SquareMesh& m, FaceNeighbour::faceref ref);

// Whether (x, z) lies in the triangle, edges and corners included; NaN is outside.
GEOMESH_API bool isInTrg(const SquareMesh& m, float x, float z, uint32_t face);

// Walks from start (kNoTriangle: the start triangle) to the triangle under (x, z). A point outside
// the mesh gives the last triangle before the walk would leave the square. kNoTriangle when the
// start is not a triangle or the square has no neighbour table.
GEOMESH_API uint32_t findTrg(const SquareMesh& m, uint32_t start, float x, float z);

// The height of the triangle's plane at (x, z); the first corner's height for a degenerate
// triangle; 0 when face is not a triangle.
GEOMESH_API float getHeight(const SquareMesh& m, uint32_t face, float x, float z);

// The corners and the unit normal of a triangle; zero corners and (0, 1, 0) when face is not one.
GEOMESH_API void getFaceSpecs(const SquareMesh& m, uint32_t face, E3::Vector& a, E3::Vector& b,
                              E3::Vector& c, E3::Vector& normal);

// The edge (1: A->B, 2: B->C, 3: C->A) through which the track of p0->p1 leaves the triangle,
// with the crossing point (its height follows the edge); 0 when it leaves through none.
GEOMESH_API int16_t segmentSideOut(const SquareMesh& m, const E3::Vector& p0, const E3::Vector& p1,
                                   uint32_t face, E3::Vector* out);

// The plane test of a triangle with corners a, b, c and unit normal n: the ends' distances d0,
// d1 from the triangle's plane, where the segment p0->p1 meets that plane (track position t in
// [0, 1] and the point x), and whether x lies in the triangle (isInTrg). False with t NaN when
// both ends lie on one side of the plane.
inline bool planeHit(const E3::Vector& a, const E3::Vector& b, const E3::Vector& c,
                     const E3::Vector& n, const E3::Vector& p0, const E3::Vector& p1, float& d0,
                     float& d1, float& t, E3::Vector& x) {
  d0 = n.x * (p0.x - a.x) + n.y * (p0.y - a.y) + n.z * (p0.z - a.z);
  d1 = n.x * (p1.x - a.x) + n.y * (p1.y - a.y) + n.z * (p1.z - a.z);
  t = NAN;
  if (d0 * d1 > 0) return false;
  t = d0 / (d0 - d1);
  x = E3::Vector(p0.x * (1 - t) + p1.x * t, p0.y * (1 - t) + p1.y * t, p0.z * (1 - t) + p1.z * t);
  return edge(a, b, x.x, x.z) >= 0 && edge(b, c, x.x, x.z) >= 0 && edge(c, a, x.x, x.z) >= 0;
}

// Whether the segment meets the triangle, and where.
GEOMESH_API bool segmentFaceIntersect(const SquareMesh& m, const E3::Vector& p0,
                                      const E3::Vector& p1, uint32_t face, E3::Vector* out);

// Walks along the segment's track from the triangle of ref to where it meets the ground. On a
// hit ref designates the hit triangle; otherwise ref tells where the track left the square
// (sides 1..4, or no neighbour), or that it ended over this square or found no triangle (side
// 0). Side 0 starts the walk at the triangle the track starts in, found from ref's triangle; a
// track along an edge or through a vertex goes on into the triangle it enters (ground_walk.h).
GEOMESH_API bool segmentSquareIntersect(const SquareMesh& m, const E3::Vector& p0,
                                        const E3::Vector& p1, FaceNeighbour::faceref& ref,
                                        E3::Vector* out);

// The points where the track crosses triangle edges inside this square, each with the edge's
// height there (a vertex the track passes through: once, its own height); ref as for
// segmentSquareIntersect. Crossings where the track leaves the square are not in the result.
// Returns the count written.
GEOMESH_API int envelopeSquare(const SquareMesh& m, const E3::Vector& p0, const E3::Vector& p1,
                               E3::Vector* points, int maxPoints, FaceNeighbour::faceref& ref);

}  // namespace mesh
}  // namespace landscape

// The triangle queries of one square, over a read-only view of its arrays: which triangle lies
// under a point (a walk over the neighbour table), the height and plane there, and where a
// segment meets the ground or crosses triangle edges. Coordinates are local to the cell's centre.
// A view points into a square record (in a mapping or an image) and is valid while that lives.
// Pure functions of the view and their arguments; any thread.
#pragma once

#include <cstdint>
#include <vector>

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
  uint32_t valid;  // 0: an index of the triangle lies outside the vertices
  E3::Vector normal;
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

// e(P, Q; x, z): the point is on the inner side of the directed edge P->Q when e >= 0.
inline float edge(const E3::Vector& p, const E3::Vector& q, float x, float z) {
  return (q.z - p.z) * (x - p.x) - (z - p.z) * (q.x - p.x);
}

// The triangle a reference designates: side 0 its face, sides 1..4 the entry of the bound list of
// that side; kNoTriangle for a position beyond the list or any other side.
uint32_t getFace(const SquareMesh& m, FaceNeighbour::faceref ref);

// Whether (x, z) lies in the triangle, edges and corners included; NaN is outside.
bool isInTrg(const SquareMesh& m, float x, float z, uint32_t face);

// Walks from start (kNoTriangle: the start triangle) to the triangle under (x, z). A point outside
// the mesh gives the last triangle before the walk would leave the square. kNoTriangle when the
// start is not a triangle or the square has no neighbour table.
uint32_t findTrg(const SquareMesh& m, uint32_t start, float x, float z);

// The height of the triangle's plane at (x, z); the first corner's height for a degenerate
// triangle; 0 when face is not a triangle.
float getHeight(const SquareMesh& m, uint32_t face, float x, float z);

// The corners and the unit normal of a triangle; zero corners and (0, 1, 0) when face is not one.
void getFaceSpecs(const SquareMesh& m, uint32_t face, E3::Vector& a, E3::Vector& b, E3::Vector& c,
                  E3::Vector& normal);

// The edge (1: A->B, 2: B->C, 3: C->A) through which the track of p0->p1 leaves the triangle,
// with the crossing point (its height follows the edge); 0 when it leaves through none.
int16_t segmentSideOut(const SquareMesh& m, const E3::Vector& p0, const E3::Vector& p1,
                       uint32_t face, E3::Vector* out);

// Whether the segment meets the triangle, and where.
bool segmentFaceIntersect(const SquareMesh& m, const E3::Vector& p0, const E3::Vector& p1,
                          uint32_t face, E3::Vector* out);

// A segment prepared for walks: its direction, and the margin within which a plane test is
// taken to possibly answer yes.
struct SegmentTrack {
  E3::Vector p0, p1, d, inv;  // inv: 1 / d on x and z (0 where d is 0)
  float margin;               // height margin of the plane test's rounding
  float slack;                // x-z margin of the track against a triangle's box
  SegmentTrack(const E3::Vector& from, const E3::Vector& to);
  // Narrows [t0, t1] to where o + t dv lies in [lo, hi]; false when nothing is left.
  static bool clip(float o, float dv, float inv, float lo, float hi, float& t0, float& t1);
};

enum class WalkEnd { Hit, Ended, Left, Paused };

// The walk of segmentSquareIntersect, which also pauses (ref: the next triangle, side 0) when it
// leaves a triangle at track position >= stop. Triangles the segment passes clearly above or
// below skip the plane test, which could not answer yes for them.
WalkEnd walkSegment(const SquareMesh& m, const SegmentTrack& s, FaceNeighbour::faceref& ref,
                    E3::Vector* out, float stop);

// Walks along the segment's track from the triangle of ref to where it meets the ground. On a
// hit ref designates the hit triangle; otherwise ref tells where the track left the square
// (sides 1..4), or that it ended over this square or found no triangle (side 0).
bool segmentSquareIntersect(const SquareMesh& m, const E3::Vector& p0, const E3::Vector& p1,
                            FaceNeighbour::faceref& ref, E3::Vector* out);

// The points where the track crosses triangle edges inside this square, each with the edge's
// height there; ref as for segmentSquareIntersect. Returns the count written.
int envelopeSquare(const SquareMesh& m, const E3::Vector& p0, const E3::Vector& p1,
                   E3::Vector* points, int maxPoints, FaceNeighbour::faceref& ref);

}  // namespace mesh
}  // namespace landscape

// The walks of a segment's track over the triangles of one square: from triangle to triangle in
// the order the track passes them, where the segment meets the ground, and where the track crosses
// triangle edges. Which triangle comes next is decided by exact signs (exact_sign.h), never by
// rounded ones, and one fixed rule settles every tie: the track is taken as shifted by an
// infinitely small amount to its inner side (the side a triangle's inner edges face, see
// mesh::edge). So a vertex exactly on the track lies outside it, a track along an edge runs
// through the triangle on its inner side, and a walk always goes on into the triangle the track
// enters. The signs are exact in every square's frame alike (a point held as float coordinates
// plus its square's centre), so walks agree where squares meet.
//
// Whether the segment meets the ground in a triangle is the plane test of the square queries
// (mesh::planeHit), taken where it lies on the triangle's stretch of the track. Where rounding
// makes every such test miss (a hit on an edge or a vertex, a track along an edge), the walk
// still sees the segment pass from clearly above the ground to clearly below it (or back): the
// segment's height above the ground at each crossing of an edge is computed once, from the
// shared edge, and once it is beyond the contact tolerance on the other side than it last was,
// the segment met the ground since; the triangle where that shows answers, at its plane test's
// point kept within its stretch. Heights within the tolerance leave the plane tests to answer, as
// for a segment lying along the ground. A triangle whose corners are collinear in x-z stands
// upright: the plane test, which would take any point of its line as inside it, is not taken.
//
// A walk reads the square's arrays (or their packed copy) and writes nothing else; one walk per
// thread, any number of walks over one mesh.
#pragma once

#include <cstdint>

#include "geomesh/export.h"
#include "geomesh/landscape/face_neighbour.h"
#include "geomesh/landscape/square_mesh.h"
#include "numerix/e3_vector.h"

namespace landscape {

// A segment as the walks of one square see it.
struct GroundTrack {
  E3::Vector p0, p1;      // local to the square's centre in float: the square queries' values
  double x0, z0, x1, z1;  // the same ends exactly (world position minus the square's centre)
  double dx, dz;          // x1 - x0, z1 - z0 (numbers only; signs come from the ends)
  double length;          // of the track in x-z
  float invX, invZ;       // 1 / (p1 - p0) on x and z, 0 where that is 0
  float scale;            // |p0| + |p1| (sums of magnitudes): the size of the numbers in the tests
  double contact;         // heights above the ground within this are the plane tests' to judge

  // A world segment seen from the square centred at centre.
  GroundTrack(const E3::Vector& from, const E3::Vector& to, const E3::Vector& centre);
  // A segment given local to the square.
  GroundTrack(const E3::Vector& p0, const E3::Vector& p1);

  // No extent in x-z: the segment stands over one point.
  bool vertical() const { return x0 == x1 && z0 == z1; }
  // The local point at track position t (for locating; exact only at the ends).
  void at(double t, double& x, double& z) const { x = x0 + t * dx, z = z0 + t * dz; }

 private:
  void derive();
};

enum class WalkEnd { Hit, Ended, Left, Paused };

// Where the track passes triangle edges: track position s (0 at p0, 1 at p1) and the segment's
// height above the ground there.
struct TrackCrossing {
  double s = 0, f = 0;
};

class GEOMESH_API GroundWalk {
 public:
  GroundWalk(const SquareMesh& mesh, const GroundTrack& track);
  GroundWalk(const GroundWalk&) = delete;
  GroundWalk& operator=(const GroundWalk&) = delete;

  // Places the walk at the start of the segment: the triangle the (shifted) track starts in,
  // found by a walk from hint (kNoTriangle: the mesh's start triangle). False when the square has
  // no triangle to walk from.
  bool start(uint32_t hint);
  // Places the walk at a triangle the track passes through, entering it where the track does
  // (across a cell side from the neighbouring square, or after a stretch passed elsewhere). The
  // start triangle (found by start(), or holding the start) resumes as started. False when the
  // track does not pass through it.
  bool at(uint32_t face);

  // Walks on from the current triangle to where the segment meets the ground (hit, the point
  // local to the square). Pauses before a triangle whose entry lies at or beyond track position
  // stop.
  WalkEnd segment(E3::Vector* hit, double stop = 2);
  // Writes the crossings of triangle edges from the current triangle on (local points), at most
  // maxPoints; count receives how many. Ended when the track ends in this square or maxPoints
  // were written (ref then names the next triangle), Left when it leaves.
  WalkEnd envelope(E3::Vector* points, int maxPoints, int& count);

  // Which side of the ground the segment was last clearly on (1 above, -1 below, 0 not yet); a
  // walk going on in the next square takes it over.
  int lastSide() const { return lastSide_; }
  void setLastSide(int side) { lastSide_ = static_cast<int8_t>(side); }

  // Where the walk stopped, as the square queries' references tell it: the current triangle
  // (side 0), or the neighbour reference of the edge it left through.
  FaceNeighbour::faceref ref() const { return ref_; }
  uint32_t face() const { return face_; }
  // The track position where the current triangle's stretch begins (0 for the start triangle).
  double entryPosition();

 private:
  // Exact side of a local corner: 1 inner, -1 outer, 0 on the track (taken as outer).
  int side(const E3::Vector& v) const;
  // The side of the start (moved as the tie rule moves it) of the directed edge p->q: 1 inner.
  int startSide(const E3::Vector& p, const E3::Vector& q) const;
  // Whether the triangle of these corners holds the start.
  bool holdsStart(const E3::Vector* const v[3]) const;
  // The corners and their sides of face; false when it is not a triangle.
  bool load(uint32_t face);
  // The edge (0..2, corner k to k + 1) the track leaves through, or -1 when it does not pass.
  int exitEdge() const;
  // Whether the segment reaches the crossing of edge k.
  bool reaches(int k) const;
  // The crossing of edge k (corner k to k + 1) by the track.
  TrackCrossing crossing(int k) const;
  // The entry and exit of the current triangle's stretch of the segment.
  TrackCrossing entryCrossing();
  // Whether the segment meets the ground in the current triangle (exit k, reached or not).
  bool meets(int k, bool reached, E3::Vector* hit);
  void note(double f) {
    if (f > t_.contact) lastSide_ = 1;
    if (f < -t_.contact) lastSide_ = -1;
  }
  // Moves to the neighbour across exit edge k (inside the square).
  void advance(uint32_t next, int k);
  // The segment's height above the plane of the current triangle at an end, from the plane
  // test's own distance d (normal y: ny), falling back to the plane's height.
  double endHeight(float d, float ny, const E3::Vector& p) const;

  const SquareMesh& m_;
  const GroundTrack& t_;
  double tau_;  // how far (track position) a plane test may answer outside its own stretch
  uint32_t face_ = kNoTriangle;
  const E3::Vector* v_[3] = {};
  int8_t side_[3] = {};
  int entry_ = -1;        // entry edge, or -1: the segment starts in this triangle
  bool started_ = false;  // the current triangle is the start triangle
  bool passed_ = false;   // the start triangle lies behind the start (outside the mesh)
  bool entryKnown_ = false, exitKnown_ = false;
  TrackCrossing entryCrossing_, exitCrossing_;
  uint32_t startFace_ = kNoTriangle;
  int startEntry_ = -1;
  bool startPassed_ = false;
  int8_t lastSide_ = 0;
  FaceNeighbour::faceref ref_;
};

namespace mesh {

// The triangle under the local point (x, z) by exact signs: a point on an edge or a vertex
// belongs to the triangle that holds the point moved an infinitely small step along +x (then
// +z). A point outside the mesh gives the last triangle before the walk would leave the square.
// Starts from hint (kNoTriangle: the mesh's start triangle); kNoTriangle when there is none.
GEOMESH_API uint32_t locate(const SquareMesh& m, uint32_t hint, double x, double z);

}  // namespace mesh
}  // namespace landscape

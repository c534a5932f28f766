// landscape::lPointOnSurface: a ground point an object carries as it moves. The host sets x and z
// and asks lazily for the height, normal and semantic type of the ground there, and whether it
// stands on a runway, on water or on a road; every answer is kept until the point moves.
//
// The point reaches the ground through the current terrain dispatcher (terra_dispatch.h) and
// answers exactly as the surface's own queries (getFaceId, getFaceSpecs, getFaceType, and the
// height of that triangle's plane). It remembers its square, the square's interior and the
// triangle it stood on: a move within that triangle costs the triangle's three edge tests and
// its plane, a move within the square a short walk from it. It keeps pointers into the surface
// file only as long as the terrain generation (ground_probe.h) stays the same: after the surface
// is re-opened or closed, or the dispatcher changes, the point looks everything up afresh.
//
// Without ground under it (no surface file, no level-0 record, no triangle, a coordinate that is
// not finite) the point answers height 0, normal (0, 1, 0) and type 0.
//
// A value that reads shared data only: one point per thread, any number of threads over one
// loaded terrain that nobody changes meanwhile.
#pragma once

#include <cmath>
#include <cstdint>

#include "geomesh/export.h"
#include "geomesh/frame/host_image.h"
#include "geomesh/frame/intpoint.h"
#include "geomesh/landscape/face_probe.h"
#include "geomesh/landscape/ground_probe.h"
#include "geomesh/landscape/square_mesh.h"
#include "geomesh/roads/point_on_road.h"
#include "numerix/box.h"
#include "numerix/e3_vector.h"

namespace landscape {

class Square;

class GEOMESH_API lPointOnSurface {
 public:
  lPointOnSurface() = default;

  void set(float x, float z) {
    if (x == p.x && z == p.z) return;
    p = E3::Vector(x, 0, z);
    Invalid();
  }
  lPointOnSurface& operator=(const E3::Vector& v) {
    set(v.x, v.z);
    return *this;
  }
  lPointOnSurface& operator+=(const E3::Vector& v) {
    set(p.x + v.x, p.z + v.z);
    return *this;
  }
  lPointOnSurface& operator-=(const E3::Vector& v) {
    set(p.x - v.x, p.z - v.z);
    return *this;
  }
  // The ground point (with its height) plus or minus v.
  E3::Vector operator+(const E3::Vector& v) { return ground() + v; }
  E3::Vector operator-(const E3::Vector& v) { return ground() - v; }
  // The ground point: y is the ground height.
  operator const E3::Vector&() { return ground(); }

  float getHeight() {
    if (mathValid && current()) return p.y;
    return Height();
  }
  void getNormal(E3::Vector& n) {
    if (!(mathValid && current())) Height();
    if (!normalValid_) LoadNormal();
    n = normal;
  }
  // The semantic type code under the point; 0 where there is no ground.
  uint32_t getTypeSurface() {
    if (faceValid && typeValid_ && current()) return semType;
    return Type();
  }
  // "Lake", "Sea", "River" or "Channel" under the point.
  bool isTypeSurfaceWater() { return IsWaterType(getTypeSurface()); }
  bool IsOnWater();
  bool IsOnRunway();
  bool IsOnRoad();

  // Paints a map of the ground under box: element (i, j) is the point at
  // x = box.min.x + (i + 1/2) dx, z = box.min.z + (j + 1/2) dz, i along the image's rows (x),
  // j along its columns (z): the colour of its semantic type, then white on a runway, then blue
  // on water, then red on a road.
  static void BuildSemanticBmp(Box& box, math::matrixMN<math::t_rgb<unsigned char>>& image);

 private:
  const E3::Vector& ground() {
    if (!(mathValid && current())) Height();
    return p;
  }
  // The common case: the terrain as before, the point inside the same square's interior and
  // strictly inside the same triangle. Takes the point's local position there (face current);
  // false when the case is not.
  bool Stay();
  // Moves the held triangle to the neighbour across an edge the local point (within reach) lies
  // beyond; whether the point lies inside that one.
  bool Step(float x, float z);
  // The height under the point, found afresh.
  float Height();
  // The semantic type code under the point, found afresh.
  uint32_t Type();
  // Whether what the point holds was found on the terrain loaded now.
  bool current() const { return generation_ == TerrainGeneration(); }
  void Invalid() {
    faceValid = false;
    mathValid = false;
    tested = 0;
  }
  // Drops what the point holds of the ground, answers included, when the terrain generation
  // moved on.
  void Refresh();
  void CheckSquare();
  void FindFace();
  void GetMath();
  // Takes face (of record) as the current triangle: its plane and edges.
  void LoadFace(uint32_t face);
  void LoadNormal();
  void NoGround();
  // Whether the road of the last road answer belongs to a road file of the dispatcher's list.
  bool RoadListed() const;

  // What the common case reads first.
  E3::Vector p;           // x and z as set; y the ground height once computed
  bool faceValid = false;  // face (and semType, with typeValid_) are current
  bool mathValid = false;  // p.y and normal are current
  bool typeValid_ = false;  // semType is face's
  bool normalValid_ = false;  // normal is the current triangle's
  uint32_t tested = 0;     // bits 0..2: onRunway, onWater, onRoad are current
  // What the point holds of the ground, valid for generation_.
  uint64_t generation_ = 0;
  E3::Vector centre_;  // of square
  // The current triangle (nothing held: no triangle under the point).
  FaceProbe held_;
  FaceNeighbour links_;  // its neighbours

  E3::Vector local;       // p relative to its square's centre
  intpoint square;        // the level-0 square that holds p
  const Square* record = nullptr;  // its level-0 record, or null
  const SquareHints* hints_ = nullptr;  // the record's walk hints, or null
  SquareMesh mesh_;                     // the record's view
  roads::PointOnRoad road;         // where the last road answer found the road
  uint32_t face = kNoTriangle;     // the triangle of record under p
  E3::Vector normal;
  uint32_t semType = 0;
  bool onRunway = false, onWater = false, onRoad = false;
  GroundProbe probe_;
  // The interior of square's cell, where the grid surely gives square.
  bool inCell_ = false;
  double cellLoX_ = 0, cellHiX_ = 0, cellLoZ_ = 0, cellHiZ_ = 0;
  bool faceLoaded_ = false;  // held_ holds face
  intpoint roadSquare_;  // the square where road was found
};

}  // namespace landscape

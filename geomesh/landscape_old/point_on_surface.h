// landscape_old::lPointOnSurface: a ground point an object carries over a previous-generation
// surface (surface.h). The host sets x and z and asks lazily for the height, normal and type of
// the ground there; answers are kept until the next set (every set recomputes, even to the same
// place). It remembers its square's record and triangle, so that a small move costs a short walk
// from the previous triangle; the triangle is the one the surface's getFaceId finds, the type the
// level-0 shape's GetFaceType of it (0 where there is no triangle).
//
// It holds a record and shape of the surface only as long as the terrain generation
// (landscape/ground_probe.h) stays the same: after the surface is re-opened or closed it looks
// them up afresh. The surface itself is not owned and must outlive the point.
//
// Without ground under it (no surface, a square whose standard has no template, no triangle, a
// coordinate that is not finite) the point answers height 0, normal (0, 1, 0) and type 0; no
// operation throws. A value; one thread at a time, as its surface.
#pragma once

#include <cstdint>

#include "geomesh/export.h"
#include "geomesh/frame/intpoint.h"
#include "geomesh/landscape/face_neighbour.h"
#include "geomesh/landscape_old/surface.h"
#include "numerix/e3_vector.h"

namespace landscape_old {

class GEOMESH_API lPointOnSurface {
 public:
  lPointOnSurface() = default;
  explicit lPointOnSurface(lSurface* s) : surface(s) {}

  void set(float x, float z) {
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

  float getHeight() { return ground().y; }
  void getNormal(E3::Vector& n) {
    ground();
    n = normal;
  }
  // The type under the point (the shape's GetFaceType); 0 where there is no triangle.
  uint32_t getTypeSurface();
  // Type 1, 4, 7, 10 or 15 under the point.
  bool IsOnWater();

 private:
  const E3::Vector& ground();
  void Invalid() {
    faceValid = false;
    mathValid = false;
  }
  // Drops the record and shape when the terrain generation moved on since they were taken.
  void Refresh();
  void CheckSquare();
  void FindFace();
  void GetMath();

  lSurface* surface = nullptr;  // not owned
  E3::Vector p;                 // x and z as set; y the ground height once computed
  E3::Vector local;             // p relative to its square's centre
  intpoint square;              // the level-0 square that holds p
  SquareRecord* record = nullptr;           // its level-0 record, or null
  lSurface::lShape* shape_ = nullptr;       // the square's level-0 shape (of record)
  uint32_t face = landscape::kNoTriangle;  // the triangle of record under p
  E3::Vector normal{0, 1, 0};
  uint32_t semType = 0;
  bool faceValid = false;  // face and semType are current
  bool mathValid = false;  // p.y and normal are current
  uint64_t generation_ = 0;  // of record and shape_
};

}  // namespace landscape_old

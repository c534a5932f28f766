// ClipVolume: the abstract culling volume that axis-aligned boxes and horizontal squares are
// tested against. A volume is built, prepared once, then tested any number of times; tests
// change nothing, so a prepared volume may be shared by readers. Squares (x0, z0, x1, z1) span
// [x0, x1] x [z0, z1] with unbounded height (y is vertical); boxes are (x0, y0, z0, x1, y1, z1),
// lower corner first. All comparisons include the bounds.
#pragma once

#include "numerix/export.h"

// How the tested shape stands against the volume.
enum IntersectionType : int {
  Contains = 0,    // the shape covers the volume (judged on the horizontal extent)
  Intersects = 1,  // partly inside
  Inside = 2,      // the shape lies inside the volume
  Outside = 3,     // no common point (or none found)
};

struct NUMERIX_API ClipBounds {
  float minX = 0, minY = 0, minZ = 0, maxX = 0, maxY = 0, maxZ = 0;
};

class NUMERIX_API ClipVolume {
 public:
  ClipBounds bounds;  // the volume's axis-aligned box, valid after Prepare

  ClipVolume() = default;
  ClipVolume(const ClipVolume&) = default;
  ClipVolume& operator=(const ClipVolume&) = default;
  virtual ~ClipVolume() = default;

  // The arguments are read by no volume of the library.
  virtual void Prepare(float a, float b, float c, float d, int e) = 0;
  virtual IntersectionType IntersectSquare(float x0, float z0, float x1, float z1) = 0;
  virtual IntersectionType IntersectBox(float x0, float y0, float z0, float x1, float y1, float z1) = 0;
  // IntersectBox of the other volume's bounds.
  virtual IntersectionType IntersectShape(ClipVolume* other);

 protected:
  // [lo, hi] misses [bmin, bmax].
  static bool apart(float lo, float hi, float bmin, float bmax) { return hi < bmin || lo > bmax; }
  // [lo, hi] holds [bmin, bmax].
  static bool covers(float lo, float hi, float bmin, float bmax) { return lo <= bmin && hi >= bmax; }
  bool squareApart(float x0, float z0, float x1, float z1) const {
    return apart(x0, x1, bounds.minX, bounds.maxX) || apart(z0, z1, bounds.minZ, bounds.maxZ);
  }
  bool boxApart(float x0, float y0, float z0, float x1, float y1, float z1) const {
    return squareApart(x0, z0, x1, z1) || apart(y0, y1, bounds.minY, bounds.maxY);
  }
  bool coversXZ(float x0, float z0, float x1, float z1) const {
    return covers(x0, x1, bounds.minX, bounds.maxX) && covers(z0, z1, bounds.minZ, bounds.maxZ);
  }
};

// ClipVolumeCone: a horizontal sector from the position's origin along its x axis, length
// long and halfAngle (radians) to either side, unbounded in height. Prepare normalises the
// position's axes and builds the three edge lines of the sector triangle and the bounds.
// Boxes are tested by their horizontal square.
#pragma once

#include "numerix/clip_volume.h"
#include "numerix/export.h"
#include "numerix/position.h"

class NUMERIX_API ClipVolumeCone : public ClipVolume {
 public:
  // An edge line of the triangle: the inside has nx * x + nz * z > c.
  struct Line {
    float nx, c, nz;
  };

  cPosition position;
  float length = 0, halfAngle = 0;
  Line lines[3] = {};

  ClipVolumeCone(const cPosition& pos, float length_, float halfAngle_)
      : position(pos), length(length_), halfAngle(halfAngle_) {}

  void Prepare(float, float, float, float, int) override;
  IntersectionType IntersectSquare(float x0, float z0, float x1, float z1) override;
  IntersectionType IntersectBox(float x0, float, float z0, float x1, float, float z1) override {
    return IntersectSquare(x0, z0, x1, z1);
  }
};

// ClipVolumeCamera: a view frustum looking along the local +x axis of its position, reaching
// distance, with the horizontal half-angle halfAngle (radians) and the vertical one
// halfAngle * ratio. Prepare (call once; each call appends five more planes) builds the four
// side planes and the far plane and the bounds.
#pragma once

#include "numerix/clip_volume_planes.h"
#include "numerix/export.h"
#include "numerix/position.h"
#include "numerix/position3.h"

class NUMERIX_API ClipVolumeCamera : public ClipVolumePlanes {
 public:
  Position3 position;
  float distance = 0, halfAngle = 0, ratio = 1;

  ClipVolumeCamera(const cPosition& pos, float distance_, float halfAngle_, float ratio_)
      : position(pos), distance(distance_), halfAngle(halfAngle_), ratio(ratio_) {}
  ClipVolumeCamera(const Position3& pos, float distance_, float halfAngle_, float ratio_)
      : position(pos), distance(distance_), halfAngle(halfAngle_), ratio(ratio_) {}

  void Prepare(float, float, float, float, int) override;
  // Outside by the bounds, Contains when the box covers the bounds in x and z, else the planes.
  IntersectionType IntersectBox(float x0, float y0, float z0, float x1, float y1, float z1) override;
};

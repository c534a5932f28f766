// ClipVolumeSegment: the segment from start to end. Prepare sets length and the bounds (the
// box of the two ends).
#pragma once

#include "numerix/clip_volume.h"
#include "numerix/e3_vector.h"
#include "numerix/export.h"

class NUMERIX_API ClipVolumeSegment : public ClipVolume {
 public:
  E3::Vector start, end;
  float length = 0;

  ClipVolumeSegment(const E3::Vector& s, const E3::Vector& e) : start(s), end(e) {}

  void Prepare(float, float, float, float, int) override;
  // Contains when the square covers the bounds; Intersects when the segment crosses a side.
  IntersectionType IntersectSquare(float x0, float z0, float x1, float z1) override;
  IntersectionType IntersectBox(float x0, float y0, float z0, float x1, float y1, float z1) override;
};

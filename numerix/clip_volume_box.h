// ClipVolumeBox: an axis-aligned box volume; bounds is the box. Prepare does nothing.
#pragma once

#include "numerix/box.h"
#include "numerix/clip_volume.h"
#include "numerix/export.h"

class NUMERIX_API ClipVolumeBox : public ClipVolume {
 public:
  ClipVolumeBox() = default;
  explicit ClipVolumeBox(const Box& b) { Set(b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z); }
  ClipVolumeBox(float x0, float y0, float z0, float x1, float y1, float z1) { Set(x0, y0, z0, x1, y1, z1); }
  void Set(float x0, float y0, float z0, float x1, float y1, float z1) {
    bounds = ClipBounds{x0, y0, z0, x1, y1, z1};
  }

  void Prepare(float, float, float, float, int) override {}
  // Inside axes count on x and z; covering axes on x and z.
  IntersectionType IntersectSquare(float x0, float z0, float x1, float z1) override;
  // Inside axes count on all three axes, covering axes only on x and z.
  IntersectionType IntersectBox(float x0, float y0, float z0, float x1, float y1, float z1) override;
};

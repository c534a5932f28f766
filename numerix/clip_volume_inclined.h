// ClipVolumeInclined: a box swept along direction by length. Prepare grows box by a copy of
// itself moved by direction * length and takes it as bounds (each call grows it again); the
// tests are those of ClipVolumeBox.
#pragma once

#include "numerix/box.h"
#include "numerix/clip_volume_box.h"
#include "numerix/export.h"
#include "numerix/vector3.h"

class NUMERIX_API ClipVolumeInclined : public ClipVolumeBox {
 public:
  Box box;
  Vector3 direction;
  float length = 0;

  ClipVolumeInclined(const Box& b, const Vector3& dir, float len) : box(b), direction(dir), length(len) {}

  void Prepare(float, float, float, float, int) override {
    const Vector3 shift = direction * length;
    box.insertBox(Box(box.min + shift, box.max + shift));
    Set(box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z);
  }
};

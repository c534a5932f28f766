/*
 * Tests another volume by passing the box its bounds give to this volume's IntersectBox.
 */
#include "numerix/clip_volume.h"

IntersectionType ClipVolume::IntersectShape(ClipVolume* other) {
  const ClipBounds& b = other->bounds;
  return IntersectBox(b.minX, b.minY, b.minZ, b.maxX, b.maxY, b.maxZ);
}

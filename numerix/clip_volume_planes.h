// ClipVolumePlanes: the intersection of the negative sides of a sequence of planes. Without
// planes everything is inside. Prepare does nothing; bounds stay as set (0 unless a derived
// volume sets them).
#pragma once

#include <vector>

#include "numerix/clip_volume.h"
#include "numerix/export.h"
#include "numerix/plane.h"

class NUMERIX_API ClipVolumePlanes : public ClipVolume {
 public:
  std::vector<Plane> planes;

  void AddPlane(const Plane& p) { planes.push_back(p); }
  // A plane with a zero normal for an index outside 0 ... count - 1.
  const Plane& GetPlane(int i) const;
  int GetPlaneCount() const { return static_cast<int>(planes.size()); }

  void Prepare(float, float, float, float, int) override {}
  // IntersectBox(x0, -1e10, z0, x1, 1e10, z1).
  IntersectionType IntersectSquare(float x0, float z0, float x1, float z1) override;
  // The first plane with the box wholly on its positive side answers Outside; otherwise
  // Intersects if any plane cuts the box, else Inside.
  IntersectionType IntersectBox(float x0, float y0, float z0, float x1, float y1, float z1) override;

 protected:
  IntersectionType planesAnswer(float x0, float y0, float z0, float x1, float y1, float z1) const;
};

// Box: an axis-aligned box of two Vector3 corners, min then max (24 bytes). The empty box has
// min = (1e20, 1e20, 1e20) and max = -min, so the first point or box inserted takes over every
// side. A plain value type; any thread.
#pragma once

#include <cstddef>

#include "numerix/export.h"
#include "numerix/vector3.h"

class NUMERIX_API Box {
 public:
  static constexpr float kEmpty = 1e20f;

  Vector3 min, max;

  Box() { reset(); }
  Box(const Vector3& min_, const Vector3& max_) : min(min_), max(max_) {}
  Box(float x1, float y1, float z1, float x2, float y2, float z2) : min(x1, y1, z1), max(x2, y2, z2) {}
  // A cube of side |s| about c.
  Box(const Vector3& c, float s);

  void reset() {
    min.set(kEmpty, kEmpty, kEmpty);
    max.set(-kEmpty, -kEmpty, -kEmpty);
  }

  bool operator==(const Box& o) const { return min == o.min && max == o.max; }
  bool operator!=(const Box& o) const { return !(*this == o); }

  float DX() const { return max.x - min.x; }
  float DY() const { return max.y - min.y; }
  float DZ() const { return max.z - min.z; }
  Vector3 center() const { return (min + max) / 2.0f; }
  float diameter() const { return (max - min).length(); }
  // The radius of the sphere about the local origin that holds both corners.
  float radius() const;

  // Corners: lower case takes the component from min, upper case from max.
  Vector3 xyz() const { return Vector3(min.x, min.y, min.z); }
  Vector3 xyZ() const { return Vector3(min.x, min.y, max.z); }
  Vector3 xYz() const { return Vector3(min.x, max.y, min.z); }
  Vector3 xYZ() const { return Vector3(min.x, max.y, max.z); }
  Vector3 Xyz() const { return Vector3(max.x, min.y, min.z); }
  Vector3 XyZ() const { return Vector3(max.x, min.y, max.z); }
  Vector3 XYz() const { return Vector3(max.x, max.y, min.z); }
  Vector3 XYZ() const { return Vector3(max.x, max.y, max.z); }
  // Bit 4 of i picks x from max, bit 2 y, bit 1 z.
  Vector3 corner(int i) const {
    return Vector3((i & 4) ? max.x : min.x, (i & 2) ? max.y : min.y, (i & 1) ? max.z : min.z);
  }

  bool isValid() const { return !(max.x < min.x || max.y < min.y || max.z < min.z); }
  bool isInside(const Vector3& p) const { return min <= p && p <= max; }
  bool isInsideXZ(const Vector3& p) const {
    return min.x <= p.x && p.x <= max.x && min.z <= p.z && p.z <= max.z;
  }

  void InsertPoint(const Vector3& p, bool first = false);
  void insertBox(const Box& b);

  // Overlap in x and z with non-zero width; out's x and z sides become the overlap, its y
  // sides are left alone.
  bool intersectionXZ(const Box& b) const;
  bool intersectionXZ(const Box& b, Box& out) const;
  // Whether the segment a-b touches the box (bounds included).
  bool intersectSegment(const Vector3& a, const Vector3& b) const;
  // Distance from p to a box that holds the local origin.
  float distanceTo(const Vector3& p) const;
};

static_assert(sizeof(Box) == 24);
static_assert(offsetof(Box, max) == 12);

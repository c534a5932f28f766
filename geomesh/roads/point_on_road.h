// roads::PointOnRoad: a position on a road (road, segment index, parameter within the segment)
// with a cached world point and direction. A runtime value, never stored in a file: it holds a
// plain pointer to the road, which its owner keeps alive (a road in a mapping lives while the
// mapping is open). One thread at a time per instance: GetPoint and getTangent fill the cache.
#pragma once

#include <cstdint>

#include "geomesh/export.h"
#include "numerix/e3_vector.h"

namespace roads {

struct Road;
struct RoadAnchor;

struct GEOMESH_API PointOnRoad {
  E3::Vector point;         // cached world position (GetPoint)
  E3::Vector tangent;       // cached direction of travel, not normalised (getTangent)
  Road* road = nullptr;     // not owned
  uint16_t segment = 0;     // index on the road
  float param = 0;          // 0..1 within the segment

  PointOnRoad() = default;
  PointOnRoad(Road* road_, int segment_, float param_)
      : road(road_), segment(static_cast<uint16_t>(segment_)), param(param_) {}
  // At distance `length` from the road's start (SetToLength).
  PointOnRoad(Road* road_, float length);
  // At `delta` further along other's road than other.
  PointOnRoad(const PointOnRoad& other, float delta);

  // Moves to distance `length` from the start: onto the first segment ending beyond it (the
  // last at or past the road's length), param clamped to [0, 1]; 1 on a segment of no length.
  // Without a road, or on a road without segments, nothing changes.
  void SetToLength(float length);
  // Distance along the road from its start; 0 without a road or on a segment it does not have.
  float getDistFromBegin() const;
  // Signed distance along the road to other (the roads are not compared).
  float getDistanceTo(const PointOnRoad& other) const;
  // Distance to a road end: from the start for a start anchor, to the end otherwise.
  float getDistanceTo(const RoadAnchor& anchor) const;

  // Computes, caches and returns the point / direction at the position; without such a segment
  // the cache is returned as it is.
  const E3::Vector& GetPoint();
  const E3::Vector& getTangent();

  // By segment, then param (roads are not compared); a NaN param after every number, so that
  // sorts stay within bounds and keep such points last.
  bool operator<(const PointOnRoad& o) const {
    if (segment != o.segment) return segment < o.segment;
    if (param != param) return false;      // NaN: never before anything
    if (o.param != o.param) return true;   // a number before NaN
    return param < o.param;
  }
  bool operator==(const PointOnRoad& o) const {
    return road == o.road && segment == o.segment && param == o.param;
  }
  bool operator!=(const PointOnRoad& o) const { return !(*this == o); }
};

}  // namespace roads

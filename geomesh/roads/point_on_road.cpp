/*
 * Converts a distance along a road to a (segment, param) position and back, and reads the world
 * point and tangent at a position from the road's segments. Distances come from the cumulative
 * lengths stored in the segments, so they are right only after the road's lengths are computed.
 */
#include "geomesh/roads/point_on_road.h"

#include "geomesh/roads/road.h"

namespace roads {

PointOnRoad::PointOnRoad(Road* road_, float length) : road(road_) { SetToLength(length); }

PointOnRoad::PointOnRoad(const PointOnRoad& other, float delta)
    : road(other.road), segment(other.segment), param(other.param) {
  // Segment and param are copied first so that other's distance can be read here. Without a road,
  // SetToLength returns early and the copied position stays.
  SetToLength(other.getDistFromBegin() + delta);
}

void PointOnRoad::SetToLength(float length) {
  if (road == nullptr) return;
  const int n = road->getSegmentCount();
  if (n == 0) return;
  const Segment* first = road->segments.data();
  const Segment* it = first + FirstSegmentEndingBeyond(first, n, length, false);
  if (it == first + n) it = first + n - 1;  // at or past the road's length
  const float len = it->getLength();
  // Example: cumulative lengths 10, 25, 40 and length 18 pick segment 1 (15 long), so t = 1 - 7/15
  // ≈ 0.53. A length of exactly 25 gives segment 2 with t = 0. A length of 50 falls back to
  // segment 2 and clamps t to 1.
  float t = len > 0 ? 1 - (it->length.get() - length) / len : 1.0f;
  if (t < 0) t = 0;
  if (t > 1) t = 1;
  segment = static_cast<uint16_t>(it - first);
  param = t;
}

float PointOnRoad::getDistFromBegin() const {
  const Segment* s = road != nullptr ? road->getSegment(segment) : nullptr;
  if (s == nullptr) return 0;
  return s->length.get() - s->getLengthByParam(1 - param);
}

float PointOnRoad::getDistanceTo(const PointOnRoad& other) const {
  return other.getDistFromBegin() - getDistFromBegin();
}

float PointOnRoad::getDistanceTo(const RoadAnchor& anchor) const {
  const float d = getDistFromBegin();
  if (anchor.isStart()) return d;
  return (road != nullptr ? road->getLength() : 0.0f) - d;
}

const E3::Vector& PointOnRoad::GetPoint() {
  const Segment* s = road != nullptr ? road->getSegment(segment) : nullptr;
  if (s != nullptr) point = s->getPointByParam(param);
  return point;
}

const E3::Vector& PointOnRoad::getTangent() {
  const Segment* s = road != nullptr ? road->getSegment(segment) : nullptr;
  if (s != nullptr) tangent = s->getTangentByParam(param);
  return tangent;
}

}  // namespace roads

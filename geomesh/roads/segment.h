// roads::Segment: one piece of a road, a straight line or a circular arc, stored byte for byte
// (84 bytes, packed) in road network images and used in place; and its geometry.
//
// Geometry is planar in x and z: lengths, distances, the line projection and intersections
// ignore height, which runs linearly from startPoint.y (parameter 0) to endPoint.y (parameter
// 1). The on-road test and the degenerate test use 3D distances. An arc's point at angle a is
// center + (radius * sin a, 0, radius * cos a): angles are radians from +z towards +x. An
// inverted arc (flag bit 0) runs from endAngle (t = 0) to startAngle (t = 1).
//
// Every multi-byte field may sit at any address (arrays of segments in images built without
// alignment), so fields are misc::unaligned and read as values. A plain value; one thread at a
// time per instance.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "geomesh/export.h"
#include "misc/unaligned.h"
#include "numerix/box.h"
#include "numerix/e3_vector.h"

static_assert(std::endian::native == std::endian::little);

namespace roads {

struct PointOnRoad;

struct GEOMESH_API Segment {
  static constexpr int32_t kUnset = -1, kLine = 0, kArc = 1;
  // Flag bits.
  static constexpr uint32_t kInverted = 0x1, kBridge = 0x2, kTown = 0x4, kTunnel = 0x8;
  static constexpr uint32_t kDefaultFlags = 0xFAC;
  // The most pieces getNumApproxSeg gives, whatever the tolerance.
  static constexpr int kMaxApproxPieces = 4096;

  misc::unaligned<int32_t> kind;        // kLine, kArc or kUnset
  misc::unaligned<float> length;        // from the road's start to this segment's end (CalcLength)
  misc::unaligned<E3::Vector> startPoint;
  misc::unaligned<E3::Vector> endPoint;
  misc::unaligned<E3::Vector> center;   // arcs; its y is not used for positions
  misc::unaligned<float> radius;        // arcs
  misc::unaligned<float> startAngle;    // arcs, radians
  misc::unaligned<float> endAngle;      // arcs, radians
  misc::unaligned<E3::Vector> bsStart;  // companion points: moved with their end points,
  misc::unaligned<E3::Vector> bsEnd;    // read by nothing here
  misc::unaligned<uint32_t> flags;

  Segment();  // kind -1, flags 0xFAC, everything else 0
  Segment(const E3::Vector& start, const E3::Vector& end);  // a line, flags 0xFAC

  // Flags.
  bool IsArcInverted() const { return (flags.get() & kInverted) != 0; }
  void SetArcInverted(bool on) { flags = on ? (flags.get() | kInverted) : (flags.get() & ~kInverted); }
  bool isBridge() const { return (flags.get() & kBridge) != 0; }
  bool isTown() const { return (flags.get() & kTown) != 0; }
  bool isTunnel() const { return (flags.get() & kTunnel) != 0; }
  bool isTunnelOrBridge() const { return (flags.get() & (kBridge | kTunnel)) != 0; }
  // Replaces every flag but bit 0, which keeps its value.
  void SetFlags(uint32_t f) { flags = (f & ~kInverted) | (flags.get() & kInverted); }

  bool IsArc() const { return kind.get() == kArc; }
  // The swept angle of an arc: endAngle - startAngle, or through 0 when startAngle > endAngle.
  double ArcAngle() const;

  E3::Vector getStartPoint() const { return startPoint; }
  E3::Vector getEndPoint() const { return endPoint; }
  E3::Vector getPoint(bool start) const { return start ? startPoint : endPoint; }
  E3::Vector getBsPoint(bool start) const { return start ? bsStart : bsEnd; }
  void setPoint(bool start, const E3::Vector& p) { (start ? startPoint : endPoint) = p; }
  void setBsPoint(bool start, const E3::Vector& p) { (start ? bsStart : bsEnd) = p; }

  // Parameterisation (t from 0 at startPoint to 1 at endPoint).
  // The arc angle at t, not brought back into [0, 2pi).
  double getAngleByParam(float t) const;
  E3::Vector getPointByParam(float t) const;
  // x-z length.
  float getLength() const;
  float getLengthByParam(float t) const { return t * getLength(); }
  // Not normalised, pointing towards increasing t. An arc's is the derivative by its angle:
  // horizontal length radius, height (endPoint.y - startPoint.y) / ArcAngle().
  E3::Vector getTangentByParam(float t) const;
  E3::Vector getStartTangent() const { return getTangentByParam(0); }
  E3::Vector getEndTangent() const { return getTangentByParam(1); }
  // The box of the two end points (an arc's bulge is not included).
  void BuildBox(Box& box) const;
  // The 3D distance between the end points is below 1.
  bool IsDegradateSegment() const;

  // x-z distance from p.
  float DistanceFromPoint(const E3::Vector& p) const;
  // The nearest point (x-z) and its parameter into por.point and por.param; nothing else.
  void ProjectPoint(const E3::Vector& p, PointOnRoad& por) const;
  // Whether p lies within w (3D) of the segment.
  bool IsPointOnRoad(const E3::Vector& p, float w) const;

  // Pieces of a polyline within tol of the segment: 1 for a line, at most kMaxApproxPieces, and
  // 1 for a non-finite tolerance or arc.
  int getNumApproxSeg(float tol) const;
  // Appends the points at t = 1/n, 2/n, ..., 1 (not the start point).
  void Approx(float tol, std::vector<E3::Vector>& out) const;

  // Editing.
  // Swaps the end points; an arc toggles its inverted flag (angles and companions stay).
  void Reverse();
  // out becomes the piece [t0, t1] of this segment, with length 0 and this segment's flags
  // (out keeps its own bit 0, except that an arc piece is inverted exactly when this arc is).
  void Cut(float t0, float t1, Segment& out) const;
  // Moves the chosen end to p. An arc moves whole; a line moves its other end too when the move
  // is longer than fraction of its length, by the excess. Returns the other end point.
  E3::Vector MovePoint(bool start, const E3::Vector& p, float fraction);
  void Translate(const E3::Vector& v);
  // Turns about c by angle (radians, about +y as E3::Vector::rotY).
  void Rotate(const E3::Vector& c, float angle);
  // Moves the segment sideways by d in x-z (positive to the left of travel, away from an arc's
  // centre when it runs in angle order). False, and nothing changes, when an arc's radius would
  // become negative or a line has no x-z length.
  bool Offset(float d);

  // Construction.
  void SetLineSeg(const E3::Vector& a, const E3::Vector& b);
  // An arc from angle a0 to a1 (through increasing angles, or decreasing ones when inverted);
  // flags cleared; end points recomputed keeping their heights.
  void SetArc(float a0, float a1, const E3::Vector& centre, float radius, bool inverted);
  // The arc of the given radius leaving start along startDir and turning (by at most pi)
  // until it heads along endDir. Directions are taken in x-z.
  void BuildArc(const E3::Vector& start, const E3::Vector& startDir, const E3::Vector& endDir,
                float radius);
  // An arc that needs fewer than 2 pieces at tolerance 0.5 becomes the line between its ends.
  void ConvertSmallArc2Seg();
  // This segment becomes the arc of the given radius tangent to a and b, which are trimmed to
  // meet it. False, and nothing changes, when no such arc is found.
  bool BuildFillet(Segment& a, Segment& b, float radius);

  // Intersections in x-z, into an array of two (may be null: count only); the count.
  // With the line a-b: a line segment gives its param only; an arc gives point and param.
  int SegmentIntersection(const E3::Vector& a, const E3::Vector& b, PointOnRoad* por) const;
  // With another segment (arc against arc: 0); params refer to this segment.
  int SegmentIntersection(const Segment& other, PointOnRoad* por) const;
  // With the circle about c of radius r: params only, ascending.
  int CircleIntersection(const E3::Vector& c, float r, PointOnRoad* por) const;
  // With the four edges corner k to corner k + 1 (mod 4); appends every crossing to out and
  // orders the appended ones by PointOnRoad::operator<.
  void BoxIntersection(const E3::Vector corners[4], std::vector<PointOnRoad>& out) const;

  // The strip texture of this segment for a network type (0 roads, 1 railways) and variant;
  // null for tunnels, bridges and other networks.
  const char* getSegmentTexture(int netType, int variant) const;

 private:
  // Whether the heading a lies strictly inside the arc's angular range.
  bool insideArc(double a) const;
};

static_assert(sizeof(Segment) == 84 && alignof(Segment) == 1);
static_assert(offsetof(Segment, length) == 4 && offsetof(Segment, startPoint) == 8);
static_assert(offsetof(Segment, endPoint) == 20 && offsetof(Segment, center) == 32);
static_assert(offsetof(Segment, radius) == 44 && offsetof(Segment, startAngle) == 48);
static_assert(offsetof(Segment, endAngle) == 52 && offsetof(Segment, bsStart) == 56);
static_assert(offsetof(Segment, bsEnd) == 68 && offsetof(Segment, flags) == 80);

}  // namespace roads

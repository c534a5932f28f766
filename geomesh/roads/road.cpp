/*
 * Implements the read and geometry operations on the packed road records. Anchors reach their
 * owning road through a self-relative pointer, and road accessors turn a missing segment into a
 * null, a zero vector or length 0. Whole-road queries loop over the segments, delegate to Segment
 * and stamp every resulting PointOnRoad with its segment index and this road. CalcLength stores
 * the running total of lengths in each segment. getLength, getPointByLength and the binary search
 * FirstSegmentEndingBeyond read those totals, so CalcLength must follow any change to the
 * segments.
 */
#include "geomesh/roads/road.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace roads {

// Anchors and scene-object links.

PointOnRoad RoadSceneObject::getPointOnRoad() const {
  const SceneObject* o = object.get();
  if (o == nullptr) return PointOnRoad(nullptr, segment.get(), param.get());
  return PointOnRoad(o->road.get(), segment.get(), param.get());
}

bool RoadAnchor::CheckType(uint32_t t) const {
  const Road* r = road.get();
  const uint32_t own = r != nullptr ? r->type.get() : 0u;
  // Only the top byte is compared: 0x02000010 matches 0x020000FF but not 0x03000010. Without a
  // road, own is 0, so only types whose top byte is zero match.
  return (t & 0xFF000000u) == (own & 0xFF000000u);
}

E3::Vector RoadAnchor::getPoint() const {
  const Road* r = road.get();
  if (r == nullptr) return E3::Vector(1000, 0, 0);
  return isStart() ? r->getStartPoint() : r->getEndPoint();
}

E3::Vector RoadAnchor::getTangent() const {
  const Road* r = road.get();
  if (r == nullptr) return E3::Vector(1000, 0, 0);
  // The end tangent is negated so that both anchors give the direction pointing away from the
  // junction into the road. Zeroing y flattens the direction onto the x-z plane before it is
  // normalised.
  E3::Vector t = isStart() ? r->getStartTangent() : -r->getEndTangent();
  t.y = 0;
  const float l = t.norma();
  // A zero, NaN or infinite length yields the zero vector instead of a division by it.
  if (!(l > 0) || !std::isfinite(l)) return E3::Vector();
  return t / l;
}

PointOnRoad RoadAnchor::getPOR() const {
  Road* r = road.get();
  if (r == nullptr) throw "";
  return isStart() ? r->getStart() : r->getEnd();
}

RoadAnchor* RoadAnchor::getOponentAnchor() const {
  Road* r = road.get();
  if (r == nullptr) return nullptr;
  // Returns the address of the sibling anchor field inside the same road record.
  return isStart() ? &r->end : &r->start;
}

Crossroad* RoadAnchor::getOponentCross() const {
  const RoadAnchor* other = getOponentAnchor();
  return other != nullptr ? other->cross.get() : nullptr;
}

// Road: accessors.

Road::Road() {
  // Each anchor must point back at this road; Init also clears its junction.
  start.Init(this, true);
  end.Init(this, false);
}

Road::~Road() {
  segments.freeHeap();
  objects.freeHeap();
}

void Road::SetName(const char* n) {
  std::memset(name, 0, sizeof name);
  // Zeroing first leaves every unused byte zero. strnlen caps the copy at 32 bytes, so longer
  // input is truncated.
  if (n != nullptr) std::memcpy(name, n, strnlen(n, sizeof name));
}

Segment* Road::getSegment(int i) const {
  if (i < 0 || i >= getSegmentCount()) return nullptr;
  return segments.data() + i;
}

E3::Vector Road::getStartPoint() const {
  const Segment* s = getStartSegment();
  return s != nullptr ? s->getStartPoint() : E3::Vector();
}

E3::Vector Road::getEndPoint() const {
  const Segment* s = getEndSegment();
  return s != nullptr ? s->getEndPoint() : E3::Vector();
}

E3::Vector Road::getPoint(int i) const {
  // For n segments, vertices run from 0 to n. For example, with 3 segments, vertex 3 is the end of
  // segment 2, and vertex 4 gives (0, 0, 0).
  if (i == 0) return getStartPoint();
  const Segment* s = getSegment(i - 1);
  return s != nullptr ? s->getEndPoint() : E3::Vector();
}

float Road::getLength() const {
  const Segment* s = getEndSegment();
  return s != nullptr ? s->length.get() : 0.0f;
}

E3::Vector Road::getStartTangent() const {
  const Segment* s = getStartSegment();
  return s != nullptr ? s->getStartTangent() : E3::Vector();
}

E3::Vector Road::getEndTangent() const {
  const Segment* s = getEndSegment();
  return s != nullptr ? s->getEndTangent() : E3::Vector();
}

// Road: geometry.

void Road::CalcLength() {
  float sum = 0;
  for (Segment& s : segments) {
    // Running total: own lengths 10, 15, 15 store 10, 25, 40.
    sum += s.getLength();
    s.length = sum;
  }
}

void Road::BuildBox() {
  Box b;
  bool first = true;
  for (const Segment& s : segments) {
    Box sb;
    s.BuildBox(sb);
    // The first box is taken as it is rather than merged, so a default Box never enters the union.
    // With no segments, the box is set to a default Box.
    if (first) {
      b = sb;
      first = false;
    } else {
      b.insertBox(sb);
    }
  }
  box = b;
}

PointOnRoad Road::getStart() { return PointOnRoad(this, 0, 0.0f); }

PointOnRoad Road::getEnd() {
  const int n = getSegmentCount();
  // An empty road gives segment 0 at param 1.
  return PointOnRoad(this, n > 0 ? n - 1 : 0, 1.0f);
}

void Road::getPointByLength(float L, PointOnRoad& por) {
  const int n = getSegmentCount();
  if (n == 0) return;
  const Segment* first = segments.data();
  // With orEqual set, a length equal to a segment's running total stays on that segment at param
  // 1. For lengths 10, 25, 40, L = 25 gives segment 1 at param 1, whereas SetToLength gives
  // segment 2 at param 0.
  const Segment* it = first + FirstSegmentEndingBeyond(first, n, L, true);
  if (it == first + n) {
    por = getEnd();
    return;
  }
  const float len = it->getLength();
  // The param is not clamped. L = -5 on a first segment of length 10 gives 1 - 15/10 = -0.5.
  const float param = len > 0 ? 1 - (it->length.get() - L) / len : 1.0f;
  por = PointOnRoad(this, static_cast<int>(it - first), param);
}

void Road::Approx3d(float tol, std::vector<E3::Vector>& out) const {
  out.clear();
  const int n = getSegmentCount();
  out.reserve(static_cast<size_t>(n) * 3 + 1);
  out.push_back(getStartPoint());
  int runStart = -1;  // first segment of the open run of straight pieces, -1 for none
  for (int i = 0; i < n; ++i) {
    const Segment& s = segments[i];
    // A segment needing two or more pieces closes any open straight run at its own start point,
    // then appends its own approximation.
    if (s.getNumApproxSeg(tol) >= 2) {
      if (runStart >= 0) out.push_back(s.getStartPoint());
      runStart = -1;
      s.Approx(tol, out);
      continue;
    }
    if (runStart < 0) {
      runStart = i;
      continue;
    }
    // Does the run from runStart's start to this segment's end stay within tol of its chord?
    const E3::Vector b = segments[runStart].getStartPoint(), e = s.getEndPoint();
    const E3::Vector chord = e - b;
    const float chordLength = chord.norma();
    bool straight = true;
    for (int j = runStart; j < i && straight; ++j) {
      const float off = (chord ^ (segments[j].getEndPoint() - b)).norma();
      // The norm of chord ^ v divided by the chord's length is taken as the joint's offset. A
      // zero-length chord, such as a run returning to its start, never counts as straight.
      straight = chordLength > 0 && off / chordLength <= tol;
    }
    if (!straight) {
      out.push_back(s.getStartPoint());
      runStart = i;
    }
  }
  if (runStart >= 0) out.push_back(getEndPoint());
}

void Road::Approx2d(float, std::vector<E3::Vector>&) const { throw "Road::Approx2d not implemented"; }

float Road::DistanceFromPoint(const E3::Vector& p) const {
  // The minimum of Segment::DistanceFromPoint, bit for bit. A line's distance is the square
  // root of a radicand computed here by the very same operations; the square root is correctly
  // rounded and so never decreasing, hence the least of the roots is the root of the least
  // radicand, taken once at the end. (A NaN radicand is passed over, as min passes over a NaN
  // distance.)
  float best = 1e10f;
  float bestRadicand = std::numeric_limits<float>::infinity();
  for (const Segment& s : segments) {
    if (s.IsArc()) {
      best = std::min(best, s.DistanceFromPoint(p));
      continue;
    }
    const E3::Vector a = s.startPoint, b = s.endPoint;
    const float dx = p.x - a.x, dz = p.z - a.z, sx = b.x - a.x, sz = b.z - a.z;
    const float dot = dx * sx + dz * sz;
    const float d2 = dx * dx + dz * dz;
    float radicand;
    // The three cases give the squared distance to a (the point lies behind the start), to b (its
    // projection lies past the end), or perpendicular by Pythagoras. Rounding can make the
    // Pythagoras result slightly negative, so it is clamped at 0.
    if (dot <= 0) {
      radicand = d2;
    } else {
      const float sl = std::sqrt(sx * sx + sz * sz);
      const float projected = dot / sl;
      if (projected > sl) {
        const float ex = p.x - b.x, ez = p.z - b.z;
        radicand = ex * ex + ez * ez;
      } else {
        const float h = d2 - projected * projected;
        radicand = h > 0 ? h : 0.0f;
      }
    }
    if (radicand < bestRadicand) bestRadicand = radicand;
  }
  // Infinity here means no line segment gave a usable radicand, so best stays the least arc
  // distance or 1e10.
  if (bestRadicand != std::numeric_limits<float>::infinity())
    best = std::min(best, std::sqrt(bestRadicand));
  return best;
}

void Road::ProjectPoint(const E3::Vector& p, PointOnRoad& por) {
  float best = 1e10f;
  int chosen = -1;
  const int n = getSegmentCount();
  for (int i = 0; i < n; ++i) {
    const float d = segments[i].DistanceFromPoint(p);
    // The strict < keeps the first of equal distances. A segment at 1e10 or farther, or at a NaN
    // distance, is never chosen.
    if (d < best) {
      best = d;
      chosen = i;
    }
  }
  if (chosen < 0) return;
  segments[chosen].ProjectPoint(p, por);
  // The segment's ProjectPoint sets the point's place within the segment; the index and road are
  // set afterwards, because the segment does not know them.
  por.segment = static_cast<uint16_t>(chosen);
  por.road = this;
}

bool Road::IsPointOnRoad(const E3::Vector& p) const {
  const float w = width;
  for (const Segment& s : segments)
    if (s.IsPointOnRoad(p, w)) return true;
  return false;
}

int Road::SegmentIntersection(const E3::Vector& a, const E3::Vector& b,
                              std::vector<PointOnRoad>& out) {
  out.clear();
  out.reserve(100);
  const int n = getSegmentCount();
  for (int i = 0; i < n; ++i) {
    PointOnRoad hits[2];
    // Each segment yields at most two crossings.
    const int k = segments[i].SegmentIntersection(a, b, hits);
    for (int j = 0; j < k; ++j) {
      hits[j].segment = static_cast<uint16_t>(i);
      hits[j].road = this;
      out.push_back(hits[j]);
    }
  }
  return static_cast<int>(out.size());
}

int Road::BoxIntersection(const E3::Vector& min, const E3::Vector& max,
                          std::vector<PointOnRoad>& out) {
  // The rectangle's corners lie in the x-z plane at y = 0, in order around its edge.
  const E3::Vector corners[4] = {E3::Vector(min.x, 0, min.z), E3::Vector(max.x, 0, min.z),
                                 E3::Vector(max.x, 0, max.z), E3::Vector(min.x, 0, max.z)};
  const int n = getSegmentCount();
  for (int i = 0; i < n; ++i) {
    // out is not cleared. Only the entries this segment appends are stamped, and earlier entries
    // are counted in the returned size.
    const size_t first = out.size();
    segments[i].BoxIntersection(corners, out);
    for (size_t j = first; j < out.size(); ++j) {
      out[j].segment = static_cast<uint16_t>(i);
      out[j].road = this;
    }
  }
  return static_cast<int>(out.size());
}

int Road::CircleIntersection(const E3::Vector& c, float r, std::vector<PointOnRoad>& out) {
  const int n = getSegmentCount();
  for (int i = 0; i < n; ++i) {
    PointOnRoad hits[2];
    const int k = segments[i].CircleIntersection(c, r, hits);
    for (int j = 0; j < k; ++j) {
      hits[j].segment = static_cast<uint16_t>(i);
      hits[j].road = this;
      out.push_back(hits[j]);
    }
  }
  return static_cast<int>(out.size());
}

bool Road::Offset(float d) {
  bool all = true;
  // Putting s.Offset(d) first means every segment is offset even after one fails; with && the
  // other way round, evaluation would stop at the first failure.
  for (Segment& s : segments) all = s.Offset(d) && all;
  return all;
}

void Road::Translate(const E3::Vector& v) {
  for (Segment& s : segments) s.Translate(v);
}

void Road::Rotate(const E3::Vector& c, float angle) {
  for (Segment& s : segments) s.Rotate(c, angle);
}

}  // namespace roads

namespace roads {

int FirstSegmentEndingBeyond(const Segment* first, int n, float L, bool orEqual) {
  // Indices below lo end at or before L; indices from hi on end beyond it. For example, lengths
  // 10, 25, 40 with L = 25 return 2 without orEqual and 1 with it.
  int lo = 0, hi = n;  // the answer lies in [lo, hi]
  while (lo < hi) {
    // Written as lo + (hi - lo) / 2 so that the sum cannot overflow int.
    const int mid = lo + (hi - lo) / 2;
    const float len = first[mid].length.get();
    // The two tests differ for a NaN length: !(len < L) treats it as beyond, while L < len treats
    // it as not beyond.
    const bool beyond = orEqual ? !(len < L) : L < len;
    if (beyond) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

}  // namespace roads

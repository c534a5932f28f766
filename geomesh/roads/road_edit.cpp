// Editing roads: cutting, joining, reversing, moving vertices and removing degenerate pieces.
#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "geomesh/roads/road.h"
#include "misc/error.h"

namespace roads {
namespace {

// Whether a road's arrays belong to the arena's heap (or to no image at all): they may then be
// given back and taken anew. A road inside an image or a mapping keeps the arrays it has.
bool mayReallocate(const Road* road) {
  const misc::arena& a = misc::arena::instance();
  return a.isHeap(road) || !a.contains(road);
}

}  // namespace

void Road::setSegments(const Segment* src, int n, misc::mmf_write* out) {
  if (src == nullptr || n < 0) n = 0;
  const std::vector<Segment> copy(src, src + n);  // src may lie in the array replaced below
  if (n == 0) {
    DeleteAllSegments();
    return;
  }
  if (!segments.empty() && n <= segments.count()) {
    Segment* first = segments.data();
    std::copy(copy.begin(), copy.end(), first);
    segments.assign(first, n);
    return;
  }
  if (out == nullptr && !mayReallocate(this))
    throw misc::error("roads: road \"%.32s\" of %d segments lies in an image; %d do not fit",
                      name, getSegmentCount(), n);
  segments.freeHeap();
  segments.allocate(n, out);
  std::copy(copy.begin(), copy.end(), segments.data());
}

void Road::DeleteAllSegments() { segments.freeHeap(); }

void Road::Reverse() {
  const int n = getSegmentCount();
  Segment* first = segments.data();
  if (n > 0) std::reverse(first, first + n);
  for (int i = 0; i < n; ++i) first[i].Reverse();
  CalcLength();
}

bool Road::MovePoint(int i, const E3::Vector& p, float fraction, bool flag) {
  const int n = getSegmentCount();
  if (n == 0 || i < 0 || i > n) return false;
  const float moved = (getPoint(i) - p).norma();
  // One pass over segments [from, to) in the given direction. A pass with no straight length
  // to spread over still moves the segment at the vertex by fraction, so the joint at the
  // moved vertex stays closed; a pass stops once a far end stays where it was, so no joint
  // further on opens.
  auto pass = [&](int from, int step, float straight) {
    const float f = straight != 0 ? std::max(fraction, moved / straight) : fraction;
    E3::Vector target = p;
    for (int j = from; j >= 0 && j < n; j += step) {
      Segment& s = segments[static_cast<size_t>(j)];
      const bool forward = step > 0;
      const E3::Vector before = s.getPoint(!forward);
      const E3::Vector far = s.MovePoint(forward, target, f);
      if ((far - before).length2() == 0) break;
      target = far;
    }
  };
  float forward = 0;
  for (int j = i; j < n; ++j)
    if (!segments[static_cast<size_t>(j)].IsArc() && (j < n - 1 || flag))
      forward += segments[static_cast<size_t>(j)].getLength();
  float backward = 0;
  for (int j = i - 1; j >= (flag ? 0 : 1); --j)
    if (!segments[static_cast<size_t>(j)].IsArc()) backward += segments[static_cast<size_t>(j)].getLength();
  if (i < n) pass(i, 1, forward);
  if (i > 0) pass(i - 1, -1, backward);
  return true;
}

bool Road::degenerate(int i, bool keepBefore, E3::Vector* where) const {
  const int n = getSegmentCount();
  if (i < 0 || i >= n || n == 1) return false;
  const Segment& s = segments[static_cast<size_t>(i)];
  if (!s.IsDegradateSegment()) return false;
  const bool after = i == n - 1 || segments[static_cast<size_t>(i) + 1].IsArc();
  if (keepBefore && after) {
    if (!(getLength() < 0.1f)) return false;
    if (where != nullptr) *where = s.getPointByParam(0.5f);
    return true;
  }
  if (where != nullptr) {
    if (!keepBefore && !after) {
      *where = s.getPointByParam(0.5f);
    } else {
      *where = keepBefore ? s.getStartPoint() : s.getEndPoint();
    }
  }
  return true;
}

bool Road::IsDegradateSegment(int i, E3::Vector* where) const {
  const bool before = i == 0 || (i > 0 && i < getSegmentCount() && segments[static_cast<size_t>(i) - 1].IsArc());
  return degenerate(i, before, where);
}

void Road::RemoveDegradateSegments() {
  const int n = getSegmentCount();
  if (n <= 1) return;
  const E3::Vector roadStart = getStartPoint(), roadEnd = getEndPoint();
  std::vector<Segment> kept;
  kept.reserve(static_cast<size_t>(n));
  int prevKept = -1;  // the last segment kept: the joint before segment i
  for (int i = 0; i < n; ++i) {
    // After removals the segment before is the last one kept; with none kept, the road's start.
    const bool keepBefore = prevKept < 0 || segments[static_cast<size_t>(prevKept)].IsArc();
    E3::Vector where;
    if (degenerate(i, keepBefore, &where)) {
      if (prevKept >= 0) {
        segments[static_cast<size_t>(prevKept)].endPoint = where;
        kept.back().endPoint = where;
      }
      if (i + 1 < n) segments[static_cast<size_t>(i) + 1].startPoint = where;
      continue;
    }
    prevKept = i;
    kept.push_back(segments[static_cast<size_t>(i)]);
  }
  if (kept.size() == static_cast<size_t>(n)) return;
  if (kept.empty()) {  // every piece was degenerate: one line from start to end remains
    Segment line(roadStart, roadEnd);
    line.SetFlags(segments[0].flags.get());
    line.length = segments[0].length.get();
    kept.push_back(line);
  }
  setSegments(kept.data(), static_cast<int>(kept.size()));
}

void Road::Cut(const PointOnRoad& p0, const PointOnRoad& p1, Road& out) {
  const int n = getSegmentCount();
  if (n == 0) {
    out.setSegments(nullptr, 0);
    return;
  }
  auto onThis = [&](const PointOnRoad& p) {
    PointOnRoad q(this, p.segment, p.param);
    if (q.segment >= n) q = PointOnRoad(this, n - 1, 1.0f);  // past the end: the road's end
    return q;
  };
  PointOnRoad a = onThis(p0), b = onThis(p1);
  bool swapped = b.getDistFromBegin() < a.getDistFromBegin();
  if (swapped) std::swap(a, b);
  if (b.segment < a.segment) {  // lengths that do not grow: the order of the pieces decides
    std::swap(a, b);
    swapped = !swapped;
  }
  PointOnRoad a2 = a, b2 = b;
  if (a2.param == 1 && a2.segment + 1 < n) a2 = PointOnRoad(this, a2.segment + 1, 0.0f);
  if (b2.param == 0 && b2.segment > 0) b2 = PointOnRoad(this, b2.segment - 1, 1.0f);
  if (a2.segment <= b2.segment) {  // both at one joint: the moves would cross
    a = a2;
    b = b2;
  }
  std::vector<Segment> pieces;
  if (a.segment == b.segment) {
    pieces.emplace_back();
    segments[a.segment].Cut(a.param, b.param, pieces.back());
  } else {
    pieces.emplace_back();
    segments[a.segment].Cut(a.param, 1, pieces.back());
    for (int j = a.segment + 1; j < b.segment; ++j) pieces.push_back(segments[static_cast<size_t>(j)]);
    pieces.emplace_back();
    segments[b.segment].Cut(0, b.param, pieces.back());
  }
  out.setSegments(pieces.data(), static_cast<int>(pieces.size()));
  if (swapped) out.Reverse();
  out.RemoveDegradateSegments();
  out.CalcLength();
}

Road* Road::CutRoad(const PointOnRoad& p0, const PointOnRoad& p1) {
  std::unique_ptr<Road> r(new Road());
  Cut(p0, p1, *r);
  return r.release();
}

Road* Road::InsertRoad(const PointOnRoad& p0, const PointOnRoad& p1, Road* r) {
  const PointOnRoad a(this, p0.segment, p0.param), b(this, p1.segment, p1.param);
  std::unique_ptr<Road> before, after;
  std::list<Road*> list;
  if (a.getDistFromBegin() > 0) {
    before.reset(CutRoad(getStart(), a));
    list.push_back(before.get());
  }
  if (r != nullptr) list.push_back(r);
  if (b.getDistFromBegin() < getLength()) {
    after.reset(CutRoad(b, getEnd()));
    list.push_back(after.get());
  }
  return BuildFromList(list);
}

Road* Road::BuildFromList(const std::list<Road*>& roads) {
  std::unique_ptr<Road> r(new Road());
  r->BuildFromList(roads, std::list<bool>());
  return r.release();
}

void Road::BuildFromList(const std::list<Road*>& roads, const std::list<bool>& reversed) {
  std::vector<Segment> all;
  auto flag = reversed.begin();
  for (const Road* road : roads) {
    const bool backwards = flag != reversed.end() && *flag;
    if (flag != reversed.end()) ++flag;
    if (road == nullptr) continue;
    const int n = road->getSegmentCount();
    const Segment* first = road->segments.data();
    if (!backwards) {
      all.insert(all.end(), first, first + n);
      continue;
    }
    for (int j = n - 1; j >= 0; --j) {
      all.push_back(first[j]);
      all.back().Reverse();
    }
  }
  setSegments(all.data(), static_cast<int>(all.size()));
  RemoveDegradateSegments();
  CalcLength();
}

void Road::InsertSegments(const Segment* segs, int n, int at) {
  if (segs == nullptr || n <= 0) return;
  const int count = getSegmentCount();
  at = std::clamp(at, 0, count);
  std::vector<Segment> all(segments.data(), segments.data() + count);
  all.insert(all.begin() + at, segs, segs + n);
  setSegments(all.data(), static_cast<int>(all.size()));
  RemoveDegradateSegments();
  CalcLength();
}

Road* Road::BuildLineSeg(const E3::Vector& a, const E3::Vector& b, uint32_t type) {
  std::unique_ptr<Road> r(new Road());
  const Segment s(a, b);
  r->setSegments(&s, 1);
  r->type = type;
  r->CalcLength();
  r->BuildBox();
  return r.release();
}

Road* Road::BuildFromSegment(const Segment& s) {
  std::unique_ptr<Road> r(new Road());
  r->setSegments(&s, 1);
  r->CalcLength();
  r->BuildBox();
  return r.release();
}

Road* Road::Copy() const {
  std::unique_ptr<Road> r(new Road());
  r->setSegments(segments.data(), getSegmentCount());
  return r.release();
}

void Road::CopyFrom(const Road& src, misc::mmf_write* out) {
  std::memmove(name, src.name, sizeof name);
  width = src.width.get();
  type = src.type.get();
  start.Init(this, true);
  end.Init(this, false);
  setSegments(src.segments.data(), src.getSegmentCount(), out);
  CalcLength();
  BuildBox();
}

}  // namespace roads

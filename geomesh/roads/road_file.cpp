#include "geomesh/roads/road_file.h"

#include <algorithm>
#include <cstring>

#include "geomesh/frame/grid.h"
#include "geomesh/roads/angles.h"
#include "geomesh/roads/square_span.h"

namespace roads {
namespace {

// Calls f(road, index, segment) for every listed segment of the link that its road has.
template <class F>
void forListed(const RoadLink& link, F&& f) {
  Road* road = link.road.get();
  if (road == nullptr || link.segmentIndices.empty()) return;
  const int count = road->getSegmentCount();
  for (const int32_t i : link.segmentIndices)
    if (i >= 0 && i < count) f(road, i, road->segments[static_cast<size_t>(i)]);
}

// The box of a segment with an arc's bulge: its end points and the points of the four axis
// headings that the arc passes.
Box segmentExtent(const Segment& s) {
  Box b;
  s.BuildBox(b);
  if (!s.IsArc()) return b;
  const E3::Vector c = s.center;
  const float r = s.radius, y = c.y;
  const float lo = s.startAngle, hi = s.endAngle;
  const float headings[4] = {0.0f, static_cast<float>(kPi / 2), static_cast<float>(kPi),
                             static_cast<float>(3 * kPi / 2)};
  const E3::Vector dirs[4] = {E3::Vector(0, 0, 1), E3::Vector(1, 0, 0), E3::Vector(0, 0, -1),
                              E3::Vector(-1, 0, 0)};
  for (int k = 0; k < 4; ++k) {
    const float a = headings[k];
    const bool passed = lo <= hi ? (lo <= a && a <= hi) : (a <= hi || a >= lo);
    if (!passed) continue;
    const E3::Vector p = c + dirs[k] * r;
    b.InsertPoint(Vector3(p.x, y, p.z));
  }
  return b;
}

// Whether p lies in box grown by margin in x and z.
bool insideGrown(const Box& box, const E3::Vector& p, float margin) {
  return box.min.x - margin <= p.x && p.x <= box.max.x + margin && box.min.z - margin <= p.z &&
         p.z <= box.max.z + margin;
}

}  // namespace

void SegmentBits::allocate(int bits, misc::mmf_write* out) {
  if (!words.empty() || bits < 0) return;
  words.allocate(bits / 32 + 1, out);
  bitCount = bits;
}

void SegmentBits::set(int i) {
  if (i < 0 || i >= bitCount.get() || words.empty() || i / 32 >= words.count()) return;
  misc::unaligned<uint32_t>& w = words[static_cast<size_t>(i / 32)];
  w = w.get() | 1u << (i % 32);
}

bool SegmentBits::test(int i) const {
  if (i < 0 || i >= bitCount.get() || words.empty() || i / 32 >= words.count()) return false;
  return (words[static_cast<size_t>(i / 32)].get() >> (i % 32) & 1u) != 0;
}

bool RoadLink::IsInside(const E3::Vector& v) const {
  return box.get().isInsideXZ(Vector3(v.x, v.y, v.z));
}

void RoadLink::BuildBox() {
  Box b;
  bool first = true;
  forListed(*this, [&](Road*, int, const Segment& s) {
    const Box sb = segmentExtent(s);
    if (first) {
      b = sb;
      first = false;
    } else {
      b.insertBox(sb);
    }
  });
  box = b;
}

bool Square::IsPointOnRoad(const E3::Vector& p, PointOnRoad* por) const {
  for (const RoadLink& link : links) {
    bool hit = false;
    Road* road = link.road.get();
    const float w = road != nullptr ? road->width.get() : 0.0f;
    // A point on the road lies within its width of the link's box.
    if (!insideGrown(link.box, p, w)) continue;
    const int count = road != nullptr ? road->getSegmentCount() : 0;
    for (const int32_t i : link.segmentIndices) {
      if (i < 0 || i >= count) continue;
      if (!road->segments[static_cast<size_t>(i)].IsPointOnRoad(p, w)) continue;
      if (por != nullptr) {
        por->road = road;
        por->segment = static_cast<uint16_t>(i);
        por->param = 0.5f;
      }
      hit = true;
      break;
    }
    if (hit) return true;
  }
  return false;
}

Road* Square::FindClosestRoad(const E3::Vector& p, int& segIndex, float& dist,
                              SegmentFilter filter) const {
  Road* found = nullptr;
  for (const RoadLink& link : links) {
    forListed(link, [&](Road* road, int i, const Segment& s) {
      if (filter != nullptr && !filter(s)) return;
      const float d = s.DistanceFromPoint(p);
      if (d <= dist) {
        dist = d;
        segIndex = i;
        found = road;
      }
    });
  }
  return found;
}

lRoadFile::lRoadFile(road_type type, const char* n) : version(kVersion), roadType(type) {
  std::memcpy(magic, kMagic, sizeof magic);
  std::memset(name, 0, sizeof name);
  if (n != nullptr) std::memcpy(name, n, strnlen(n, sizeof name));
}

misc::ptr<Square>* lRoadFile::getSquare(intpoint sq) const {
  const intpoint lo = minSquare, hi = maxSquare;
  if (sq.x < lo.x || sq.x >= hi.x || sq.y < lo.y || sq.y >= hi.y) return nullptr;
  const int64_t rows = static_cast<int64_t>(hi.y) - lo.y;
  const int64_t index = (static_cast<int64_t>(sq.x) - lo.x) * rows + (static_cast<int64_t>(sq.y) - lo.y);
  if (squares.empty() || index >= squares.count()) return nullptr;
  return squares.data() + index;
}

bool lRoadFile::IsPointOnRoad(const E3::Vector& p, PointOnRoad* por) const {
  const misc::ptr<Square>* slot = getSquare(GetAbsoluteSquare(p.x, p.z, nullptr));
  const Square* sq = slot != nullptr ? slot->get() : nullptr;
  return sq != nullptr && sq->IsPointOnRoad(p, por);
}

int lRoadFile::SegmentIntersection(const E3::Vector& a, const E3::Vector& b,
                                   std::vector<PointOnRoad>& out) const {
  out.clear();
  out.reserve(100);
  detail::SquareRect r;
  if (!detail::spannedSquares(a, b, r)) return 0;  // a NaN line meets nothing
  const intpoint lo = minSquare, hi = maxSquare;
  // Squares outside the grid hold nothing: the walk keeps to the grid.
  const int64_t x0 = std::max<int64_t>(r.x0, lo.x), x1 = std::min<int64_t>(r.x1, hi.x - 1);
  const int64_t y0 = std::max<int64_t>(r.y0, lo.y), y1 = std::min<int64_t>(r.y1, hi.y - 1);
  for (int64_t x = x0; x <= x1; ++x) {
    for (int64_t y = y0; y <= y1; ++y) {
      const misc::ptr<Square>* slot = getSquare(intpoint(static_cast<int>(x), static_cast<int>(y)));
      const Square* sq = slot != nullptr ? slot->get() : nullptr;
      if (sq == nullptr) continue;
      for (const RoadLink& link : sq->links) {
        forListed(link, [&](Road* road, int i, const Segment& s) {
          PointOnRoad hits[2];
          const int n = s.SegmentIntersection(a, b, hits);
          for (int k = 0; k < n; ++k) {
            hits[k].road = road;
            hits[k].segment = static_cast<uint16_t>(i);
            out.push_back(hits[k]);
          }
        });
      }
    }
  }
  return static_cast<int>(out.size());
}

}  // namespace roads

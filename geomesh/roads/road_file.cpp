/*
 * Answers the point-on-road and closest-segment queries of one square, and provides the bit set
 * and link box they rely on. A link's box is the union of its listed segments' extents.
 * IsPointOnRoad first skips any link whose box, grown by the road's width, cannot hold the point,
 * and only then tests that link's segments. FindClosestRoad narrows one shared running distance
 * across all links.
 */
#include "geomesh/roads/road_file.h"

#include <algorithm>
#include <cstring>

#include "geomesh/frame/grid.h"
#include "geomesh/roads/angles.h"
#include "geomesh/roads/square_span.h"

namespace roads {

using detail::forListed;
using detail::insideGrown;

void SegmentBits::allocate(int bits, misc::mmf_write* out) {
  // A second call keeps the first allocation, and a negative count allocates nothing. bits / 32 +
  // 1 words are reserved: 32 bits take 2 words and 0 bits take 1.
  if (!words.empty() || bits < 0) return;
  words.allocate(bits / 32 + 1, out);
  bitCount = bits;
}

void SegmentBits::set(int i) {
  // bitCount bounds the index, and words.count() guards an image whose word array is shorter than
  // bitCount implies.
  if (i < 0 || i >= bitCount.get() || words.empty() || i / 32 >= words.count()) return;
  misc::unaligned<uint32_t>& w = words[static_cast<size_t>(i / 32)];
  // The accessor reads the word, ORs in the bit and writes it back; i = 37 sets bit 5 of word 1.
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
  // The flag stops the default Box from being merged into the first extent; with no listed
  // segments b stays the default box.
  bool first = true;
  forListed(*this, [&](Road*, int, const Segment& s) {
    const Box sb = detail::segmentExtent(s);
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
    // A null road gives width 0 and segment count 0, so every index is skipped below and road is
    // never dereferenced.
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
        // The parameter is fixed at the middle of the segment, not computed from p.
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
      // With <=, a later segment at an equal distance wins; dist shrinks as matches are found and
      // is shared across every link of the square.
      if (d <= dist) {
        dist = d;
        segIndex = i;
        found = road;
      }
    });
  }
  return found;
}

}  // namespace roads

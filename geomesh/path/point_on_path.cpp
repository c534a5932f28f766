// The height of a point on a path: the ground, bridges, the ramps next to them and tunnels.
#include "geomesh/path/path_network.h"
#include "geomesh/roads/road.h"

namespace path {

namespace {

float groundAt(landscape::lPointOnSurface& walker, float x, float z) {
  walker.set(x, z);
  return walker.getHeight();
}

// The ground under the x-z middle of a segment's end points.
float groundAtMiddle(landscape::lPointOnSurface& walker, const roads::Segment& s) {
  const E3::Vector a = s.getStartPoint(), b = s.getEndPoint();
  return groundAt(walker, (a.x + b.x) * 0.5f, (a.z + b.z) * 0.5f);
}

}  // namespace

float PointOnPath::getHeigth() {
  roads::Road* r = road;
  if (r == nullptr) return 0;
  const int n = r->getSegmentCount();
  const roads::Segment* s = r->getSegment(segment);
  if (s == nullptr) return 0;

  if (s->isBridge()) {
    landscape::lPointOnSurface walker = surface;
    return groundAtMiddle(walker, *s) + GetPoint().y;
  }

  // A ramp onto a bridge next to this segment (the one after first); only existing neighbours.
  const roads::Segment* before = segment > 0 ? r->getSegment(segment - 1) : nullptr;
  const roads::Segment* after = segment + 1 < n ? r->getSegment(segment + 1) : nullptr;
  const roads::Segment* bridge =
      after != nullptr && after->isBridge() ? after : (before != nullptr && before->isBridge() ? before : nullptr);
  if (bridge != nullptr) {
    const float hb = groundAtMiddle(surface, *bridge) + bridge->getPointByParam(0.5f).y;
    float h0 = hb, h1 = hb;
    if (bridge == after) {
      h0 = groundAt(surface, s->getStartPoint().x, s->getStartPoint().z);
    } else {
      h1 = groundAt(surface, s->getEndPoint().x, s->getEndPoint().z);
    }
    return (1 - param) * h0 + param * h1;
  }

  if (s->isTunnel()) {
    // The run of tunnel and bridge segments holding this one, portal to portal.
    int first = segment, last = segment;
    while (first > 0 && r->getSegment(first - 1)->isTunnelOrBridge()) --first;
    while (last + 1 < n && r->getSegment(last + 1)->isTunnelOrBridge()) ++last;
    roads::PointOnRoad a(r, first, 0.0f), b(r, last, 1.0f);
    const float total = a.getDistanceTo(b);
    const float t = total != 0 ? a.getDistanceTo(*this) / total : 0.0f;
    const float ha = groundAt(surface, a.GetPoint().x, a.GetPoint().z);
    const float hb = groundAt(surface, b.GetPoint().x, b.GetPoint().z);
    return (1 - t) * ha + t * hb + GetPoint().y;
  }

  const E3::Vector& p = GetPoint();
  return groundAt(surface, p.x, p.z);
}

}  // namespace path

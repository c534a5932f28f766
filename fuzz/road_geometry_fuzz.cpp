// Road geometry over segment records taken byte for byte from the input, as a damaged road
// network would hold them (any kind, NaN and huge coordinates, angles and radii, lengths that do
// not grow): the first 16 bytes give a query point and a tolerance, then up to 12 segments of 84
// bytes. Every query, edit and drawable runs on them: none may crash, hang or misbehave.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <list>
#include <memory>
#include <vector>

#include "geomesh/geometry/geometry_source.h"
#include "geomesh/roads/road.h"
#include "misc/error.h"
#include "misc/mmf_write.h"

namespace {

volatile float gSink;

float sum(const E3::Vector& v) { return v.x + v.y + v.z; }

void drawables(const roads::Road& road, float tol) {
  misc::mmf_write image(1);
  image.Create(nullptr, 8 << 20);
  try {
    road.BuildCenterLine(E3::Vector(), tol, nullptr, image);
    road.BuildMesh(E3::Vector(1, 2, 3), tol, nullptr, image);
  } catch (const misc::error&) {
    // too many vertices, or the scratch image full: refused before writing
  }
  image.Release();  // an unnamed image outlives its writer otherwise
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 16) return 0;
  float head[4];
  std::memcpy(head, data, sizeof head);
  const uint8_t pick = data[0];
  const E3::Vector p(head[0], head[1], head[2]);
  const float tol = std::fabs(head[3]) < 0.05f ? 0.05f : head[3];  // a tiny tolerance is a slow road, not a fault
  data += 16;
  size -= 16;
  const int n = static_cast<int>(std::min<size_t>(size / sizeof(roads::Segment), 12));
  std::vector<roads::Segment> segs(static_cast<size_t>(n));
  if (n > 0) std::memcpy(static_cast<void*>(segs.data()), data, static_cast<size_t>(n) * sizeof(roads::Segment));

  std::unique_ptr<roads::Road> road(new roads::Road());
  road->setSegments(segs.data(), n);
  road->width = head[3];
  float acc = 0;
  // As stored: lengths as they came.
  acc += road->DistanceFromPoint(p) + road->getLength();
  roads::PointOnRoad por(road.get(), head[0]);
  acc += sum(por.GetPoint()) + sum(por.getTangent()) + por.getDistFromBegin();
  road->getPointByLength(head[1], por);
  road->ProjectPoint(p, por);
  acc += road->IsPointOnRoad(p) ? 1.0f : 0.0f;
  std::vector<roads::PointOnRoad> hits;
  road->SegmentIntersection(p, E3::Vector(head[2], head[0], head[1]), hits);
  road->BoxIntersection(p, E3::Vector(head[2], 0, head[1]), hits);
  road->CircleIntersection(p, head[3], hits);
  std::vector<E3::Vector> pts;
  road->Approx3d(tol, pts);
  acc += static_cast<float>(pts.size());
  drawables(*road, tol);
  for (int i = 0; i < n; ++i) {
    roads::Segment s = segs[static_cast<size_t>(i)];
    acc += static_cast<float>(s.getNumApproxSeg(tol)) + (s.getSegmentTexture(0, 1) != nullptr ? 1.0f : 0.0f);
    roads::PointOnRoad two[2];
    acc += static_cast<float>(s.SegmentIntersection(segs[static_cast<size_t>((i + 1) % n)], two));
    roads::Segment fillet;
    roads::Segment a = s, b = segs[static_cast<size_t>((i + 1) % n)];
    fillet.BuildFillet(a, b, head[3]);
    s.ConvertSmallArc2Seg();
  }

  // Edited: lengths recomputed, cut, joined, moved, reversed.
  road->CalcLength();
  road->BuildBox();
  std::unique_ptr<roads::Road> piece(
      road->CutRoad(roads::PointOnRoad(road.get(), head[0]), roads::PointOnRoad(road.get(), head[1])));
  std::unique_ptr<roads::Road> joined(roads::Road::BuildFromList({piece.get(), road.get()}));
  joined->BuildFromList({road.get(), piece.get()}, {true, false});
  joined->MovePoint(pick % 16, p, head[3], (pick & 1) != 0);
  joined->Reverse();
  joined->Offset(head[2]);
  joined->Rotate(p, head[0]);
  drawables(*joined, tol);
  std::unique_ptr<roads::Road> copy(joined->Copy());
  copy->InsertSegments(segs.data(), n, pick);
  acc += copy->getLength() + joined->getLength();

  if (n > 0) {
    std::unique_ptr<roads::Crossroad> cross(new roads::Crossroad());
    roads::RoadAnchor* anchors[4] = {&road->start, &road->end, &joined->start, &copy->end};
    cross->InitRoadAnchors(anchors, 4, nullptr);
    acc += static_cast<float>(cross->getAnchorIndex(&copy->end));
    cross->anchors.freeHeap();
  }
  gSink = acc;
  return 0;
}

// Built road network files from outside: the structural check over an exact heap copy, then
// lRoadFile::Open over the same bytes as a mapped file, which must agree with it; on a file it
// accepts, every record is walked and the queries run (through the cell index when the file has
// one, and over its surface-object table). None may crash or read outside.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_temp_file.h"
#include "geomesh/roads/road_file.h"
#include "geomesh/superficial/superficial2.h"
#include "misc/error.h"
#include "misc/mmf.h"

namespace {

uint64_t sum = 0;

void walk(const roads::lRoadFile& h, const uint8_t* data, size_t size) {
  for (const roads::Road& r : h.roads) {
    sum += static_cast<uint64_t>(r.getLength() > 0) + static_cast<uint64_t>(r.getSegmentCount());
    for (const roads::RoadAnchor* a : {&r.start, &r.end}) {
      const E3::Vector t = a->getTangent();
      sum += static_cast<uint64_t>(t.x == 0) + (a->getOponentCross() != nullptr);
      if (const roads::Crossroad* c = a->getCross())
        if (c->getAnchorIndex(a) < 0) std::abort();  // the check ensures every end is listed
    }
    for (const roads::RoadSceneObject& o : r.objects) {
      roads::PointOnRoad p = o.getPointOnRoad();
      sum += static_cast<uint64_t>(p.GetPoint().y == 0);
    }
  }
  for (const roads::Crossroad& c : h.crossroads)
    for (const misc::ptr<roads::RoadAnchor>& a : c.anchors)
      if (a->getCross() != &c) std::abort();
  std::vector<roads::PointOnRoad> hits;
  float q[6] = {0, 0, 0, 0, 0, 0};
  std::memcpy(q, data + size - std::min<size_t>(size, sizeof q), std::min<size_t>(size, sizeof q));
  const intpoint lo = h.minSquare, hi = h.maxSquare;
  for (int x = lo.x; x < hi.x && x < lo.x + 8; ++x) {
    for (int y = lo.y; y < hi.y && y < lo.y + 8; ++y) {
      const roads::Square* sq = h.getSquare(intpoint(x, y))->get();
      if (sq == nullptr) continue;
      int seg = 0;
      float dist = 1e6f;
      sum += sq->FindClosestRoad(E3::Vector(q[0], q[1], q[2]), seg, dist, nullptr) != nullptr;
      sum += sq->IsPointOnRoad(E3::Vector(q[3], q[4], q[5]), nullptr);
    }
  }
  sum += h.IsPointOnRoad(E3::Vector(q[0], q[1], q[2]), nullptr);
  int seg = 0;
  float dist = q[4];
  sum += h.FindClosestRoad(E3::Vector(q[0], q[1], q[2]), seg, dist, nullptr) != nullptr;
  if (const superficial::lSuperficialFile* t = h.superficial.get()) {
    char* names[4];
    sum += static_cast<uint64_t>(t->GetSemantics(E3::Vector(q[3], q[4], q[5]), names, 4));
  }
  sum += static_cast<uint64_t>(h.SegmentIntersection(E3::Vector(q[0], q[1], q[2]), E3::Vector(q[3], q[4], q[5]), hits));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[size > 0 ? size : 1]);
  if (size) std::memcpy(copy.get(), data, size);
  const bool sound = roads::lRoadFile::Verify(copy.get(), size);

  const std::string& path = fuzzing::tempFile("road_file");
  if (!fuzzing::writeFile(path, data, size)) return 0;
  misc::mmf file;
  roads::lRoadFile* h = nullptr;
  try {
    h = roads::lRoadFile::Open(path.c_str(), file);
  } catch (const misc::error& e) {
    if (size >= sizeof(roads::lRoadFile) || std::strcmp(e.text(), "try outside file access on reading lRoadFile") != 0)
      std::abort();
  }
  if ((h != nullptr) != sound) std::abort();
  if (h != nullptr) walk(*h, data, size);
  volatile uint64_t sink = sum;
  (void)sink;
  return 0;
}

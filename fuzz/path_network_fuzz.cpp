// Built road files from outside through a path network: Open (which must add exactly the files
// the structural check accepts), the point queries at points taken from the input and on the
// file's roads, and routes between the points found and between roads, with offsets. None may
// crash, read outside or leak.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/fuzz_temp_file.h"
#include "geomesh/path/path_network_impl.h"
#include "geomesh/roads/road_file.h"

namespace {

// Collects query results across runs; it is copied into a volatile at the end of each run so the
// calls count as used.
uint64_t sum = 0;

// Builds a path from a to b with the given offset; a null path means no route and is skipped,
// otherwise its segment count is read before the path goes back through ReleasePath.
void route(path::PathNetworkImpl& net, const path::PointOnPath& a, const path::PointOnPath& b, float offset) {
  path::Path* p = net.BuildPath(a, b, offset);
  if (p == nullptr) return;
  sum += static_cast<uint64_t>(p->getRoad()->getSegmentCount());
  net.ReleasePath(p);
}

// Precondition: the file has at least one road. Road is pick modulo the road count, segment is
// pick shifted right 8 bits modulo its segment count (0 when it has none); e.g. pick 773 with 4
// roads of 3 segments gives road 1, segment 0.
path::PointOnPath onRoad(roads::lRoadFile& f, uint32_t pick, float param) {
  path::PointOnPath p;
  const int n = f.roads.count();
  p.road = &f.roads[pick % static_cast<uint32_t>(n)];
  const int segs = p.road->getSegmentCount();
  p.segment = static_cast<uint16_t>(segs > 0 ? (pick >> 8) % static_cast<uint32_t>(segs) : 0);
  p.param = param;
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // At least one byte is allocated so an empty input still has a buffer.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[size > 0 ? size : 1]);
  if (size) std::memcpy(copy.get(), data, size);
  const bool sound = roads::lRoadFile::Verify(copy.get(), size);

  const std::string& file = fuzzing::tempFile("path_network");
  if (!fuzzing::writeFile(file, data, size)) return 0;
  auto* net = static_cast<path::PathNetworkImpl*>(path::CreatePathNetwork());
  net->Open(file.c_str());
  // Open must add the file exactly when the structural check accepted it; any other count aborts.
  if (net->getFiles().size() != (sound ? 1u : 0u)) std::abort();
  if (sound) {
    roads::lRoadFile& f = *net->getFiles().front();
    float q[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    // The last up to 32 bytes become the coordinate floats; a 12-byte input fills only q[0..2],
    // the rest stay zero.
    std::memcpy(q, data + size - std::min(size, sizeof q), std::min(size, sizeof q));
    uint32_t picks[2] = {0, 0};
    // Up to 8 bytes ending at the middle become the picks; with size 10, bytes 0..4 fill picks[0]
    // and one byte of picks[1].
    std::memcpy(picks, data + size / 2 - std::min(size / 2, sizeof picks), std::min(size / 2, sizeof picks));
    path::PointOnPath found[4];
    for (int k = 0; k < 4; ++k) {
      const E3::Vector p(q[(2 * k) % 8], 0, q[(2 * k + 1) % 8]);
      sum += net->IsPointOnPath(p);
      net->FindPointOnPath(p, found[k], (k & 1) != 0);
      sum += static_cast<uint64_t>(found[k].getHeigth() == 0);
    }
    if (found[0].road != nullptr && found[1].road != nullptr) route(*net, found[0], found[1], q[2]);
    if (found[2].road != nullptr && found[3].road != nullptr) route(*net, found[3], found[2], 0);
    if (!f.roads.empty()) {
      const path::PointOnPath a = onRoad(f, picks[0], 0.5f), b = onRoad(f, picks[1], 0.25f);
      route(*net, a, b, 2);
      route(*net, b, a, -2);
      std::vector<const roads::RoadAnchor*> anchors;
      sum += net->FindRoute(a, b, anchors);
      if (found[0].road != nullptr) route(*net, a, found[0], 0);
    }
    // The point query then runs again on the cleared network.
    net->Clear();
    sum += net->IsPointOnPath(E3::Vector(q[0], 0, q[1]));
  }
  path::DestroyPathNetwork(net);
  volatile uint64_t sink = sum;
  (void)sink;
  return 0;
}

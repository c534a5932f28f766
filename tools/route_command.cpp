// geomesh route: the shortest route between two places over a built road file, as a path network
// finds it: the nearest road points to the two places, then the route between them.
#include <cstdio>
#include <string>
#include <vector>

#include "geomesh/path/path_network_impl.h"
#include "geomesh/roads/road.h"
#include "geomesh/roads/road_file.h"
#include "tools/command.h"

namespace tool {

// Returns 2 when the arguments cannot be parsed, 0 after the help text or a printed route, and
// failure()'s value otherwise. --offset takes a value and --json is a flag.
int runRoute(const Args& args) {
  Parsed p;
  if (!parseArgs("route", args, {"--offset"}, {"--json"}, p)) return 2;
  if (p.help) {
    std::printf("Usage: geomesh route FILE X0 Z0 X1 Z1 [--offset M] [--json]\n"
                "The shortest route over the roads of a built road file (rn2) from the road point\n"
                "nearest to (X0, Z0) to the one nearest to (X1, Z1): its length, the roads it takes\n"
                "and the junctions it turns at, offset sideways by M metres (to the left; default 0).\n");
    return 0;
  }
  float v[4];
  // Exactly five positionals: the file, then four numbers read into v from positional 1 on.
  bool ok = p.positional.size() == 5;
  for (int i = 0; ok && i < 4; ++i) ok = parseFloat(p.positional[static_cast<size_t>(i) + 1], v[i]);
  if (!ok) return usageError("route", "expected FILE X0 Z0 X1 Z1");
  float offset = 0;
  if (p.has("--offset") && !parseFloat(p.options["--offset"], offset)) return usageError("route", "--offset takes a number");

  // Destroys the network on every return path below, including the early failures.
  struct Network {
    path::PathNetworkImpl* net = static_cast<path::PathNetworkImpl*>(path::CreatePathNetwork());
    ~Network() { path::DestroyPathNetwork(net); }
  } n;
  n.net->Open(p.positional[0].c_str());
  // An empty file list after Open is taken as the sign that the file did not open.
  if (n.net->getFiles().empty()) return failure("route", "cannot open " + p.positional[0] + " as a built road file");

  path::PointOnPath from, to;
  // Places are given as x and z only, so the query point has y = 0.
  n.net->FindPointOnPath(E3::Vector(v[0], 0, v[1]), from, false);
  n.net->FindPointOnPath(E3::Vector(v[2], 0, v[3]), to, false);
  const bool json = p.flag("--json");
  if (from.road == nullptr || to.road == nullptr) {
    // In JSON mode a machine-readable line goes to standard output before failure() reports the
    // error.
    if (json) std::printf("{\"found\": false, \"reason\": \"no road near a place\"}\n");
    return failure("route", "no road within 90 km of a place");
  }
  int roadCount = 1, turns = 0;
  // Both places on the same road need no route search: one road and no turns.
  if (from.road != to.road) {
    std::vector<const roads::RoadAnchor*> anchors;
    if (!n.net->FindRoute(from, to, anchors)) {
      if (json) std::printf("{\"found\": false, \"reason\": \"no route\"}\n");
      return failure("route", "no route between the two roads");
    }
    // Each pair of anchors FindRoute returns counts as one turn, and the route uses one road more
    // than it has turns.
    turns = static_cast<int>(anchors.size() / 2);
    roadCount = turns + 1;
  }
  path::Path* route = n.net->BuildPath(from, to, offset);
  if (route == nullptr) return failure("route", "no route");
  // The path's road is read for length, ends and segment count, and it is used only before
  // ReleasePath.
  const roads::Road* r = route->getRoad();
  const E3::Vector a = r->getStartPoint(), b = r->getEndPoint();
  if (json) {
    std::printf("{\"found\": true, \"length\": %.3f, \"roads\": %d, \"turns\": %d, \"segments\": %d, "
                "\"from\": [%.3f, %.3f], \"to\": [%.3f, %.3f]}\n",
                r->getLength(), roadCount, turns, r->getSegmentCount(), a.x, a.z, b.x, b.z);
  } else {
    std::printf("route %.1f m over %d road%s, %d turn%s: from x=%.1f z=%.1f to x=%.1f z=%.1f (%d segments)\n",
                r->getLength(), roadCount, roadCount == 1 ? "" : "s", turns, turns == 1 ? "" : "s", a.x, a.z, b.x, b.z,
                r->getSegmentCount());
  }
  n.net->ReleasePath(route);
  return 0;
}

}  // namespace tool

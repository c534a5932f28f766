// geomesh demo: builds a sample map, opens it as a host would and shows what the library
// answers about it; ends with a picture of the map.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "geomesh/frame/grid.h"
#include "geomesh/landscape/surface_verify.h"
#include "geomesh/path/path_network.h"
#include "geomesh/roads/road.h"
#include "platform/terminal.h"
#include "tools/command.h"
#include "tools/demo_vehicle.h"
#include "tools/map_builder.h"
#include "tools/render.h"
#include "tools/sample_terrain.h"
#include "tools/surface_access.h"
#include "tools/text.h"

namespace tool {

namespace {

using Clock = std::chrono::steady_clock;

// Elapsed time on the steady clock, which does not jump when the wall clock is changed.
double seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// A small deterministic generator for query positions.
struct Lcg {
  // The whole generator state: the same seed gives the same query positions on every run.
  uint32_t state;
  // The top 24 bits of the new state divided by 2^24 give a value in [0, 1).
  float next() {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / 16777216.0f;
  }
};

// Samples width points evenly by index (i × n / width), so with fewer points than width some
// repeat, and maps each height onto eight bars between the lowest and highest. Example: lo 0, hi
// 100, y 50 give 3.9995, bar 3; the factor 7.999 keeps the highest point on bar 7. A flat profile
// draws every bar at the lowest level.
std::string sparkline(const std::vector<E3::Vector>& pts, int width) {
  static const char* kBars[] = {"\u2581", "\u2582", "\u2583", "\u2584", "\u2585", "\u2586", "\u2587", "\u2588"};
  if (pts.empty()) return "";
  float lo = pts[0].y, hi = pts[0].y;
  for (const auto& p : pts) lo = std::min(lo, p.y), hi = std::max(hi, p.y);
  std::string out;
  for (int i = 0; i < width; ++i) {
    const auto& p = pts[std::min(pts.size() - 1, size_t(i) * pts.size() / size_t(width))];
    int k = hi > lo ? static_cast<int>((p.y - lo) / (hi - lo) * 7.999f) : 0;
    out += kBars[std::clamp(k, 0, 7)];
  }
  return out;
}

}  // namespace

// Returns 2 for bad arguments, 0 after help or a full run, and whatever failure() returns when a
// step fails. Each stage prints its own section, and the first failing stage ends the demo.
int runDemo(const Args& args) {
  Parsed p;
  if (!parseArgs("demo", args, {"--out", "--squares", "--seed"}, {}, p)) return 2;
  if (p.help) {
    std::printf(
        "Usage: geomesh demo [--out DIR] [--squares N] [--seed S]\n"
        "Builds a sample map of N x N squares of 10 km (default 4) with sea, beaches, a lake, fields,\n"
        "a town and hills, writes it to DIR/sample.surface (default DIR: geomesh-demo), opens it as a\n"
        "host would and reports heights, ground types, line of sight, a terrain profile and query\n"
        "speed. Adds an airfield (DIR/airfield.sup2) and a road (DIR/roads.rn2), drives a vehicle\n"
        "across them reporting its ground, finds the nearest water and land from a few places and\n"
        "a route over the roads from the town to the hill top. Ends by writing DIR/map.png, the map\n"
        "as shaded relief coloured by ground type, with the route drawn on it.\n");
    return 0;
  }
  if (!p.positional.empty()) return usageError("demo", "takes no positional arguments");
  std::string dir = p.has("--out") ? p.options["--out"] : "geomesh-demo";
  int squares = 4, seed = 1;
  // A value that does not parse, or lies outside 1 to 16, is refused before anything is built.
  if (p.has("--squares") && (!parseInt(p.options["--squares"], squares) || squares < 1 || squares > 16))
    return usageError("demo", "--squares takes a number from 1 to 16");
  if (p.has("--seed") && !parseInt(p.options["--seed"], seed)) return usageError("demo", "--seed takes a number");
  std::error_code ec;
  // Missing parent directories are created too; an existing directory is not an error.
  std::filesystem::create_directories(dir, ec);
  if (ec) return failure("demo", "cannot create " + dir + ": " + ec.message());
  const std::string path = dir + "/sample.surface", picture = dir + "/map.png";

  // The map starts at the world origin: square (10, 16).
  const intpoint first = GetAbsoluteSquare(0, 0, nullptr);
  // size is the map's side; the places, targets and random queries below all use coordinates from
  // 0 to size.
  const float size = static_cast<float>(squares) * SQUARE_SIZE;
  SampleTerrain terrain(static_cast<uint32_t>(seed), 0, 0, size);
  MapLayout layout;
  layout.firstSquare = first;
  layout.squaresX = layout.squaresZ = squares;
  layout.height = [&](float x, float z) { return terrain.height(x, z); };
  layout.semantic = [&](float x, float z, float h, float slope) { return terrain.semantic(x, z, h, slope); };
  const bool tty = platform::isTerminal(stdout);
  // Progress is redrawn in place with a carriage return only on a terminal, so redirected output
  // gets none of it.
  layout.progress = [tty](int done, int total) {
    if (tty) {
      std::printf("\r  building cells %d/%d", done, total);
      if (done == total) std::printf("\n");
      std::fflush(stdout);
    }
  };

  std::printf("== Sample map: %d x %d squares of 10 km, seed %d ==\n", squares, squares, seed);
  auto t0 = Clock::now();
  std::string error;
  // The error text from buildMap passes through fromCp1251 before it is printed.
  if (!buildMap(layout, path, error)) return failure("demo", fromCp1251(error));
  double buildTime = seconds(t0);
  std::printf("  wrote %s: %.1f MB in %.2f s\n", path.c_str(),
              static_cast<double>(std::filesystem::file_size(path, ec)) / 1e6, buildTime);
  landscape::SurfaceFault fault;
  // The file is checked before it is opened, so a bad build stops here instead of in the queries
  // below.
  if (!landscape::VerifySurfaceFile(path.c_str(), fault)) return failure("demo", "verify: " + fault.what);
  std::printf("  verified: every reference, index and neighbour link is sound\n\n");

  OpenSurface s;
  if (!s.open(path, error)) return failure("demo", error);

  std::printf("== Ground at named places ==\n");
  SampleTerrain::Place places[] = {terrain.hillTop(), terrain.lakeCentre(), terrain.townCentre(),
                                   terrain.offshore(), {"map centre", size / 2, size / 2}};
  for (const auto& pl : places) {
    uint32_t type = s->getFaceType(pl.x, pl.z);
    std::printf("  %-11s x=%8.0f z=%8.0f  height %7.1f m  ground %s\n", pl.name, pl.x, pl.z,
                s->getHeight(pl.x, pl.z), semanticName(type));
  }

  std::printf("\n== Line of sight from a 20 m mast on the hill top to targets 2 m above ground ==\n");
  const auto hill = terrain.hillTop();
  E3::Vector eye(hill.x, s->getHeight(hill.x, hill.z) + 20, hill.z);
  for (float radius : {2000.0f, 5000.0f, 10000.0f}) {
    int visible = 0, total = 0;
    // 72 directions 5 degrees apart; targets that fall off the map are skipped, so total can be
    // below 72 near an edge.
    for (int k = 0; k < 72; ++k) {
      float a = static_cast<float>(k) * 6.2831853f / 72;
      float tx = hill.x + radius * std::sin(a), tz = hill.z + radius * std::cos(a);
      if (tx < 0 || tz < 0 || tx >= size || tz >= size) continue;
      E3::Vector target(tx, s->getHeight(tx, tz) + 2, tz), hit;
      ++total;
      // segmentIntersect reports a hit when the ground blocks the segment, so a miss counts as
      // visible.
      if (!s->segmentIntersect(eye, target, &hit)) ++visible;
    }
    std::printf("  targets at %5.0f m: %2d of %2d visible\n", radius, visible, total);
  }

  std::printf("\n== Terrain profile from offshore to the hill top ==\n");
  const auto sea = terrain.offshore();
  std::vector<E3::Vector> pts(20000);
  // pts bounds the output; a negative count is taken as no points.
  int n = s->envelopeSurface(E3::Vector(sea.x, 0, sea.z), E3::Vector(hill.x, 0, hill.z), pts.data(),
                             static_cast<int>(pts.size()));
  pts.resize(static_cast<size_t>(std::max(n, 0)));
  float lo = 0, hi = 0;
  if (!pts.empty()) {
    lo = hi = pts[0].y;
    for (const auto& q : pts) lo = std::min(lo, q.y), hi = std::max(hi, q.y);
  }
  std::printf("  %d edge crossings over %.1f km, ground from %.1f m to %.1f m\n", n,
              std::hypot(hill.x - sea.x, hill.z - sea.z) / 1000, lo, hi);
  std::printf("  %s\n", sparkline(pts, 64).c_str());

  std::printf("\n== Query throughput (one thread) ==\n");
  // Seeded from --seed, so the positions repeat between runs with the same seed.
  Lcg rng{static_cast<uint32_t>(seed) * 7919u + 17};
  const int kHeights = 1000000;
  double sum = 0;
  t0 = Clock::now();
  // sum is printed as the mean height, which also keeps the results of the timed loop in use.
  for (int i = 0; i < kHeights; ++i) sum += s->getHeight(rng.next() * size, rng.next() * size);
  double th = seconds(t0);
  const int kSegments = 100000;
  int hits = 0;
  t0 = Clock::now();
  for (int i = 0; i < kSegments; ++i) {
    // Start points stay 1000 m from every edge, so the end point 1 km away in any direction is on
    // the map too; on a map 40000 wide the starts lie in [1000, 39000).
    float x = rng.next() * (size - 2000) + 1000, z = rng.next() * (size - 2000) + 1000;
    float a = rng.next() * 6.2831853f;
    float x1 = x + 1000 * std::sin(a), z1 = z + 1000 * std::cos(a);
    E3::Vector from(x, s->getHeight(x, z) + 2, z), to(x1, s->getHeight(x1, z1) + 2, z1), hit;
    hits += s->segmentIntersect(from, to, &hit) ? 1 : 0;
  }
  double ts = seconds(t0);
  std::printf("  getHeight at random points:     %6.2f million/s (mean height %.1f m)\n",
              kHeights / th / 1e6, sum / kHeights);
  // The blocked percentage uses integer division and rounds down.
  std::printf("  1 km lines of sight, 2 m high:  %6.2f thousand/s (%d%% blocked)\n", kSegments / ts / 1e3,
              hits * 100 / kSegments);

  if (!demoVehicle(dir, path, terrain, size, error)) return failure("demo", error);

  // A route over the roads from the town to the hill top, as a path network builds it.
  std::vector<E3::Vector> route;
  {
    // Destroys the network when the block ends, whichever way it ends.
    struct Network {
      path::PathNetwork* net = path::CreatePathNetwork();
      ~Network() { path::DestroyPathNetwork(net); }
    } n;
    n.net->Open((dir + "/roads.rn2").c_str());
    const auto town = terrain.townCentre();
    path::PointOnPath from, to;
    n.net->FindPointOnPath(E3::Vector(town.x, 0, town.z), from, false);
    n.net->FindPointOnPath(E3::Vector(hill.x, 0, hill.z), to, false);
    // BuildPath may return null, and then no route is printed or drawn. The route's points are
    // copied out before the path is released.
    if (path::Path* p = n.net->BuildPath(from, to, -3)) {
      p->getRoad()->Approx3d(1.0f, route);
      std::printf("\n== Route over the roads, 3 m right of the centre line ==\n"
                  "  route from the town to the hill top: %.0f m, %d segments\n",
                  p->getRoad()->getLength(), p->getRoad()->getSegmentCount());
      n.net->ReleasePath(p);
    }
  }

  RenderArea area = surfaceArea(s.get(), 1024);
  RgbImage img = renderRelief(s.get(), area);
  // The yellow line is the profile from offshore to the hill top, and each route segment is drawn
  // over the relief in white.
  drawLine(img, area, sea.x, sea.z, hill.x, hill.z, 255, 230, 0);
  for (size_t i = 0; i + 1 < route.size(); ++i)
    drawLine(img, area, route[i].x, route[i].z, route[i + 1].x, route[i + 1].z, 255, 255, 255);
  if (!writePng(picture, img, error)) return failure("demo", error);
  std::printf("\nwrote %s: shaded relief coloured by ground type, the profile line in yellow, the route in white\n",
              picture.c_str());
  return 0;
}

}  // namespace tool

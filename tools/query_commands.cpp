// geomesh height / los / profile / render: the ground questions a host asks, from the shell.
#include <cmath>
#include <cstdio>
#include <vector>

#include "geomesh/frame/grid.h"
#include "tools/command.h"
#include "tools/render.h"
#include "tools/surface_access.h"
#include "tools/text.h"

namespace tool {

namespace {

// Parses count positionals from index from as floats; false if one is missing or not a number.
bool numbers(const Parsed& p, size_t from, size_t count, std::vector<float>& out) {
  out.clear();
  for (size_t i = from; i < from + count; ++i) {
    float v;
    if (i >= p.positional.size() || !parseFloat(p.positional[i], v)) return false;
    out.push_back(v);
  }
  return true;
}

}  // namespace

int runHeight(const Args& args) {
  Parsed p;
  // height takes no valued options and only the --json flag.
  if (!parseArgs("height", args, {}, {"--json"}, p)) return 2;
  if (p.help) {
    std::printf("Usage: geomesh height FILE X Z [--json]\n"
                "The ground height (metres), ground type and triangle at world position (X, Z).\n");
    return 0;
  }
  std::vector<float> v;
  // positional 0 is the file, so X and Z are read from positions 1 and 2.
  if (p.positional.size() != 3 || !numbers(p, 1, 2, v)) return usageError("height", "expected FILE X Z");
  OpenSurface s;
  std::string error;
  if (!s.open(p.positional[0], error)) return failure("height", error);
  float h = s->getHeight(v[0], v[1]);
  uint32_t type = s->getFaceType(v[0], v[1]);
  uint32_t face;
  intpoint square;
  s->getFaceId(v[0], v[1], face, square);
  E3::Vector a, b, c, n;
  // A face of 0xFFFFFFFF means no triangle lies under the point; getFaceSpecs is called, and the
  // normal printed, only when there is one.
  bool ground = face != 0xFFFFFFFF;
  if (ground) s->getFaceSpecs(v[0], v[1], a, b, c, n);
  if (p.flag("--json")) {
    std::printf("{\"x\": %.3f, \"z\": %.3f, \"ground\": %s, \"height\": %.3f, \"type\": %u, "
                "\"semantic\": %s, \"square\": [%d, %d], \"face\": %d",
                v[0], v[1], ground ? "true" : "false", h, type, jsonString(semanticName(type)).c_str(),
                square.x, square.y, ground ? static_cast<int>(face) : -1);
    if (ground) std::printf(", \"normal\": [%.5f, %.5f, %.5f]", n.x, n.y, n.z);
    std::printf("}\n");
  } else if (!ground) {
    std::printf("no ground at x=%.1f z=%.1f (square %d, %d): height 0, type Undef\n", v[0], v[1],
                square.x, square.y);
  } else {
    std::printf("height %.2f m  ground %s (%u)  square (%d, %d) triangle %u  normal (%.3f, %.3f, %.3f)\n",
                h, semanticName(type), type, square.x, square.y, face, n.x, n.y, n.z);
  }
  return 0;
}

int runLos(const Args& args) {
  Parsed p;
  if (!parseArgs("los", args, {}, {"--json"}, p)) return 2;
  if (p.help) {
    std::printf("Usage: geomesh los FILE X0 Y0 Z0 X1 Y1 Z1 [--json]\n"
                "Whether the line of sight from (X0, Y0, Z0) to (X1, Y1, Z1) is clear, and where it\n"
                "first meets the ground when it is not. Y is height in metres.\n");
    return 0;
  }
  std::vector<float> v;
  if (p.positional.size() != 7 || !numbers(p, 1, 6, v))
    return usageError("los", "expected FILE X0 Y0 Z0 X1 Y1 Z1");
  OpenSurface s;
  std::string error;
  if (!s.open(p.positional[0], error)) return failure("los", error);
  E3::Vector from(v[0], v[1], v[2]), to(v[3], v[4], v[5]), hit;
  // hit is filled only when segmentIntersect returns true; distance is straight-line from the
  // observer to the hit, 0 when clear, so from (0, 10, 0) to a hit at (3, 10, 4) gives 5.
  bool blocked = s->segmentIntersect(from, to, &hit);
  float dist = blocked ? std::sqrt((hit.x - from.x) * (hit.x - from.x) + (hit.y - from.y) * (hit.y - from.y) +
                                   (hit.z - from.z) * (hit.z - from.z))
                       : 0;
  if (p.flag("--json")) {
    std::printf("{\"clear\": %s", blocked ? "false" : "true");
    if (blocked) std::printf(", \"hit\": [%.3f, %.3f, %.3f], \"distance\": %.3f", hit.x, hit.y, hit.z, dist);
    std::printf("}\n");
  } else if (blocked) {
    std::printf("blocked: meets the ground at (%.2f, %.2f, %.2f), %.1f m from the observer\n", hit.x,
                hit.y, hit.z, dist);
  } else {
    std::printf("clear\n");
  }
  return 0;
}

int runProfile(const Args& args) {
  Parsed p;
  if (!parseArgs("profile", args, {"--max-points"}, {"--json"}, p)) return 2;
  if (p.help) {
    std::printf("Usage: geomesh profile FILE X0 Z0 X1 Z1 [--max-points N] [--json]\n"
                "The terrain profile under the line (X0, Z0)-(X1, Z1): the points where it crosses\n"
                "triangle edges, with the ground height there (at most N points, default 10000).\n");
    return 0;
  }
  std::vector<float> v;
  if (p.positional.size() != 5 || !numbers(p, 1, 4, v))
    return usageError("profile", "expected FILE X0 Z0 X1 Z1");
  // Defaults to 10000; a value given must lie in 1..10000000.
  int maxPoints = 10000;
  if (p.has("--max-points") && (!parseInt(p.options["--max-points"], maxPoints) || maxPoints < 1 ||
                                maxPoints > 10000000))
    return usageError("profile", "--max-points takes a number from 1 to 10000000");
  OpenSurface s;
  std::string error;
  if (!s.open(p.positional[0], error)) return failure("profile", error);
  // The point buffer is allocated before the call, and the count envelopeSurface returns bounds
  // the loop below; the line's ends are passed with height 0.
  std::vector<E3::Vector> pts(static_cast<size_t>(maxPoints));
  int n = s->envelopeSurface(E3::Vector(v[0], 0, v[1]), E3::Vector(v[2], 0, v[3]), pts.data(), maxPoints);
  bool json = p.flag("--json");
  if (json) std::printf("{\"points\": [");
  else std::printf("%d points\n%12s %12s %12s %10s\n", n, "distance", "x", "z", "height");
  for (int i = 0; i < n; ++i) {
    const E3::Vector& q = pts[size_t(i)];
    // Distance is horizontal from (X0, Z0), ignoring height.
    float d = std::hypot(q.x - v[0], q.z - v[1]);
    if (json) std::printf("%s[%.3f, %.3f, %.3f]", i ? ", " : "", q.x, q.y, q.z);
    else std::printf("%12.2f %12.2f %12.2f %10.2f\n", d, q.x, q.z, q.y);
  }
  if (json) std::printf("]}\n");
  return 0;
}

int runRender(const Args& args) {
  Parsed p;
  if (!parseArgs("render", args, {"--region", "--size"}, {}, p)) return 2;
  if (p.help) {
    std::printf("Usage: geomesh render FILE OUT.png [--region X0,Z0,X1,Z1] [--size PX]\n"
                "Draws the ground as shaded relief coloured by ground type, north (+z) up. The\n"
                "region defaults to every square of the file; the longer side is PX pixels (1024).\n");
    return 0;
  }
  if (p.positional.size() != 2) return usageError("render", "expected FILE OUT.png");
  // The longer side of the image defaults to 1024 pixels and must lie in 16..8192.
  int size = 1024;
  if (p.has("--size") && (!parseInt(p.options["--size"], size) || size < 16 || size > 8192))
    return usageError("render", "--size takes a number from 16 to 8192");
  OpenSurface s;
  std::string error;
  if (!s.open(p.positional[0], error)) return failure("render", error);
  // The default area from surfaceArea covers every square of the file; --region replaces all four
  // bounds.
  RenderArea area = surfaceArea(s.get(), size);
  if (p.has("--region")) {
    std::vector<float> r;
    // Exactly four numbers are required, with strictly increasing x and z.
    if (!parseFloatList(p.options["--region"], 4, r) || r[0] >= r[2] || r[1] >= r[3])
      return usageError("render", "--region takes X0,Z0,X1,Z1 with X0 < X1 and Z0 < Z1");
    area.x0 = r[0], area.z0 = r[1], area.x1 = r[2], area.z1 = r[3];
  }
  // Checked after the region step, so it applies to the default area as well.
  if (!(area.x1 > area.x0 && area.z1 > area.z0)) return failure("render", "the file covers no squares");
  RgbImage img = renderRelief(s.get(), area);
  if (!writePng(p.positional[1], img, error)) return failure("render", error);
  std::printf("wrote %s (%d x %d pixels, x %.0f..%.0f, z %.0f..%.0f)\n", p.positional[1].c_str(),
              img.width, img.height, area.x0, area.x1, area.z0, area.z1);
  return 0;
}

}  // namespace tool

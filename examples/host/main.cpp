// geomesh_host: what a simulator does with the ground at start-up and on every frame, as a
// small program built against the installed geomesh package.
//
// At start-up it opens a surface file and learns which squares it covers. Then, for five minutes of
// simulated time at 10 frames a second, it drives three ground vehicles and flies one aircraft
// over the surface: each ground vehicle is set on the ground (height, then the triangle's normal
// for its attitude) and notes the ground type it is on; every frame the aircraft looks at each
// vehicle (line of sight). At the end it prints what each one met.
//
//   geomesh_host FILE.surface
// Exits 0 when every query answered sensibly, 1 when the file cannot be opened or an answer is
// out of bounds (no ground under a vehicle inside the covered squares, a normal that is not a
// unit vector pointing up, a line-of-sight hit off the segment), 2 on bad arguments.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "geomesh/frame/grid.h"
#include "geomesh/frame/semantic.h"
#include "geomesh/landscape/surface.h"
#include "misc/error.h"
#include "numerix/e3_vector.h"

namespace {

constexpr uint32_t kNoTriangle = 0xFFFFFFFF;  // getFaceId's face where there is no ground
constexpr float kFrameSeconds = 0.1f;
constexpr int kFrames = 3000;
constexpr float kEyeHeight = 2.0f;  // metres above the ground of a ground vehicle's sensor

const char* groundName(uint32_t type) {
  const SemanticDef* d = GetSemanticDecl(static_cast<int>(type));
  return d && d->name ? d->name : "Undef";
}

struct Vehicle {
  Vehicle(const char* name_, float x_, float z_, float heading_, float speed_)
      : name(name_), x(x_), z(z_), heading(heading_), speed(speed_) {}

  const char* name;
  float x, z;          // world metres
  float heading;       // radians, from +x towards +z
  float speed;         // metres per second
  float altitude = 0;  // metres above sea level, the aircraft's; ground vehicles keep to the ground

  // What it met.
  E3::Vector position;
  double travelled = 0;
  float lowest = 1e30f, highest = -1e30f;
  float steepest = 0;  // degrees from level, of the ground under it
  std::map<std::string, int> groundFrames;  // ground type name -> frames spent on it
  int seen = 0, hidden = 0;                 // frames the aircraft saw it or not
};

// The covered area in world metres: [x0, x1) x [z0, z1).
struct Area {
  float x0, z0, x1, z1;
};

// Moves v one frame, turning back at the edges of the area (with a margin).
void drive(Vehicle& v, const Area& a) {
  const float margin = 200;
  float nx = v.x + std::cos(v.heading) * v.speed * kFrameSeconds;
  float nz = v.z + std::sin(v.heading) * v.speed * kFrameSeconds;
  if (nx < a.x0 + margin || nx > a.x1 - margin) v.heading = std::numbers::pi_v<float> - v.heading;
  if (nz < a.z0 + margin || nz > a.z1 - margin) v.heading = -v.heading;
  nx = v.x + std::cos(v.heading) * v.speed * kFrameSeconds;
  nz = v.z + std::sin(v.heading) * v.speed * kFrameSeconds;
  v.travelled += std::hypot(nx - v.x, nz - v.z);
  v.x = nx;
  v.z = nz;
}

// Sets a ground vehicle on the ground and notes what it is on; false when the answers are not
// sound.
bool setOnGround(landscape::lSurface& s, Vehicle& v) {
  uint32_t face;
  intpoint square;
  s.getFaceId(v.x, v.z, face, square);
  if (face == kNoTriangle) {
    std::fprintf(stderr, "%s: no ground at x=%.1f z=%.1f\n", v.name, v.x, v.z);
    return false;
  }
  float h = s.getHeight(v.x, v.z);
  E3::Vector a, b, c, n;
  s.getFaceSpecs(v.x, v.z, a, b, c, n);
  float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  if (!std::isfinite(h) || !(std::fabs(len - 1) < 1e-3f) || !(n.y > 0)) {
    std::fprintf(stderr, "%s: height %g, normal (%g, %g, %g) at x=%.1f z=%.1f\n", v.name, h, n.x,
                 n.y, n.z, v.x, v.z);
    return false;
  }
  v.position = E3::Vector(v.x, h, v.z);
  v.lowest = std::min(v.lowest, h);
  v.highest = std::max(v.highest, h);
  v.steepest = std::max(v.steepest, float(std::acos(std::min(1.0f, n.y)) * 180 / std::numbers::pi));
  ++v.groundFrames[groundName(s.getFaceType(v.x, v.z))];
  return true;
}

// Whether the aircraft sees the vehicle; false in ok when the answer is not sound.
bool looks(landscape::lSurface& s, const Vehicle& from, const Vehicle& to, bool& ok) {
  E3::Vector eye = from.position;
  E3::Vector target(to.position.x, to.position.y + kEyeHeight, to.position.z);
  E3::Vector hit;
  bool blocked = s.segmentIntersect(eye, target, &hit);
  if (blocked) {
    // The hit lies on the segment: within its box, give or take rounding.
    const float slack = 0.5f;
    bool inside = hit.x >= std::min(eye.x, target.x) - slack && hit.x <= std::max(eye.x, target.x) + slack &&
                  hit.y >= std::min(eye.y, target.y) - slack && hit.y <= std::max(eye.y, target.y) + slack &&
                  hit.z >= std::min(eye.z, target.z) - slack && hit.z <= std::max(eye.z, target.z) + slack;
    if (!inside) {
      std::fprintf(stderr, "%s -> %s: hit (%g, %g, %g) off the line of sight\n", from.name, to.name,
                   hit.x, hit.y, hit.z);
      ok = false;
    }
  }
  return !blocked;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: geomesh_host FILE.surface\n");
    return 2;
  }

  // Start-up: open the surface and find the area it covers.
  landscape::lSurface* surface = landscape::CreateLandSurface();
  try {
    surface->Init(nullptr, argv[1]);
  } catch (const misc::error& e) {
    std::fprintf(stderr, "geomesh_host: %s\n", e.what() ? e.what() : "cannot open the surface");
    surface->Release();
    return 1;
  }
  intpoint lo, hi;  // hi is past the last square
  surface->getSquaresBound(lo, hi);
  if (!(lo.x < hi.x && lo.y < hi.y)) {
    std::fprintf(stderr, "geomesh_host: %s covers no squares\n", argv[1]);
    surface->Exit();
    surface->Release();
    return 1;
  }
  // GetSquarePosition gives a square's centre.
  E3::Vector first = GetSquarePosition(lo), past = GetSquarePosition(hi);
  const float half = SQUARE_SIZE / 2;
  Area area{first.x - half, first.z - half, past.x - half, past.z - half};
  std::printf("surface %s: %d x %d squares, x %.0f..%.0f m, z %.0f..%.0f m\n", argv[1], hi.x - lo.x,
              hi.y - lo.y, area.x0, area.x1, area.z0, area.z1);

  // Placed by fractions of the area, so any surface will do.
  auto at = [&](float fx, float fz) {
    return std::pair<float, float>(area.x0 + fx * (area.x1 - area.x0), area.z0 + fz * (area.z1 - area.z0));
  };
  std::vector<Vehicle> ground;
  auto add = [&](const char* name, float fx, float fz, float heading, float speed) {
    auto [x, z] = at(fx, fz);
    ground.emplace_back(name, x, z, heading, speed);
  };
  add("car", 0.3f, 0.4f, 0.3f, 30);
  add("truck", 0.7f, 0.6f, 2.5f, 20);
  add("tank", 0.5f, 0.8f, -1.2f, 12);
  auto [ax, az] = at(0.5f, 0.5f);
  Vehicle aircraft("aircraft", ax, az, 0.8f, 70);
  float top = std::max(surface->getHeight(ax, az), 0.0f);
  for (const Vehicle& v : ground) top = std::max(top, surface->getHeight(v.x, v.z));
  aircraft.altitude = top + 150;

  // Every frame: move, set on the ground, look.
  bool ok = true;
  int looksBlocked = 0, looksClear = 0;
  for (int frame = 0; frame < kFrames && ok; ++frame) {
    for (Vehicle& v : ground) {
      drive(v, area);
      ok = setOnGround(*surface, v) && ok;
    }
    drive(aircraft, area);
    aircraft.position = E3::Vector(aircraft.x, aircraft.altitude, aircraft.z);
    for (Vehicle& v : ground) {
      if (looks(*surface, aircraft, v, ok)) ++v.seen, ++looksClear;
      else ++v.hidden, ++looksBlocked;
    }
  }

  for (const Vehicle& v : ground) {
    std::printf("%-6s %6.0f m driven, ground %7.1f..%7.1f m, steepest %4.1f deg, seen %3d hidden %3d;",
                v.name, v.travelled, v.lowest, v.highest, v.steepest, v.seen, v.hidden);
    for (const auto& [type, frames] : v.groundFrames) std::printf(" %s %d", type.c_str(), frames);
    std::printf("\n");
  }
  std::printf("aircraft %.0f m flown at %.0f m; lines of sight: %d clear, %d blocked\n", aircraft.travelled,
              aircraft.altitude, looksClear, looksBlocked);
  std::printf("%s after %d frames\n", ok ? "ok" : "FAILED", kFrames);

  surface->Exit();
  surface->Release();
  return ok ? 0 : 1;
}

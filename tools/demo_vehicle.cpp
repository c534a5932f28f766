// The demo's vehicle: the sample map gains an airfield (its runway a superficial object) and a
// road from the town to the hill top (a built road file); a host's loading of them through the
// terrain dispatcher; a vehicle driven from offshore over the runway and along the road, its
// ground point reporting height, ground type and runway, water and road along the way; and the
// nearest water and land from a few places.

#include "tools/demo_vehicle.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <list>
#include <memory>
#include <vector>

#include "geomesh/frame/grid.h"
#include "geomesh/geometry/geometry_source.h"
#include "geomesh/landscape/surface.h"
#include "geomesh/material/material.h"
#include "geomesh/roads/road.h"
#include "geomesh/roads/road_file.h"
#include "geomesh/roads/segment.h"
#include "geomesh/superficial/superficial2.h"
#include "geomesh/terrain/point_on_surface.h"
#include "geomesh/terrain/terra_dispatch.h"
#include "misc/error.h"
#include "misc/mmf.h"
#include "misc/mmf_write.h"
#include "tools/surface_access.h"

namespace tool {
namespace {

// The runway: 2400 m by 45 m along x, centred at (x, z).
bool writeAirfield(const std::string& path, float x, float z, std::string& error) {
  // An anonymous 1 MiB arena (Create is given no path) holds the runway's material and geometry
  // while BuildFile reads them; it is released only after the airfield file is closed, because
  // item and its source point into it.
  misc::mmf_write in(1);
  if (!in.Create(nullptr, 1 << 20)) return error = "cannot reserve memory", false;
  // Called before each placement new into the arena, here for the material and again before the
  // geometry source.
  geometry::AlignImage(in);
  auto* runway = new (in) material::Material();
  runway->setMat("concrete");
  runway->setSem("Runway");
  // Vertices relative to the centre of the square that holds the runway's centre.
  E3::Vector c;
  // GetAbsoluteSquare returns the index of the square holding (x, z) and fills c with that
  // square's centre; the vertices are stored relative to c, so the one source below is keyed by
  // this square.
  const intpoint square = GetAbsoluteSquare(x, z, &c);
  const float lx = x - c.x, lz = z - c.z;
  // The corners span lx ± 1200 by lz ± 22.5, giving the 2400 m by 45 m runway, flat at y = 0 in
  // the square's frame.
  E3::Vector verts[4] = {{lx - 1200, 0, lz - 22.5f}, {lx - 1200, 0, lz + 22.5f}, {lx + 1200, 0, lz - 22.5f},
                         {lx + 1200, 0, lz + 22.5f}};
  // Two triangles split the quad along the diagonal from vertex 1 to vertex 2; each uses that edge
  // in the opposite direction, so both faces keep the same winding.
  li3V faces[2] = {{0, 1, 2}, {3, 2, 1}};
  geometry::AlignImage(in);
  auto* source = ::new (in) geometry::GeometrySource();
  source->setVerts(verts, 4, &in);
  source->setFaces(faces, 2, &in);
  geometry::GeometryItem item(source, 0, 0, 2, 4, runway);
  // A single source: the runway's square with its geometry item. item is a local, so BuildFile has
  // to be done with it before this function returns.
  std::list<superficial::lSuperficialFile::Source> sources = {
      {square, 1, superficial::lSuperficialFile::kSemanticKey | 1, &item}};
  // The output is a 4 MiB file mapping; BuildFile writes the superficial file into it and Close
  // finishes it.
  misc::mmf_write out(1);
  try {
    if (!out.Create(path.c_str(), 1 << 22)) return error = "cannot write " + path, false;
    // A null result from BuildFile is reported as "no airfield".
    if (superficial::lSuperficialFile::BuildFile(sources, out) == nullptr) return error = "no airfield", false;
    out.Close();
  } catch (const misc::error& e) {
    // Create and BuildFile may throw misc::error; its text may be null, so a fixed word stands in
    // for the message.
    error = e.text() != nullptr ? e.text() : "airfield";
    return false;
  }
  in.Release();
  return true;
}

// A road through the points, on the ground: a vertex every 25 m at the ground's height.
std::unique_ptr<roads::Road> groundRoad(landscape::lSurface& s, const std::vector<E3::Vector>& via, float width) {
  std::vector<E3::Vector> pts;
  for (size_t i = 0; i + 1 < via.size(); ++i) {
    const E3::Vector a = via[i], b = via[i + 1];
    // The number of whole 25 m steps on this leg, at least 1. For a 110 m leg n = 4, so points
    // fall at t = 0, 0.25, 0.5 and 0.75, that is every 27.5 m. The leg's end is the next leg's t =
    // 0 point, so no point is repeated.
    const int n = std::max(1, static_cast<int>(std::hypot(b.x - a.x, b.z - a.z) / 25));
    for (int k = 0; k < n; ++k) {
      const float t = static_cast<float>(k) / static_cast<float>(n);
      pts.emplace_back(a.x + (b.x - a.x) * t, 0, a.z + (b.z - a.z) * t);
    }
  }
  // The inner loop stops short of t = 1, so the final via point is added here. via must not be
  // empty.
  pts.push_back(via.back());
  // Heights are taken from the surface after resampling, so every vertex sits on the ground. The y
  // of the via points is ignored.
  for (E3::Vector& p : pts) p.y = s.getHeight(p.x, p.z);
  std::vector<roads::Segment> segs;
  // Each segment joins two consecutive points, giving one segment fewer than there are points.
  for (size_t i = 0; i + 1 < pts.size(); ++i) segs.emplace_back(pts[i], pts[i + 1]);
  std::unique_ptr<roads::Road> r(new roads::Road());
  r->SetName("hill road");
  r->setSegments(segs.data(), static_cast<int>(segs.size()));
  r->width = width;
  // Length and box are computed once the segments and width are in place. demoVehicle later prints
  // getLength().
  r->CalcLength();
  r->BuildBox();
  return r;
}

bool writeRoads(const std::string& path, const roads::Road& road, std::string& error) {
  misc::mmf_write out(1);
  try {
    // A 64 MiB file mapping. The road file header is placed at its start, and Build, BuildSquares
    // and BuildSuperficial then write into it in this order.
    if (!out.Create(path.c_str(), 64 << 20)) return error = "cannot write " + path, false;
    auto* h = ::new (out) roads::lRoadFile(roads::lRoadFile::ROADS, "sample roads");
    // A single road and an empty second list. const_cast is needed because Build takes non-const
    // road pointers.
    h->Build({const_cast<roads::Road*>(&road)}, {}, out);
    h->BuildSquares(out);
    h->BuildSuperficial(out);
    out.Close();
  } catch (const misc::error& e) {
    // Any misc::error from the writes becomes the message, or "roads" when it carries no text.
    error = e.text() != nullptr ? e.text() : "roads";
    return false;
  }
  return true;
}

}  // namespace

bool demoVehicle(const std::string& dir, const std::string& surfacePath, const SampleTerrain& terrain, float size,
                 std::string& error) {
  const std::string airfieldPath = dir + "/airfield.sup2", roadsPath = dir + "/roads.rn2";
  lTerraDispatch* dispatch = CreateTerraDispatch();
  landscape::lSurface* surface = dispatch->createSurface();
  // Runs on every return after this point, error returns included. It destroys the dispatcher and
  // releases the surface created from it.
  struct Cleanup {
    lTerraDispatch* d;
    landscape::lSurface* s;
    ~Cleanup() {
      DestroyTerraDispatch(d);
      s->Release();
    }
  } cleanup{dispatch, surface};
  try {
    // Init reports failure by throwing misc::error, which is turned into the returned message.
    surface->Init(nullptr, surfacePath.c_str());
  } catch (const misc::error& e) {
    error = e.text() != nullptr ? e.text() : "cannot open the surface";
    return false;
  }

  // The airfield between the town and the map's middle; the road from the town to the hill top.
  const auto town = terrain.townCentre(), hill = terrain.hillTop(), sea = terrain.offshore();
  // ax is halfway between the town and the map's middle, clamped to [1500, size - 1500] so the
  // runway's 1200 m half-length stays on the map. For example, town.x = 4000 and size = 20000 give
  // (4000 + 10000) / 2 = 7000. az is 1500 m less than the town's z, kept at least 100 m inside the
  // map.
  const float ax = std::clamp((town.x + size / 2) / 2, 1500.0f, size - 1500), az = std::clamp(town.z - 1500, 100.0f, size - 100);
  if (!writeAirfield(airfieldPath, ax, az, error)) return false;
  // The middle via point is the midpoint of town and hill moved 700 m along x, so the 6 m wide
  // road bends instead of running straight.
  std::unique_ptr<roads::Road> road = groundRoad(
      *surface, {E3::Vector(town.x, 0, town.z), E3::Vector((town.x + hill.x) / 2 + 700, 0, (town.z + hill.z) / 2),
                 E3::Vector(hill.x, 0, hill.z)}, 6);
  if (!writeRoads(roadsPath, *road, error)) return false;
  // The mappings of the two files are declared here so they last until the function returns while
  // the dispatcher uses the opened files.
  misc::mmf airfieldMap, roadsMap;
  superficial::lSuperficialFile* airfield = superficial::lSuperficialFile::Open(airfieldPath.c_str(), airfieldMap);
  roads::lRoadFile* roadFile = roads::lRoadFile::Open(roadsPath.c_str(), roadsMap);
  if (airfield == nullptr || roadFile == nullptr) return error = "cannot open the airfield or the roads", false;
  dispatch->addSuperficial(airfield);
  dispatch->addRoadFile(roadFile);
  // The dispatcher with both files is installed as the current one before the vehicle is queried,
  // and reset to null before returning.
  SetTerraDispatch(dispatch);
  std::printf("\n== A vehicle across the map (airfield: runway 2.4 km at x=%.0f z=%.0f; road: town to hill top, %.1f km) ==\n",
              ax, az, road->getLength() / 1000);

  // The route: offshore to the runway's west end, along the runway, to the town, then the road.
  std::vector<E3::Vector> route = {E3::Vector(sea.x, 0, sea.z), E3::Vector(ax - 1300, 0, az), E3::Vector(ax + 1300, 0, az),
                                   E3::Vector(town.x, 0, town.z)};
  // The road starts at the town, which the route already ends on, so index 0 is skipped.
  for (int i = 1; i <= road->getSegmentCount(); ++i) route.push_back(road->getPoint(i));
  landscape::lPointOnSurface vehicle;
  const float step = 5;
  int frames = 0, lines = 0;
  double travelled = 0;
  std::string last;
  // Moves the vehicle's ground point to the given position and builds a state string from ground
  // type, runway, water and road. A line is printed only when the state changes or force is set,
  // up to 24 lines; last is updated either way, so changes are measured against the previous frame
  // even after printing stops.
  auto report = [&](const E3::Vector& at, bool force) {
    vehicle.set(at.x, at.z);
    const float h = vehicle.getHeight();
    char state[96];
    std::snprintf(state, sizeof state, "%-7s%s%s%s", semanticName(vehicle.getTypeSurface()),
                  vehicle.IsOnRunway() ? " runway" : "", vehicle.IsOnWater() ? " water" : "",
                  vehicle.IsOnRoad() ? " road" : "");
    // state is a char array, so != compares its text with the std::string last.
    if ((force || state != last) && lines < 24) {
      std::printf("  %6.2f km  x=%8.0f z=%8.0f  height %7.1f m  %s\n", travelled / 1000, at.x, at.z, h, state);
      ++lines;
    }
    last = state;
  };
  const auto t0 = std::chrono::steady_clock::now();
  report(route[0], true);
  // Each leg is cut into n equal steps of about 5 m; a 12 m leg, for example, gives n = 2 steps of
  // 6 m. k starts at 1 because a leg's start is the previous leg's end, which was already
  // reported. travelled adds the actual step, len / n.
  for (size_t i = 0; i + 1 < route.size(); ++i) {
    const E3::Vector a = route[i], b = route[i + 1];
    const float len = std::hypot(b.x - a.x, b.z - a.z);
    const int n = std::max(1, static_cast<int>(len / step));
    for (int k = 1; k <= n; ++k, ++frames) {
      const float t = static_cast<float>(k) / static_cast<float>(n);
      travelled += len / static_cast<float>(n);
      // force is true only on the last sample of the last leg, so the journey's end is printed if
      // the line limit has not been reached.
      report(E3::Vector(a.x + (b.x - a.x) * t, 0, a.z + (b.z - a.z) * t), i + 2 == route.size() && k == n);
    }
  }
  // The timing covers every report call, printing included.
  const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
  std::printf("  %d frames of %.0f m, %.2f us a frame (set, height, type, runway, water, road)\n", frames, step,
              us / std::max(frames, 1));

  std::printf("\n== Nearest water and land ==\n");
  const SampleTerrain::Place places[] = {hill, terrain.lakeCentre(), town, sea};
  for (const auto& pl : places) {
    E3::Vector water, land;
    const E3::Vector from(pl.x, 0, pl.z);
    // The flag chooses the target, water with true and land with false, searched within 30 km. On
    // failure the default text "none within 30 km" is kept.
    const bool w = surface->findClosest(from, water, true, 30000);
    const bool l = surface->findClosest(from, land, false, 30000);
    char ws[64] = "none within 30 km", ls[64] = "none within 30 km";
    if (w) std::snprintf(ws, sizeof ws, "%6.0f m away", std::hypot(water.x - pl.x, water.z - pl.z));
    if (l) std::snprintf(ls, sizeof ls, "%6.0f m away", std::hypot(land.x - pl.x, land.z - pl.z));
    std::printf("  from %-9s water %s, land %s\n", pl.name, ws, ls);
  }
  // Cleared before Cleanup destroys the dispatcher.
  SetTerraDispatch(nullptr);
  return true;
}

}  // namespace tool

// The demo's vehicle on the sample map: an airfield and a road added to the map (files written
// beside the surface), loaded through the terrain dispatcher, a vehicle driven across them and
// the nearest water and land from a few places, printed.
#pragma once

#include <string>

#include "tools/sample_terrain.h"

namespace tool {

// The map's surface at surfacePath covers [0, size) x [0, size); files go to dir. False with a
// message when a file cannot be written or opened.
bool demoVehicle(const std::string& dir, const std::string& surfacePath, const SampleTerrain& terrain, float size,
                 std::string& error);

}  // namespace tool

// Builds surface files from a height function over a rectangle of squares: each square of
// level 0 and 1, and each region of level 2, is triangulated on a regular grid and its
// triangles grouped by the semantic the classifier gives them (tools/square_maker.h); each is
// written as soon as it is built (tools/surface_writer.h). One thread.
#pragma once

#include <functional>
#include <string>

#include "geomesh/frame/intpoint.h"
#include "tools/square_maker.h"

namespace tool {

struct MapLayout {
  intpoint firstSquare;  // lowest square of the map
  int squaresX = 4, squaresZ = 4;
  int level0Quads = 128;  // quads per side of a level-0 square (vertices < 32768)
  int level1Quads = 32;
  int level2Quads = 32;  // per side of a region
  // Height at world (x, z), in metres.
  std::function<float(float x, float z)> height;
  // Semantic name of a triangle from its centre, the centre's height and its slope.
  Classifier semantic;
  // Called after each cell is built: done of total.
  std::function<void(int done, int total)> progress;
};

// Writes the surface file; false with a message in error when it cannot.
bool buildMap(const MapLayout& layout, const std::string& path, std::string& error);

// The largest number of quads a side of a level-0 square holds (its vertices stay below 32768).
constexpr int kMaxSquareQuads = 128;

// Ground types from height and slope alone: below 0 sea, then a beach up to 2 m, flat low
// ground field, the rest land.
const char* groundByHeight(float x, float z, float h, float slope);

}  // namespace tool

// geomesh build --dem: a surface file from elevation data in any single-band raster GDAL reads.
// The raster is placed with its south-west corner at a world position, sampled bilinearly at
// the vertices of each square (tools/dem_raster.h reads it, reprojected when it is in degrees),
// and built square by square, rows from north to south as the raster is stored, so that memory
// holds the file being written, the block cache and a few rows of squares, never the raster.
// Ground where the raster has no data: a square without any data gets no ground, a square with
// some fills its gaps from their neighbours (tools/dem_lattice.h), and the report says which.
// One thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "geomesh/frame/intpoint.h"
#include "tools/dem_raster.h"

namespace tool {

// The largest surface file the build attempts: its offsets reach 2 GiB.
constexpr int64_t kMaxSurfaceBytes = int64_t{1900} << 20;

struct DemBuildOptions {
  std::string dem, out;       // out empty: build in memory and write nothing
  float cell = 0;             // metres between vertices; 0: the raster's own cell size
  float originX = 0, originZ = 0;  // world position of the raster's south-west corner
  float seaLevel = 0;         // this height of the raster becomes 0
  bool progress = false;      // a bar on standard error
  FILE* report = stdout;      // the build's report, or null
  std::vector<std::string> drivers;  // the GDAL drivers tried; empty: all
  size_t latticeBudget = size_t{64} << 20;
  int64_t maxBytes = kMaxSurfaceBytes;
};

struct DemBuildResult {
  RasterSurvey survey;
  intpoint first;
  int squaresX = 0, squaresZ = 0;
  int quads = 0;          // per side of a level-0 square
  double step = 0;        // metres between vertices
  std::vector<intpoint> withoutGround;  // squares left without ground
  std::vector<std::pair<intpoint, double>> filled;  // squares with gaps, and the share filled
  int regionsWithoutGround = 0;
  int64_t bytes = 0;
};

// Builds the surface; false with a message when it cannot (nothing is written then).
bool buildFromDem(const DemBuildOptions& options, DemBuildResult& result, std::string& error);

// The size a surface of these squares is likely to take, in bytes.
int64_t estimateSurfaceBytes(int squaresX, int squaresZ, int quads);

}  // namespace tool

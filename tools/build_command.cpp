// geomesh build: a surface file from a greyscale PNG heightmap or from elevation data in any
// raster GDAL reads.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "geomesh/frame/grid.h"
#include "platform/process_memory.h"
#include "platform/terminal.h"
#include "tools/build_note.h"
#include "tools/command.h"
#include "tools/dem_build.h"
#include "tools/map_builder.h"
#include "tools/png_io.h"
#include "tools/progress.h"
#include "tools/text.h"

namespace tool {

namespace {

void usage() {
  std::printf(
      "Usage: geomesh build --dem FILE [--cell METRES] [--origin X,Z] [--sea-level H] OUT\n"
      "       geomesh build --heightmap FILE.png [--cell METRES] [--origin X,Z] [--sea-level H]\n"
      "                     [--max-height H] OUT\n"
      "Builds a surface file. Ground types come from height and slope (Sea, Beach, Field, Land);\n"
      "--sea-level H metres of the source become height 0, and ground below it is sea. The source's\n"
      "south-west corner lies at world --origin X,Z (default 0,0), north (+z) up. OUT.source\n"
      "records what the file was built from; geomesh info shows it.\n"
      "\n"
      "--dem FILE: elevation data in any single-band raster GDAL reads (GeoTIFF, .hgt, ASCII\n"
      "  grid, VRT mosaic, ...), heights in metres (feet when the band says so). A raster in degrees\n"
      "  is reprojected by GDAL's warper to a transverse Mercator projection centred on it, bilinear;\n"
      "  a projected one is used as it is. Vertices lie every --cell metres (default: the raster's\n"
      "  own cell size; at least 78.125, 128 to a square of 10 km). Squares where the raster has no\n"
      "  data get no ground; squares with some gaps fill them from their neighbours. Large rasters\n"
      "  are read in blocks and built square by square.\n"
      "--heightmap FILE.png: a 16-bit or 8-bit greyscale PNG; black is 0 m and white --max-height\n"
      "  metres (default 1000); each pixel covers --cell metres (default 100).\n");
}

// cell is still 0 when no --cell was given, which the usage text says selects the raster's own
// cell size; progress is drawn only when stderr is a terminal.
int buildDem(Parsed& p, float cell, float seaLevel, const std::vector<float>& origin) {
  DemBuildOptions o;
  o.dem = p.options["--dem"];
  o.out = p.positional[0];
  o.cell = cell;
  o.originX = origin[0], o.originZ = origin[1];
  o.seaLevel = seaLevel;
  o.progress = platform::isTerminal(stderr);
  DemBuildResult result;
  std::string error;
  if (!buildFromDem(o, result, error)) return failure("build", error);
  return 0;
}

int buildHeightmap(Parsed& p, float cell, float seaLevel, const std::vector<float>& origin) {
  float maxHeight = 1000;
  if (p.has("--max-height") && (!parseFloat(p.options["--max-height"], maxHeight) || maxHeight <= 0))
    return usageError("build", "--max-height takes a positive number of metres");
  // A cell of 0 means no --cell was given; heightmaps then default to 100 m a pixel.
  if (cell == 0) cell = 100;
  GreyImage img;
  std::string error;
  const std::string source = p.options["--heightmap"], out = p.positional[0];
  if (!readGreyPng(source, img, error)) return failure("build", error);
  // Full scale is the largest pixel value: 65535 for 16-bit images, 255 for 8-bit.
  const float full = img.bitDepth == 16 ? 65535.0f : 255.0f;
  // The covered extent in metres: for example, 512 x 256 pixels at 100 m span 51200 m east and
  // 25600 m north.
  const float width = static_cast<float>(img.width) * cell, depth = static_cast<float>(img.height) * cell;
  const float x0 = origin[0], z0 = origin[1];
  auto sample = [&](int i, int j) {
    // Indices outside the image repeat the edge pixels, so the half pixel along each border holds
    // the edge height.
    i = std::clamp(i, 0, img.width - 1);
    j = std::clamp(j, 0, img.height - 1);
    // For example, an 8-bit value of 128 with a 1000 m maximum and sea level 20 gives 128/255*1000
    // - 20, about 481.96 m.
    return static_cast<float>(img.at(i, j)) / full * maxHeight - seaLevel;
  };
  // Bilinear between pixel centres; row 0 of the image is the north edge.
  auto height = [&](float x, float z) {
    // u and v are pixel coordinates shifted by half a pixel so that pixel centres fall on whole
    // numbers, and v counts from the north edge. With cell 100 and x0 0, x = 150 gives u = 1.0,
    // the centre of column 1.
    float u = (x - x0) / cell - 0.5f, v = (z0 + depth - z) / cell - 0.5f;
    // floor rather than truncation sends u between -0.5 and 0 to column -1, which sample then
    // clamps.
    int i = static_cast<int>(std::floor(u)), j = static_cast<int>(std::floor(v));
    float fu = u - static_cast<float>(i), fv = v - static_cast<float>(j);
    // a blends along row j and b along row j + 1; fv then blends between the rows.
    float a = sample(i, j) + (sample(i + 1, j) - sample(i, j)) * fu;
    float b = sample(i, j + 1) + (sample(i + 1, j + 1) - sample(i, j + 1)) * fu;
    return a + (b - a) * fv;
  };

  MapLayout layout;
  intpoint lo = GetAbsoluteSquare(x0, z0, nullptr);
  // The far corner is moved 0.01 m inward so that it lies inside the last covered square.
  intpoint hi = GetAbsoluteSquare(x0 + width - 0.01f, z0 + depth - 0.01f, nullptr);
  layout.firstSquare = lo;
  // The counts are inclusive: squares 2 to 5 give 4.
  layout.squaresX = hi.x - lo.x + 1;
  layout.squaresZ = hi.y - lo.y + 1;
  // A level-0 square holds fewer than 32768 vertices; leave room for the vertices that
  // neighbouring ground types share.
  const int wanted = static_cast<int>(std::lround(SQUARE_SIZE / cell));
  // Cells larger than a whole square still get one quad, and finer ones are capped at
  // kMaxSquareQuads.
  layout.level0Quads = std::clamp(wanted, 1, kMaxSquareQuads);
  if (wanted > kMaxSquareQuads)
    std::printf("the heightmap (%.1f m a pixel) is finer than a square can hold: resampled to %.1f m\n",
                cell, SQUARE_SIZE / kMaxSquareQuads);
  // Oversized layouts are refused from the estimate before any square is built.
  if (layout.squaresX <= 0 || layout.squaresZ <= 0 ||
      estimateSurfaceBytes(layout.squaresX, layout.squaresZ, layout.level0Quads) > kMaxSurfaceBytes)
    return failure("build", "the heightmap covers more squares than one surface file holds: give a larger --cell");
  // Levels 1 and 2 use a quarter of level 0's quads each, never fewer than one.
  layout.level1Quads = std::max(1, layout.level0Quads / 4);
  layout.level2Quads = std::max(1, layout.level0Quads / 4);
  layout.height = height;
  layout.semantic = groundByHeight;
  ProgressBar bar(platform::isTerminal(stderr));
  // The bar reports the share of squares done, for example 30 of 120 as 0.25.
  layout.progress = [&bar](int done, int total) { bar.show("building squares", double(done) / total, done, total); };
  std::printf("%d x %d pixels of %.1f m: squares (%d, %d) to (%d, %d), %d quads a square\n", img.width,
              img.height, cell, lo.x, lo.y, hi.x, hi.y, layout.level0Quads);
  if (!buildMap(layout, out, error)) {
    // The progress line is closed before the failure is printed.
    bar.done();
    // buildMap's error text is converted with fromCp1251; no other error text here is.
    return failure("build", fromCp1251(error));
  }
  bar.done();
  BuildNote note;
  char text[256];
  // snprintf cuts the line at 255 characters, so a long source path is truncated in the note.
  std::snprintf(text, sizeof text, "%s (PNG heightmap): %d x %d pixels, %d-bit", source.c_str(), img.width,
                img.height, img.bitDepth);
  note.fields.emplace_back("raster", text);
  note.fields.emplace_back("projection", "none");
  std::snprintf(text, sizeof text, "black 0 m to white %g m, pixels of %g m, row 0 to the north", maxHeight, cell);
  note.fields.emplace_back("transform", text);
  std::snprintf(text, sizeof text, "south-west corner at world x %.2f z %.2f; height %.2f m of the heightmap is 0",
                x0, z0, seaLevel);
  note.fields.emplace_back("placement", text);
  // The note is written after the surface file, so a failure here ends the command with OUT
  // already written.
  if (!writeBuildNote(out, note, error)) return failure("build", error);
  std::printf("wrote %s; peak memory %s\n", out.c_str(), byteSize(double(platform::peakResidentBytes())).c_str());
  return 0;
}

}  // namespace

int runBuild(const Args& args) {
  Parsed p;
  // A parse failure exits with 2.
  if (!parseArgs("build", args, {"--heightmap", "--dem", "--cell", "--origin", "--sea-level", "--max-height"}, {},
                 p))
    return 2;
  if (p.help) {
    usage();
    return 0;
  }
  // has() being equal for both means both or neither was given; exactly one source is needed.
  if (p.positional.size() != 1 || p.has("--heightmap") == p.has("--dem"))
    return usageError("build", "expected --dem FILE or --heightmap FILE.png, and OUT");
  if (p.has("--dem") && p.has("--max-height"))
    return usageError("build", "--max-height is for heightmaps; a raster's heights are metres");
  float cell = 0, seaLevel = 0;
  std::vector<float> origin{0, 0};
  // cell stays 0 when --cell is absent; each builder picks its own default.
  if (p.has("--cell") && (!parseFloat(p.options["--cell"], cell) || cell < 1 || cell > 10000))
    return usageError("build", "--cell takes metres from 1 to 10000");
  if (p.has("--sea-level") && !parseFloat(p.options["--sea-level"], seaLevel))
    return usageError("build", "--sea-level takes metres");
  // parseFloatList is asked for exactly two values, matching origin's two entries.
  if (p.has("--origin") && !parseFloatList(p.options["--origin"], 2, origin))
    return usageError("build", "--origin takes X,Z");
  return p.has("--dem") ? buildDem(p, cell, seaLevel, origin) : buildHeightmap(p, cell, seaLevel, origin);
}

}  // namespace tool

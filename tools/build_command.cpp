// geomesh build: a surface file from a greyscale PNG heightmap.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "geomesh/frame/grid.h"
#include "platform/terminal.h"
#include "tools/command.h"
#include "tools/map_builder.h"
#include "tools/png_io.h"
#include "tools/text.h"

namespace tool {

int runBuild(const Args& args) {
  Parsed p;
  if (!parseArgs("build", args, {"--heightmap", "--cell", "--origin", "--sea-level", "--max-height"}, {},
                 p))
    return 2;
  if (p.help) {
    std::printf(
        "Usage: geomesh build --heightmap FILE.png [--cell METRES] [--origin X,Z] [--sea-level H]\n"
        "                     [--max-height H] OUT\n"
        "Builds a surface file from a 16-bit or 8-bit greyscale PNG heightmap. Black is 0 m and\n"
        "white --max-height metres (default 1000); --sea-level H metres of the heightmap become\n"
        "height 0, and ground below it is sea. Each pixel covers --cell metres (default 100); the\n"
        "image's bottom-left corner lies at world --origin X,Z (default 0,0), north (+z) up.\n"
        "Ground types come from height and slope (Sea, Beach, Field, Land).\n");
    return 0;
  }
  if (p.positional.size() != 1 || !p.has("--heightmap"))
    return usageError("build", "expected --heightmap FILE.png and OUT");
  float cell = 100, seaLevel = 0, maxHeight = 1000;
  std::vector<float> origin{0, 0};
  if (p.has("--cell") && (!parseFloat(p.options["--cell"], cell) || cell < 1 || cell > 10000))
    return usageError("build", "--cell takes metres from 1 to 10000");
  if (p.has("--sea-level") && !parseFloat(p.options["--sea-level"], seaLevel))
    return usageError("build", "--sea-level takes metres");
  if (p.has("--max-height") && (!parseFloat(p.options["--max-height"], maxHeight) || maxHeight <= 0))
    return usageError("build", "--max-height takes a positive number of metres");
  if (p.has("--origin") && !parseFloatList(p.options["--origin"], 2, origin))
    return usageError("build", "--origin takes X,Z");

  GreyImage img;
  std::string error;
  if (!readGreyPng(p.options["--heightmap"], img, error)) return failure("build", error);
  const float full = img.bitDepth == 16 ? 65535.0f : 255.0f;
  const float width = static_cast<float>(img.width) * cell, depth = static_cast<float>(img.height) * cell;
  const float x0 = origin[0], z0 = origin[1];
  auto sample = [&](int i, int j) {
    i = std::clamp(i, 0, img.width - 1);
    j = std::clamp(j, 0, img.height - 1);
    return static_cast<float>(img.at(i, j)) / full * maxHeight - seaLevel;
  };
  // Bilinear between pixel centres; row 0 of the image is the north edge.
  auto height = [&](float x, float z) {
    float u = (x - x0) / cell - 0.5f, v = (z0 + depth - z) / cell - 0.5f;
    int i = static_cast<int>(std::floor(u)), j = static_cast<int>(std::floor(v));
    float fu = u - static_cast<float>(i), fv = v - static_cast<float>(j);
    float a = sample(i, j) + (sample(i + 1, j) - sample(i, j)) * fu;
    float b = sample(i, j + 1) + (sample(i + 1, j + 1) - sample(i, j + 1)) * fu;
    return a + (b - a) * fv;
  };

  MapLayout layout;
  intpoint lo = GetAbsoluteSquare(x0, z0, nullptr);
  intpoint hi = GetAbsoluteSquare(x0 + width - 0.01f, z0 + depth - 0.01f, nullptr);
  layout.firstSquare = lo;
  layout.squaresX = hi.x - lo.x + 1;
  layout.squaresZ = hi.y - lo.y + 1;
  if (layout.squaresX * layout.squaresZ > 4096)
    return failure("build", "the heightmap covers more than 4096 squares of 10 km");
  // A level-0 square holds fewer than 32768 vertices; leave room for the vertices that
  // neighbouring ground types share.
  const int wanted = static_cast<int>(std::lround(SQUARE_SIZE / cell));
  const int kMaxQuads = 128;
  layout.level0Quads = std::clamp(wanted, 1, kMaxQuads);
  if (wanted > kMaxQuads)
    std::printf("the heightmap (%.1f m a pixel) is finer than a square can hold: resampled to %.1f m\n",
                cell, SQUARE_SIZE / kMaxQuads);
  layout.level1Quads = std::max(1, layout.level0Quads / 4);
  layout.level2Quads = std::max(1, layout.level0Quads / 4);
  layout.height = height;
  layout.semantic = groundByHeight;
  const bool tty = platform::isTerminal(stderr);
  layout.progress = [tty](int done, int total) {
    if (tty) std::fprintf(stderr, "\rbuilding cells %d/%d", done, total);
    if (tty && done == total) std::fprintf(stderr, "\n");
  };
  std::printf("%d x %d pixels of %.1f m: squares (%d, %d) to (%d, %d), %d quads a square\n", img.width,
              img.height, cell, lo.x, lo.y, hi.x, hi.y, layout.level0Quads);
  if (!buildMap(layout, p.positional[0], error)) return failure("build", fromCp1251(error));
  std::printf("wrote %s\n", p.positional[0].c_str());
  return 0;
}

}  // namespace tool

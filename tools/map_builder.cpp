/*
 * Builds a surface file one cell at a time: sampleCell evaluates the layout's height function on a
 * regular (n + 1) by (n + 1) grid over the cell, SquareMaker turns those samples into a square,
 * and SurfaceWriter adds it to the file. buildMap writes levels 0 and 1 for every square, then
 * level 2 for each two-by-two region, and reports progress after each square and each region. A
 * misc::error or a thrown C string ends the build with false and a message.
 */
#include "tools/map_builder.h"

#include <vector>

#include "geomesh/frame/grid.h"
#include "misc/error.h"
#include "tools/surface_writer.h"

namespace tool {

namespace {

// Heights of the (n + 1)^2 vertices of a cell, x outer, from the height function.
void sampleCell(const MapLayout& layout, intpoint cell, int level, int n, std::vector<float>& out) {
  const int scale = GetLevelSize(level);
  const E3::Vector centre = GetLevelSquarePosition(cell, scale);
  // A cell spans 2 * half metres, with half = 5000 * 2^scale; at scale 0 with n 128, half is 5000
  // and step is 78.125.
  const float half = 5000.0f * static_cast<float>(1 << scale);
  const float step = 2 * half / static_cast<float>(n);
  out.resize(size_t(n + 1) * size_t(n + 1));
  for (int i = 0; i <= n; ++i)
    for (int j = 0; j <= n; ++j) {
      // The last sample is placed exactly at +half so that rounding in step never leaves the far
      // edge short, which keeps the edge values of neighbouring cells equal.
      float x = i == n ? half : -half + step * static_cast<float>(i);
      float z = j == n ? half : -half + step * static_cast<float>(j);
      out[size_t(i) * size_t(n + 1) + size_t(j)] = layout.height(x + centre.x, z + centre.z);
    }
}

}  // namespace

const char* groundByHeight(float, float, float h, float slope) {
  if (h < 0) return "Sea";
  if (h < 2) return "Beach";
  if (slope < 0.05f && h < 150) return "Field";
  return "Land";
}

bool buildMap(const MapLayout& layout, const std::string& path, std::string& error) {
  if (layout.squaresX <= 0 || layout.squaresZ <= 0) {
    error = "the map needs at least one square";
    return false;
  }
  if (layout.level0Quads < 1 || layout.level0Quads > kMaxSquareQuads) {
    error = "a square holds fewer than 32768 vertices";
    return false;
  }
  try {
    SquareMaker maker(layout.semantic);
    SurfaceWriter writer;
    writer.start(path, layout.firstSquare, layout.squaresX, layout.squaresZ, 3);
    // Regions: the level-2 cells over the map (a region may reach past an odd edge).
    const intpoint r0(layout.firstSquare.x >> 1, layout.firstSquare.y >> 1);
    const intpoint r1((layout.firstSquare.x + layout.squaresX - 1) >> 1,
                      (layout.firstSquare.y + layout.squaresZ - 1) >> 1);
    // Progress total is the squares plus the regions; a 4 by 4 map starting at (0, 0) gives 16 + 4
    // = 20.
    const int total = layout.squaresX * layout.squaresZ + (r1.x - r0.x + 1) * (r1.y - r0.y + 1);
    int done = 0;
    std::vector<float> heights;
    // One heights buffer is reused by every build call, since sampleCell resizes and overwrites
    // it.
    auto build = [&](intpoint cell, int level, int n) {
      sampleCell(layout, cell, level, n, heights);
      writer.add(cell, level, maker.make(cell, level, n, heights.data()));
    };
    for (int i = 0; i < layout.squaresX; ++i)
      for (int j = 0; j < layout.squaresZ; ++j) {
        const intpoint sq(layout.firstSquare.x + i, layout.firstSquare.y + j);
        build(sq, 0, layout.level0Quads);
        build(sq, 1, layout.level1Quads);
        // A square is counted once, after both of its levels are written.
        if (layout.progress) layout.progress(++done, total);
      }
    for (int rx = r0.x; rx <= r1.x; ++rx)
      for (int rz = r0.y; rz <= r1.y; ++rz) {
        build(intpoint(rx, rz), 2, layout.level2Quads);
        if (layout.progress) layout.progress(++done, total);
      }
    writer.finish();
  } catch (const misc::error& e) {
    error = e.what();
    return false;
  } catch (const char* text) {
    error = text;
    return false;
  }
  return true;
}

}  // namespace tool

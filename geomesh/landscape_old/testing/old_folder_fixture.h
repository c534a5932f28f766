// A previous-generation folder for tests, fuzz seeds and benchmarks, made from the grid meshes
// of the surface tests: records are built as current squares by the square builder (level 0 with
// its neighbour table and bound lists) and laid out in the old format. The fixture keeps its
// scratch image while it lives. One thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "geomesh/landscape/testing/surface_fixture.h"
#include "geomesh/landscape_old/testing/old_folder_writer.h"

namespace landscape_old::testing {

class OldFolderFixture {
 public:
  using Height = landscape::testing::SurfaceFixture::Height;
  using Semantic = landscape::testing::SurfaceFixture::Semantic;

  // A square record of cell at level (0 or 1): n x n quads, heights of world position.
  Bytes square(intpoint cell, int level, int n, const Height& height, const Semantic& semantic,
               const RecordOptions& o = {}) {
    landscape::Square* s = surfaces_.build(cell, level, n, height, semantic);
    return makeRecord(*s, cell, static_cast<uint16_t>(level), SquareRecord::kSquareSize, o);
  }

  // A region record (size 20000) of region cell at level (2 or 3): n x n quads over the
  // region's 20000 x 20000, heights of position local to the region's centre.
  Bytes region(intpoint cell, int level, int n, const Height& height, const Semantic& semantic) {
    // Built as a level-1 square (no neighbour table), then spread over the region's side.
    auto local = [&](float x, float z) {
      const E3::Vector c = GetLevelSquarePosition(intpoint(0, 0), 0);
      return height(2 * (x - c.x), 2 * (z - c.z));
    };
    landscape::Square* s = surfaces_.build(intpoint(0, 0), 1, n, local, semantic);
    RecordOptions o;
    o.scale = 2;
    return makeRecord(*s, cell, static_cast<uint16_t>(level), 20000, o);
  }

  landscape::testing::SurfaceFixture& surfaces() { return surfaces_; }

  // A semantic of one name for every quad.
  static Semantic all(const char* name) {
    return [name](intpoint, int, int) { return name; };
  }

 private:
  landscape::testing::SurfaceFixture surfaces_{64 << 20};
};

}  // namespace landscape_old::testing

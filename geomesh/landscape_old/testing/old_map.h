// A previous-generation map for the query tests and fuzz seeds, with a current surface file of
// the very same triangles to compare against. The folder: bounds [10, 12) x [16, 18); squares
// (10, 16), (11, 16) and (10, 17) have level-0 records of their own (8 x 8 quads of ground());
// (10, 16) also a level-1 record; (11, 17) takes square template 1 (8 x 8 quads of
// template1()); every other square, inside or outside the bounds, the default standard's
// template 0 (8 x 8 quads of template0()): the same positions along every cell side. Region (5, 8) has a level-2 record of its own; level 3
// of every region is region template 0. Quads of side 10000 / 2^k, so that local and world
// positions convert exactly and a template built for one cell is bit for bit the square of any
// other. The current file holds the level-0 squares of [9, 14) x [15, 20) as the folder answers
// them. One thread.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "geomesh/frame/grid.h"
#include "geomesh/landscape/testing/surface_fixture.h"
#include "geomesh/landscape_old/testing/old_folder_fixture.h"

namespace landscape_old::testing {

class OldMap {
 public:
  static constexpr int kMinX = 10, kMaxX = 12, kMinZ = 16, kMaxZ = 18;
  // Where the current file's squares (and the comparisons) reach.
  static constexpr int kNearMinX = 9, kNearMaxX = 14, kNearMinZ = 15, kNearMaxZ = 20;

  static float ground(float x, float z) {
    return 120.0f + 0.004f * x - 0.003f * z + 30.0f * std::sin(x / 3000.0f) * std::cos(z / 2000.0f);
  }
  static float template1(float lx, float lz) { return 60.0f + 0.002f * lx + 20.0f * std::sin(lz / 1500.0f); }
  static float template0(float lx, float lz) { return 10.0f + 0.001f * lx - 0.0005f * lz; }
  static const char* semantic(intpoint s, int i, int) {
    return s == intpoint(10, 16) && i < 2 ? "Sea" : "Field";
  }

  static bool own(intpoint s) { return s == intpoint(10, 16) || s == intpoint(11, 16) || s == intpoint(10, 17); }
  // The standard of a square of the bounds: 1 for (11, 17), else 0.
  static uint32_t standard(intpoint s) { return s == intpoint(11, 17) ? 1u : 0u; }

  // Writes the folder ("area.lnd", "a.ls", "b.ls") and "current.surface" into folder (a
  // directory path without the final separator). opts: for the records of the squares of their own.
  void write(const std::string& folder, const RecordOptions& opts = {}) {
    areaPath = folder + "/area.lnd";
    currentPath = folder + "/current.surface";
    OldFolderFixture f;
    std::vector<Bytes> a, b;
    for (intpoint s : {intpoint(10, 16), intpoint(11, 16), intpoint(10, 17)})
      a.push_back(f.square(s, 0, 8, ground, semantic, opts));
    b.push_back(f.square(intpoint(10, 16), 1, 2, ground, semantic));
    b.push_back(f.region(intpoint(5, 8), 2, 4, [](float x, float z) { return 200 + 0.001f * (x + z); },
                         OldFolderFixture::all("Field")));
    writeFile(folder + "/a.ls", makeSquareFile(a));
    writeFile(folder + "/b.ls", makeSquareFile(b));

    AreaLayout area;
    area.minX = kMinX, area.maxX = kMaxX, area.minZ = kMinZ, area.maxZ = kMaxZ;
    for (int x = kMinX; x < kMaxX; ++x)
      for (int z = kMinZ; z < kMaxZ; ++z) area.squareStandards.push_back(standard(intpoint(x, z)));
    area.squareTemplates.push_back(f.square(intpoint(0, 0), 0, 8, local(intpoint(0, 0), template0),
                                            OldFolderFixture::all("Field")));
    area.squareTemplates.push_back(f.square(intpoint(0, 1), 0, 8, local(intpoint(0, 1), template1),
                                            OldFolderFixture::all("Field")));
    area.regionTemplates.push_back(f.region(intpoint(0, 0), 3, 2, [](float, float) { return 300.0f; },
                                            OldFolderFixture::all("Field")));
    areaBytes = makeAreaFile(area);
    writeFile(areaPath, areaBytes);

    landscape::testing::SurfaceFixture current(64 << 20);
    for (int x = kNearMinX; x < kNearMaxX; ++x) {
      for (int z = kNearMinZ; z < kNearMaxZ; ++z) {
        const intpoint s(x, z);
        if (own(s)) {
          current.build(s, 0, 8, ground, semantic);
        } else if (s == intpoint(11, 17)) {
          current.build(s, 0, 8, local(s, template1), OldFolderFixture::all("Field"));
        } else {
          current.build(s, 0, 8, local(s, template0), OldFolderFixture::all("Field"));
        }
      }
    }
    current.write(currentPath);
    currentLog = current.log;
    currentFailed = !current.failed.empty();
  }

  // A height function of local position as the square builder asks for it (world position).
  template <class F>
  static landscape::testing::SurfaceFixture::Height local(intpoint cell, F f) {
    const E3::Vector c = GetLevelSquarePosition(cell, 0);
    return [c, f](float x, float z) { return f(x - c.x, z - c.z); };
  }

  std::string areaPath, currentPath;
  Bytes areaBytes;
  std::string currentLog;
  bool currentFailed = false;
};

}  // namespace landscape_old::testing

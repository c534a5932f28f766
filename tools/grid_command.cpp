// geomesh grid X Z: the cells of the world grid that hold a position.
#include <cstdio>

#include "geomesh/frame/grid.h"
#include "tools/command.h"

namespace tool {

int runGrid(const Args& args) {
  // Help is shown only when it is the sole argument.
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::printf(
        "Usage: geomesh grid X Z\n"
        "Prints the square, region and level cells that hold the world position (X, Z), in\n"
        "metres, with their centres. Squares are 10 km; level n >= 2 cells cover 2^(n-1) squares.\n");
    return 0;
  }
  float x, z;
  // Exactly two numbers are needed; anything else exits with 2.
  if (args.size() != 2 || !parseFloat(args[0], x) || !parseFloat(args[1], z)) {
    std::fprintf(stderr, "geomesh grid: expected two numbers X Z (see geomesh grid --help)\n");
    return 2;
  }
  E3::Vector c;
  // c receives the square's centre, and is refilled below with the region's centre.
  intpoint s = GetAbsoluteSquare(x, z, &c);
  std::printf("position  x=%.3f z=%.3f\n", x, z);
  std::printf("square    (%d, %d)  centre x=%.1f z=%.1f\n", s.x, s.y, c.x, c.z);
  intpoint r = GetAbsoluteRegion(x, z, &c);
  std::printf("region    (%d, %d)  centre x=%.1f z=%.1f\n", r.x, r.y, c.x, c.z);
  // For each level 0 to 12, GetLevelSize gives the scale, from which the cell holding the position
  // and that cell's centre are derived.
  for (int level = 0; level <= 12; ++level) {
    int scale = GetLevelSize(level);
    intpoint cell = GetLevelSquare(x, z, scale);
    E3::Vector lc = GetLevelSquarePosition(cell, scale);
    std::printf("level %-3d scale %-2d cell (%d, %d)  centre x=%.1f z=%.1f\n", level, scale, cell.x,
                cell.y, lc.x, lc.z);
  }
  return 0;
}

}  // namespace tool

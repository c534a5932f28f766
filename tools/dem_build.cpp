/*
 * Turns an elevation raster into a surface file. buildFromDem measures the raster, picks the quads
 * a square side gets, finds the squares covered with the raster's corner at the world origin
 * given, and refuses maps whose estimated size is too large. The raster is then resampled onto the
 * map's vertex lattice and surveyed. Squares are visited row by row from north to south:
 * RasterSampler feeds level-0 heights through SquareLattice, each square writes levels 0 and 1,
 * and a finished pair of rows builds its regions' level 2 from the kept level-0 heights. A build
 * note is written last.
 */
#include "tools/dem_build.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cmath>
#include <limits>
#include <map>

#include "geomesh/frame/grid.h"
#include "misc/error.h"
#include "platform/process_memory.h"
#include "tools/build_note.h"
#include "tools/dem_lattice.h"
#include "tools/map_builder.h"
#include "tools/progress.h"
#include "tools/square_maker.h"
#include "tools/surface_writer.h"
#include "tools/text.h"

namespace tool {

namespace {

constexpr float kNoData = std::numeric_limits<float>::quiet_NaN();
constexpr double kSquare = SQUARE_SIZE, kRegion = REGION_SIZE;
// Square indices are 16-bit.
constexpr int kLowestSquare = -32768, kHighestSquare = 32767;
// Squares listed by name in the report; the rest are counted.
constexpr size_t kListed = 8;

// Quads a side for the coarser levels: a quarter, at least one, so 64 gives 16 and 3 gives 1.
int coarser(int quads) { return std::max(1, quads / 4); }

// Offset of vertex i of n along a side of `size` metres; the last lies exactly on the side.
double along(int i, int n, double size) { return i == n ? size : size * i / n; }

// World position to the prepared raster's continuous column and row.
struct Placement {
  double minX, minY;       // metres of the raster's extent at the origin
  double originX, originZ;  // world position of that corner
  RasterFrame frame;
  // The world offset from the origin is added to the raster's minimum corner, then mapped through
  // the frame's offset and cell size.
  double column(double x) const { return (minX + (x - originX) - frame.x0) / frame.dx; }
  double row(double z) const { return (minY + (z - originZ) - frame.y0) / frame.dy; }
};

// Samples the raster at the vertices of level-0 squares: bilinear between cell centres, the
// cells without data left out; a vertex inside a cell without data has none.
class RasterSampler {
 public:
  RasterSampler(DemRaster& raster, const Placement& at, int n, float seaLevel)
      : raster_(raster), at_(at), n_(n), seaLevel_(seaLevel) {}

  // Writes vertex i along x and j along z at out[i*(n+1)+j]; vertices off the raster or inside a
  // no-data cell are left as they were.
  void operator()(intpoint square, float* out) {
    const double cx = GRID_ORIGIN_X + square.x * kSquare, cz = GRID_ORIGIN_Z + square.y * kSquare;
    const int n = n_;
    us_.resize(size_t(n + 1));
    double uMin = std::numeric_limits<double>::infinity(), uMax = -uMin;
    for (int i = 0; i <= n; ++i) {
      us_[size_t(i)] = at_.column(cx + along(i, n, kSquare));
      uMin = std::min(uMin, us_[size_t(i)]), uMax = std::max(uMax, us_[size_t(i)]);
    }
    const double cols = at_.frame.cols, rows = at_.frame.rows;
    // Also catches NaN columns, since both comparisons then fail.
    if (!(uMax >= -1 && uMin <= cols + 1)) return;  // the square misses the raster
    // Columns c0..c1 cover the two nearest cell centres of every vertex, clamped to one cell past
    // each side of the raster.
    const int c0 = static_cast<int>(std::max(std::floor(uMin - 0.5), -1.0));
    const int c1 = static_cast<int>(std::min(std::floor(uMax - 0.5) + 1, cols));
    const int width = c1 - c0 + 1;
    for (int j = 0; j <= n; ++j) {
      const double v = at_.row(cz + along(j, n, kSquare));
      if (!(v >= -1 && v <= rows + 1)) continue;
      // Rows r0 and r0+1 bracket v: v 3.2 gives r0 2, reading the rows whose centres are 2.5 and
      // 3.5.
      const int r0 = static_cast<int>(std::floor(v - 0.5));
      if (!raster_.read(c0, r0, width, 2, strip_, error_)) throw misc::error("%s", error_.c_str());
      // Cells outside the strip just read count as missing.
      auto cell = [&](int c, int r) {
        if (c < c0 || c > c1 || r < r0 || r > r0 + 1) return std::numeric_limits<double>::quiet_NaN();
        return strip_[size_t(r - r0) * size_t(width) + size_t(c - c0)];
      };
      for (int i = 0; i <= n; ++i) {
        const double u = us_[size_t(i)];
        // The cell that holds the vertex decides whether there is data; the raster's far sides
        // belong to its last cells.
        if (!(u >= 0 && u <= cols && v >= 0 && v <= rows)) continue;
        // A vertex exactly on the far side, u equal to cols, is clamped into the last column.
        const int hc = std::min(static_cast<int>(std::floor(u)), at_.frame.cols - 1);
        const int hr = std::min(static_cast<int>(std::floor(v)), at_.frame.rows - 1);
        if (std::isnan(cell(hc, hr))) continue;
        const int i0 = static_cast<int>(std::floor(u - 0.5));
        // Fractions between the two centres: u 3.2 gives i0 2 and a 0.7, so column 2 weighs 0.3
        // and column 3 weighs 0.7.
        const double a = u - 0.5 - i0, b = v - 0.5 - r0;
        const double w[4] = {(1 - a) * (1 - b), a * (1 - b), (1 - a) * b, a * b};
        const double h[4] = {cell(i0, r0), cell(i0 + 1, r0), cell(i0, r0 + 1), cell(i0 + 1, r0 + 1)};
        double sum = 0, weight = 0;
        for (int k = 0; k < 4; ++k) {
          // Missing neighbours are dropped and the rest renormalised by the weight left; the
          // holding cell is always one of the four with weight at least a quarter, so the divisor
          // is positive.
          if (std::isnan(h[k]) || w[k] == 0) continue;
          sum += w[k] * h[k];
          weight += w[k];
        }
        // The sea level is subtracted so that raster height becomes height 0.
        out[size_t(i) * size_t(n + 1) + size_t(j)] = static_cast<float>(sum / weight - seaLevel_);
      }
    }
  }

 private:
  DemRaster& raster_;
  const Placement& at_;
  int n_;
  float seaLevel_;
  std::vector<double> us_, strip_;
  std::string error_;
};

// The vertices of a region sampled from the filled level-0 squares it holds; NaN over squares
// without ground.
void regionHeights(intpoint region, int n, int n0, const std::map<intpoint, std::vector<float>>& squares,
                   std::vector<float>& out) {
  out.assign(size_t(n + 1) * size_t(n + 1), kNoData);
  for (int i = 0; i <= n; ++i)
    for (int j = 0; j <= n; ++j) {
      const double lx = along(i, n, kRegion), lz = along(j, n, kRegion);
      // A vertex on the line between two squares lies in both; they agree there.
      for (int qx = 0; qx < 2; ++qx)
        for (int qz = 0; qz < 2; ++qz) {
          // The region holds squares 2x+qx and 2z+qz; a and b are the vertex's offset inside one
          // of them.
          const double a = lx - qx * kSquare, b = lz - qz * kSquare;
          if (a < 0 || a > kSquare || b < 0 || b > kSquare) continue;
          auto it = squares.find(intpoint(region.x * 2 + qx, region.y * 2 + qz));
          // Squares absent from the map, without ground or outside the current row pair, leave the
          // vertex NaN.
          if (it == squares.end()) continue;
          float& v = out[size_t(i) * size_t(n + 1) + size_t(j)];
          // The first square holding the vertex sets it, read from that square's level-0 lattice
          // at a fractional position.
          if (std::isnan(v)) v = latticeAt(it->second.data(), n0, a / kSquare * n0, b / kSquare * n0);
        }
    }
}

std::string squareList(const std::vector<intpoint>& squares) {
  std::string s;
  for (size_t i = 0; i < squares.size() && i < kListed; ++i)
    s += (i ? " (" : "(") + std::to_string(squares[i].x) + ", " + std::to_string(squares[i].y) + ")";
  // Beyond kListed names the rest are counted: ten squares list eight and add "and 2 more".
  if (squares.size() > kListed) s += " and " + std::to_string(squares.size() - kListed) + " more";
  return s;
}

std::string filledList(const std::vector<std::pair<intpoint, double>>& squares) {
  std::string s;
  char buf[64];
  for (size_t i = 0; i < squares.size() && i < kListed; ++i) {
    std::snprintf(buf, sizeof buf, "%s(%d, %d) %.0f%%", i ? " " : "", squares[i].first.x, squares[i].first.y,
                  squares[i].second * 100);
    s += buf;
  }
  if (squares.size() > kListed) s += " and " + std::to_string(squares.size() - kListed) + " more";
  return s;
}

void say(FILE* out, const char* key, const std::string& text) {
  // A null stream silences the report; keys are padded to ten columns.
  if (out != nullptr) std::fprintf(out, "%-10s %s\n", key, text.c_str());
}

std::string printed(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string printed(const char* fmt, ...) {
  char buf[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, args);
  va_end(args);
  // Text past 511 characters is cut off by vsnprintf.
  return buf;
}

}  // namespace

int64_t estimateSurfaceBytes(int squaresX, int squaresZ, int quads) {
  // Per square: three vectors a vertex (position, normal, source normal) with a few vertices
  // repeated where ground types meet, and per triangle its corners, neighbours and type.
  auto cell = [](int n) {
    // One level: 5% more vertices than the (n+1)^2 lattice at 36 bytes, 2n^2 triangles at 24
    // bytes, plus 2048; n 64 comes to about 358,000 bytes.
    const double v = double(n + 1) * (n + 1) * 1.05, t = 2.0 * n * n;
    return 36 * v + 24 * t + 2048;
  };
  const double squares = double(squaresX) * squaresZ;
  // An upper bound on regions: one per pair of squares each way, plus a row and column for odd
  // alignment.
  const double regions = double(squaresX / 2 + 1) * (squaresZ / 2 + 1);
  const double bytes = squares * (cell(quads) + cell(coarser(quads))) + regions * cell(coarser(quads)) + (1 << 20);
  // Estimates past the int64 range are clamped to its maximum.
  return bytes > 9e18 ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(bytes);
}

bool buildFromDem(const DemBuildOptions& o, DemBuildResult& result, std::string& error) {
  // Cleared first so nothing from an earlier call survives a failure.
  result = DemBuildResult{};
  FILE* out = o.report;
  DemRaster raster;
  if (!raster.open(o.dem, error, o.drivers)) return false;
  const double plainCell = o.cell > 0 ? o.cell : 100.0;
  if (!raster.measure(plainCell, error)) return false;
  say(out, "source", raster.sourceText());
  say(out, "projection", raster.projectionText());

  // Vertices: every --cell metres, or the raster's own cell size, as far as a square holds.
  const double cell = o.cell > 0 ? o.cell : raster.resolution();
  const double wanted = kSquare / cell;
  // The wanted count is rounded and clamped to 1..kMaxSquareQuads, and step divides the square
  // evenly: a wanted 37.4 gives 37 quads, each slightly longer than the cell.
  const int n = static_cast<int>(std::clamp(std::round(wanted), 1.0, double(kMaxSquareQuads)));
  const double step = kSquare / n;
  // Warns only when the clamp, not rounding, changed the count.
  if (wanted > kMaxSquareQuads + 0.5 && out != nullptr)
    std::fprintf(out, "%-10s cells of %.3g m are finer than a square holds: vertices every %.3f m\n", "",
                 cell, step);

  // The squares under the raster placed at the origin.
  const double width = raster.maxX() - raster.minX(), depth = raster.maxY() - raster.minY();
  const double fx0 = (o.originX - GRID_ORIGIN_X) / kSquare, fz0 = (o.originZ - GRID_ORIGIN_Z) / kSquare;
  const double fx1 = fx0 + width / kSquare, fz1 = fz0 + depth / kSquare;
  // Written as a negation so NaN coordinates fail too.
  if (!(fx0 >= kLowestSquare && fz0 >= kLowestSquare && fx1 < kHighestSquare && fz1 < kHighestSquare)) {
    error = "the raster placed at the origin reaches outside the world grid";
    return false;
  }
  const int sx0 = static_cast<int>(std::floor(fx0)), sz0 = static_cast<int>(std::floor(fz0));
  // A raster that ends exactly on a square's side does not reach into the next square.
  const int sx1 = std::max(sx0, static_cast<int>(std::ceil(fx1)) - 1);
  const int sz1 = std::max(sz0, static_cast<int>(std::ceil(fz1)) - 1);
  result.first = intpoint(static_cast<int16_t>(sx0), static_cast<int16_t>(sz0));
  result.squaresX = sx1 - sx0 + 1, result.squaresZ = sz1 - sz0 + 1;
  result.quads = n, result.step = step;
  const int64_t estimate = estimateSurfaceBytes(result.squaresX, result.squaresZ, n);
  if (estimate > o.maxBytes) {
    error = printed("%d x %d squares of %d quads would make a surface of about %.1f GB, more than one file "
                    "holds (%.1f GB): give a larger --cell",
                    result.squaresX, result.squaresZ, n, estimate / 1e9, o.maxBytes / 1e9);
    return false;
  }

  // A warped raster is resampled onto exactly the vertices of the map.
  const double cornerX = GRID_ORIGIN_X + sx0 * kSquare, topZ = GRID_ORIGIN_Z + (sz1 + 1) * kSquare;
  const int latticeCols = result.squaresX * n + 1, latticeRows = result.squaresZ * n + 1;
  if (!raster.prepare(raster.minX() + (cornerX - o.originX), raster.minY() + (topZ - o.originZ), step,
                      latticeCols, latticeRows, error))
    return false;
  say(out, "transform", raster.transformText());

  ProgressBar bar(o.progress);
  if (!raster.survey(result.survey, [&](double f) { bar.show("reading cells", f); }, error)) return false;
  bar.done();
  const RasterSurvey& sv = result.survey;
  std::string cells = printed("%" PRIu64 ", of which %" PRIu64 " no-data (%.2f%%)", sv.cells, sv.noData,
                              sv.cells ? 100.0 * double(sv.noData) / double(sv.cells) : 0.0);
  if (sv.impossible > 0)
    cells += printed(" and %" PRIu64 " further than %.0f km from sea level, taken as no-data", sv.impossible,
                     kImpossibleHeight / 1000);
  // Heights are reported only when some cell holds data.
  if (sv.noData + sv.impossible < sv.cells) cells += printed("; heights %.1f to %.1f m", sv.lowest, sv.highest);
  say(out, "cells", cells);
  say(out, "map", printed("squares (%d, %d) to (%d, %d): %d squares, vertices every %.3f m (%d quads a side); "
                          "world x %.1f..%.1f z %.1f..%.1f",
                          sx0, sz0, sx1, sz1, result.squaresX * result.squaresZ, step, n, o.originX,
                          o.originX + width, o.originZ, o.originZ + depth));
  if (sv.noData + sv.impossible == sv.cells) {
    error = o.dem + ": every cell is no-data; there is no ground to build";
    return false;
  }

  const Placement at{raster.minX(), raster.minY(), o.originX, o.originZ, raster.frame()};
  RasterSampler sampler(raster, at, n, o.seaLevel);
  // std::ref gives the lattice the sampler itself rather than a copy with its own buffers.
  SquareLattice lattice(n, result.first, result.squaresX, result.squaresZ, std::ref(sampler), o.latticeBudget);
  const int n1 = coarser(n), n2 = coarser(n);
  // Right shifts floor, so square -3 falls in region -2 and square 3 in region 1.
  const int rx0 = sx0 >> 1, rx1 = sx1 >> 1;
  // The progress total counts every square and every region the loops visit.
  const int total = result.squaresX * result.squaresZ + (rx1 - rx0 + 1) * ((sz1 >> 1) - (sz0 >> 1) + 1);
  int done = 0;
  try {
    SquareMaker maker(groundByHeight);
    SurfaceWriter writer;
    writer.start(o.out, result.first, result.squaresX, result.squaresZ, 3);
    std::vector<float> h0, h1, h2;
    std::map<intpoint, std::vector<float>> kept;  // filled squares of the current row of regions
    // Rows from north to south, the order in which rasters are stored.
    for (int z = sz1; z >= sz0; --z) {
      for (int x = sx0; x <= sx1; ++x) {
        const intpoint sq(static_cast<int16_t>(x), static_cast<int16_t>(z));
        // missing counts vertices without data; if all are missing the square has no ground and is
        // left out of the file.
        const int missing = lattice.heights(sq, h0);
        ++done;
        bar.show("building squares", double(done) / total, done, total);
        if (missing == static_cast<int>(h0.size())) {
          result.withoutGround.push_back(sq);
          continue;
        }
        if (missing > 0) result.filled.emplace_back(sq, double(missing) / double(h0.size()));
        writer.add(sq, 0, maker.make(sq, 0, n, h0.data()));
        // Level 1 is level 0's heights resampled to n1 quads, not a new read of the raster.
        resampleLattice(h0.data(), n, n1, h1);
        writer.add(sq, 1, maker.make(sq, 1, n1, h1.data()));
        // Kept until the region row is built; h0 is refilled by the next heights call.
        kept[sq] = std::move(h0);
      }
      // A row of regions is complete with its southern row of squares (or the map's last).
      if ((z & 1) != 0 && z != sz0) continue;
      for (int rx = rx0; rx <= rx1; ++rx) {
        const intpoint region(static_cast<int16_t>(rx), static_cast<int16_t>(z >> 1));
        ++done;
        bar.show("building squares", double(done) / total, done, total);
        regionHeights(region, n2, n, kept, h2);
        // A region with nothing to fill from is skipped and counted.
        if (!fillFromNeighbours(h2, n2 + 1, n2 + 1)) {
          ++result.regionsWithoutGround;
          continue;
        }
        writer.add(region, 2, maker.make(region, 2, n2, h2.data()));
      }
      // Cleared so the next region row samples only its own squares.
      kept.clear();
    }
    bar.done();
    // Checked before finish so an empty surface is never completed.
    if (writer.squares() == 0) {
      error = o.dem + ": no square has data; there is no ground to build";
      return false;
    }
    writer.finish();
    result.bytes = writer.bytes();
  } catch (const misc::error& e) {
    bar.done();
    error = fromCp1251(e.what());
    if (error.find("Memory overflow") != std::string::npos)
      error = "the surface grew past the 2 GiB a file holds: give a larger --cell";
    return false;
  } catch (const char* text) {
    bar.done();
    error = fromCp1251(text);
    return false;
  }

  if (result.withoutGround.empty() && result.filled.empty()) {
    say(out, "no-data", "every vertex has data");
  } else {
    if (!result.withoutGround.empty())
      say(out, "no-data", printed("%zu squares without any data have no ground: ", result.withoutGround.size()) +
                              squareList(result.withoutGround));
    if (!result.filled.empty())
      say(out, result.withoutGround.empty() ? "no-data" : "",
          printed("%zu squares with some vertices without data (no-data cells, or past the raster's edge) "
                  "filled them from their neighbours: ",
                  result.filled.size()) +
              filledList(result.filled));
  }
  // Only with an output path; writeBuildNote reads the finished file back to stamp its size and
  // fingerprint.
  if (!o.out.empty()) {
    BuildNote note;
    // Cells beyond kImpossibleHeight count as no-data in the note, as in the report.
    note.fields = {
        {"raster", raster.sourceText()},
        {"projection", raster.projectionText()},
        {"transform", raster.transformText()},
        {"placement", printed("south-west corner at world x %.2f z %.2f; height %.2f m of the raster is 0",
                              o.originX, o.originZ, o.seaLevel)},
        {"vertices", printed("every %.3f m, %d quads a square side", step, n)},
        {"no-data", printed("%" PRIu64 " of %" PRIu64 " cells; %zu squares without ground, %zu filled",
                            sv.noData + sv.impossible, sv.cells, result.withoutGround.size(),
                            result.filled.size())},
    };
    if (!writeBuildNote(o.out, note, error)) return false;
    if (out != nullptr)
      std::fprintf(out, "wrote %s: %s; peak memory %s\n", o.out.c_str(), byteSize(double(result.bytes)).c_str(),
                   byteSize(double(platform::peakResidentBytes())).c_str());
  }
  return true;
}

}  // namespace tool

/*
 * Checks surface files written by SurfaceFixture and read back through lSurfaceFile::Open. The
 * fixture builds small maps of squares from a height function and a per-quad semantic callback,
 * then writes them to a temporary file. Each test reads the mapping in one of two ways. Most use
 * the header's lookups and the squares' triangle and semantic queries. The negative-cell test
 * reads raw little-endian words at the offsets that surface_file.h's static_asserts fix. Expected
 * heights are computed independently in double from the same ground function, and Open's refusals
 * of other versions, short files and missing files come last.
 */
#include "geomesh/landscape/surface_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>

#include "geomesh/frame/grid.h"
#include "geomesh/landscape/surface.h"
#include "geomesh/landscape/testing/surface_fixture.h"
#include "misc/mmf.h"
#include "platform/testing/temp_dir.h"

namespace landscape {
namespace {

using testing::GridMesh;
using testing::SurfaceFixture;

constexpr int kN = 8;  // quads per square side: 1250 m
// A smooth, non-planar ground (world coordinates).
float ground(float x, float z) { return 120.0f + 0.004f * x - 0.003f * z + 30.0f * std::sin(x / 3000.0f) * std::cos(z / 2000.0f); }
// Sea in the two low-x quad columns of square (10, 16); land elsewhere.
const char* seaWest(intpoint s, int i, int) { return s == intpoint(10, 16) && i < 2 ? "Sea" : "Land"; }

// 2 x 2 squares (10..11, 16..17) around the world origin, level 0 and a coarse level 1.
void buildMap(SurfaceFixture& f) {
  for (int x = 10; x < 12; ++x) {
    for (int z = 16; z < 18; ++z) {
      // Level-0 squares get kN quads a side; the level-1 square of the same cell is coarser, with
      // 2 quads a side, so the two records differ.
      f.build(intpoint(x, z), 0, kN, ground, seaWest);
      f.build(intpoint(x, z), 1, 2, ground, seaWest);
    }
  }
}

// The height the plane through three grid corners gives at (x, z), in double, from the ground
// function at the corners' world positions: computed without the library.
double expectedHeight(intpoint square, double x, double z) {
  const E3::Vector c = GetSquarePosition(square);
  const double step = 10000.0 / kN;
  // The quad column and row are measured from the square's low corner, 5000 m below its centre:
  // for x - c.x = 777, (777 + 5000) / 1250 = 4.62, so i = 4 and u = 0.62.
  const int i = static_cast<int>(std::floor((x - c.x + 5000) / step));
  const int j = static_cast<int>(std::floor((z - c.z + 5000) / step));
  const double u = (x - c.x + 5000) / step - i, v = (z - c.z + 5000) / step - j;
  // Corner positions are rounded to float before calling ground, since ground takes floats.
  auto h = [&](int a, int b) { return static_cast<double>(ground(c.x - 5000 + static_cast<float>(step * a), c.z - 5000 + static_cast<float>(step * b))); };
  // First triangle (i,j),(i,j+1),(i+1,j) when u + v <= 1, else (i+1,j+1),(i+1,j),(i,j+1).
  if (u + v <= 1) return h(i, j) + u * (h(i + 1, j) - h(i, j)) + v * (h(i, j + 1) - h(i, j));
  // This is the second triangle, interpolated from corner (i+1, j+1) with weights 1 - u and 1 - v
  // toward its two neighbours.
  return h(i + 1, j + 1) + (1 - u) * (h(i, j + 1) - h(i + 1, j + 1)) + (1 - v) * (h(i + 1, j) - h(i + 1, j + 1));
}

class SurfaceFileTest : public ::testing::Test {
 protected:
  // Each test gets the four-cell map written afresh and its header mapped; file stays a member so
  // that header stays valid for the whole test.
  void SetUp() override {
    buildMap(fixture);
    fixture.write(path);
    ASSERT_TRUE(fixture.failed.empty()) << fixture.log;
    header = lSurfaceFile::Open(path.c_str(), file, time);
    ASSERT_NE(header, nullptr) << file.GetError();
  }

  platform::testing::TempDir dir;
  std::string path = dir.file("surface.bin");
  SurfaceFixture fixture;
  misc::mmf file;
  FILETIME time{};
  lSurfaceFile* header = nullptr;
};

TEST_F(SurfaceFileTest, HeaderTablesAndLookups) {
  EXPECT_EQ(header->version, 1);
  EXPECT_EQ(header->minX, 10);
  EXPECT_EQ(header->maxX, 12);
  EXPECT_EQ(header->minZ, 16);
  EXPECT_EQ(header->maxZ, 18);
  // Open filled in the file's last-write time.
  EXPECT_NE(time.dwHighDateTime, 0u);
  // Levels 0 and 1 were built by buildMap.
  ASSERT_EQ(header->levels.count(), 2);
  EXPECT_EQ(header->offsideSquares.count(), 2);
  EXPECT_EQ(header->getMinSquare(), intpoint(10, 16));
  // The max square is one past the highest, so it is exclusive.
  EXPECT_EQ(header->getMaxSquare(), intpoint(12, 18));
  EXPECT_EQ(header->levels[1].index, 1);
  // There are 2 x 2 cells at level 0.
  EXPECT_EQ(header->levels[0].squares.count(), 4);

  for (int x = 10; x < 12; ++x) {
    for (int z = 16; z < 18; ++z) {
      EXPECT_NE(header->getSquare(intpoint(x, z), 0), nullptr);
      EXPECT_NE(header->getSquare(intpoint(x, z), 1), nullptr);
      EXPECT_NE(header->getSquare(intpoint(x, z), 0), header->getSquare(intpoint(x, z), 1));
    }
  }
  struct Case { const char* name; intpoint cell; int level; };
  // At max is outside because max is exclusive. Level 2 equal to the count and level -1 both fail
  // getSquareRef's unsigned bound check, where -1 becomes a huge unsigned value. getSquare then
  // falls back to getOffsideSquare, which returns null.
  const Case kMissing[] = {{"below min x", {9, 16}, 0}, {"below min y", {10, 15}, 0},
                               {"at max x", {12, 16}, 0}, {"at max y", {11, 18}, 1},
                               {"level = count", {10, 16}, 2}, {"negative level", {10, 16}, -1}};
  for (const Case& c : kMissing) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(header->getSquareRef(c.cell, c.level), nullptr);
    EXPECT_EQ(header->getSquare(c.cell, c.level), nullptr);
  }
  EXPECT_EQ(header->getOffsideSquare(0), nullptr);
}

TEST_F(SurfaceFileTest, HeightPyramid) {
  // There are six grids, scales 0 to 5.
  ASSERT_EQ(header->heights.count(), 6);
  float top = 0;
  for (int x = 10; x < 12; ++x) {
    for (int z = 16; z < 18; ++z) {
      const Square* s = header->getSquare(intpoint(x, z), 0);
      // Starts at 0 because pyramid values never go below zero.
      float want = 0;
      for (int v = 0; v < s->verts.count(); ++v) want = std::max(want, s->verts[v].y);
      // At scale 0 a cell holds the top of its one square, its highest vertex.
      EXPECT_EQ(header->getSquareHeigth(intpoint(x, z), 0), want);
      top = std::max(top, want);
    }
  }
  // 10 >> 1 = 11 >> 1 = 5 and 16 >> 1 = 17 >> 1 = 8, so scale 1 takes the maximum of all four
  // squares.
  EXPECT_EQ(header->getSquareHeigth(intpoint(5, 8), 1), top);  // the region holds all four
  EXPECT_EQ(header->getSquareHeigth(intpoint(0, 0), 5), top);  // 10 >> 5, 16 >> 5
  // Scales outside 0..5 and a cell at the exclusive max all answer 0.
  EXPECT_EQ(header->getSquareHeigth(intpoint(10, 16), -1), 0.0f);
  EXPECT_EQ(header->getSquareHeigth(intpoint(10, 16), 6), 0.0f);
  EXPECT_EQ(header->getSquareHeigth(intpoint(12, 16), 0), 0.0f);
}

TEST_F(SurfaceFileTest, SquaresAnswerHeightsTrianglesAndSemantics) {
  for (int x = 10; x < 12; ++x) {
    for (int z = 16; z < 18; ++z) {
      const intpoint sq(x, z);
      const Square* s = header->getSquare(sq, 0);
      ASSERT_NE(s, nullptr);
      ASSERT_NE(s->getNeighbour(), nullptr);
      // The local origin, the square's centre, lies in its start face.
      EXPECT_TRUE(s->isInTrg(0, 0, s->startFace));
      EXPECT_EQ(header->getSquare(sq, 1)->getNeighbour(), nullptr);  // level 1: no table
      EXPECT_EQ(header->getSquare(sq, 1)->findTrg(0, 0), kNoTriangle);
      const E3::Vector c = GetSquarePosition(sq);
      // Local coordinates run -5000..5000 from the centre; the samples reach near both edges and
      // cross every quad band.
      for (float lx : {-4990.0f, -3333.0f, -1.5f, 777.0f, 4321.0f, 4999.0f}) {
        for (float lz : {-4999.0f, -2000.0f, 12.0f, 2500.5f, 4998.0f}) {
          SCOPED_TRACE(::testing::Message() << x << "," << z << " at " << lx << "," << lz);
          const uint32_t face = s->findTrg(lx, lz);
          ASSERT_NE(face, kNoTriangle);
          EXPECT_TRUE(s->isInTrg(lx, lz, face));
          // The height must match the double-precision plane through the quad's corners within
          // 2e-3.
          EXPECT_NEAR(s->getHeight(lx, lz), expectedHeight(sq, c.x + lx, c.z + lz), 2e-3);
          // This is the quad column as seaWest counts it: lx = -3333 gives 1667 / 1250 -> 1, a sea
          // quad of square (10, 16), while 777 gives 4, which is land.
          const int qi = static_cast<int>((lx + 5000) / (10000 / kN));
          const int qj = static_cast<int>((lz + 5000) / (10000 / kN));
          const char* want = seaWest(sq, qi, qj);
          ASSERT_NE(s->getFaceSemantic(static_cast<int>(face)), nullptr);
          EXPECT_STREQ(s->getFaceSemantic(static_cast<int>(face)), want);
        }
      }
      // Face -1 and the face count are out of range: neither has a semantic, and -1 has semantic
      // type 33.
      EXPECT_EQ(s->getFaceSemantic(-1), nullptr);
      EXPECT_EQ(s->getFaceSemantic(s->getNumFaces()), nullptr);
      EXPECT_EQ(s->getFaceSemanticType(-1), 33);
    }
  }
  // The sea square has two parts, the others one; bounds are local to the square.
  const Square* west = header->getSquare(intpoint(10, 16), 0);
  // The west square holds a sea part and a land part.
  ASSERT_EQ(west->getNumParts(), 2);
  EXPECT_EQ(header->getSquare(intpoint(11, 16), 0)->getNumParts(), 1);
  EXPECT_GE(west->bounds.box.min.x, -5000.0f);
  EXPECT_LE(west->bounds.box.max.x, 5000.0f);
}

TEST_F(SurfaceFileTest, IsSea) {
  const E3::Vector c = GetSquarePosition(intpoint(10, 16));
  struct Case { const char* name; float x0, z0, x1, z1; bool sea; };
  // The sea quads cover local x -5000..-2500 of square (10, 16). The first and fourth boxes reach
  // into that band, and the second lies east of it. The third lies in square (11, 17), which is
  // all land. The fifth falls in squares outside the file, which IsSea skips.
  const Case kCases[] = {
      {"over the sea quads", c.x - 4800, c.z - 100, c.x - 4000, c.z + 100, true},
      {"over land of the same square", c.x + 100, c.z, c.x + 900, c.z + 900, false},
      {"land squares only", c.x + 10000, c.z + 10000, c.x + 12000, c.z + 12000, false},
      {"straddling into the sea", c.x - 2600, c.z, c.x - 2400, c.z + 10, true},
      {"outside the file", c.x - 30000, c.z, c.x - 25000, c.z + 10, false},
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.name);
    // The box's y range 0..100 does not matter: IsSea compares only x and z.
    EXPECT_EQ(header->IsSea(Box(k.x0, 0, k.z0, k.x1, 100, k.z1)), k.sea);
  }
}

TEST_F(SurfaceFileTest, BoundListsOfNeighboursDenoteTheSameEdges) {
  // Square (10, 16) side 3 (+x) against square (11, 16) side 2 (-x): position k on both lists
  // is the same edge.
  const Square* a = header->getSquare(intpoint(10, 16), 0);
  const Square* b = header->getSquare(intpoint(11, 16), 0);
  // A side with kN quads has kN boundary faces.
  ASSERT_EQ(a->boundFaces[3].count(), kN);
  ASSERT_EQ(b->boundFaces[2].count(), kN);
  for (int k = 0; k < kN; ++k) {
    const li3V& fa = a->faces[a->boundFaces[3][k]];
    const li3V& fb = b->faces[b->boundFaces[2][k]];
    float za[2], zb[2];
    int na = 0, nb = 0;
    // Keeps the z of the two corners on the shared edge: local x = 5000 in a, -5000 in b.
    for (int i = 0; i < 3; ++i) {
      if (a->verts[fa[i]].x == 5000 && na < 2) za[na++] = a->verts[fa[i]].z;
      if (b->verts[fb[i]].x == -5000 && nb < 2) zb[nb++] = b->verts[fb[i]].z;
    }
    ASSERT_EQ(na, 2);
    ASSERT_EQ(nb, 2);
    // The endpoints are compared unordered, as each face may list its corners in either order.
    EXPECT_EQ(std::min(za[0], za[1]), std::min(zb[0], zb[1])) << k;
    EXPECT_EQ(std::max(za[0], za[1]), std::max(zb[0], zb[1])) << k;
  }
}

// A little-endian word of a mapped image.
int32_t word(const uint8_t* image, size_t at) {
  int32_t v;
  std::memcpy(&v, image + at, 4);
  return v;
}
// Reads a 16-bit value, the width in which a Level record holds each coordinate of its min and
// max.
int16_t half(const uint8_t* image, size_t at) {
  int16_t v;
  std::memcpy(&v, image + at, 2);
  return v;
}
// The image offset a self-relative reference stored at `at` designates; 0 for null.
size_t target(const uint8_t* image, size_t at) {
  const int32_t off = word(image, at);
  return off == 0 ? 0 : static_cast<size_t>(static_cast<int64_t>(at) + off);
}
// floor(a / 2^s), written out rather than shifted.
int floorCell(int a, int s) { return static_cast<int>(std::floor(static_cast<double>(a) / static_cast<double>(1 << s))); }

TEST(SurfaceFileTables, NegativeCellsPinnedByRawEntries) {
  // Squares west of and below the grid origin (-100 km, -160 km), chosen by world position:
  // x = -125 km lies in square column floor(-2.5) = -3, not -2. Holes between them. Each square
  // is flat at its own height, so that a table entry shows which square it designates.
  struct Placed { float worldX, worldZ; int level; float height; };
  const Placed kPlaced[] = {
      {-125000, -175000, 0, 11}, {-115000, -165000, 0, 12}, {-105000, -175000, 0, 13},
      {-105000, -165000, 0, 14}, {-95000, -155000, 0, 15},  {-125000, -175000, 1, 21},
      {-95000, -155000, 1, 22},
      // Levels 2 and up are addressed by region (2 x 2 squares): regions (-2, -1) and (-1, -1).
      {-125000, -175000, 2, 31}, {-115000, -165000, 2, 32}};
  // Holds the height each placed square was given, so that any table entry can be traced back to
  // its square.
  std::map<std::pair<int, std::pair<int, int>>, float> want;  // (level, cell) -> height
  platform::testing::TempDir dir;
  SurfaceFixture f;
  // Starts from the extremes so that the first key sets the bounds.
  int minX = INT32_MAX, minZ = INT32_MAX, maxX = INT32_MIN, maxZ = INT32_MIN;
  for (const Placed& p : kPlaced) {
    const int sx = static_cast<int>(std::floor((p.worldX - GRID_ORIGIN_X) / SQUARE_SIZE));
    const int sz = static_cast<int>(std::floor((p.worldZ - GRID_ORIGIN_Z) / SQUARE_SIZE));
    // The hand-computed square must match the library's own world-to-square lookup.
    ASSERT_EQ(GetAbsoluteSquare(p.worldX, p.worldZ, nullptr), intpoint(sx, sz));
    const int s = GetLevelSize(p.level);
    // floorCell rounds negative cells down: square -3 at scale 1 gives -2, not -1.
    const intpoint cell(floorCell(sx, s), floorCell(sz, s));
    const float h = p.height;
    // Each square has two quads a side and is flat at h, so its record's max.y equals h.
    f.build(cell, p.level, 2, [h](float, float) { return h; }, [](intpoint, int, int) { return "Land"; });
    want[{p.level, {cell.x, cell.y}}] = h;
    // The file's square rectangle covers each key's first square.
    minX = std::min(minX, cell.x * (1 << s)), maxX = std::max(maxX, cell.x * (1 << s) + 1);
    minZ = std::min(minZ, cell.y * (1 << s)), maxZ = std::max(maxZ, cell.y * (1 << s) + 1);
  }
  // Region -2 of level 2 starts at square column -2 * 2 = -4, below the level-0 minimum of -3.
  ASSERT_EQ(minX, -4);
  // z = -175000 lies in square row floor(-1.5) = -2, and region -1 of level 2 starts there as
  // well.
  ASSERT_EQ(minZ, -2);
  const std::string path = dir.file("west.bin");
  f.write(path);
  ASSERT_TRUE(f.failed.empty()) << f.log;
  misc::mmf file;
  FILETIME time{};
  const lSurfaceFile* header = lSurfaceFile::Open(path.c_str(), file, time);
  ASSERT_NE(header, nullptr);
  const auto* image = static_cast<const uint8_t*>(file.getData());
  const size_t size = file.getSize();

  // The header words sit at the offsets fixed by surface_file.h: version at 0, bounds at 4..16,
  // then the level count at 28 and its reference at 32.
  EXPECT_EQ(word(image, 0), 1);
  EXPECT_EQ(word(image, 4), minX);
  EXPECT_EQ(word(image, 8), maxX);
  EXPECT_EQ(word(image, 12), minZ);
  EXPECT_EQ(word(image, 16), maxZ);
  ASSERT_EQ(word(image, 28), 3);  // levels 0, 1 and 2
  const size_t levels = target(image, 32);
  ASSERT_GT(levels, 0u);
  // Three 536-byte Level records must lie inside the file.
  ASSERT_LE(levels + 3 * 536, size);
  for (int level = 0; level < 3; ++level) {
    SCOPED_TRACE(::testing::Message() << "level " << level);
    const size_t at = levels + 536 * static_cast<size_t>(level);
    const int s = GetLevelSize(level);
    // The expected cell range is computed like cellRange, but with floor division.
    const intpoint lo(floorCell(minX, s), floorCell(minZ, s));
    const intpoint hi(floorCell(maxX - 1, s) + 1, floorCell(maxZ - 1, s) + 1);
    EXPECT_EQ(word(image, at), level);
    EXPECT_EQ(word(image, at + 4), s);
    // The cell bounds are read as 16-bit halves at +8..+14 of the record.
    ASSERT_EQ(half(image, at + 8), lo.x);
    ASSERT_EQ(half(image, at + 10), lo.y);
    ASSERT_EQ(half(image, at + 12), hi.x);
    ASSERT_EQ(half(image, at + 14), hi.y);
    const int width = hi.x - lo.x, depth = hi.y - lo.y;
    // The entry count is at +16 and the table reference at +20.
    ASSERT_EQ(word(image, at + 16), width * depth);
    const size_t table = target(image, at + 20);
    ASSERT_GT(table, 0u);
    ASSERT_LE(table + 4 * static_cast<size_t>(width * depth), size);
    // Column by column: cell (x, y) at (x - lo.x) * depth + (y - lo.y).
    for (int x = lo.x; x < hi.x; ++x) {
      for (int y = lo.y; y < hi.y; ++y) {
        SCOPED_TRACE(::testing::Message() << "cell " << x << ", " << y);
        // Each table entry is a 4-byte self-relative reference.
        const size_t entry = table + 4 * static_cast<size_t>((x - lo.x) * depth + (y - lo.y));
        const size_t square = target(image, entry);
        const Square* found = header->getSquare(intpoint(x, y), level);
        auto it = want.find({level, {x, y}});
        if (it == want.end()) {
          // A hole is stored as a zero reference and answers null.
          EXPECT_EQ(square, 0u);
          EXPECT_EQ(found, nullptr);
          continue;
        }
        ASSERT_NE(square, 0u);
        ASSERT_LT(square, size);
        const auto* record = reinterpret_cast<const Square*>(image + square);
        // The flat height shows which placed square this entry designates.
        EXPECT_EQ(record->bounds.box.max.y, it->second);
        EXPECT_EQ(found, record);
        // getSquareRef returns the address of this same raw entry in the mapping.
        EXPECT_EQ(header->getSquareRef(intpoint(x, y), level), reinterpret_cast<const void*>(image + entry));
      }
    }
    // The cells just outside the table answer none.
    for (int x = lo.x - 1; x <= hi.x; ++x) {
      for (int y : {lo.y - 1, static_cast<int>(hi.y)}) {
        EXPECT_EQ(header->getSquareRef(intpoint(x, y), level), nullptr) << x << ", " << y;
        EXPECT_EQ(header->getSquare(intpoint(x, y), level), nullptr) << x << ", " << y;
      }
    }
    for (int y = lo.y; y < hi.y; ++y) {
      for (int x : {lo.x - 1, static_cast<int>(hi.x)}) {
        EXPECT_EQ(header->getSquareRef(intpoint(x, y), level), nullptr) << x << ", " << y;
        EXPECT_EQ(header->getSquare(intpoint(x, y), level), nullptr) << x << ", " << y;
      }
    }
  }

  // A host's surface finds the same squares by world position; the low edge of a square belongs
  // to it, and a point on the edge of a hole belongs to the hole.
  lSurface* surface = CreateLandSurface();
  surface->Init(nullptr, path.c_str());
  struct Probe { float x, z, height; };
  // (-120000 + 100000) / 10000 is exactly -2, so x = -120000 falls in the hole (-2, -2), not
  // square -3; -100000.5 falls just below 0, in column -1.
  const Probe kProbes[] = {
      {-125000, -175000, 11}, {-130000, -180000, 11}, {-120000.5f, -170000.5f, 11},
      {-120000, -175000, 0},   // square (-2, -2): a hole
      {-115000, -165000, 12}, {-110000, -160000, 0},  // (-1, 0): a hole
      {-100000.5f, -160000.5f, 14}, {-100000, -150000.5f, 15}, {-95000, -145000, 0},
      {-135000, -175000, 0}};  // column -4: inside the rectangle, no level-0 square
  for (const Probe& p : kProbes) {
    SCOPED_TRACE(::testing::Message() << "at " << p.x << ", " << p.z);
    EXPECT_EQ(surface->getHeight(p.x, p.z), p.height);
  }
  // Its own mapping of the file: the same records at the same offsets.
  const auto* mapped = reinterpret_cast<const uint8_t*>(surface->getSurfaceFile());
  ASSERT_NE(mapped, nullptr);
  for (const auto& [key, height] : want) {
    const intpoint cell(key.second.first, key.second.second);
    const auto* found = reinterpret_cast<const uint8_t*>(surface->getSquare(cell, key.first));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found - mapped, reinterpret_cast<const uint8_t*>(header->getSquare(cell, key.first)) - image);
  }
  surface->Release();
}

TEST(SurfaceFileOpen, RejectsOtherVersionsAndShortFiles) {
  platform::testing::TempDir dir;
  SurfaceFixture f;
  f.build(intpoint(0, 0), 0, 2, ground, seaWest);
  const std::string path = dir.file("s.bin");
  f.write(path);
  misc::mmf file;
  FILETIME t;
  ASSERT_NE(lSurfaceFile::Open(path.c_str(), file, t), nullptr);
  // The file is closed so that it can be rewritten in place.
  file.Close();
  {
    std::fstream io(path, std::ios::in | std::ios::out | std::ios::binary);
    const int32_t two = 2;
    // Overwrites the version word at offset 0 with 2.
    io.write(reinterpret_cast<const char*>(&two), 4);
  }
  // A wrong version answers null rather than throwing.
  EXPECT_EQ(lSurfaceFile::Open(path.c_str(), file, t), nullptr);
  // 4139 bytes is one short of sizeof(lSurfaceFile), 4140, so Open throws.
  std::filesystem::resize_file(path, 4139);
  EXPECT_THROW(lSurfaceFile::Open(path.c_str(), file, t), misc::error);
  EXPECT_EQ(lSurfaceFile::Open(dir.file("missing").c_str(), file, t), nullptr);
  // Open zeroes the time before trying, so a failed open leaves 0.
  EXPECT_EQ(t.dwLowDateTime, 0u);
}

TEST(SurfaceFileOpen, FileWithoutLevels) {
  platform::testing::TempDir dir;
  SurfaceFixture f;
  // Nothing was built, so the written file has no levels.
  f.write(dir.file("empty.bin"));
  misc::mmf file;
  FILETIME t;
  lSurfaceFile* h = lSurfaceFile::Open(dir.file("empty.bin").c_str(), file, t);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->levels.count(), 0);
  // With no levels, the min and max squares are both the default intpoint.
  EXPECT_EQ(h->getMinSquare(), intpoint());
  EXPECT_EQ(h->getMaxSquare(), intpoint());
  // Level 0 does not exist, so getSquareRef's bound check rejects it and the lookup gives null.
  EXPECT_EQ(h->getSquare(intpoint(0, 0), 0), nullptr);
}

}  // namespace
}  // namespace landscape

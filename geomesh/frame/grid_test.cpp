#include "geomesh/frame/grid.h"

#include <gtest/gtest.h>

#include <map>

#include "geomesh/frame/geomesh.h"

namespace {

void expectVec(const E3::Vector& v, float x, float y, float z) {
  EXPECT_FLOAT_EQ(v.x, x);
  EXPECT_FLOAT_EQ(v.y, y);
  EXPECT_FLOAT_EQ(v.z, z);
}

TEST(IntPoint, TruncatesOrdersAndAdds) {
  EXPECT_EQ(intpoint(40000, 0).x, -25536);
  EXPECT_EQ(intpoint(0, 65537).y, 1);
  EXPECT_EQ(intpoint(32767, 0) + intpoint(1, 0), intpoint(-32768, 0));
  EXPECT_EQ(intpoint(), intpoint(0, 0));
  EXPECT_NE(intpoint(1, 2), intpoint(2, 1));
  // x first, then y, signed.
  EXPECT_TRUE(intpoint(-1, 100) < intpoint(0, -100));
  EXPECT_TRUE(intpoint(3, -2) < intpoint(3, 1));
  EXPECT_FALSE(intpoint(3, 1) < intpoint(3, 1));
  std::map<intpoint, int> m{{intpoint(1, 0), 1}, {intpoint(0, 5), 2}, {intpoint(0, -5), 3}};
  EXPECT_EQ(m.begin()->second, 3);
}

TEST(Grid, SquaresAndRegionsOfWorldPositions) {
  struct Case {
    const char* name;
    float x, z;
    intpoint square, region;
    float cx, cz;  // square centre
  };
  const Case kCases[] = {
      {"grid origin", -100000, -160000, {0, 0}, {0, 0}, -95000, -155000},
      {"just below origin", -100001, -160001, {-1, -1}, {-1, -1}, -105000, -165000},
      {"world origin", 0, 0, {10, 16}, {5, 8}, 5000, 5000},
      {"square centre", -75000, -145000, {2, 1}, {1, 0}, -75000, -145000},
      {"far square centre", 125000, 175000, {22, 33}, {11, 16}, 125000, 175000},
      {"square high edge", -90000, -160000, {1, 0}, {0, 0}, -85000, -155000},
      {"region high edge", -80000, -140000, {2, 2}, {1, 1}, -75000, -135000},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    E3::Vector centre(1, 1, 1);
    EXPECT_EQ(GetAbsoluteSquare(c.x, c.z, &centre), c.square);
    expectVec(centre, c.cx, 0, c.cz);
    EXPECT_EQ(GetAbsoluteSquare(c.x, c.z, nullptr), c.square);
    EXPECT_EQ(GetAbsoluteRegion(c.x, c.z, nullptr), c.region);
    E3::Vector rc;
    EXPECT_EQ(GetRegion(c.x, c.z, rc), c.region);
    expectVec(rc, GetRegionPosition(c.region).x, 0, GetRegionPosition(c.region).z);
    expectVec(GetSquarePosition(c.square), c.cx, 0, c.cz);
    EXPECT_EQ(GetLevelSquare(c.x, c.z, 0), c.square);
    EXPECT_EQ(GetLevelSquare(c.x, c.z, 1), c.region);
  }
}

TEST(Grid, LocalSquareOfARegion) {
  // With the region's centre, the local index is 0 or 1 on each axis; the high edge gives 1.
  const float kPoints[][2] = {{-100000, -160000}, {-80000.0f, -140000.0f}, {-90000, -150000},
                              {-80000.004f, -140000.01f}, {-99999, -140001}};
  for (auto& p : kPoints) {
    E3::Vector c;
    int rx, rz;
    GetRegion(p[0], p[1], rx, rz, c);
    E3::Vector region = c;
    intpoint s = GetSquare(p[0], p[1], c);
    EXPECT_TRUE(s.x == 0 || s.x == 1) << p[0];
    EXPECT_TRUE(s.y == 0 || s.y == 1) << p[1];
    EXPECT_FLOAT_EQ(c.x, region.x + s.x * 10000 - 5000);
  }
  // A point on a region's high edge, with that region's centre given, lies in its high square.
  E3::Vector c = GetRegionPosition(intpoint(0, 0));
  int sx, sz;
  GetSquare(-80000, -140000, sx, sz, c);
  EXPECT_EQ(sx, 1);
  EXPECT_EQ(sz, 1);
  // No lower clamp: below the region's low edge the index is negative.
  c = GetRegionPosition(intpoint(0, 0));
  GetSquare(-100001, -160000, sx, sz, c);
  EXPECT_EQ(sx, -1);
  EXPECT_EQ(sz, 0);
  // y of the centre is left as it was.
  c = E3::Vector(-90000, 7, -150000);
  GetSquare(-95000, -155000, sx, sz, c);
  EXPECT_FLOAT_EQ(c.y, 7);
}

TEST(Grid, PositionsOfCells) {
  expectVec(GetSquarePosition(intpoint(0, 0)), -95000, 0, -155000);
  expectVec(GetRegionPosition(intpoint(0, 0)), -90000, 0, -150000);
  for (intpoint p : {intpoint(0, 0), intpoint(-3, 7), intpoint(12, -9)}) {
    expectVec(GetLevelSquarePosition(p, 0), GetSquarePosition(p).x, 0, GetSquarePosition(p).z);
    expectVec(GetLevelSquarePosition(p, 1), GetRegionPosition(p).x, 0, GetRegionPosition(p).z);
  }
  // A level-3 cell (scale 2) covers 4 x 4 squares: its centre is the corner shared by the
  // middle four.
  expectVec(GetLevelSquarePosition(intpoint(1, 1), 2), -100000 + 60000, 0, -160000 + 60000);
}

TEST(Grid, LevelSizesAndNeighbours) {
  const int kSizes[][2] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {11, 10}, {12, 11}, {100, 11}, {-3, 0}};
  for (auto& s : kSizes) EXPECT_EQ(GetLevelSize(s[0]), s[1]) << "level " << s[0];

  intpoint p(5, -7);
  EXPECT_EQ(Neighbour(p, 0), intpoint(5, -8));
  EXPECT_EQ(Neighbour(p, 1), intpoint(5, -6));
  EXPECT_EQ(Neighbour(p, 2), intpoint(4, -7));
  EXPECT_EQ(Neighbour(p, 3), intpoint(6, -7));
  EXPECT_EQ(Neighbour(p, 4), p);
  EXPECT_EQ(Neighbour(p, -1), p);
}

TEST(Grid, LevelCellsFloorNegativeIndices) {
  // A point in square (-1, 5) lies at scale 1 in cell (-1, 2).
  E3::Vector c = GetSquarePosition(intpoint(-1, 5));
  EXPECT_EQ(GetLevelSquare(c.x, c.z, 1), intpoint(-1, 2));
  EXPECT_EQ(GetLevelSquare(c.x, c.z, 3), intpoint(-1, 0));
  // Out-of-range input does not crash or overflow.
  GetAbsoluteSquare(3e38f, -3e38f, &c);
  GetLevelSquare(3e38f, 1e30f, 40);
}

TEST(Boilerplate, ProjectTemplateSymbols) {
  EXPECT_EQ(fnGeomesh(), 42);
  EXPECT_EQ(nGeomesh, 0);
  CGeomesh a, b;
  a = b;
}

}  // namespace

// Surfaces built from rasters made here through GDAL's own API: a GeoTIFF in degrees, a projected
// GeoTIFF and an ASCII grid, each of a known analytic surface with no-data cells, and a large
// sparse raster for the memory bound. Heights of the built surface are compared with the analytic
// surface at points of a grid that includes square corners and sides.
#include <cpl_conv.h>
#include <cpl_string.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "geomesh/frame/grid.h"
#include "misc/mmf.h"
#include "platform/process_memory.h"
#include "platform/testing/temp_dir.h"
#include "tools/build_note.h"
#include "tools/dem_build.h"
#include "tools/dem_lattice.h"
#include "tools/surface_access.h"

namespace tool {
namespace {

constexpr uint32_t kNoTriangle = 0xFFFFFFFF;
constexpr double kNoDataValue = -9999;

// A raster of one Float32 band written through GDAL: value(col, row) at each cell, NaN for
// no-data. epsg 0: no coordinate system.
void writeRaster(const std::string& path, const char* driver, int cols, int rows, const double gt[6], int epsg,
                 const std::function<double(int, int)>& value) {
  GDALAllRegister();
  GDALDriverH mem = GDALGetDriverByName("MEM");
  GDALDatasetH ds = GDALCreate(mem, "", cols, rows, 1, GDT_Float32, nullptr);
  ASSERT_NE(ds, nullptr);
  GDALSetGeoTransform(ds, const_cast<double*>(gt));
  if (epsg != 0) {
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    ASSERT_EQ(OSRImportFromEPSG(srs, epsg), OGRERR_NONE);
    GDALSetSpatialRef(ds, srs);
    OSRDestroySpatialReference(srs);
  }
  GDALRasterBandH band = GDALGetRasterBand(ds, 1);
  GDALSetRasterNoDataValue(band, kNoDataValue);
  std::vector<float> row(static_cast<size_t>(cols));
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      const double v = value(c, r);
      row[size_t(c)] = std::isnan(v) ? static_cast<float>(kNoDataValue) : static_cast<float>(v);
    }
    ASSERT_EQ(GDALRasterIO(band, GF_Write, 0, r, cols, 1, row.data(), cols, 1, GDT_Float32, 0, 0), CE_None);
  }
  GDALDatasetH out = GDALCreateCopy(GDALGetDriverByName(driver), path.c_str(), ds, FALSE, nullptr, nullptr, nullptr);
  ASSERT_NE(out, nullptr);
  GDALClose(out);
  GDALClose(ds);
}

struct Built {
  DemBuildResult result;
  std::string report;
};

// Builds `out` from `dem`; the report is kept.
bool build(DemBuildOptions o, Built& b, std::string& error) {
  FILE* report = std::tmpfile();
  o.report = report;
  const bool ok = buildFromDem(o, b.result, error);
  std::rewind(report);
  char buf[4096];
  size_t got;
  b.report.clear();
  while ((got = std::fread(buf, 1, sizeof buf, report)) > 0) b.report.append(buf, got);
  std::fclose(report);
  return ok;
}

struct Ground {
  bool ground;
  float height;
};

Ground groundAt(OpenSurface& s, double x, double z) {
  uint32_t face;
  intpoint square;
  s->getFaceId(static_cast<float>(x), static_cast<float>(z), face, square);
  return {face != kNoTriangle, s->getHeight(static_cast<float>(x), static_cast<float>(z))};
}

// Points every `step` metres over [x0, x1] x [z0, z1]: round numbers, so they fall on square
// corners, square sides and the vertices between.
void forGrid(double x0, double z0, double x1, double z1, double step, const std::function<void(double, double)>& f) {
  for (double x = x0; x <= x1; x += step)
    for (double z = z0; z <= z1; z += step) f(x, z);
}

// --- In degrees: lon 10..10.5, lat 45..45.4, with a hole of no data ---------------------------

constexpr double kLon0 = 10.0, kLat0 = 45.4, kCellDeg = 0.002;
constexpr int kGeoCols = 250, kGeoRows = 200;

double hillsAt(double lon, double lat) {
  return 400 + 200 * std::sin((lon - kLon0) * 2 * M_PI / 0.5) * std::cos((lat - 45.0) * 2 * M_PI / 0.4);
}
bool inHole(double lon, double lat) { return lon >= 10.15 && lon <= 10.40 && lat >= 45.10 && lat <= 45.32; }

TEST(DemBuild, RasterInDegreesIsReprojectedAndItsHoleHasNoGround) {
  platform::testing::TempDir dir;
  const std::string tif = dir.file("hills.tif"), out = dir.file("hills.surface");
  const double gt[6] = {kLon0, kCellDeg, 0, kLat0, 0, -kCellDeg};
  uint64_t holeCells = 0;
  writeRaster(tif, "GTiff", kGeoCols, kGeoRows, gt, 4326, [&](int c, int r) {
    const double lon = kLon0 + (c + 0.5) * kCellDeg, lat = kLat0 - (r + 0.5) * kCellDeg;
    if (inHole(lon, lat)) {
      ++holeCells;
      return std::nan("");
    }
    return hillsAt(lon, lat);
  });

  DemBuildOptions o;
  o.dem = tif, o.out = out, o.cell = 250;
  Built b;
  std::string error;
  ASSERT_TRUE(build(o, b, error)) << error;
  EXPECT_EQ(b.result.survey.cells, uint64_t(kGeoCols) * kGeoRows);
  EXPECT_EQ(b.result.survey.noData, holeCells);
  EXPECT_FALSE(b.result.withoutGround.empty());
  EXPECT_NE(b.report.find("transverse Mercator at 45.2000 N 10.2500 E"), std::string::npos) << b.report;
  EXPECT_NE(b.report.find("squares without any data have no ground"), std::string::npos) << b.report;

  // World position to degrees, through the same projection made independently.
  DemRaster raster;
  ASSERT_TRUE(raster.open(tif, error)) << error;
  ASSERT_TRUE(raster.measure(100, error)) << error;
  OGRSpatialReferenceH wgs = OSRNewSpatialReference(nullptr), tm = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(wgs, 4326);
  OSRSetAxisMappingStrategy(wgs, OAMS_TRADITIONAL_GIS_ORDER);
  OSRCopyGeogCSFrom(tm, wgs);
  OSRSetTM(tm, 45.2, 10.25, 1, 0, 0);
  OGRCoordinateTransformationH toDegrees = OCTNewCoordinateTransformation(tm, wgs);
  ASSERT_NE(toDegrees, nullptr);

  OpenSurface s;
  ASSERT_TRUE(s.open(out, error)) << error;
  int compared = 0, holes = 0;
  double worst = 0;
  const double margin = 3 * kCellDeg;
  auto degreesOf = [&](double x, double z, double& lon, double& lat) {
    lon = raster.minX() + x, lat = raster.minY() + z;
    double h = 0;
    return OCTTransform(toDegrees, 1, &lon, &lat, &h) != 0;
  };
  forGrid(0, 0, raster.maxX() - raster.minX(), raster.maxY() - raster.minY(), 1250, [&](double x, double z) {
    double lon, lat;
    ASSERT_TRUE(degreesOf(x, z, lon, lat));
    const bool inside = lon > kLon0 + margin && lon < kLon0 + kGeoCols * kCellDeg - margin &&
                        lat < kLat0 - margin && lat > kLat0 - kGeoRows * kCellDeg + margin;
    // Well clear of the hole's rim, where the hole is filled or cut at whole squares.
    bool nearHole = false;
    for (double dl : {-margin, 0.0, margin})
      for (double dp : {-margin, 0.0, margin}) nearHole = nearHole || inHole(lon + dl, lat + dp);
    const Ground g = groundAt(s, x, z);
    SCOPED_TRACE(testing::Message() << "x " << x << " z " << z << " lon " << lon << " lat " << lat);
    if (inside && !nearHole) {
      ASSERT_TRUE(g.ground);
      worst = std::max(worst, std::fabs(g.height - hillsAt(lon, lat)));
      ++compared;
    }
  });
  // Squares that lie wholly under the hole have no ground, anywhere inside them.
  for (int i = 0; i < b.result.squaresX; ++i)
    for (int j = 0; j < b.result.squaresZ; ++j) {
      const double sx = GRID_ORIGIN_X + (b.result.first.x + i) * double(SQUARE_SIZE);
      const double sz = GRID_ORIGIN_Z + (b.result.first.y + j) * double(SQUARE_SIZE);
      bool under = true;
      for (double cx : {sx, sx + SQUARE_SIZE})
        for (double cz : {sz, sz + SQUARE_SIZE}) {
          double lon, lat;
          ASSERT_TRUE(degreesOf(cx, cz, lon, lat));
          under = under && inHole(lon - margin, lat - margin) && inHole(lon + margin, lat + margin);
        }
      if (!under) continue;
      ++holes;
      forGrid(sx + 1, sz + 1, sx + SQUARE_SIZE - 1, sz + SQUARE_SIZE - 1, 2499.5, [&](double x, double z) {
        SCOPED_TRACE(testing::Message() << "x " << x << " z " << z);
        EXPECT_FALSE(groundAt(s, x, z).ground);
      });
    }
  EXPECT_GT(compared, 300);
  EXPECT_GT(holes, 0);
  EXPECT_LT(worst, 1.5) << "largest difference from the analytic surface";
  OCTDestroyCoordinateTransformation(toDegrees);
  OSRDestroySpatialReference(wgs);
  OSRDestroySpatialReference(tm);

  BuildNote note;
  misc::mmf file;
  ASSERT_TRUE(file.Open(out.c_str(), true));
  ASSERT_EQ(readBuildNote(out, static_cast<const unsigned char*>(file.getData()), file.getSize(), note),
            NoteState::Valid);
  ASSERT_GE(note.fields.size(), 3u);
  EXPECT_NE(note.fields[0].second.find("250 x 200 cells"), std::string::npos);
  EXPECT_NE(note.fields[1].second.find("geographic, WGS 84 (EPSG:4326)"), std::string::npos);
  EXPECT_NE(note.fields[2].second.find("transverse Mercator"), std::string::npos);
}

// --- Projected: UTM metres, placed off the square grid, a small hole across a square side -----

double slopeAt(double east, double north) { return 100 + 0.01 * (east - 500000) + 40 * std::sin((north - 4991000) / 1500); }

TEST(DemBuild, ProjectedRasterIsUsedAsItIsAndSmallHolesAreFilled) {
  platform::testing::TempDir dir;
  const std::string tif = dir.file("utm.tif"), out = dir.file("utm.surface");
  // 12 x 9 km of 50 m cells; its south-west corner goes to world (3000, -2500), so the square
  // side x = 10000 runs through it at easting 507000.
  const double gt[6] = {500000, 50, 0, 5000000, 0, -50};
  const double originX = 3000, originZ = -2500, south = 5000000 - 180 * 50;
  auto east = [&](double x) { return 500000 + (x - originX); };
  auto north = [&](double z) { return south + (z - originZ); };
  // The hole: 600 m across, centred on world (10000, 3000).
  auto holed = [&](double e, double n) { return std::fabs(e - east(10000)) < 300 && std::fabs(n - north(3000)) < 300; };
  writeRaster(tif, "GTiff", 240, 180, gt, 32632, [&](int c, int r) {
    const double e = 500000 + (c + 0.5) * 50, n = 5000000 - (r + 0.5) * 50;
    return holed(e, n) ? std::nan("") : slopeAt(e, n);
  });

  DemBuildOptions o;
  o.dem = tif, o.out = out, o.originX = originX, o.originZ = originZ;
  Built b;
  std::string error;
  ASSERT_TRUE(build(o, b, error)) << error;
  EXPECT_EQ(b.result.survey.noData, 144u);
  EXPECT_EQ(b.result.quads, 128) << "50 m cells: as fine as a square holds";
  EXPECT_TRUE(b.result.withoutGround.empty());
  EXPECT_EQ(b.result.first.x, 10);
  EXPECT_EQ(b.result.first.y, 15);
  EXPECT_EQ(b.result.squaresX, 2);
  EXPECT_EQ(b.result.squaresZ, 2);
  EXPECT_NE(b.report.find("projected, WGS 84 / UTM zone 32N (EPSG:32632)"), std::string::npos) << b.report;
  EXPECT_NE(b.report.find("used as it is"), std::string::npos) << b.report;
  int filledAcross = 0;
  for (const auto& [sq, share] : b.result.filled)
    if (sq.y == 16 && (sq.x == 10 || sq.x == 11)) ++filledAcross;
  EXPECT_EQ(filledAcross, 2) << b.report;

  OpenSurface s;
  ASSERT_TRUE(s.open(out, error)) << error;
  int compared = 0;
  // Within a vertex spacing of the raster's sides the mesh leans on vertices past them, filled.
  forGrid(3000, -2500, 15000, 6500, 250, [&](double x, double z) {
    const bool nearHole = std::fabs(x - 10000) < 450 && std::fabs(z - 3000) < 450;
    const bool nearSide = x < 3100 || x > 14900 || z < -2400 || z > 6400;
    if (nearHole || nearSide) return;
    SCOPED_TRACE(testing::Message() << "x " << x << " z " << z);
    const Ground g = groundAt(s, x, z);
    ASSERT_TRUE(g.ground);
    EXPECT_NEAR(g.height, slopeAt(east(x), north(z)), 0.3);
    ++compared;
  });
  EXPECT_GT(compared, 1500);
  // The filled hole: ground near the surface around it, the same on both sides of the square side.
  for (double z = 2750; z <= 3250; z += 125) {
    SCOPED_TRACE(testing::Message() << "z " << z);
    const Ground west = groundAt(s, 9999.99, z), eastSide = groundAt(s, 10000.01, z);
    ASSERT_TRUE(west.ground && eastSide.ground);
    EXPECT_NEAR(west.height, eastSide.height, 0.05);
    // Filled from the rim: within the heights the surface takes around the hole.
    double low = 1e9, high = -1e9;
    forGrid(9650, 2650, 10350, 3350, 50, [&](double x, double zz) {
      low = std::min(low, slopeAt(east(x), north(zz))), high = std::max(high, slopeAt(east(x), north(zz)));
    });
    EXPECT_GE(west.height, low);
    EXPECT_LE(west.height, high);
  }
}

// --- An ASCII grid without a coordinate system, a square-sized hole, a sea level -------------

TEST(DemBuild, AsciiGridKeepsItsMetresAndSeaLevel) {
  platform::testing::TempDir dir;
  const std::string asc = dir.file("plane.asc"), out = dir.file("plane.surface");
  // 30 x 20 km of 100 m cells at the origin: three squares by two, which the raster fills
  // exactly. No data over the south-west square and 500 m around it.
  const double gt[6] = {0, 100, 0, 20000, 0, -100};
  auto plane = [](double x, double y) { return 150 + 0.005 * x + 0.003 * y; };
  writeRaster(asc, "AAIGrid", 300, 200, gt, 0, [&](int c, int r) {
    const double x = (c + 0.5) * 100, y = 20000 - (r + 0.5) * 100;
    return x < 10500 && y < 10500 ? std::nan("") : plane(x, y);
  });

  DemBuildOptions o;
  o.dem = asc, o.out = out, o.cell = 250, o.seaLevel = 150;
  Built b;
  std::string error;
  ASSERT_TRUE(build(o, b, error)) << error;
  EXPECT_EQ(b.result.survey.noData, 105u * 105u);
  EXPECT_EQ(b.result.squaresX, 3);
  EXPECT_EQ(b.result.squaresZ, 2);
  ASSERT_EQ(b.result.withoutGround.size(), 1u) << b.report;
  EXPECT_EQ(b.result.withoutGround[0].x, 10);
  EXPECT_EQ(b.result.withoutGround[0].y, 16);
  EXPECT_NE(b.report.find("no coordinate system given"), std::string::npos) << b.report;

  OpenSurface s;
  ASSERT_TRUE(s.open(out, error)) << error;
  // The map's far sides belong to the squares beyond it, which it has not: just inside them.
  forGrid(0, 0, 30000, 20000, 500, [&](double x, double z) {
    x = std::min(x, 29999.99), z = std::min(z, 19999.99);
    SCOPED_TRACE(testing::Message() << "x " << x << " z " << z);
    const Ground g = groundAt(s, x, z);
    if (x < 10000 && z < 10000) {
      EXPECT_FALSE(g.ground);
      return;
    }
    if (x <= 11000 && z <= 11000) return;  // filled next to the hole
    ASSERT_TRUE(g.ground);
    // Exact inside (the surface is a plane); half a cell of the last cells beyond their centres.
    const bool rim = x < 50 || z < 50 || x > 29950 || z > 19950;
    EXPECT_NEAR(g.height, plane(x, z) - 150, rim ? 0.41 : 0.01);
  });
}

// --- Refusals: clear messages, nothing written --------------------------------------------

TEST(DemBuild, RefusedRastersWriteNothing) {
  platform::testing::TempDir dir;
  const double degrees[6] = {-20, 0.5, 0, 10, 0, -0.5};
  writeRaster(dir.file("wide.tif"), "GTiff", 80, 4, degrees, 4326, [](int, int) { return 10.0; });
  const double metres[6] = {0, 100, 0, 1000, 0, -100};
  writeRaster(dir.file("empty.tif"), "GTiff", 10, 10, metres, 0, [](int, int) { return std::nan(""); });
  {
    GDALDatasetH two = GDALCreate(GDALGetDriverByName("GTiff"), dir.file("two.tif").c_str(), 4, 4, 2, GDT_Byte, nullptr);
    ASSERT_NE(two, nullptr);
    GDALClose(two);
  }
  std::FILE* text = std::fopen(dir.file("notes.txt").c_str(), "w");
  std::fputs("not a raster\n", text);
  std::fclose(text);

  struct Case {
    const char* file;
    const char* message;
  };
  const Case cases[] = {
      {"missing.tif", "not a raster that can be read"},
      {"notes.txt", "not a raster that can be read"},
      {"two.tif", "has 2 bands"},
      {"empty.tif", "every cell is no-data"},
      {"wide.tif", "spans 40.0 degrees of longitude"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    DemBuildOptions o;
    o.dem = dir.file(c.file), o.out = dir.file("out.surface");
    Built b;
    std::string error;
    EXPECT_FALSE(build(o, b, error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(o.out));
    EXPECT_FALSE(std::filesystem::exists(buildNotePath(o.out)));
  }
}

// --- Memory: a 10000 x 10000 raster is built in blocks --------------------------------------

TEST(DemBuild, LargeRasterIsBuiltInBoundedMemory) {
  platform::testing::TempDir dir;
  const std::string tif = dir.file("large.tif");
  constexpr int kSide = 10000, kBlock = 256;
  // Sparse and tiled: only a band of tiles across the middle is stored; the rest reads as no-data.
  char** create = nullptr;
  create = CSLSetNameValue(create, "TILED", "YES");
  create = CSLSetNameValue(create, "SPARSE_OK", "TRUE");
  create = CSLSetNameValue(create, "COMPRESS", "DEFLATE");
  GDALAllRegister();
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), tif.c_str(), kSide, kSide, 1, GDT_Float32, create);
  CSLDestroy(create);
  ASSERT_NE(ds, nullptr);
  const double gt[6] = {400000, 30, 0, 5300000, 0, -30};
  GDALSetGeoTransform(ds, const_cast<double*>(gt));
  GDALRasterBandH band = GDALGetRasterBand(ds, 1);
  GDALSetRasterNoDataValue(band, kNoDataValue);
  std::vector<float> rows(size_t(kSide) * kBlock);
  for (int r = 0; r < kBlock; ++r)
    for (int c = 0; c < kSide; ++c) rows[size_t(r) * kSide + size_t(c)] = static_cast<float>(200 + 0.01 * c + r);
  ASSERT_EQ(GDALRasterIO(band, GF_Write, 0, 20 * kBlock, kSide, kBlock, rows.data(), kSide, kBlock, GDT_Float32, 0, 0),
            CE_None);
  GDALClose(ds);
  rows = {};

  // A small block cache, so that the bound says something.
  CPLSetConfigOption("GDAL_CACHEMAX", "32");
  GDALSetCacheMax64(int64_t{32} << 20);
  const uint64_t before = platform::residentBytes();
  DemBuildOptions o;
  o.dem = tif, o.out = dir.file("large.surface"), o.cell = 1000;
  Built b;
  std::string error;
  ASSERT_TRUE(build(o, b, error)) << error;
  const uint64_t grew = platform::peakResidentBytes() - before;
  EXPECT_EQ(b.result.survey.cells, uint64_t(kSide) * kSide);
  EXPECT_EQ(b.result.survey.noData, uint64_t(kSide) * (kSide - kBlock));
  EXPECT_EQ(b.result.squaresX * b.result.squaresZ, 900);
  // The raster's heights alone take 400 MB as stored and 800 MB as doubles.
  EXPECT_LT(grew, uint64_t{128} << 20) << "grew " << (grew >> 20) << " MiB";
}

}  // namespace
}  // namespace tool

// Elevation rasters through GDAL: any single-band raster it reads (GeoTIFF, .hgt, ASCII grids,
// VRT mosaics, ...), heights in the file's own units, scaled and offset as the file says and
// turned from feet into metres when its band says feet. A raster in geographic coordinates (or a
// rotated grid) is read through GDAL's warper, resampled bilinearly onto a north-up grid of
// metres: a transverse Mercator projection centred on the raster. A projected raster is read as
// it is. Reads go through GDAL's block cache one window at a time, so a raster of any size is
// read in bounded memory. Only this file and its source include GDAL. One thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tool {

// A north-up grid in metres: the edge of column c lies at X = x0 + c * dx, that of row r at
// Y = y0 + r * dy (dy < 0 when row 0 is the north edge).
struct RasterFrame {
  double x0 = 0, dx = 1, y0 = 0, dy = -1;
  int cols = 0, rows = 0;
};

// What a pass over the whole raster found.
struct RasterSurvey {
  uint64_t cells = 0;
  uint64_t noData = 0;      // the file's no-data value, or NaN
  uint64_t impossible = 0;  // further than 100 km from sea level: taken as no data
  double lowest = 0, highest = 0;  // of the cells with data, in metres
};

// Heights further than this from 0 are no data, whatever the file says.
constexpr double kImpossibleHeight = 100000.0;

class DemRaster {
 public:
  DemRaster();
  ~DemRaster();
  DemRaster(const DemRaster&) = delete;
  DemRaster& operator=(const DemRaster&) = delete;

  // Opens a single-band raster; drivers, when not empty, are the only GDAL drivers tried.
  bool open(const std::string& path, std::string& error, const std::vector<std::string>& drivers = {});

  // Places the raster in metres. A raster without georeferencing has cells of `plainCell`
  // metres. Refuses what cannot be made one flat map (a geographic raster wider than 30 degrees
  // of longitude, a degenerate geotransform).
  bool measure(double plainCell, std::string& error);
  // After measure(): the extent in metres and the raster's own cell size in metres.
  double minX() const { return minX_; }
  double maxX() const { return maxX_; }
  double minY() const { return minY_; }
  double maxY() const { return maxY_; }
  double resolution() const { return resolution_; }
  bool warped() const { return warp_; }

  // Chooses the grid that read() serves. A raster read as it is keeps its own grid; one that is
  // warped is resampled onto cols x rows cells of `step` metres whose first cell has its centre
  // at (x, y) (metres of the extent) and whose rows run southwards.
  bool prepare(double x, double y, double step, int cols, int rows, std::string& error);
  const RasterFrame& frame() const { return frame_; }

  // Heights in metres of a window of the prepared grid, row by row (out[r * cols + c]); NaN
  // for no data and for cells outside the grid.
  bool read(int col0, int row0, int cols, int rows, std::vector<double>& out, std::string& error);

  // One pass over the source in blocks; progress gets the fraction done.
  bool survey(RasterSurvey& out, const std::function<void(double)>& progress, std::string& error);

  // The source, its projection and the transform used, in words for the build's report.
  std::string sourceText() const;
  std::string projectionText() const;
  std::string transformText() const;
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  bool convert(double raw, double& height) const;

  void* source_ = nullptr;   // GDALDatasetH
  void* warped_ = nullptr;   // GDALDatasetH of the warped grid, when there is one
  void* transformer_ = nullptr;  // until the warped grid owns it
  std::string path_, driver_, type_, projection_, transform_, units_;
  int width_ = 0, height_ = 0;
  double geo_[6] = {0, 1, 0, 0, 0, 1};
  bool hasGeo_ = false, hasSrs_ = false, geographic_ = false, warp_ = false;
  std::string targetWkt_;  // the warper's output projection
  double unitsToMetres_ = 1;   // horizontal, of the prepared grid's projection
  bool hasNoData_ = false;
  double noData_ = 0, scale_ = 1, offset_ = 0, heightToMetres_ = 1;
  double minX_ = 0, maxX_ = 0, minY_ = 0, maxY_ = 0, resolution_ = 0;
  double centreLon_ = 0, centreLat_ = 0;
  RasterFrame frame_;
  std::vector<double> buffer_;
  std::vector<float> floats_;
};

}  // namespace tool

/*
 * Opens a single-band elevation raster with GDAL, checks its band, scale, offset and units, then
 * places it in metres. A projected north-up grid is used as it stands, while a geographic or
 * rotated one gets a GDAL transformer in measure() and a warped VRT onto a north-up metre grid in
 * prepare(). Calls run in the order open(), measure(), prepare(), then any number of read() calls
 * against frame_; survey() reads only the source band. read() and survey() share buffer_ as
 * scratch, and convert() turns each raw value into metres or rejects it. Each fallible step holds
 * a QuietGdal scope so GDAL's failures reach the caller as error text.
 */
#include "tools/dem_raster.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>
#include <gdal_alg.h>
#include <gdalwarper.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <limits>

namespace tool {

namespace {

// NaN fills cells outside the grid and marks the warped grid's no-data, so convert() rejects both.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// A transverse Mercator projection is a fair flat map within about 15 degrees of its meridian.
constexpr double kMaxLongitudeSpan = 30.0;
// Cells read at once by the survey: a few MiB of doubles.
constexpr int64_t kSurveyCells = int64_t{1} << 20;

// Registers the drivers once per process through a function-local static, whose initializer runs
// the first time open() reaches it, and caps the block cache at 128 MiB.
void startGdal() {
  static const bool started = [] {
    GDALAllRegister();
    // A bounded block cache, unless the user chose one.
    if (CPLGetConfigOption("GDAL_CACHEMAX", nullptr) == nullptr) GDALSetCacheMax64(int64_t{128} << 20);
    return true;
  }();
  (void)started;
}

// GDAL's messages are kept for ours instead of being printed.
class QuietGdal {
 public:
  // Installs the quiet handler and clears any earlier error, so last() reports only what failed
  // within this scope.
  QuietGdal() {
    CPLPushErrorHandler(CPLQuietErrorHandler);
    CPLErrorReset();
  }
  // Pops the handler on every exit, including the early returns with an error.
  ~QuietGdal() { CPLPopErrorHandler(); }
  QuietGdal(const QuietGdal&) = delete;
  QuietGdal& operator=(const QuietGdal&) = delete;
  // The last GDAL message, or a fixed phrase when GDAL gave none, so the error text always has a
  // reason inside its parentheses.
  static std::string last() {
    const char* m = CPLGetLastErrorMsg();
    return m != nullptr && *m != 0 ? m : "no reason given";
  }
};

std::string printed(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Formats into a 512-byte buffer; vsnprintf cuts longer text short and still terminates it, so a
// long path shortens the message instead of overrunning the buffer.
std::string printed(const char* fmt, ...) {
  char buf[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, args);
  va_end(args);
  return buf;
}

// Folds case byte by byte; the unsigned cast keeps bytes above 127 from reaching tolower as
// negative values.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// open() refuses any raster with other than one band, so band 1 is the elevation band of both the
// source and the warped grid.
GDALRasterBandH bandOf(void* ds) { return GDALGetRasterBand(static_cast<GDALDatasetH>(ds), 1); }

// Returns an empty string when the export fails; callers take an empty result to mean no
// projection.
std::string wktOf(OGRSpatialReferenceH srs) {
  char* wkt = nullptr;
  std::string out;
  if (OSRExportToWkt(srs, &wkt) == OGRERR_NONE && wkt != nullptr) out = wkt;
  CPLFree(wkt);
  return out;
}

}  // namespace

DemRaster::DemRaster() = default;

DemRaster::~DemRaster() {
  // The warped grid owns its transformer and refers to the source: it goes first.
  if (warped_ != nullptr) GDALClose(static_cast<GDALDatasetH>(warped_));
  // transformer_ is non-null only while no warped grid owns it (prepare() clears it), so it is
  // destroyed here only when prepare() never took it.
  if (transformer_ != nullptr) GDALDestroyGenImgProjTransformer(transformer_);
  if (source_ != nullptr) GDALClose(static_cast<GDALDatasetH>(source_));
}

// Passes the driver names as the null-terminated list that GDALOpenEx takes, or no list at all so
// that any driver may try. A band unit of feet or US survey feet sets heightToMetres_; any other
// unit leaves it at 1.
bool DemRaster::open(const std::string& path, std::string& error, const std::vector<std::string>& drivers) {
  startGdal();
  QuietGdal quiet;
  path_ = path;
  std::vector<const char*> allowed;
  for (const std::string& d : drivers) allowed.push_back(d.c_str());
  allowed.push_back(nullptr);
  GDALDatasetH ds = GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY,
                               drivers.empty() ? nullptr : allowed.data(), nullptr, nullptr);
  if (ds == nullptr) {
    error = path + ": not a raster that can be read (" + QuietGdal::last() + ")";
    return false;
  }
  // Stored before the checks below, so the destructor still closes a raster that is then refused.
  source_ = ds;
  GDALDriverH driver = GDALGetDatasetDriver(ds);
  driver_ = driver != nullptr ? GDALGetDriverShortName(driver) : "?";
  width_ = GDALGetRasterXSize(ds);
  height_ = GDALGetRasterYSize(ds);
  const int bands = GDALGetRasterCount(ds);
  if (bands != 1) {
    error = printed("%s has %d bands; an elevation raster has one", path.c_str(), bands);
    return false;
  }
  if (width_ <= 0 || height_ <= 0) {
    error = path + ": the raster has no cells";
    return false;
  }
  GDALRasterBandH band = bandOf(source_);
  const GDALDataType type = GDALGetRasterDataType(band);
  type_ = GDALGetDataTypeName(type) != nullptr ? GDALGetDataTypeName(type) : "?";
  if (type == GDT_Unknown || GDALDataTypeIsComplex(type)) {
    error = path + ": cells of type " + type_ + " are not heights";
    return false;
  }
  // ok is reused: each query sets it, and a missing scale or offset falls back to 1 or 0.
  int ok = 0;
  noData_ = GDALGetRasterNoDataValue(band, &ok);
  hasNoData_ = ok != 0;
  scale_ = GDALGetRasterScale(band, &ok);
  if (ok == 0) scale_ = 1;
  offset_ = GDALGetRasterOffset(band, &ok);
  if (ok == 0) offset_ = 0;
  // A zero scale would give every cell the same height, and survey() divides by it.
  if (!std::isfinite(scale_) || scale_ == 0 || !std::isfinite(offset_)) {
    error = printed("%s: the band's scale %g and offset %g do not make heights", path.c_str(), scale_, offset_);
    return false;
  }
  const char* unit = GDALGetRasterUnitType(band);
  units_ = unit != nullptr ? unit : "";
  const std::string u = lower(units_);
  if (u == "ft" || u == "foot" || u == "feet" || u == "international foot") {
    heightToMetres_ = 0.3048;
  } else if (u == "us-ft" || u == "ftus" || u == "us survey foot") {
    heightToMetres_ = 1200.0 / 3937.0;
  }

  // Georeferencing counts only when GDAL returns a geotransform whose six terms are all finite;
  // otherwise measure() lays down square cells of plainCell.
  hasGeo_ = GDALGetGeoTransform(ds, geo_) == CE_None;
  for (double g : geo_) hasGeo_ = hasGeo_ && std::isfinite(g);
  OGRSpatialReferenceH srs = GDALGetSpatialRef(ds);
  hasSrs_ = srs != nullptr;
  if (hasSrs_) {
    if (OSRIsGeocentric(srs)) {
      error = path + ": a geocentric coordinate system cannot be mapped";
      return false;
    }
    geographic_ = OSRIsGeographic(srs) != 0;
    const char* name = OSRGetName(srs);
    const char* authority = OSRGetAuthorityName(srs, nullptr);
    const char* code = OSRGetAuthorityCode(srs, nullptr);
    projection_ = std::string(geographic_ ? "geographic" : (OSRIsProjected(srs) ? "projected" : "local")) +
                  ", " + (name != nullptr ? name : "unnamed");
    if (authority != nullptr && code != nullptr) projection_ += std::string(" (") + authority + ":" + code + ")";
    // For projected or local systems this is metres per linear unit; a missing or non-positive
    // value is taken as metres.
    if (!geographic_) {
      unitsToMetres_ = OSRGetLinearUnits(srs, nullptr);
      if (!std::isfinite(unitsToMetres_) || unitsToMetres_ <= 0) unitsToMetres_ = 1;
    }
  }
  return true;
}

// Chooses one of three placements: unreferenced (plain cells), projected and north-up (scaled by
// unitsToMetres_), or warped, which sets warp_ and leaves frame_ to prepare(). Example for the
// second: geo_ = {1000, 2, 0, 5000, 0, -2}, width 100, height 50, f = 1 give x1 = 1200 and y1 =
// 4900, an extent of 1000..1200 by 4900..5000 and a resolution of 2.
bool DemRaster::measure(double plainCell, std::string& error) {
  QuietGdal quiet;
  GDALDatasetH ds = static_cast<GDALDatasetH>(source_);
  if (!hasGeo_) {
    // No georeferencing: square cells of the size given, row 0 to the north.
    frame_ = RasterFrame{0, plainCell, height_ * plainCell, -plainCell, width_, height_};
    minX_ = 0, maxX_ = width_ * plainCell, minY_ = 0, maxY_ = height_ * plainCell;
    resolution_ = plainCell;
    transform_ = printed("none: the raster has no georeferencing; cells of %g m, row 0 to the north", plainCell);
    return true;
  }
  // Nonzero shear terms mean the rows or columns are not aligned with the axes; such a grid goes
  // through the warper even when it is projected.
  const bool rotated = geo_[2] != 0 || geo_[4] != 0;
  // The determinant is the signed cell area in source units; zero means the cells collapse onto a
  // line.
  const double det = geo_[1] * geo_[5] - geo_[2] * geo_[4];
  if (det == 0 || !std::isfinite(det)) {
    error = path_ + ": the geotransform is degenerate (cells of no size)";
    return false;
  }
  if (!geographic_ && !rotated) {
    const double f = unitsToMetres_;
    frame_ = RasterFrame{geo_[0] * f, geo_[1] * f, geo_[3] * f, geo_[5] * f, width_, height_};
    const double x1 = (geo_[0] + width_ * geo_[1]) * f, y1 = (geo_[3] + height_ * geo_[5]) * f;
    minX_ = std::min(frame_.x0, x1), maxX_ = std::max(frame_.x0, x1);
    minY_ = std::min(frame_.y0, y1), maxY_ = std::max(frame_.y0, y1);
    // The smaller of the two cell sides, so a grid of non-square cells reports its finer spacing.
    resolution_ = std::min(std::fabs(geo_[1]), std::fabs(geo_[5])) * f;
    transform_ = "none: the projected grid is used as it is";
    if (!hasSrs_) transform_ = "none: the grid is used as it is, its units taken as metres";
    if (f != 1) transform_ += printed(" (units of %g m)", f);
    return true;
  }

  warp_ = true;
  if (geographic_) {
    OGRSpatialReferenceH srs = GDALGetSpatialRef(ds);
    // Angular units are radians per unit, so for degrees this factor is 1.
    const double toDegrees = OSRGetAngularUnits(srs, nullptr) * 180.0 / M_PI;
    double lonMin = 1e300, lonMax = -1e300, latMin = 1e300, latMax = -1e300;
    // The four corners bound the extent, even for a rotated grid, because the pixel-to-world
    // mapping is affine.
    for (int c : {0, width_})
      for (int r : {0, height_}) {
        const double lon = (geo_[0] + c * geo_[1] + r * geo_[2]) * toDegrees;
        const double lat = (geo_[3] + c * geo_[4] + r * geo_[5]) * toDegrees;
        lonMin = std::min(lonMin, lon), lonMax = std::max(lonMax, lon);
        latMin = std::min(latMin, lat), latMax = std::max(latMax, lat);
      }
    // The small margin admits grids whose edge lands just past a pole through rounding; the
    // negated test also refuses NaN.
    if (!(latMin >= -90.001 && latMax <= 90.001)) {
      error = printed("%s: latitudes %g to %g are not on the globe", path_.c_str(), latMin, latMax);
      return false;
    }
    // Negated so that a NaN span fails too. Example: a grid from 10 to 45 degrees east spans 35
    // degrees and is refused.
    if (!(lonMax - lonMin <= kMaxLongitudeSpan)) {
      error = printed("%s spans %.1f degrees of longitude; one flat map holds at most %.0f: cut the raster first",
                     path_.c_str(), lonMax - lonMin, kMaxLongitudeSpan);
      return false;
    }
    // The raster's middle point, through the same affine mapping as the corners.
    centreLon_ = (geo_[0] + width_ / 2.0 * geo_[1] + height_ / 2.0 * geo_[2]) * toDegrees;
    centreLat_ = (geo_[3] + width_ / 2.0 * geo_[4] + height_ / 2.0 * geo_[5]) * toDegrees;
    OGRSpatialReferenceH tm = OSRNewSpatialReference(nullptr);
    // Same datum, scale 1 on the central meridian, no false easting or northing: the raster's
    // centre lies at (0, 0) metres.
    const bool made = OSRCopyGeogCSFrom(tm, srs) == OGRERR_NONE &&
                      OSRSetTM(tm, centreLat_, centreLon_, 1.0, 0.0, 0.0) == OGRERR_NONE;
    if (made) targetWkt_ = wktOf(tm);
    OSRDestroySpatialReference(tm);
    if (targetWkt_.empty()) {
      error = path_ + ": no transverse Mercator projection for its datum (" + QuietGdal::last() + ")";
      return false;
    }
    // The projection built above is in metres.
    unitsToMetres_ = 1;
  } else if (hasSrs_) {
    // With no SRS, targetWkt_ stays empty and no DST_SRS option is passed below.
    targetWkt_ = wktOf(GDALGetSpatialRef(ds));
  }
  char** options = nullptr;
  if (!targetWkt_.empty()) options = CSLSetNameValue(options, "DST_SRS", targetWkt_.c_str());
  transformer_ = GDALCreateGenImgProjTransformer2(ds, nullptr, options);
  CSLDestroy(options);
  if (transformer_ == nullptr) {
    error = path_ + ": cannot be reprojected (" + QuietGdal::last() + ")";
    return false;
  }
  double gt[6];
  double extent[4];
  int cols = 0, rows = 0;
  // Only the suggested extent and pixel width are kept; prepare() sets the output grid itself.
  if (GDALSuggestedWarpOutput2(ds, GDALGenImgProjTransform, transformer_, gt, &cols, &rows, extent, 0) !=
      CE_None) {
    error = path_ + ": cannot be reprojected (" + QuietGdal::last() + ")";
    return false;
  }
  const double f = unitsToMetres_;
  // extent holds min x, min y, max x and max y in that order.
  minX_ = extent[0] * f, minY_ = extent[1] * f, maxX_ = extent[2] * f, maxY_ = extent[3] * f;
  resolution_ = std::fabs(gt[1]) * f;
  if (!(std::isfinite(minX_) && std::isfinite(maxX_) && std::isfinite(minY_) && std::isfinite(maxY_) &&
        resolution_ > 0 && maxX_ > minX_ && maxY_ > minY_)) {
    error = path_ + ": its reprojected extent is degenerate";
    return false;
  }
  return true;
}

// Does nothing for an unwarped raster, whose frame_ measure() already set. For a warped one it
// builds the output geotransform from the first cell's centre, with the edge half a step west and
// north: x = 500, y = 800, step 10 give an origin of (495, 805), then divided by unitsToMetres_
// into projection units. It can run only once, since it hands transformer_ over and clears it.
bool DemRaster::prepare(double x, double y, double step, int cols, int rows, std::string& error) {
  if (!warp_) return true;
  QuietGdal quiet;
  const double f = unitsToMetres_;
  double gt[6] = {(x - step / 2) / f, step / f, 0, (y + step / 2) / f, 0, -step / f};
  GDALSetGenImgProjTransformerDstGeoTransform(transformer_, gt);
  // Exact where it matters: a linear stand-in within an eighth of a cell.
  void* approx = GDALCreateApproxTransformer(GDALGenImgProjTransform, transformer_, 0.125);
  if (approx == nullptr) {
    error = path_ + ": cannot be reprojected (" + QuietGdal::last() + ")";
    return false;
  }
  // From here approx owns the exact transformer. Clearing transformer_ keeps the destructor from
  // freeing it twice, and on a failure below destroying approx frees both.
  GDALApproxTransformerOwnsSubtransformer(approx, TRUE);
  transformer_ = nullptr;
  GDALWarpOptions* wo = GDALCreateWarpOptions();
  wo->hSrcDS = static_cast<GDALDatasetH>(source_);
  wo->nBandCount = 1;
  wo->panSrcBands = static_cast<int*>(CPLMalloc(sizeof(int)));
  wo->panDstBands = static_cast<int*>(CPLMalloc(sizeof(int)));
  wo->panSrcBands[0] = wo->panDstBands[0] = 1;
  wo->eResampleAlg = GRA_Bilinear;
  wo->eWorkingDataType = GDT_Float64;
  if (hasNoData_) GDALWarpInitSrcNoDataReal(wo, noData_);
  // Output no-data is NaN and the cells start as no-data, so places no source cell reaches read
  // back as NaN, which convert() refuses.
  GDALWarpInitDstNoDataReal(wo, kNaN);
  wo->papszWarpOptions = CSLSetNameValue(wo->papszWarpOptions, "INIT_DEST", "NO_DATA");
  wo->pfnTransformer = GDALApproxTransform;
  wo->pTransformerArg = approx;
  warped_ = GDALCreateWarpedVRT(static_cast<GDALDatasetH>(source_), cols, rows, gt, wo);
  GDALDestroyWarpOptions(wo);
  if (warped_ == nullptr) {
    GDALDestroyTransformer(approx);
    error = path_ + ": cannot be reprojected (" + QuietGdal::last() + ")";
    return false;
  }
  // frame_ is in metres; gt above holds the same grid in projection units.
  frame_ = RasterFrame{x - step / 2, step, y + step / 2, -step, cols, rows};
  if (geographic_) {
    transform_ = printed("reprojected by the warper to transverse Mercator at %.4f %s %.4f %s, bilinear, "
                        "cells of %g m",
                        std::fabs(centreLat_), centreLat_ < 0 ? "S" : "N", std::fabs(centreLon_),
                        centreLon_ < 0 ? "W" : "E", step);
  } else {
    transform_ = printed("resampled by the warper from its rotated grid to a north-up one, bilinear, cells of %g m",
                        step);
  }
  return true;
}

// Refuses NaN and the no-data value, then applies scale and offset and finally the feet factor.
// Example: raw 1000, scale 0.1, offset -50, feet: (100 - 50) × 0.3048 = 15.24 m.
bool DemRaster::convert(double raw, double& height) const {
  if (std::isnan(raw) || (hasNoData_ && raw == noData_)) return false;
  height = (raw * scale_ + offset_) * heightToMetres_;
  return std::isfinite(height) && std::fabs(height) <= kImpossibleHeight;
}

// Clips the requested window to frame_, reads only the overlap from the warped grid when there is
// one (otherwise from the source) and writes it at its offset in out, leaving the rest NaN.
// Example: col0 = -2, cols = 5, frame_.cols = 10 give c0 = 0 and c1 = 3, and read column c lands
// in out column c + 2. The 64-bit sums keep col0 + cols from overflowing int.
bool DemRaster::read(int col0, int row0, int cols, int rows, std::vector<double>& out, std::string& error) {
  out.assign(size_t(std::max(cols, 0)) * size_t(std::max(rows, 0)), kNaN);
  const int c0 = std::max(col0, 0), r0 = std::max(row0, 0);
  const int c1 = static_cast<int>(std::min<int64_t>(int64_t{col0} + cols, frame_.cols));
  const int r1 = static_cast<int>(std::min<int64_t>(int64_t{row0} + rows, frame_.rows));
  // A window wholly outside the grid is not an error: out is then all NaN.
  if (c0 >= c1 || r0 >= r1) return true;
  QuietGdal quiet;
  const int w = c1 - c0, h = r1 - r0;
  buffer_.resize(size_t(w) * size_t(h));
  if (GDALRasterIO(bandOf(warped_ != nullptr ? warped_ : source_), GF_Read, c0, r0, w, h, buffer_.data(), w, h,
                   GDT_Float64, 0, 0) != CE_None) {
    error = path_ + ": " + QuietGdal::last();
    return false;
  }
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      double v;
      if (convert(buffer_[size_t(r) * size_t(w) + size_t(c)], v))
        out[size_t(r + r0 - row0) * size_t(cols) + size_t(c + c0 - col0)] = v;
    }
  return true;
}

// Reads the source band, not the warped grid, so the counts are of the file's own cells. The tally
// compares raw values against bounds worked out once from kImpossibleHeight, so no cell is
// converted; only the two extreme raw values become heights.
bool DemRaster::survey(RasterSurvey& out, const std::function<void(double)>& progress, std::string& error) {
  QuietGdal quiet;
  out = RasterSurvey{};
  GDALRasterBandH band = bandOf(source_);
  int bw = 0, bh = 0;
  GDALGetBlockSize(band, &bw, &bh);
  bw = std::clamp(bw, 1, width_), bh = std::clamp(bh, 1, height_);
  // Whole blocks at a time, a bounded number of cells.
  int chunkRows = bh;
  // Example: a raster 10000 wide with blocks one row high gets 1048576 / 10000 = 104 rows per
  // chunk across its whole width. One 100000 wide with 256 × 256 blocks keeps 256 rows; 25.6
  // million cells exceed 4 × 2^20, so the columns are cut to 4194304 / 256 / 256 × 256 = 16384, a
  // whole number of blocks.
  if (int64_t{width_} * bh < kSurveyCells)
    chunkRows = static_cast<int>(std::min<int64_t>(height_, bh * std::max<int64_t>(1, kSurveyCells / (int64_t{width_} * bh))));
  int chunkCols = width_;
  if (int64_t{width_} * chunkRows > 4 * kSurveyCells)
    chunkCols = static_cast<int>(std::max<int64_t>(bw, 4 * kSurveyCells / chunkRows / bw * bw));
  // Heights are compared raw: the raw values that make heights within reach, and the lowest and
  // highest raw value seen, which become heights at the end (the conversion is monotonic).
  double rawLo = (-kImpossibleHeight / heightToMetres_ - offset_) / scale_;
  double rawHi = (kImpossibleHeight / heightToMetres_ - offset_) / scale_;
  // A negative scale reverses the bounds.
  if (rawLo > rawHi) std::swap(rawLo, rawHi);
  double low = std::numeric_limits<double>::infinity(), high = -low;
  auto tally = [&](const auto* cells, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      const double raw = cells[i];
      if (std::isnan(raw) || (hasNoData_ && raw == noData_)) {
        ++out.noData;
      } else if (raw < rawLo || raw > rawHi) {
        ++out.impossible;
      } else {
        low = std::min(low, raw), high = std::max(high, raw);
      }
    }
  };
  // Types that a float holds exactly are read as floats: half the memory traffic.
  const GDALDataType type = GDALGetRasterDataType(band);
  // A float's 24-bit significand holds every 8-bit and 16-bit integer exactly.
  const bool asFloat = type == GDT_Byte || type == GDT_UInt16 || type == GDT_Int16 || type == GDT_Float32;
  for (int r0 = 0; r0 < height_; r0 += chunkRows) {
    const int h = std::min(chunkRows, height_ - r0);
    for (int c0 = 0; c0 < width_; c0 += chunkCols) {
      const int w = std::min(chunkCols, width_ - c0);
      const size_t count = size_t(w) * size_t(h);
      if (asFloat) floats_.resize(count);
      else buffer_.resize(count);
      void* data = asFloat ? static_cast<void*>(floats_.data()) : static_cast<void*>(buffer_.data());
      if (GDALRasterIO(band, GF_Read, c0, r0, w, h, data, w, h, asFloat ? GDT_Float32 : GDT_Float64, 0, 0) !=
          CE_None) {
        error = path_ + ": " + QuietGdal::last();
        return false;
      }
      if (asFloat) tally(floats_.data(), count);
      else tally(buffer_.data(), count);
    }
    // Progress is reported once per band of rows, after all of its column chunks.
    if (progress) progress(double(r0 + h) / height_);
  }
  // low exceeds high only when no cell had a usable height; lowest and highest then stay 0.
  if (low <= high) {
    double a = 0, b = 0;
    // convert() is used here for its arithmetic; low and high already lie within the bounds.
    convert(low, a), convert(high, b);
    out.lowest = std::min(a, b), out.highest = std::max(a, b);
  }
  out.cells = uint64_t(width_) * uint64_t(height_);
  return true;
}

// Units other than feet pass silently when they equal "m" or start with "met"; any other unit,
// such as "cm", is reported as taken for metres.
std::string DemRaster::sourceText() const {
  std::string s = printed("%s (%s): %d x %d cells of %s", path_.c_str(), driver_.c_str(), width_, height_, type_.c_str());
  s += hasNoData_ ? printed(", no-data %.10g", noData_) : ", no no-data value";
  if (scale_ != 1 || offset_ != 0) s += printed(", heights x %g + %g", scale_, offset_);
  if (heightToMetres_ != 1) s += ", heights in " + units_ + " made metres";
  else if (!units_.empty() && lower(units_) != "m" && lower(units_).rfind("met", 0) != 0)
    s += ", heights in '" + units_ + "' taken as metres";
  return s;
}

// The cell sizes are those of the source geotransform, in its own units, not the metres of the
// prepared grid.
std::string DemRaster::projectionText() const {
  if (!hasGeo_) return "none";
  std::string s = hasSrs_ ? projection_ : "no coordinate system given";
  if (geographic_) return s + printed(", cells of %.6g x %.6g degrees", std::fabs(geo_[1]), std::fabs(geo_[5]));
  return s + printed(", cells of %g x %g", std::fabs(geo_[1]), std::fabs(geo_[5]));
}

std::string DemRaster::transformText() const { return transform_; }

}  // namespace tool

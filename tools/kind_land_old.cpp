// Files of the previous surface generation as `geomesh info` and `geomesh verify` see them: the
// area file of a folder (version 4, bounds, standards and templates) and its square files
// (".ls", version 4, a section of square and region records).
#include <cstdio>
#include <cstring>
#include <string>

#include "geomesh/landscape_old/land_area_file.h"
#include "geomesh/landscape_old/land_verify.h"
#include "misc/mmf.h"
#include "misc/nocase.h"
#include "tools/file_kind.h"
#include "tools/text.h"

namespace tool {

namespace {

using landscape_old::LandAreaFileHeader;
using landscape_old::LandscapeSquareSection;
using landscape_old::SquareRecord;

bool squareFileName(const std::string& path) {
  // A case-insensitive ".ls" suffix; size > 3 rules out a path that is just ".ls".
  return path.size() > 3 && misc::compareNoCase(std::string_view(path).substr(path.size() - 3), ".ls") == 0;
}

int32_t firstInt(const unsigned char* data, size_t size) {
  int32_t v = -1;
  // Files shorter than four bytes give -1, which matches no version.
  if (size >= 4) std::memcpy(&v, data, 4);
  return v;
}

const char* kindOf(const SquareRecord& r) { return r.isSquare() ? "square" : "region"; }

int sectionCount(const misc::mmf& file, uint32_t at) {
  // Reads the count of the section at offset at, which comes from an already checked header.
  return static_cast<int>(reinterpret_cast<const LandscapeSquareSection*>(file.getData() + at)->count);
}

// Over a file the check accepted.
int infoArea(const std::string& path, const misc::mmf& file, bool json) {
  const auto& h = *reinterpret_cast<const LandAreaFileHeader*>(file.getData());
  landscape_old::LandAreaFile folder;
  FILETIME version;
  // The folder is opened from the path, apart from the mapping; version receives the folder's time
  // stamp.
  const bool opened = folder.Open(path.c_str(), version, true);
  int squares = 0, regions = 0;
  folder.getSquares(squares);
  folder.getRegions(regions);
  // Template counts come from sections reached through the header's offsets.
  const int squareTemplates = sectionCount(file, h.squareTemplateOffset);
  const int regionTemplates = sectionCount(file, h.regionTemplateOffset);
  if (json) {
    std::printf("{\"file\": %s, \"format\": \"land area\", \"version\": %d, \"bytes\": %u, "
                "\"squares\": [%d, %d, %d, %d], \"square_templates\": %d, \"region_templates\": %d, "
                "\"default_standards\": [%u, %u], \"square_files\": %d, \"square_records\": %d, \"region_records\": %d}\n",
                jsonString(path).c_str(), h.version, file.getSize(), h.minX, h.maxX, h.minZ, h.maxZ, squareTemplates,
                regionTemplates, h.defaultSquareStandard, h.defaultRegionStandard, folder.getLandSquareFileCount(),
                squares, regions);
    return 0;
  }
  std::printf("%s: land area file, version %d, %u bytes\n", path.c_str(), h.version, file.getSize());
  // The max bounds are exclusive, so the last index is max - 1: minX 0 and maxX 4 print as "0..3".
  std::printf("squares    x %d..%d, z %d..%d\n", h.minX, h.maxX - 1, h.minZ, h.maxZ - 1);
  std::printf("regions    x %d..%d, z %d..%d\n", h.regionMinX(), h.regionMaxX() - 1, h.regionMinZ(), h.regionMaxZ() - 1);
  std::printf("templates  %d square, %d region; defaults %u and %u\n", squareTemplates, regionTemplates,
              h.defaultSquareStandard, h.defaultRegionStandard);
  if (opened) {
    std::printf("folder     %d square files, %d square records, %d region records\n", folder.getLandSquareFileCount(),
                squares, regions);
    // The folder's messages are printed only when its error text is not empty.
    if (*folder.GetError() != '\0') std::printf("messages\n%s", folder.GetError());
  }
  return 0;
}

bool recogniseArea(const unsigned char* data, size_t size, const std::string& path) {
  // An area file is any non-".ls" path that is at least header-sized and whose first int is the
  // version.
  return !squareFileName(path) && size >= sizeof(LandAreaFileHeader) && firstInt(data, size) == LandAreaFileHeader::kVersion;
}

bool verifyArea(const misc::mmf& file, KindFault& fault) {
  landscape_old::RecordFault f;
  if (landscape_old::VerifyLandAreaFile(file.getData(), file.getSize(), f)) return true;
  fault.what = f.what;
  fault.offset = f.offset;
  return false;
}

int infoSquares(const std::string& path, const misc::mmf& file, bool json) {
  // The section starts after the four-byte version. Record offsets are measured from that section
  // start, which is why file + 4 is added below.
  const auto& s = *reinterpret_cast<const LandscapeSquareSection*>(file.getData() + 4);
  if (json) {
    std::printf("{\"file\": %s, \"format\": \"land squares\", \"version\": 4, \"bytes\": %u, \"records\": [",
                jsonString(path).c_str(), file.getSize());
    bool first = true;
    for (uint32_t i = 0; i < s.count; ++i) {
      // A zero offset marks an empty slot, which is skipped.
      if (s.offsets()[i] == 0) continue;
      const auto& r = *reinterpret_cast<const SquareRecord*>(file.getData() + 4 + s.offsets()[i]);
      std::printf("%s\n {\"kind\": \"%s\", \"pos\": [%d, %d], \"level\": %u, \"triangles\": %u, \"vertices\": %u, \"parts\": %u}",
                  first ? "" : ",", kindOf(r), r.pos.x, r.pos.y, r.level, r.faceCount, r.vertexCount, r.partCount);
      first = false;
    }
    std::printf("]}\n");
    return 0;
  }
  std::printf("%s: land squares file, version 4, %u bytes\n", path.c_str(), file.getSize());
  std::printf("records    %u\n", s.count);
  for (uint32_t i = 0; i < s.count; ++i) {
    if (s.offsets()[i] == 0) continue;
    const auto& r = *reinterpret_cast<const SquareRecord*>(file.getData() + 4 + s.offsets()[i]);
    std::printf("  %s (%d, %d) level %u: %u triangles, %u vertices, %u parts%s\n", kindOf(r), r.pos.x, r.pos.y, r.level,
                r.faceCount, r.vertexCount, r.partCount, r.neighbours != 0 ? ", linked" : "");
  }
  return 0;
}

bool recogniseSquares(const unsigned char* data, size_t size, const std::string& path) {
  // The ".ls" name and the version alone decide; a short file reads as -1 and is rejected.
  return squareFileName(path) && firstInt(data, size) == LandAreaFileHeader::kVersion;
}

bool verifySquares(const misc::mmf& file, KindFault& fault) {
  landscape_old::RecordFault f;
  if (landscape_old::VerifyLandSquareFile(file.getData(), file.getSize(), f)) return true;
  fault.what = f.what;
  fault.offset = f.offset;
  return false;
}

// The ".ls" test keeps the two kinds apart, so their orders (squares at 8, area at 40) only set
// the listing order.
const FileKindRegistrar area({"land area", 40, recogniseArea, infoArea, verifyArea});
const FileKindRegistrar squares({"land squares", 8, recogniseSquares, infoSquares, verifySquares});

}  // namespace

}  // namespace tool

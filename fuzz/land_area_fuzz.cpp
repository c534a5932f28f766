// Area files of the previous surface generation from outside, in a folder with one square file:
// the input is the area file, then (after a 4-byte little-endian length of the area part when
// the input is long enough) the square file. The folder is opened as a host opens it, every cell
// and template looked up, queried through the previous generation's surface and a point moving
// over it, and a folder of at most 64 squares converted into a surface file that the surface
// verifier then reads. The structural check runs over the area bytes on its own.
// Nothing may crash or read outside the files.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_temp_file.h"
#include "fuzz/land_surface_queries.h"
#include "geomesh/landscape/surface_verify.h"
#include "geomesh/landscape_old/land_area_file.h"
#include "geomesh/landscape_old/land_verify.h"

namespace {

// A folder of this process for the area file, its square file and the converted file, removed
// when the process ends.
struct Folder {
  std::string path = fuzzing::tempFile("land_area") + ".d";
  Folder() { std::filesystem::create_directories(path); }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

const std::string& folder() {
  static const Folder dir;
  return dir.path;
}

void write(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t areaSize = size;
  const uint8_t* square = nullptr;
  size_t squareSize = 0;
  if (size >= 4) {
    uint32_t n;
    std::memcpy(&n, data, 4);
    if (n <= size - 4) {
      areaSize = n;
      square = data + 4 + n;
      squareSize = size - 4 - n;
      data += 4;
    }
  }
  std::vector<uint64_t> aligned((areaSize + 7) / 8 + 1);
  if (areaSize) std::memcpy(aligned.data(), data, areaSize);
  landscape_old::RecordFault fault;
  landscape_old::VerifyLandAreaFile(aligned.data(), areaSize, fault);

  const std::string area = folder() + "/area.dat", squares = folder() + "/a.ls", out = folder() + "/out.srf";
  write(area, data, areaSize);
  if (square != nullptr) {
    write(squares, square, squareSize);
  } else {
    std::error_code ec;
    std::filesystem::remove(squares, ec);
  }
  landscape_old::LandAreaFile file;
  FILETIME version;
  if (!file.Open(area.c_str(), version, true)) return 0;
  intpoint lo, hi, rlo, rhi;
  file.getSquaresBound(lo, hi);
  file.getRegionsBound(rlo, rhi);
  const int64_t cells = (int64_t{hi.x} - lo.x) * (int64_t{hi.y} - lo.y);
  for (int x = lo.x - 1; x <= hi.x && x < lo.x + 16; ++x) {
    for (int z = lo.y - 1; z <= hi.y && z < lo.y + 16; ++z) {
      const intpoint cell(x, z);
      for (int level = 0; level < 4; ++level) {
        file.getSquare(level, cell);
        file.getRegion(level, cell);
      }
      file.getSquareTemplate(file.getSquareType(cell), 0);
      file.getRegionTemplate(file.getRegionType(cell), 0);
    }
  }
  for (int i = -1; i <= file.getTemplateCount(); ++i) file.getTemplate(i);
  for (int i = -1; i <= file.getSquareCount() && i < 256; ++i) file.getSquare(i);
  int n;
  file.getSquares(n);
  file.getRegions(n);
  fuzzing::queryOldSurface(area);
  if (cells <= 64) {
    file.SetProgress([](int, int) {});
    if (file.ConvertToNewFormat(out.c_str())) {
      landscape::SurfaceFault f;
      landscape::VerifySurfaceFile(out.c_str(), f);
    }
  }
  return 0;
}

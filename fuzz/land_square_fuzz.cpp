// Square files of the previous surface generation from outside: opened as a folder's square file
// is (every record checked, damaged ones left out), each record handed out queried through the
// square walks, converted into a current square at levels 0 and 2, and reduced by
// GenerateSquareMipLevel; and the file as one of a folder whose bounds start at its first level-0
// square record, queried through the previous generation's surface (land_surface_queries.h). The
// structural check runs over the same bytes on its own. Nothing may
// crash or read outside the file.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_temp_file.h"
#include "fuzz/land_surface_queries.h"
#include "geomesh/landscape/square.h"
#include "geomesh/landscape_old/land_edit.h"
#include "geomesh/landscape_old/land_square_file.h"
#include "geomesh/landscape_old/land_verify.h"
#include "geomesh/landscape_old/testing/old_folder_writer.h"
#include "misc/error.h"
#include "misc/mmf_write.h"

namespace {

void query(const landscape_old::SquareRecord& r) {
  const float points[][2] = {{0, 0}, {-5000, -5000}, {5000, 5000}, {2500, -1250}, {-4999.5f, 3000}, {1e9f, 0}};
  for (const auto& p : points) {
    const uint32_t face = r.findTrg(p[0], p[1]);
    r.getHeight(p[0], p[1]);
    r.isInTrg(p[0], p[1], face);
    E3::Vector a, b, c, n, out;
    r.getFaceSpecs(face, a, b, c, n);
    r.segmentSideOut(E3::Vector(p[0], 100, p[1]), E3::Vector(-p[1], -100, p[0]), face, &out);
    r.segmentFaceIntersect(E3::Vector(p[0], 100, p[1]), E3::Vector(p[0], -100, p[1]), face, &out);
  }
  landscape_old::faceref ref(0, static_cast<uint16_t>(r.startFace));
  E3::Vector hit, pts[64];
  r.segmentSquareIntersect(E3::Vector(-6000, 500, -4000), E3::Vector(6000, -500, 4000), ref, &hit);
  ref = landscape_old::faceref(0, 0);
  r.envelopeSquare(E3::Vector(-5000, 0, 0), E3::Vector(5000, 0, 0), pts, 64, ref);
  for (uint16_t side = 1; side <= 4; ++side) {
    landscape_old::faceref s(side, 0);
    r.getFace(s);
  }
  for (int p = 0; p < r.getNumParts(); ++p) {
    r.getPart(p)->getTexture();
    r.getPart(p)->getSemantic();
    if (r.getNumFaces(p) > 0) r.getFaceVert(p, 0);
    if (r.getNumVrts(p) > 0) r.getVert(p, r.getNumVrts(p) - 1);
  }
}

// One image for the process (reachable to the end), taken back after each record.
misc::mmf_write& scratch() {
  static misc::mmf_write* image = [] {
    auto* i = new misc::mmf_write(8);
    i->Create(nullptr, 16 << 20);
    return i;
  }();
  return *image;
}

void convert(landscape_old::SquareRecord& r) {
  misc::mmf_write& image = scratch();
  const int used = image.getUsed();
  for (int level : {0, 2}) {
    try {
      auto* s = ::new (image.AllocateBlock(sizeof(landscape::Square))) landscape::Square(r, image, level);
      s->getHeight(10, 10);
    } catch (const misc::error&) {
    }
  }
  try {
    auto* dest = static_cast<landscape_old::SquareRecord*>(
        image.AllocateBlock(sizeof(landscape_old::SquareRecord) + sizeof(landscape_old::SquareRecord::Part) * r.partCount));
    if (r.faceCount <= 2048) landscape_old::GenerateSquareMipLevel(&r, dest, image, 0.3f, 1000, false, nullptr);
  } catch (const misc::error&) {
  }
  image.setUsed(used);
}

// A folder of this process for the surface's area and square files, removed when it ends.
struct Folder {
  std::string path = fuzzing::tempFile("land_square") + ".d";
  Folder() { std::filesystem::create_directories(path); }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

// The square file in a folder whose area file covers the 2 x 2 squares from the cell of its first
// level-0 square record, without templates (other cells throw), queried through the surface.
void querySurface(const uint8_t* data, size_t size, const landscape_old::LandSquareFile& file) {
  const landscape_old::SquareRecord* first = nullptr;
  for (uint32_t i = 0; i < file.getSquareCount() && first == nullptr; ++i) {
    const landscape_old::SquareRecord* r = file.getSquare(static_cast<int>(i));
    if (r != nullptr && r->isSquare() && r->level == 0) first = r;
  }
  if (first == nullptr) return;
  static const Folder folder;
  landscape_old::testing::AreaLayout area;
  area.minX = first->pos.x, area.maxX = first->pos.x + 2;
  area.minZ = first->pos.y, area.maxZ = first->pos.y + 2;
  const std::string areaPath = folder.path + "/area.dat";
  landscape_old::testing::writeFile(areaPath, landscape_old::testing::makeAreaFile(area));
  landscape_old::testing::writeFile(folder.path + "/a.ls", landscape_old::testing::Bytes(data, data + size));
  fuzzing::queryOldSurface(areaPath);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint64_t> aligned((size + 7) / 8 + 1);
  if (size) std::memcpy(aligned.data(), data, size);
  landscape_old::RecordFault fault;
  landscape_old::VerifyLandSquareFile(aligned.data(), size, fault);

  const std::string& path = fuzzing::tempFile("land_square");
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  landscape_old::LandSquareFile file;
  if (!file.Open(path.c_str(), true)) return 0;
  const uint32_t n = file.getSquareCount();
  for (uint32_t i = 0; i < n && i < 64; ++i) {
    landscape_old::SquareRecord* r = file.getSquare(static_cast<int>(i));
    if (r == nullptr) continue;
    query(*r);
    convert(*r);
  }
  file.getSquare(-1);
  file.getSquare(static_cast<int>(n));
  querySurface(data, size, file);
  return 0;
}

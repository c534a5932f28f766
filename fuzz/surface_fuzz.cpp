// Surface files from outside, opened as a host opens them: no verifier first, straight into
// lSurface::Init and the ground queries a host makes (which check what they follow themselves).
// The structural verifier runs over the same bytes as a reader of its own; the trusting lookups
// of lSurfaceFile (IsSea) only on files it passes. Nothing may crash or read outside the file.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_temp_file.h"
#include "geomesh/landscape/surface.h"
#include "geomesh/landscape/surface_file.h"
#include "geomesh/landscape/surface_verify.h"
#include "misc/error.h"

namespace {

void query(landscape::lSurface& s, const landscape::lSurfaceFile& file) {
  const float x0 = -100000.0f + static_cast<float>(file.minX) * 10000.0f;
  const float z0 = -160000.0f + static_cast<float>(file.minZ) * 10000.0f;
  const float w = static_cast<float>(int64_t{file.maxX} - file.minX) * 10000.0f;
  const float d = static_cast<float>(int64_t{file.maxZ} - file.minZ) * 10000.0f;
  for (int i = 0; i <= 8; ++i) {
    float x = x0 + w * static_cast<float>(i) / 8, z = z0 + d * static_cast<float>(8 - i) / 8;
    s.getHeight(x, z);
    s.getFaceType(x, z);
    E3::Vector a, b, c, n;
    s.getFaceSpecs(x, z, a, b, c, n);
    uint32_t face;
    intpoint square;
    s.getFaceId(x, z, face, square);
    s.getFaceSpecs(square, face + static_cast<uint32_t>(i), a, b, c, n);
    s.getDirtyHeight(x, z, 5000);
    s.getDirtyHeight(square, i % 4);
    s.getSquare(square, i % 4);
  }
  E3::Vector hit, pts[256];
  s.segmentIntersect(E3::Vector(x0 - 10, 500, z0 - 10), E3::Vector(x0 + w + 10, -500, z0 + d + 10), &hit);
  s.segmentIntersect(E3::Vector(x0 + w, 1000, z0), E3::Vector(x0, -1000, z0 + d), &hit);
  // Along a grid line and through a square corner: the walks' tie rules.
  s.segmentIntersect(E3::Vector(x0, 300, z0 + 5000), E3::Vector(x0 + w, -300, z0 + 5000), &hit);
  s.segmentIntersect(E3::Vector(x0 + 5000, 300, z0 + 5000), E3::Vector(x0 + 15000, -300, z0 + 15000), &hit);
  s.envelopeSurface(E3::Vector(x0, 0, z0 + d / 3), E3::Vector(x0 + w, 0, z0 + d / 2), pts, 256);
  s.envelopeSurface(E3::Vector(x0 + 5000, 0, z0), E3::Vector(x0 + 5000, 0, z0 + d), pts, 256);
  s.GetRegion(intpoint(file.minX >> 1, file.minZ >> 1));
  intpoint cell;
  int level;
  std::string what;
  uint64_t offset;
  while (landscape::NextSurfaceDamage(&s, cell, level, what, offset)) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A mapping is page-aligned; give the verifier the same.
  std::vector<uint64_t> aligned((size + 7) / 8 + 1);
  if (size) std::memcpy(aligned.data(), data, size);
  landscape::SurfaceFault fault;
  const bool sound = landscape::VerifySurfaceFile(aligned.data(), size, fault);

  const std::string& path = fuzzing::tempFile("surface");
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  landscape::lSurface* s = landscape::CreateLandSurface();
  try {
    s->Init(nullptr, path.c_str());
    if (landscape::lSurfaceFile* file = s->getSurfaceFile()) {
      // Once walking the squares plainly (the first queries in a square), once over their
      // acceleration data, built on first use.
      query(*s, *file);
      landscape::SetGroundCacheAdmission(s, 0);
      query(*s, *file);
      if (sound) {
        const float x0 = -100000.0f + static_cast<float>(file->minX) * 10000.0f;
        const float z0 = -160000.0f + static_cast<float>(file->minZ) * 10000.0f;
        Box box;
        box.InsertPoint(Vector3(x0, -1e6f, z0), true);
        box.InsertPoint(Vector3(x0 + 20000, 1e6f, z0 + 20000), false);
        file->IsSea(box);
      }
    }
  } catch (const misc::error&) {
  }
  s->Exit();
  s->Release();
  return 0;
}

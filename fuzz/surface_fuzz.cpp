// Surface files from outside: the structural verifier first, then, on files that pass it, the
// ground queries a host makes (through the mapped file, as a host opens it). Nothing may crash
// or read outside the file.
#include <cstdint>
#include <cstring>
#include <fstream>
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
    s.getDirtyHeight(x, z, 5000);
  }
  E3::Vector hit, pts[256];
  s.segmentIntersect(E3::Vector(x0 - 10, 500, z0 - 10), E3::Vector(x0 + w + 10, -500, z0 + d + 10), &hit);
  s.segmentIntersect(E3::Vector(x0 + w, 1000, z0), E3::Vector(x0, -1000, z0 + d), &hit);
  s.envelopeSurface(E3::Vector(x0, 0, z0 + d / 3), E3::Vector(x0 + w, 0, z0 + d / 2), pts, 256);
  Box box;
  box.InsertPoint(Vector3(x0, -1e6f, z0), true);
  box.InsertPoint(Vector3(x0 + w, 1e6f, z0 + d), false);
  file.IsSea(box);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A mapping is page-aligned; give the verifier the same.
  std::vector<uint64_t> aligned((size + 7) / 8 + 1);
  if (size) std::memcpy(aligned.data(), data, size);
  landscape::SurfaceFault fault;
  if (!landscape::VerifySurfaceFile(aligned.data(), size, fault)) return 0;

  const std::string& path = fuzzing::tempFile("surface");
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  landscape::lSurface* s = landscape::CreateLandSurface();
  try {
    s->Init(nullptr, path.c_str());
    if (landscape::lSurfaceFile* file = s->getSurfaceFile()) query(*s, *file);
  } catch (const misc::error&) {
  }
  s->Exit();
  s->Release();
  return 0;
}

// Surface files from outside, opened as a host opens them: no verifier first, straight into
// lSurface::Init and the ground queries a host makes (which check what they follow themselves).
// The structural verifier runs over the same bytes as a reader of its own; the trusting lookups
// of lSurfaceFile (IsSea) only on files it passes. The surface is the current dispatcher's: a
// point walks over it (steps of all lengths, vertices and corners of the grid, off the file) and
// the nearest water and land are searched from a few places. Nothing may crash or read outside
// the file.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_temp_file.h"
#include "geomesh/frame/host_image.h"
#include "geomesh/landscape/surface.h"
#include "geomesh/landscape/surface_file.h"
#include "geomesh/landscape/surface_verify.h"
#include "geomesh/terrain/point_on_surface.h"
#include "geomesh/terrain/terra_dispatch.h"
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

// A point driven over the file's rectangle and around it, and the searches of the nearest ground.
void walk(landscape::lSurface& s, const landscape::lSurfaceFile& file) {
  const float x0 = -100000.0f + static_cast<float>(file.minX) * 10000.0f;
  const float z0 = -160000.0f + static_cast<float>(file.minZ) * 10000.0f;
  const float w = static_cast<float>(int64_t{file.maxX} - file.minX) * 10000.0f;
  const float d = static_cast<float>(int64_t{file.maxZ} - file.minZ) * 10000.0f;
  landscape::lPointOnSurface p;
  float x = x0 - 3, z = z0 - 7;
  const float steps[] = {0.1f, 2.5f, 40, 625, 3000, 0.5f, 9999};
  for (int i = 0; i < 64; ++i) {
    if (i % 9 == 4) {  // a vertex of a 625 m grid, a square corner
      x = x0 + 625.0f * static_cast<float>(i % 17), z = z0 + 10000.0f * static_cast<float>(i % 3);
    } else {
      x += steps[i % 7] * (i % 2 ? 1.0f : 0.6f), z += steps[(i + 3) % 7] * (i % 3 ? 0.8f : -0.3f);
    }
    p.set(x, z);
    E3::Vector n;
    switch (i % 3) {
      case 0: p.getHeight(); p.getNormal(n); p.getTypeSurface(); break;
      case 1: p.getTypeSurface(); p.getHeight(); break;
      default: p.getNormal(n); p.isTypeSurfaceWater(); break;
    }
    p.IsOnWater();
    p.IsOnRunway();
    p.IsOnRoad();
  }
  const E3::Vector centre(x0 + w / 2, 0, z0 + d / 2), corner(x0, 0, z0);
  E3::Vector found;
  s.findClosest(centre, found, true, 30000);
  s.findClosest(corner, found, false, 30000);
  // Unbounded: the search ends at the surface's far corner (kept to small rectangles here, which
  // end soon).
  if (w * d <= 16 * 1e8f) s.findClosest(centre, found, true, INFINITY);
  Box box;
  box.InsertPoint(Vector3(x0, 0, z0), true);
  box.InsertPoint(Vector3(x0 + w, 0, z0 + d), false);
  math::matrixMN<math::t_rgb<unsigned char>> image(3, 5);
  landscape::lPointOnSurface::BuildSemanticBmp(box, image);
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
  lTerraDispatch* dispatch = CreateTerraDispatch();
  landscape::lSurface* s = dispatch->createSurface();
  SetTerraDispatch(dispatch);
  try {
    s->Init(nullptr, path.c_str());
    if (landscape::lSurfaceFile* file = s->getSurfaceFile()) {
      // Once walking the squares plainly (the first queries in a square), once over their
      // acceleration data, built on first use.
      query(*s, *file);
      landscape::SetGroundCacheAdmission(s, 0);
      query(*s, *file);
      walk(*s, *file);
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
  DestroyTerraDispatch(dispatch);
  s->Release();
  return 0;
}

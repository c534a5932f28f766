// Inputs a host or a file may get wrong: non-finite coordinates in queries and in the file's
// vertices give the "nothing found" answers or some finite answer, never undefined behaviour
// (the asan-ubsan build aborts on any).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

#include "geomesh/landscape/surface.h"
#include "geomesh/landscape/surface_verify.h"
#include "geomesh/landscape/testing/surface_fixture.h"
#include "platform/testing/temp_dir.h"

namespace landscape {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

void queryEverywhere(lSurface& s) {
  const float values[] = {kNaN, kInf, -kInf, 3e38f, -3e38f, 5000, 0};
  for (float x : values)
    for (float z : values) {
      s.getHeight(x, z);
      s.getFaceType(x, z);
      s.getDirtyHeight(x, z, 100);
      E3::Vector a, b, c, n, hit, pts[16];
      s.getFaceSpecs(x, z, a, b, c, n);
      s.segmentIntersect(E3::Vector(x, 100, z), E3::Vector(5000, -100, 5000), &hit);
      s.segmentIntersect(E3::Vector(5000, 100, 5000), E3::Vector(x, -100, z), &hit);
      s.envelopeSurface(E3::Vector(x, 0, z), E3::Vector(15000, 0, 15000), pts, 16);
    }
}

TEST(SurfaceInput, NonFiniteCoordinatesInQueriesAndVertices) {
  platform::testing::TempDir dir;
  const std::string path = dir.file("map.surface");
  {
    testing::SurfaceFixture fixture(64 << 20);
    auto height = [](float x, float z) { return 20 + 0.001f * x - 0.001f * z; };
    auto sem = [](intpoint, int, int) { return "Field"; };
    for (int x = 10; x < 12; ++x)
      for (int z = 16; z < 18; ++z) fixture.build(intpoint(x, z), 0, 4, height, sem);
    fixture.write(path);
    ASSERT_TRUE(fixture.failed.empty()) << fixture.log;
  }
  lSurface* s = CreateLandSurface();
  s->Init(nullptr, path.c_str());
  EXPECT_TRUE(std::isnan(s->getHeight(kNaN, 5000)) || s->getHeight(kNaN, 5000) == 0);
  queryEverywhere(*s);
  s->Exit();

  // The same file with every vertex coordinate of the first square made NaN: structurally it
  // is still sound, and the queries over it must stay defined.
  std::vector<char> bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const auto* header = reinterpret_cast<const lSurfaceFile*>(bytes.data());
  const Square* sq = header->levels[0].squares[0].get();
  ASSERT_NE(sq, nullptr);
  const size_t at = reinterpret_cast<const char*>(sq->verts.data()) - bytes.data();
  const size_t count = static_cast<size_t>(sq->verts.count()) * 3;
  for (size_t i = 0; i < count; ++i) std::memcpy(&bytes[at + i * 4], &kNaN, 4);
  const std::string bad = dir.file("nan.surface");
  std::ofstream(bad, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  SurfaceFault fault;
  EXPECT_TRUE(VerifySurfaceFile(bad.c_str(), fault)) << fault.what;
  s->Init(nullptr, bad.c_str());
  queryEverywhere(*s);
  s->Exit();
  s->Release();
}

}  // namespace
}  // namespace landscape

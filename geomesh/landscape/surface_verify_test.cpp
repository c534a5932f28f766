/*
 * Tests VerifySurfaceFile against one file built by the fixture: 2 x 2 cells at levels 0 and 1,
 * using two material names. verify copies the bytes into a uint64_t buffer so the image is 8-byte
 * aligned, as a mapping is. Each case cuts or corrupts a copy, then checks that a fault is found
 * and that its offset points at the expected field.
 */
#include "geomesh/landscape/surface_verify.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "geomesh/landscape/testing/surface_fixture.h"
#include "platform/testing/temp_dir.h"

namespace landscape {
namespace {

std::vector<uint8_t> readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class SurfaceVerify : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::SurfaceFixture fixture(64 << 20);
    auto height = [](float x, float z) { return 10 + 0.001f * x + 0.002f * z; };
    auto sem = [](intpoint, int i, int) { return i < 2 ? "Sea" : "Field"; };
    for (int x = 10; x < 12; ++x)
      for (int z = 16; z < 18; ++z) {
        fixture.build(intpoint(x, z), 0, 4, height, sem);
        fixture.build(intpoint(x, z), 1, 2, height, sem);
      }
    path_ = dir_.file("map.surface");
    fixture.write(path_);
    ASSERT_TRUE(fixture.failed.empty()) << fixture.log;
    bytes_ = readAll(path_);
    ASSERT_GT(bytes_.size(), sizeof(lSurfaceFile));
  }

  // A copy in memory aligned as a mapping is.
  bool verify(const std::vector<uint8_t>& bytes, SurfaceFault& fault) {
    // (size + 7) / 8 rounds up to whole words: 13 bytes need 2 words.
    std::vector<uint64_t> aligned((bytes.size() + 7) / 8);
    std::memcpy(aligned.data(), bytes.data(), bytes.size());
    // The true byte count is passed, not the padded buffer size, so a cut image really ends at the
    // cut.
    return VerifySurfaceFile(aligned.data(), bytes.size(), fault);
  }

  const lSurfaceFile& header() const { return *reinterpret_cast<const lSurfaceFile*>(bytes_.data()); }

  platform::testing::TempDir dir_;
  std::string path_;
  std::vector<uint8_t> bytes_;
};

TEST_F(SurfaceVerify, FileWrittenByTheBuilderIsSound) {
  SurfaceFault fault;
  EXPECT_TRUE(VerifySurfaceFile(path_.c_str(), fault)) << fault.what << " at " << fault.offset;
  EXPECT_TRUE(verify(bytes_, fault)) << fault.what;
}

TEST_F(SurfaceVerify, TruncatedFilesFailWithTheOffsetOfTheFirstReferenceCut) {
  SurfaceFault fault;
  // 100 bytes cannot hold the header, so the fault sits at offset 0.
  std::vector<uint8_t> shortHeader(bytes_.begin(), bytes_.begin() + 100);
  EXPECT_FALSE(verify(shortHeader, fault));
  EXPECT_EQ(fault.offset, 0u);

  // Cut anywhere after the header: some reference must now point past the end.
  // (The image is padded to 8 bytes, so the last 8-byte unit always holds referenced data.)
  for (size_t cut : {bytes_.size() - 8, bytes_.size() / 2, sizeof(lSurfaceFile) + 8}) {
    SCOPED_TRACE(cut);
    std::vector<uint8_t> cutBytes(bytes_.begin(), bytes_.begin() + static_cast<long>(cut));
    EXPECT_FALSE(verify(cutBytes, fault));
    // Wherever the image is cut, the reported field lies before the cut.
    EXPECT_LT(fault.offset, cut);
    EXPECT_FALSE(fault.what.empty());
  }
}

TEST_F(SurfaceVerify, CorruptedFieldsAreReportedAtTheirOffset) {
  struct Case {
    const char* name;
    size_t offset;   // of the 32-bit field changed
    int32_t value;
    size_t fault;    // offset of the field reported
  };
  // Offsets of header fields, taken from the layout of lSurfaceFile itself.
  const size_t levels = offsetof(lSurfaceFile, levels);
  const Case kCases[] = {
      {"version", 0, 2, 0},
      {"level vector count", levels, 1 << 28, levels},
      {"level vector offset", levels + 4, 0x7FFFFFF0, levels},
      {"heights offset", offsetof(lSurfaceFile, heights) + 4, -0x100000, offsetof(lSurfaceFile, heights)},
      {"inverted bounds", offsetof(lSurfaceFile, maxX), -100000, offsetof(lSurfaceFile, minX)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bad = bytes_;
    std::memcpy(&bad[c.offset], &c.value, 4);
    SurfaceFault fault;
    EXPECT_FALSE(verify(bad, fault));
    EXPECT_EQ(fault.offset, c.fault) << fault.what;
  }
}

TEST_F(SurfaceVerify, BadTriangleIndexInsideASquare) {
  // Find the first square of level 0 and make one of its triangles use a vertex it lacks.
  const lSurfaceFile& h = header();
  const Square* s = nullptr;
  for (int k = 0; k < h.levels[0].squares.count() && !s; ++k) s = h.levels[0].squares[k].get();
  ASSERT_NE(s, nullptr);
  // Corner b of triangle 3. The li3V record starts 2 bytes earlier, which is the offset the fault
  // names.
  size_t at = reinterpret_cast<const uint8_t*>(&s->faces[3].b) - bytes_.data();
  std::vector<uint8_t> bad = bytes_;
  // The vertex count is one past the last valid index.
  int16_t v = static_cast<int16_t>(s->verts.count());
  std::memcpy(&bad[at], &v, 2);
  SurfaceFault fault;
  EXPECT_FALSE(verify(bad, fault));
  EXPECT_EQ(fault.offset, at - 2);  // the triangle record
  EXPECT_NE(fault.what.find("triangle 3"), std::string::npos) << fault.what;
}

TEST(SurfaceVerifyInput, MissingFileAndNull) {
  SurfaceFault fault;
  EXPECT_FALSE(VerifySurfaceFile("/nonexistent/file.surface", fault));
  EXPECT_NE(fault.what.find("cannot open"), std::string::npos);
  // A null pointer with a nonzero size must still be refused.
  EXPECT_FALSE(VerifySurfaceFile(nullptr, 10, fault));
}

}  // namespace
}  // namespace landscape

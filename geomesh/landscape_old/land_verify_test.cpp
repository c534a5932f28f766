/*
 * Tests the verifiers on files built by the old-folder fixture. A sound area file and a sound
 * square file pass; one damaged field in each is caught with its message; too short and null
 * images are refused; and converting an area file reports progress once per square and region.
 */
#include "geomesh/landscape_old/land_verify.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "geomesh/landscape_old/land_area_file.h"
#include "geomesh/landscape_old/testing/old_folder_fixture.h"
#include "platform/testing/temp_dir.h"

namespace landscape_old {
namespace {

using testing::AreaLayout;
using testing::Bytes;
using testing::OldFolderFixture;

float flat(float, float) { return 5.0f; }

// The bounds give 2 x 3 squares and 1 x 1 regions, with one square template and one region
// template of constant height 5.
AreaLayout smallArea(OldFolderFixture& f) {
  AreaLayout a;
  a.minX = 0, a.maxX = 2, a.minZ = 0, a.maxZ = 3;
  a.squareTemplates = {f.square(intpoint(0, 0), 0, 2, flat, OldFolderFixture::all("Field"))};
  a.regionTemplates = {f.region(intpoint(0, 0), 3, 2, flat, OldFolderFixture::all("Field"))};
  return a;
}

// Copies into 8-byte aligned memory, as a mapping is.
struct Aligned {
  std::vector<uint64_t> words;
  size_t size;
  // One spare word is always allocated, so a size that is a multiple of 8 still fits: 44 bytes
  // give 6 words, or 48 bytes.
  explicit Aligned(const Bytes& b) : words(b.size() / 8 + 1), size(b.size()) { std::memcpy(words.data(), b.data(), b.size()); }
};

TEST(VerifyLandFiles, SoundFilesPassAndTheFirstFaultIsNamed) {
  OldFolderFixture f;
  const AreaLayout layout = smallArea(f);
  RecordFault fault;
  Aligned area(testing::makeAreaFile(layout));
  EXPECT_TRUE(VerifyLandAreaFile(area.words.data(), area.size, fault)) << fault.what;
  Aligned squares(testing::makeSquareFile({f.square(intpoint(0, 1), 0, 3, flat, OldFolderFixture::all("Lake")), Bytes{}}));
  EXPECT_TRUE(VerifyLandSquareFile(squares.words.data(), squares.size, fault)) << fault.what;

  Bytes bad = testing::makeAreaFile(layout);
  const auto* h = reinterpret_cast<LandAreaFileHeader*>(bad.data());
  // An offset of 2 cannot be aligned for the vertex type, so only the record check can catch it.
  testing::recordIn(bad, h->regionTemplateOffset, 0)->verts = 2;
  Aligned damaged(bad);
  // The header check still passes because it looks only at section counts and offsets, not into
  // records.
  EXPECT_TRUE(CheckAreaHeader(damaged.words.data(), damaged.size, fault));
  EXPECT_FALSE(VerifyLandAreaFile(damaged.words.data(), damaged.size, fault));
  EXPECT_EQ(fault.what, "vertices not aligned");

  Bytes file = testing::makeSquareFile({f.square(intpoint(0, 1), 0, 3, flat, OldFolderFixture::all("Lake"))});
  // Index 500 lies outside this square's vertices and must be refused.
  testing::recordIn(file, 4, 0)->getFaces()[4].b = 500;
  Aligned cut(file);
  EXPECT_FALSE(VerifyLandSquareFile(cut.words.data(), cut.size, fault));
  EXPECT_EQ(fault.what, "triangle index outside the vertices");
  // Three bytes cannot hold the 4-byte version.
  EXPECT_FALSE(VerifyLandSquareFile(cut.words.data(), 3, fault));
  EXPECT_FALSE(VerifyLandAreaFile(nullptr, 0, fault));
}

TEST(VerifyLandFiles, ConversionProgressCountsEveryCell) {
  OldFolderFixture f;
  platform::testing::TempDir dir;
  testing::writeFile(dir.file("area.dat"), testing::makeAreaFile(smallArea(f)));
  LandAreaFile area;
  FILETIME version;
  ASSERT_TRUE(area.Open(dir.file("area.dat").c_str(), version, true));
  std::vector<std::pair<int, int>> calls;
  area.SetProgress([&](int done, int total) { calls.emplace_back(done, total); });
  ASSERT_TRUE(area.ConvertToNewFormat(dir.file("out.srf").c_str())) << area.GetError();
  // 2 x 3 squares and 1 x 1 regions.
  ASSERT_EQ(calls.size(), 7u);
  EXPECT_EQ(calls.front(), std::make_pair(1, 7));
  EXPECT_EQ(calls.back(), std::make_pair(7, 7));
}

}  // namespace
}  // namespace landscape_old

/*
 * Tests the cdds pack file end to end. SetUp writes five entries with WriteCddsFile, taking their
 * textures from a software device whose rows are padded; two device textures are used, and one of
 * them serves three entries. The tests open that file with cdds::File::Open and look items up by
 * index and by name in any case. They check the shared texture records and each level's bytes, the
 * permanent level that the Texture constructor picks for a byte limit, and Open's refusal of
 * damaged headers and short files. A hand-laid fixture pins the byte layout and VerifyCddsFile's
 * fault texts, and damaged copies are walked only after they verify.
 */
#include "geomesh/textures/cdds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "geomesh/textures/test_textures.h"
#include "geomesh/textures/texture_file_writer.h"
#include "geomesh/textures/texture_verify.h"
#include "misc/error.h"
#include "platform/testing/temp_dir.h"

namespace {

using platform::gfx::SoftwareDevice;
using textures::testing::patternLevel;
using textures::testing::patternTexture;

using textures::testing::readFile;
using textures::testing::writeFile;

class CddsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SoftwareDevice::Limits limits;
    // Padded device rows mean the round trip below only matches patternLevel's packed bytes if the
    // writer packs each level's rows.
    limits.rowPadding = 8;
    device_ = std::make_unique<SoftwareDevice>(limits);
    a_ = patternTexture(*device_, 16, 8, 0, D3DFMT_DXT5, 1);
    b_ = patternTexture(*device_, 4, 4, 2, D3DFMT_X8R8G8B8, 2);
    path_ = dir_.file("pack.cdds");
    const std::string full(32, 'z');
    // Each entry is name, list, value, flag and texture. Four entries go to list 0 and "fog" to
    // list 2, so list 1 stays empty; the 32-character name is read back below with an explicit
    // length.
    textures::WriteCddsFile(path_.c_str(), {{"Water", 0, 7, true, a_},
                                            {"apple", 0, 1, false, b_},
                                            {"Cherry", 0, 2, false, a_},
                                            {full, 0, 3, false, b_},
                                            {"fog", 2, 4, false, b_}});
  }
  void TearDown() override {
    a_->Release();
    b_->Release();
  }

  platform::testing::TempDir dir_;
  std::unique_ptr<SoftwareDevice> device_;
  IDirect3DTexture8 *a_ = nullptr, *b_ = nullptr;
  std::string path_;
};

TEST_F(CddsTest, RoundTripAndLookups) {
  misc::mmf file;
  cdds::File* f = cdds::File::Open(path_.c_str(), file);
  ASSERT_NE(f, nullptr);
  // Only the four list 0 entries count there; list 1 has none.
  EXPECT_EQ(f->lists[0].count(), 4);
  EXPECT_EQ(f->lists[1].count(), 0);
  // By index: list 0 in name order.
  EXPECT_EQ(std::string(f->GetTexture(0, 0)->name), "apple");
  EXPECT_EQ(std::string(f->GetTexture(2, 0)->name), "Water");
  EXPECT_EQ(std::string(f->GetTexture(3, 0)->name, 32), std::string(32, 'z'));
  // List 3 holds nothing, index -1 and index 4 (equal to the count) are out of range, and list -1
  // does not exist; each gives null.
  EXPECT_EQ(f->GetTexture(0, 3), nullptr);
  EXPECT_EQ(f->GetTexture(-1, 0), nullptr);
  EXPECT_EQ(f->GetTexture(4, 0), nullptr);
  EXPECT_EQ(f->GetTexture(0, 1), nullptr);  // an empty list
  EXPECT_EQ(f->GetTexture(0, -1), nullptr);
  // By name, whatever the case; a missing name is not answered by its neighbour.
  struct Case {
    const char* name;
    int list;
    int value;  // -1: none
  };
  // The upper-case 32-character name must match the stored lower-case one. The 33-character name
  // must miss even though its first 32 characters equal it.
  const std::string full(32, 'Z'), longer(33, 'z');
  // "Wat" is a prefix and "waterfall" an extension of a stored name, and both must miss; "fog" is
  // found only in the list it was written to.
  const Case cases[] = {{"WATER", 0, 7}, {"cherry", 0, 2}, {"apple", 0, 1}, {full.c_str(), 0, 3},
                        {"banana", 0, -1}, {"Wat", 0, -1}, {"waterfall", 0, -1}, {longer.c_str(), 0, -1},
                        {"", 0, -1}, {"fog", 2, 4}, {"fog", 0, -1}, {"fog", 1, -1}, {"fog", 3, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cdds::Item* item = f->GetTexture(c.name, c.list);
    if (c.value < 0) {
      EXPECT_EQ(item, nullptr);
    } else {
      ASSERT_NE(item, nullptr);
      EXPECT_EQ(item->value, c.value);
    }
  }
  EXPECT_EQ(f->GetTexture(nullptr, 0), nullptr);
  // Items of one device texture share its record; levels are the device's bytes, rows packed.
  cdds::Item* water = f->GetTexture("water", 0);
  // The true flag written for Water reads back as 1.
  EXPECT_EQ(water->flag, 1);
  // Water and Cherry were both written from a_, so they share one Texture record.
  EXPECT_EQ(water->texture.get(), f->GetTexture("cherry", 0)->texture.get());
  const cdds::Texture* t = water->texture.get();
  EXPECT_EQ(t->format, static_cast<int32_t>(D3DFMT_DXT5));
  // 16 x 8 with 0 levels asked gives the full chain 16x8, 8x4, 4x2, 2x1, 1x1: five levels, so
  // surface(5) is past the end.
  ASSERT_EQ(t->size(), 5);
  EXPECT_EQ(t->surface(5), nullptr);
  EXPECT_EQ(t->surface(-1), nullptr);
  for (int i = 0; i < t->size(); ++i) {
    // Seed 1 matches the one passed to patternTexture for a_.
    std::vector<uint8_t> want = patternLevel(D3DFMT_DXT5, 16, 8, i, 1);
    ASSERT_EQ(t->surface(i)->size, static_cast<int32_t>(want.size()));
    EXPECT_EQ(0, std::memcmp(t->surface(i)->getData(), want.data(), want.size()));
  }
  // A copy inside the same image still designates the same levels.
  misc::mmf_write image(1);
  image.Create(nullptr, 1 << 16);
  // The Item copy is placed in a separate write image, and its texture link must still reach the
  // record inside the opened file.
  auto* copy = new (image) cdds::Item(*water);
  EXPECT_EQ(copy->texture.get(), water->texture.get());
  image.Release();
}

TEST_F(CddsTest, PermanentLevelIsTheFirstPastTheLimit) {
  // 256 x 256 L8: levels 65536 16384 4096 1024 256 64 16 4 1 bytes.
  IDirect3DTexture8* t = patternTexture(*device_, 256, 256, 0, D3DFMT_L8, 3);
  ASSERT_EQ(t->GetLevelCount(), 9u);
  struct Case {
    int64_t maxBytes;
    int permanent;
  };
  // The smallest five take 341, the smallest six 1365.
  for (Case c : {Case{341, 3}, Case{1364, 3}, Case{1365, 2}, Case{0, 8}, Case{1 << 20, 0}}) {
    misc::mmf_write image(1);
    image.Create(nullptr, 1 << 16);
    auto* record = new (image) cdds::Texture(t, c.maxBytes, image);
    EXPECT_EQ(record->permanentLevel, c.permanent) << c.maxBytes;
    // The limit only picks permanentLevel; all nine levels stay in the record.
    EXPECT_EQ(record->size(), 9);
    image.Release();
  }
  t->Release();
}

TEST_F(CddsTest, OpenRefusesWhatIsNotASoundFile) {
  std::vector<uint8_t> bytes = readFile(path_);
  misc::mmf file;
  EXPECT_EQ(cdds::File::Open(dir_.file("none").c_str(), file), nullptr);
  struct Case {
    const char* name;
    size_t at;
    int32_t value;
  };
  // Each case overwrites one 4-byte header field: the magic at 0, the version at 4, or the list
  // count at 8, made negative or larger than the file can hold.
  for (Case c : {Case{"magic", 0, 0x73646443}, Case{"version", 4, 1}, Case{"negative count", 8, -1},
                 Case{"count past the file", 8, 1000}}) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> copy = bytes;
    std::memcpy(&copy[c.at], &c.value, 4);
    writeFile(dir_.file("bad.cdds"), copy);
    EXPECT_EQ(cdds::File::Open(dir_.file("bad.cdds").c_str(), file), nullptr);
    // A refused file must leave the mapping closed.
    EXPECT_FALSE(file.isOpen());
  }
  // 31 bytes is less than the 32-byte header, and Open reports it by throwing misc::error rather
  // than returning null.
  writeFile(dir_.file("short.cdds"), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 31));
  try {
    cdds::File::Open(dir_.file("short.cdds").c_str(), file);
    ADD_FAILURE() << "no error";
  } catch (const misc::error& e) {
    EXPECT_STREQ(e.text(), "try outside file access");
  }
}

// Header, one list of one item, one L8 texture of 2 x 2 with two levels, laid out by hand.
TEST(CddsFixture, HandLaidBytesPinTheLayout) {
  // Header 32 bytes, one 4-byte list reference, a 64-byte item, a 40-byte texture record, two
  // 16-byte level records, and 8 bytes of level data: 180 in all.
  std::vector<uint8_t> b(32 + 4 + 64 + 40 + 32 + 8, 0);
  // Links hold the distance from the link's own position to its target, so the field at 12
  // pointing at 32 stores 20.
  auto put = [&](size_t at, int32_t v) { std::memcpy(&b[at], &v, 4); };
  std::memcpy(&b[0], "cdds", 4);
  put(8, 1);          // list 0: one item reference
  put(12, 32 - 12);   // at 32
  put(32, 36 - 32);   // the item at 36
  std::memcpy(&b[36], "Tile", 4);
  // The item's name takes 32 bytes, so its texture link sits at 68 and its value at 76.
  put(36 + 32, 100 - 68);  // texture at 100
  put(36 + 40, 5);         // value
  // The texture record holds height at 100, width at 104, format at 108, the permanent level at
  // 112 (left 0), the level count at 116 and the level-record link at 120.
  put(100, 2);             // height
  put(104, 2);             // width
  put(108, D3DFMT_L8);
  put(116, 2);                // two levels
  put(120, 140 - 120);        // level records at 140
  // Each level record is data link, size and two sides: level 0 is 2 x 2 with 4 bytes at 172, and
  // level 1 is 1 x 1 with 1 byte at 176.
  put(140, 172 - 140), put(144, 4), put(148, 2), put(152, 2);
  put(156, 176 - 156), put(160, 1), put(164, 1), put(168, 1);
  b[172] = 1, b[173] = 2, b[174] = 3, b[175] = 4, b[176] = 9;
  textures::FileFault fault;
  ASSERT_TRUE(textures::VerifyCddsFile(b.data(), b.size(), fault)) << fault.what;
  const auto* f = reinterpret_cast<const cdds::File*>(b.data());
  const cdds::Item* item = f->GetTexture("TILE", 0);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->value, 5);
  EXPECT_EQ(item->texture->surface(1)->getData()[0], 9);
  struct Bend {
    size_t at;
    int32_t value;
    const char* fault;
  };
  // Each bend must fail with the given text. A count of -2 is refused, as is an item reference of
  // 0 pointing at itself; the field at 72 is set to 500, and a texture link of 2000 runs past the
  // end. Three level records would need 48 bytes from 140, past 180. Zero levels are refused, and
  // a permanent level of 2 is refused with only two levels. A size of 5 is given for a 2 x 2 L8
  // level, and a data link of 100 runs past the end.
  for (Bend bend : {Bend{8, -2, "negative"}, Bend{32, 0, "item 0"}, Bend{36 + 36, 500, "link"},
                    Bend{68, 2000, "texture"}, Bend{116, 3, "level records"}, Bend{116, 0, "levels for"}, Bend{112, 2, "permanent"},
                    Bend{144, 5, "expected 4"}, Bend{156, 100, "bytes do not lie"}}) {
    SCOPED_TRACE(bend.fault);
    std::vector<uint8_t> copy = b;
    std::memcpy(&copy[bend.at], &bend.value, 4);
    EXPECT_FALSE(textures::VerifyCddsFile(copy.data(), copy.size(), fault));
    EXPECT_NE(fault.what.find(bend.fault), std::string::npos) << fault.what;
  }
}

TEST_F(CddsTest, DamagedCopiesNeverReadOutside) {
  const std::vector<uint8_t> good = readFile(path_);
  // Returns 0 for a copy that fails verification. Otherwise it looks up every item again by its
  // name and reads the last byte of every level, so any reader step that lies outside the bytes is
  // actually taken.
  auto walk = [](const std::vector<uint8_t>& bytes) {
    textures::FileFault fault;
    if (!textures::VerifyCddsFile(bytes.data(), bytes.size(), fault)) return 0u;
    const auto* f = reinterpret_cast<const cdds::File*>(bytes.data());
    unsigned sum = 0;
    for (int l = 0; l < cdds::File::kLists; ++l)
      for (int i = 0; cdds::Item* item = f->GetTexture(i, l); ++i) {
        sum += f->GetTexture(std::string(item->name, strnlen(item->name, 32)).c_str(), l) != nullptr;
        if (const cdds::Texture* t = item->texture.get())
          for (int k = 0; k < t->size(); ++k) sum += static_cast<unsigned char>(t->surface(k)->getData()[t->surface(k)->size - 1]);
      }
    return sum;
  };
  // The sound file must verify and produce a nonzero sum, or the damaged walks below would prove
  // nothing.
  ASSERT_NE(walk(good), 0u);
  // Every prefix of the file, from empty to one byte short, is walked.
  for (size_t cut = 0; cut < good.size(); ++cut)
    walk(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)));
  // Every aligned 4-byte word is bent by each of eight deltas, including both int32 extremes.
  for (size_t at = 0; at + 4 <= good.size(); at += 4)
    for (int32_t delta : {-1, 1, 4, -64, 64, 0x7fffffff, INT32_MIN, 40}) {
      std::vector<uint8_t> copy = good;
      textures::testing::bend(copy, at, delta);
      walk(copy);
    }
}

}  // namespace

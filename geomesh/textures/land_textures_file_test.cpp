/*
 * Tests the land textures file end to end. Files written from software-device textures are
 * reopened, and every entry, level and shared entry is compared with the pattern that made it. The
 * entry builders are driven directly to check the permanent level and refused input. Several
 * files, damaged copies and a hand-laid file check Open, the error text, PreLoad's bound and the
 * verifier.
 */
#include "geomesh/textures/land_textures_file.h"

#include <gtest/gtest.h>

#include <cstdio>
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
using Entry = TexFileHeader::texture;

using textures::testing::readFile;
using textures::testing::writeFile;

// Release is the only way to destroy the object, so the holder calls it.
struct Holder {  // a LandTexturesFile released at the end of the scope
  ILandTexturesFile* f = CreateLandTexturesFile();
  ~Holder() { f->Release(); }
  ILandTexturesFile* operator->() const { return f; }
};

// Releases device textures at the end of a scope.
struct Textures {
  std::vector<IDirect3DTexture8*> list;
  // add returns its argument, so a texture can be registered and passed on in one expression.
  IDirect3DTexture8* add(IDirect3DTexture8* t) {
    list.push_back(t);
    return t;
  }
  ~Textures() {
    for (auto* t : list)
      if (t) t->Release();
  }
};

class LandTexturesFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SoftwareDevice::Limits limits;
    limits.rowPadding = 12;  // the file must hold packed rows whatever the device's pitch
    device_ = std::make_unique<SoftwareDevice>(limits);
  }
  // Four textures of different formats and a fifth that shares the P8 one with its own palette.
  std::vector<textures::LandTextureSource> sources() {
    // The fifth source has no texture; the 2 makes it share source 2 (pal.bmp), as the round-trip
    // test checks through red->shared.
    std::vector<textures::LandTextureSource> s(5);
    s[0] = {"Grass.bmp", tex_.add(patternTexture(*device_, 64, 32, 0, D3DFMT_DXT1, 1))};
    s[1] = {"rock.tga", tex_.add(patternTexture(*device_, 8, 4, 0, D3DFMT_A8R8G8B8, 2))};
    s[2] = {"pal.bmp", tex_.add(patternTexture(*device_, 16, 16, 3, D3DFMT_P8, 3))};
    s[3] = {"dot.dds", tex_.add(patternTexture(*device_, 1, 1, 1, D3DFMT_L8, 4))};
    s[4] = {"pal_red.bmp", nullptr, 2, std::vector<tagPALETTEENTRY>(256, tagPALETTEENTRY{200, 10, 20, 0})};
    return s;
  }
  std::string build(const char* name = "land.tex") {
    std::string path = dir_.path() + "/" + name;
    textures::WriteLandTexturesFile(path.c_str(), sources());
    return path;
  }

  platform::testing::TempDir dir_;
  std::unique_ptr<SoftwareDevice> device_;
  Textures tex_;
};

TEST_F(LandTexturesFileTest, RoundTripKeepsEveryLevelAndEntry) {
  const std::string path = build();
  Holder f;
  ASSERT_TRUE(f->Open(path.c_str())) << f->GetError();
  ASSERT_EQ(f->getTexCount(), 5);
  // Name order, whatever the case.
  const char* expected[] = {"dot.dds", "Grass.bmp", "pal.bmp", "pal_red.bmp", "rock.tga"};
  // pal.bmp sorts before pal_red.bmp because '.' is below '_'. Grass.bmp falls between dot and pal
  // whatever its capital letter.
  for (int i = 0; i < 5; ++i) EXPECT_STREQ(f->getTextureName(i), expected[i]);
  EXPECT_EQ(f->getTextureName(5), nullptr);
  EXPECT_EQ(f->getTexture(-1), nullptr);
  EXPECT_EQ(f->getTexture(5), nullptr);
  EXPECT_EQ(f->getTex("nothing"), nullptr);

  struct Case {
    const char* name;
    D3DFORMAT format;
    int w, h, levels, alpha, permanent;
    uint32_t seed;
  };
  // DXT1 64 x 32: levels 1024 256 64 16 8 8 8 bytes, all within 4096.
  // A8R8G8B8 8 x 4: 128 32 8 4 bytes. P8 16 x 16, 3 levels: 256 64 16.
  const Case cases[] = {{"GRASS.BMP", D3DFMT_DXT1, 64, 32, 7, 0, 0, 1},
                        {"rock.tga", D3DFMT_A8R8G8B8, 8, 4, 4, 1, 0, 2},
                        {"Pal.bmp", D3DFMT_P8, 16, 16, 3, 0, 0, 3},
                        {"dot.dds", D3DFMT_L8, 1, 1, 1, 1, 0, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Entry* e = f->getTex(c.name);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->format, static_cast<int32_t>(c.format));
    EXPECT_EQ(e->width, c.w);
    EXPECT_EQ(e->height, c.h);
    EXPECT_EQ(e->alpha, c.alpha);
    EXPECT_EQ(e->permanentLevel, c.permanent);
    EXPECT_TRUE(e->palette.isNull());  // entries with levels of their own keep no palette
    ASSERT_EQ(e->surfaces.count(), c.levels);
    for (int i = 0; i < c.levels; ++i) {
      const TexFileHeader::surface& s = e->surfaces[i];
      std::vector<uint8_t> want = patternLevel(c.format, c.w, c.h, i, c.seed);
      ASSERT_EQ(s.size, static_cast<int32_t>(want.size()));
      // Each level halves the sides but never below 1, so 64 x 32 has 7 levels and ends at 1 x 1.
      EXPECT_EQ(s.width, std::max(1, c.w >> i));
      EXPECT_EQ(s.height, std::max(1, c.h >> i));
      EXPECT_EQ(0, std::memcmp(s.getData(), want.data(), want.size())) << "level " << i;
    }
  }
  Entry* red = f->getTex("PAL_RED.BMP");
  Entry* pal = f->getTex("pal.bmp");
  ASSERT_NE(red, nullptr);
  EXPECT_EQ(red->shared.get(), pal);
  EXPECT_EQ(red->surfaces.count(), 0);
  // levels() hands back the shared entry's own records.
  EXPECT_EQ(&red->levels(), &pal->surfaces);
  EXPECT_EQ(red->width, 16);
  EXPECT_EQ(red->format, static_cast<int32_t>(D3DFMT_P8));
  ASSERT_FALSE(red->palette.isNull());
  EXPECT_EQ(red->palette.get()[255].peRed, 200);
  EXPECT_EQ(device_->readOnlyViolations(), 0);
  // PreLoad is not on the interface, hence the cast.
  dynamic_cast<LandTexturesFile*>(f.f)->PreLoad();
}

TEST_F(LandTexturesFileTest, PermanentLevelCountsTheSmallLevels) {
  struct Case {
    const char* name;
    UINT w, h, levels;
    D3DFORMAT format;
    int permanent;
  };
  // A levels value of 0 asks for the full chain, as the seven sizes of the 64 x 64 case show. The
  // 8 x 8 L8 chain is 64, 16, 4 and 1 bytes, 85 in all.
  const Case cases[] = {
      // 16384 4096 1024 256 64 16 4: the smallest five take 1364, with level 1 5460 bytes.
      {"some fit", 64, 64, 0, D3DFMT_A8R8G8B8, 2},
      // 4096 exactly fits.
      {"limit exactly", 32, 32, 1, D3DFMT_A8R8G8B8, 0},
      // Even the smallest level (16384 bytes) is larger than 4096.
      {"none fits", 128, 128, 2, D3DFMT_A8R8G8B8, 1},
      {"all fit", 8, 8, 0, D3DFMT_L8, 0},
  };
  misc::mmf_write image(4);
  image.Create(nullptr, 1 << 22);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IDirect3DTexture8* t = tex_.add(patternTexture(*device_, c.w, c.h, c.levels, c.format, 9));
    // The entry is built in place in the image, as a file's entries are.
    Entry* e = new (image) Entry();
    e->init(t, c.name, nullptr, nullptr, image);
    EXPECT_EQ(e->permanentLevel, c.permanent);
  }
  image.Release();
}

TEST_F(LandTexturesFileTest, BuildersRefuseWhatWouldBreakTheFile) {
  IDirect3DTexture8* t = tex_.add(patternTexture(*device_, 8, 8, 0, D3DFMT_L8, 5));
  misc::mmf_write image(4);
  image.Create(nullptr, 1 << 20);
  Entry* e = new (image) Entry();
  const std::string name31(31, 'n'), name32(32, 'n');
  // 32 characters leave no room for the terminator, and the refusal comes before any write.
  EXPECT_THROW(e->init(t, name32.c_str(), nullptr, nullptr, image), misc::error);
  EXPECT_EQ(e->name[0], 0);  // nothing written
  e->init(t, name31.c_str(), nullptr, nullptr, image);
  EXPECT_EQ(std::string(e->name), name31);
  // 8 x 8 with a full chain has sides of 8, 4, 2 and 1 pixels.
  ASSERT_EQ(e->surfaces.count(), 4);
  struct Range {
    int from, to;
  };
  // Each range lies outside the four levels or runs the wrong way.
  for (Range r : {Range{4, 0}, Range{3, -1}, Range{1, 2}, Range{-1, -1}}) {
    SCOPED_TRACE(std::to_string(r.from) + ".." + std::to_string(r.to));
    EXPECT_THROW(e->initsurfaces(t, r.from, r.to, image), misc::error);
  }
  // A level that cannot be locked is refused, and its record stays empty.
  device_->failNthLock(1);
  // The failed lock must not take any image space.
  const int used = image.getUsed();
  EXPECT_THROW(e->initsurfaces(t, 3, 3, image), misc::error);
  EXPECT_EQ(image.getUsed(), used);
  EXPECT_TRUE(e->surfaces[3].data.isNull());
  // Another texture's levels do not fit this entry.
  IDirect3DTexture8* other = tex_.add(patternTexture(*device_, 16, 16, 0, D3DFMT_L8, 6));
  // Level 3 of the 16 x 16 texture is 2 x 2, where this entry expects 1 x 1.
  EXPECT_THROW(e->initsurfaces(other, 3, 0, image), misc::error);
  e->initsurfaces(t, 3, 0, image);
  // Level 0 of 8 x 8 L8 is one byte a pixel, with rows packed despite the device's padding.
  EXPECT_EQ(e->surfaces[0].size, 64);
  // A second hop of sharing.
  Entry* a = new (image) Entry();
  a->init(nullptr, "a", nullptr, e, image);
  Entry* b = new (image) Entry();
  // a already shares e, so sharing a would make a second hop.
  EXPECT_THROW(b->init(nullptr, "b", nullptr, a, image), misc::error);
  image.Release();

  // A default-pool texture cannot be read back: nothing is written, an old file stays.
  const std::string path = build("keep.tex");
  const std::vector<uint8_t> before = readFile(path);
  std::vector<textures::LandTextureSource> bad = {
      {"x", tex_.add(patternTexture(*device_, 8, 8, 1, D3DFMT_L8, 1, D3DPOOL_DEFAULT))}};
  EXPECT_THROW(textures::WriteLandTexturesFile(path.c_str(), bad), misc::error);
  EXPECT_EQ(readFile(path), before);
}

TEST_F(LandTexturesFileTest, LaterFilesWinAndFailuresKeepWhatWasOpen) {
  std::string first = build("a.tex");
  std::vector<textures::LandTextureSource> second = {
      {"GRASS.bmp", tex_.add(patternTexture(*device_, 4, 4, 1, D3DFMT_L8, 8))},
      {"", tex_.add(patternTexture(*device_, 4, 4, 1, D3DFMT_L8, 8))}};  // not listed
  std::string secondPath = dir_.path() + "/b.tex";
  textures::WriteLandTexturesFile(secondPath.c_str(), second);

  Holder f;
  ASSERT_TRUE(f->Open(first.c_str()));
  ASSERT_TRUE(f->Open(secondPath.c_str()));
  // GRASS.bmp matches Grass.bmp whatever the case and replaces it. The empty name is not listed,
  // so the count stays 5.
  EXPECT_EQ(f->getTexCount(), 5);
  EXPECT_EQ(f->getTex("grass.BMP")->format, static_cast<int32_t>(D3DFMT_L8));

  std::vector<uint8_t> bytes = readFile(first);
  std::string versioned = dir_.path() + "/v.tex", cut = dir_.path() + "/cut.tex", bent = dir_.path() + "/bent.tex";
  // Byte 0 is the low byte of the version.
  bytes[0] = 11;
  writeFile(versioned, bytes);
  // 20 bytes are fewer than the 24-byte header.
  writeFile(cut, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 20));
  bytes[0] = 12;
  bytes[4] = 100;  // 100 entries
  writeFile(bent, bytes);
  const std::string missing = dir_.path() + "/missing.tex";
  EXPECT_FALSE(f->Open(missing.c_str()));
  EXPECT_FALSE(f->Open(versioned.c_str()));
  EXPECT_FALSE(f->Open(cut.c_str()));
  EXPECT_FALSE(f->Open(bent.c_str()));
  // The catch-all line ends with the path and no line end, so the damage reason follows straight
  // after it.
  EXPECT_EQ(std::string(f->GetError()),
            "File not found\nUnsupported version\nundefined error file " + cut +
                "Damaged file: 100 entries do not lie inside the file at offset 4\n");
  // The failed opens leave the entries of the first two files.
  EXPECT_EQ(f->getTexCount(), 5);
  EXPECT_NE(f->getTex("rock.tga"), nullptr);
  f->Close();
  EXPECT_EQ(f->getTexCount(), 0);
  EXPECT_EQ(f->getTexture(0), nullptr);
}

TEST_F(LandTexturesFileTest, PreLoadTrustsTheTotalOnlyAsFarAsTheFile) {
  std::vector<uint8_t> bytes = readFile(build());
  const int32_t huge = INT32_MAX;
  // Offset 12 is totalSize, and the file still opens with it.
  std::memcpy(&bytes[12], &huge, 4);
  const std::string path = dir_.path() + "/huge.tex";
  writeFile(path, bytes);
  LandTexturesFile* f = static_cast<LandTexturesFile*>(CreateLandTexturesFile());
  ASSERT_TRUE(f->Open(path.c_str()));
  f->PreLoad();  // must stop at the end of the mapping
  f->FreePermanent();
  f->Release();
}

// A file laid out by hand: one L8 entry of 2 x 1 pixels with one level.
TEST(LandTexturesFileFixture, HandLaidBytesPinTheLayout) {
  // The header is 24 bytes, then one 68-byte entry at 24, one 16-byte level record at 92, and
  // level data at 108.
  std::vector<uint8_t> b(24 + 68 + 16 + 4, 0);
  auto put = [&](size_t at, int32_t v) { std::memcpy(&b[at], &v, 4); };
  put(0, 12);
  put(4, 1);        // one entry
  put(8, 24 - 8);   // at offset 24, counted from the field
  // totalSize covers the whole 112 bytes.
  put(12, static_cast<int32_t>(b.size()));
  std::memcpy(&b[24], "Hand", 5);
  put(24 + 32, 1);   // height
  put(24 + 36, 2);   // width
  put(24 + 40, D3DFMT_L8);
  put(24 + 44, 0);   // permanent level
  b[24 + 56] = 1;    // alpha
  put(24 + 60, 1);   // one level
  // The entry's level list field at 88 points 4 bytes on, to the record at 92.
  put(24 + 64, 92 - (24 + 64));
  put(92, 108 - 92);  // level data at 108
  put(96, 2);
  put(100, 1);
  put(104, 2);
  b[108] = 0x11;
  b[109] = 0x22;
  textures::FileFault fault;
  // The hand-laid bytes must pass before each bend below is tried against them.
  ASSERT_TRUE(textures::VerifyLandTexturesFile(b.data(), b.size(), fault)) << fault.what;
  const auto* h = reinterpret_cast<const TexFileHeader*>(b.data());
  const Entry& e = h->textures[0];
  EXPECT_STREQ(e.name, "Hand");
  EXPECT_EQ(e.levels()[0].getData()[1], 0x22);

  struct Bend {
    const char* name;
    size_t at;
    int32_t value;
    const char* fault;
  };
  // shared sits at 76, so -4 points to 72, inside the entry, and -52 points to 24, the entry
  // itself. The palette field at 72 plus 40 gives 112, the file's end.
  const Bend bends[] = {
      {"negative count", 4, -1, "entries do not lie"},
      {"width 0", 24 + 36, 0, "size"},
      {"width too large", 24 + 36, 16385, "size"},
      {"unknown format", 24 + 40, 99, "unknown format"},
      {"permanent past the levels", 24 + 44, 1, "permanent level"},
      {"palette outside", 24 + 48, 40, "palette"},
      {"shared mid-entry", 24 + 52, -4, "not an entry"},
      {"shared itself", 24 + 52, -52, "shares another"},
      {"two levels for 2 x 1", 24 + 60, 2, "level records"},
      {"level size", 96, 3, "bytes, expected 2"},
      {"level width", 104, 1, "expected 2 x 1"},
      {"level data outside", 92, 100, "do not lie inside"},
      {"level data null", 92, 0, "do not lie inside"},
  };
  // 32 non-zero bytes leave the name with no terminator.
  std::vector<uint8_t> unterminated = b;
  std::memset(&unterminated[24], 'A', 32);
  EXPECT_FALSE(textures::VerifyLandTexturesFile(unterminated.data(), unterminated.size(), fault));
  EXPECT_NE(fault.what.find("not terminated"), std::string::npos) << fault.what;
  for (const Bend& bend : bends) {
    SCOPED_TRACE(bend.name);
    // Each bend writes one word into a fresh copy, so faults never combine.
    std::vector<uint8_t> copy = b;
    std::memcpy(&copy[bend.at], &bend.value, 4);
    EXPECT_FALSE(textures::VerifyLandTexturesFile(copy.data(), copy.size(), fault));
    EXPECT_NE(fault.what.find(bend.fault), std::string::npos) << fault.what;
  }
}

// Every cut and every bent word of a real file: the verifier refuses it or everything it lets
// through reads inside the bytes (the copy is sized exactly, so a stray read is caught).
TEST_F(LandTexturesFileTest, DamagedCopiesNeverReadOutside) {
  const std::vector<uint8_t> good = readFile(build());
  // Refused copies give 0. Accepted ones read each name, the palette's last entry, the permanent
  // level and the last byte of every level, which is the far end of each region the file points
  // to.
  auto walk = [](const std::vector<uint8_t>& bytes) {
    textures::FileFault fault;
    if (!textures::VerifyLandTexturesFile(bytes.data(), bytes.size(), fault)) return 0u;
    const auto* h = reinterpret_cast<const TexFileHeader*>(bytes.data());
    unsigned sum = 0;
    for (const Entry& e : h->textures) {
      if (e.name[0] == 0) continue;
      sum += static_cast<unsigned>(std::strlen(e.name));
      if (!e.palette.isNull()) sum += e.palette.get()[255].peRed;
      const auto& levels = e.levels();
      sum += levels[e.permanentLevel].width;
      for (const auto& l : levels) sum += static_cast<unsigned char>(l.getData()[l.size - 1]);
    }
    return sum;
  };
  ASSERT_NE(walk(good), 0u);
  // Every length up to 2048 bytes is tried, then every 61st.
  for (size_t cut = 0; cut < good.size(); cut += (cut < 2048 ? 1 : 61))
    walk(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)));
  const int32_t bends[] = {-1, 1, 4, -68, 68, 0x7fffffff, INT32_MIN, 16, 4096};
  // Every 4-byte-aligned word is bent with each value in turn, with one copy per pair.
  for (size_t at = 0; at + 4 <= good.size(); at += 4)
    for (int32_t delta : bends) {
      std::vector<uint8_t> copy = good;
      textures::testing::bend(copy, at, delta);
      walk(copy);
    }
}

}  // namespace

/*
 * Tests material aliases: splitting a real material's template into stripped text plus numbered
 * slots and joining it again, building material and geometry strings by filling slots from a
 * material's parameters, and mapping, checking and searching alias files. Alias files are built
 * byte by byte through ImageBytes, so the tests fix the layout: a 12-byte header holding the
 * version and a vector of 224-byte alias records, each pointing to 308-byte real materials with
 * 8-byte slot entries. A damaged copy must make Open return null or throw.
 */
#include "geomesh/material/material_alias.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "geomesh/material/test_image_bytes.h"
#include "misc/verify.h"
#include "platform/testing/temp_dir.h"

namespace {

using material::Material;
using material::MaterialAlias;
using material::MaterialAliasFile;
using Real = MaterialAlias::RealMaterial;
using material::testing::ImageBytes;

// Gives the error's text, or an empty string when it has none, so comparisons never see a null
// pointer.
std::string message(const misc::error& e) { return e.text() ? e.text() : ""; }

struct AliasTest : ::testing::Test {
  // Each test gets a fresh one-megabyte image with no file behind it (null path), and TearDown
  // drops everything placed in it.
  void SetUp() override { ASSERT_TRUE(image.Create(nullptr, 1 << 20)); }
  void TearDown() override { image.Release(); }

  // A material with parameters (type, text) in the image.
  Material* material(std::initializer_list<std::pair<int, const char*>> params) {
    Material* m = new (image) Material("Regular", "Road");
    m->params.allocate(static_cast<int>(params.size()), image);
    size_t i = 0;
    for (auto& [type, text] : params) {
      m->params[i].type = type;
      m->params[i++].setText(text);
    }
    return m;
  }

  misc::mmf_write image{4};
};

TEST_F(AliasTest, TemplatesSplitAndJoinAgain) {
  // A default real material; the checks pin its defaults: geometry template "lgeom $", flag 1 and
  // word -1.
  Real* r = new (image) Real();
  EXPECT_STREQ(r->geometryTemplate, "lgeom $");
  EXPECT_EQ(r->flag, 1);
  EXPECT_EQ(r->getWord(), -1);

  // Braces are removed and each {n} becomes a slot at the place it was cut: "abc{2}def{0}" leaves
  // "abcdef" with slot (position 3, index 2) and slot (position 6, index 0).
  ASSERT_TRUE(Real::FromString("abc{2}def{0}", image, r->materialTemplate, r->materialSlots));
  EXPECT_STREQ(r->materialTemplate, "abcdef");
  ASSERT_EQ(r->materialSlots.count(), 2);
  EXPECT_EQ(r->materialSlots[0].position, 3);
  EXPECT_EQ(r->materialSlots[0].index, 2);
  EXPECT_EQ(r->materialSlots[1].position, 6);
  EXPECT_EQ(r->materialSlots[1].index, 0);

  char buf[64];
  ASSERT_TRUE(Real::ToString(buf, sizeof buf, r->materialTemplate, r->materialSlots));
  EXPECT_STREQ(buf, "abc{2}def{0}");

  // A buffer too small: cut, terminated, nothing written past it.
  char small[8];
  std::memset(buf, '#', sizeof buf);
  // Only the size of small (8) is passed: seven characters and a terminator fit, ToString fails,
  // and buf[8] keeps its fill byte.
  EXPECT_FALSE(Real::ToString(buf, sizeof small, r->materialTemplate, r->materialSlots));
  EXPECT_STREQ(buf, "abc{2}d");
  EXPECT_EQ(buf[8], '#');
  EXPECT_FALSE(Real::ToString(buf, 0, r->materialTemplate, r->materialSlots));
}

TEST_F(AliasTest, FromStringStaysInsideTemplateAndText) {
  struct Case {
    const char* name;
    std::string source;
    bool ok;
    std::string tmpl;
    int slots;
  };
  // The material template holds 127 characters plus a terminator: 200 fail with the first 127
  // kept, while exactly 127 followed by a slot still succeed. An unclosed slot at the end and a
  // non-numeric slot each still count as one slot.
  const Case kCases[] = {
      {"no slots", "plain", true, "plain", 0},
      {"open slot ends the text", "ab{7", true, "ab", 1},
      {"slot at the end", "ab{1}", true, "ab", 1},
      {"not a number", "{x}y", true, "y", 1},
      {"too long", std::string(200, 'a'), false, std::string(127, 'a'), 0},
      {"exactly fits", std::string(127, 'b') + "{3}", true, std::string(127, 'b'), 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Real* r = new (image) Real();
    // The '#' fill catches any write past the end of the material template.
    std::memset(r->geometryTemplate, '#', sizeof r->geometryTemplate);
    EXPECT_EQ(Real::FromString(c.source.c_str(), image, r->materialTemplate, r->materialSlots),
              c.ok);
    EXPECT_EQ(std::string(r->materialTemplate), c.tmpl);
    EXPECT_EQ(r->materialSlots.count(), c.slots);
    EXPECT_EQ(r->geometryTemplate[0], '#');  // the next template is untouched
  }
  Real* r = new (image) Real();
  Real::FromString("a{12}b", image, r->materialTemplate, r->materialSlots);
  EXPECT_EQ(r->materialSlots[0].index, 12);
  // Slots already holding another number of entries are not overwritten.
  EXPECT_FALSE(Real::FromString("{1}{2}", image, r->materialTemplate, r->materialSlots));
  EXPECT_EQ(r->materialSlots.count(), 1);
}

TEST_F(AliasTest, BuildStringsFromParameters) {
  Real* r = new (image) Real();
  Real::FromString("tex={0};bump={1}", image, r->materialTemplate, r->materialSlots);
  char buf[128];
  Material* good = material({{1, "grass"}, {1, "grass_n"}});
  ASSERT_TRUE(r->BuildMaterialString(good, buf, sizeof buf));
  EXPECT_STREQ(buf, "tex=grass;bump=grass_n");

  Material* typed2 = material({{1, "grass"}, {2, "note"}});
  // A type-2 parameter in a slot fails the build, but buf keeps the text written up to that slot.
  EXPECT_FALSE(r->BuildMaterialString(typed2, buf, sizeof buf));
  EXPECT_STREQ(buf, "tex=grass;bump=");  // the text up to the failing slot
  Material* shortList = material({{1, "grass"}});
  // A slot index past the last parameter fails, as does a null material.
  EXPECT_FALSE(r->BuildMaterialString(shortList, buf, sizeof buf));
  EXPECT_FALSE(r->BuildMaterialString(nullptr, buf, sizeof buf));

  char small[10];
  std::memset(buf, '#', sizeof buf);
  // Size 10 leaves nine characters, "tex=grass", and buf[10] stays untouched.
  EXPECT_FALSE(r->BuildMaterialString(good, buf, sizeof small));
  EXPECT_STREQ(buf, "tex=grass");
  EXPECT_EQ(buf[10], '#');

  // The default geometry template: the pointer in hexadecimal, all 64 bits of it.
  const void* geometry = reinterpret_cast<const void*>(uintptr_t{0x7f12345678ab});
  // "$" is replaced by the pointer in lower-case hexadecimal with no prefix or leading zeros.
  ASSERT_TRUE(r->BuildGeometryString(good, geometry, buf, sizeof buf));
  EXPECT_STREQ(buf, "lgeom 7f12345678ab");
  // Size 9 leaves room for eight characters: "lgeom " and the first two digits.
  EXPECT_FALSE(r->BuildGeometryString(good, geometry, buf, 9));
  EXPECT_STREQ(buf, "lgeom 7f");

  Real* plain = new (image) Real();
  // A geometry template with a slot and no "$" is filled from the parameters; the pointer is not
  // used.
  Real::FromString("mesh {0}", image, plain->geometryTemplate, plain->geometrySlots);
  ASSERT_TRUE(plain->BuildGeometryString(good, geometry, buf, sizeof buf));
  EXPECT_STREQ(buf, "mesh grass");
}

// An alias file written byte by byte: header, `aliases` aliases keyed as given, the first with
// one real material whose material template is "t{0}" with one slot.
ImageBytes aliasFile(int32_t version, std::initializer_list<const char*> keys) {
  // add reserves a block and returns its offset; vec writes a 32-bit count followed by a 32-bit
  // offset, the fields the damage cases below change.
  ImageBytes b;
  uint32_t header = b.add(12);
  b.i32(header, version);
  uint32_t first = b.add(224 * keys.size());
  b.vec(header + 4, static_cast<int32_t>(keys.size()), keys.size() ? first : 0);
  uint32_t at = first;
  for (const char* key : keys) {
    b.text(at + 32, key);
    at += 224;
  }
  if (keys.size() != 0) {
    // A 308-byte real material: material template at +32, geometry template at +160, material slot
    // vector at +288.
    uint32_t real = b.add(308);
    b.text(real + 32, "t");
    b.text(real + 160, "lgeom $");
    uint32_t slot = b.add(8);
    // Position 1 and index 0 with the text "t" spell "t{0}".
    b.i32(slot, 1);
    b.i32(slot + 4, 0);
    b.vec(real + 288, 1, slot);
    // Only the first alias gets a real material list, through the vector at +200 of its record.
    b.vec(first + 200, 1, real);
  }
  return b;
}

TEST_F(AliasTest, AliasFileLookupIgnoresCase) {
  platform::testing::TempDir dir;
  std::string path = dir.file("aliases.bin");
  aliasFile(1, {"Grass", "ROCK", std::string(32, 'k').c_str()}).save(path);
  misc::mmf file;
  MaterialAliasFile* h = MaterialAliasFile::Open(path.c_str(), file);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(h->aliases.count(), 3);
  // Keys match whatever their case, and a hit points into the mapped alias vector itself.
  EXPECT_EQ(h->getAlias("grass"), &h->aliases[0]);
  EXPECT_EQ(h->getAlias("rock"), &h->aliases[1]);
  EXPECT_EQ(h->getAlias(std::string(32, 'K').c_str()), &h->aliases[2]);  // full 32 bytes
  // One character more than the 32-byte key field no longer matches.
  EXPECT_EQ(h->getAlias(std::string(33, 'k').c_str()), nullptr);
  EXPECT_EQ(h->getAlias("sand"), nullptr);
  EXPECT_EQ(h->getAlias(nullptr), nullptr);

  Real& r = h->aliases[0].realMaterials[0];
  char buf[64];
  Material* m = material({{1, "x"}});
  ASSERT_TRUE(r.BuildMaterialString(m, buf, sizeof buf));
  EXPECT_STREQ(buf, "tx");

  aliasFile(1, {}).save(path);
  h = MaterialAliasFile::Open(path.c_str(), file);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->getAlias("Grass"), nullptr);
}

TEST_F(AliasTest, DamagedAliasFiles) {
  platform::testing::TempDir dir;
  std::string path = dir.file("aliases.bin");
  misc::mmf file;
  EXPECT_EQ(MaterialAliasFile::Open(dir.file("none").c_str(), file), nullptr);
  EXPECT_EQ(MaterialAliasFile::Open(nullptr, file), nullptr);

  aliasFile(2, {"Grass"}).save(path);
  EXPECT_EQ(MaterialAliasFile::Open(path.c_str(), file), nullptr);  // wrong version

  // Eight bytes cut into the 12-byte header, so reading it throws instead of returning null.
  aliasFile(1, {"Grass"}).save(path, 8);  // shorter than the header
  try {
    MaterialAliasFile::Open(path.c_str(), file);
    ADD_FAILURE();
  } catch (const misc::error& e) {
    EXPECT_EQ(message(e), "try outside file access on reading MaterialAliasFile");
  }

  struct Case {
    const char* name;
    uint32_t at;
    int32_t value;
  };
  // The header's alias count is at 4 and its offset at 8; alias 0 starts at 12, so its
  // real-material count is at 12 + 200, and its real material starts at 236, so the slot vector's
  // offset is at 236 + 292. The last case cuts the four bytes of the slot entry added last.
  const Case kCases[] = {
      {"alias count past the end", 4, 3},       {"alias count negative", 4, -1},
      {"alias pointer outside", 8, 1 << 20},    {"alias pointer before", 8, -100},
      {"real count huge", 12 + 200, INT32_MAX}, {"slot pointer outside", 236 + 292, 9999},
      {"truncated tail", 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ImageBytes b = aliasFile(1, {"Grass"});
    if (c.at != 0) {
      b.i32(c.at, c.value);
      b.save(path);
    } else {
      b.save(path, b.size() - 4);
    }
    EXPECT_EQ(MaterialAliasFile::Open(path.c_str(), file), nullptr);
  }
}

TEST_F(AliasTest, AliasFileBuiltInAnImageRoundTrips) {
  platform::testing::TempDir dir;
  std::string path = dir.file("built.bin");
  {
    // A real file this time; fields never set must read back as zero.
    misc::mmf_write out(4);
    out.Create(path.c_str(), 1 << 16);
    auto* h = new (out) MaterialAliasFile();
    h->aliases.allocate(2, out);
    std::strcpy(h->aliases[1].key, "Water");
    h->aliases[1].realMaterials.allocate(1, out);
    Real& r = h->aliases[1].realMaterials[0];
    // Passing out stores the slot vector in the file.
    Real::FromString("water {0}", out, r.materialTemplate, r.materialSlots);
    out.Close();
  }
  misc::mmf file;
  MaterialAliasFile* h = MaterialAliasFile::Open(path.c_str(), file);
  ASSERT_NE(h, nullptr);
  MaterialAlias* a = h->getAlias("WATER");
  ASSERT_EQ(a, &h->aliases[1]);
  EXPECT_EQ(a->flags, 0);
  EXPECT_EQ(a->description[0], 0);
  char buf[64];
  ASSERT_TRUE(a->realMaterials[0].BuildMaterialString(material({{1, "deep"}}), buf, sizeof buf));
  EXPECT_STREQ(buf, "water deep");
  EXPECT_EQ(a->realMaterials[0].getWord(), -1);
}

TEST_F(AliasTest, RealMaterialListsThatManyAliasesNameAreCheckedOnce) {
  // Every alias names one list of real materials, twice: the check's work grows with the file.
  const uint32_t kAliases = 1000, kReals = 1000;
  ImageBytes b;
  const uint32_t header = b.add(12);
  b.i32(header, 1);
  const uint32_t first = b.add(224 * kAliases);
  b.vec(header + 4, static_cast<int32_t>(kAliases), first);
  const uint32_t reals = b.add(308 * kReals);
  const uint32_t slot = b.add(8);
  for (uint32_t r = 0; r < kReals; ++r) b.vec(reals + 308 * r + 288, 1, slot);
  for (uint32_t a = 0; a < kAliases; ++a) {
    b.vec(first + 224 * a + 200, static_cast<int32_t>(kReals), reals);
    b.vec(first + 224 * a + 216, static_cast<int32_t>(kReals), reals);
  }
  // Verify runs on the byte buffer directly, through a verifier covering exactly those bytes.
  const auto* h = reinterpret_cast<const MaterialAliasFile*>(b.bytes().data());
  {
    misc::verifier v(b.bytes().data(), b.size());
    EXPECT_TRUE(MaterialAliasFile::Verify(h, v));
    EXPECT_LT(v.checks(), 16u * (kAliases + kReals));
  }
  // A bad slot list in the last real material of the shared list is still found.
  b.vec(reals + 308 * (kReals - 1) + 296, 1, 0);
  b.i32(reals + 308 * (kReals - 1) + 300, 1 << 24);
  misc::verifier v(b.bytes().data(), b.size());
  EXPECT_FALSE(MaterialAliasFile::Verify(h, v));
}

}  // namespace

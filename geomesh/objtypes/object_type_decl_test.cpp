/*
 * Tests the cache codec in memory through a Bufferizer: a round trip with the exact bytes of its
 * head, and refusal of every truncation and of a wrong version or wrong sums without touching the
 * caller's maps. It also tests wrap-around of the time sums and the standard table names.
 */
#include "geomesh/objtypes/object_type_decl.h"

#include <gtest/gtest.h>

#include <string>

#include "corvane/serial/bufferizer.h"
#include "misc/error.h"

namespace {

using Velmora::Common::Bufferizer;

// One reference, released at the end of the scope.
struct Buffer {
  // Bufferizer is reference counted: each Buffer takes one reference here and gives it back in its
  // destructor.
  Buffer() : b(new Bufferizer()) { b->AddRef(); }
  Buffer(const std::string& bytes) : b(new Bufferizer(bytes.data(), static_cast<unsigned>(bytes.size()))) {
    b->AddRef();
  }
  ~Buffer() { b->Release(); }
  // Copies what the Bufferizer holds, whether written so far or given at construction.
  std::string bytes() const {
    const void* d = nullptr;
    unsigned size = 0;
    b->getBuffer(d, size);
    return std::string(static_cast<const char*>(d), size);
  }
  Bufferizer* b;
};

void sample(ShadowMap& shadows, TableMap& tables) {
  shadows["s0"].wings = {"a", "b", "c", "d", "e", "f"};
  ObjectTypeDecl oak;
  oak.name = "Oak";
  oak.file = "oak.sh";
  oak.life = 7;
  oak.vis = 1.5f;
  oak.load = {true, false};
  oak.fire = {-3, 4};
  oak.index = 12;
  oak.positioning = "BYNORMAL";
  tables["TreesTable"]["Oak"] = oak;
  tables["Table0"]["X"] = ObjectTypeDecl{};
}

std::string messageOf(const std::string& bytes, TimeSums sums, ShadowMap& shadows, TableMap& tables) {
  Buffer in(bytes);
  try {
    readObjectTypeCache(*in.b, sums, shadows, tables);
  } catch (const misc::error& e) {
    return e.text() != nullptr ? e.text() : "";
  }
  return "";
}

TEST(ObjectTypeCache, RoundTripAndTheBytesOfItsHead) {
  ShadowMap shadows;
  TableMap tables;
  sample(shadows, tables);
  Buffer out;
  writeObjectTypeCache(*out.b, TimeSums{0x11223344, 0x55667788}, shadows, tables);
  const std::string bytes = out.bytes();
  ASSERT_GE(bytes.size(), 16u);
  // Version 3, then low sum 0x11223344 and high sum 0x55667788 as little-endian words, then the
  // shadow map's count, 1 for the single shadow s0.
  EXPECT_EQ(bytes.substr(0, 16), std::string("\x03\0\0\0\x44\x33\x22\x11\x88\x77\x66\x55\x01\0\0\0", 16));
  ShadowMap s;
  TableMap t;
  EXPECT_EQ(messageOf(bytes, TimeSums{0x11223344, 0x55667788}, s, t), "");
  EXPECT_EQ(s, shadows);
  EXPECT_EQ(t, tables);
}

TEST(ObjectTypeCache, EveryCutAndAnyOtherHeadIsRefusedAndChangesNothing) {
  ShadowMap shadows;
  TableMap tables;
  sample(shadows, tables);
  Buffer out;
  const TimeSums sums{1, 2};
  writeObjectTypeCache(*out.b, sums, shadows, tables);
  const std::string bytes = out.bytes();
  // Each cut from zero bytes up to one byte short must fail, and the "kept" entries show that
  // neither map is touched.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    ShadowMap s{{"kept", {}}};
    TableMap t{{"kept", {}}};
    EXPECT_NE(messageOf(bytes.substr(0, cut), sums, s, t), "");
    EXPECT_EQ(s.size(), 1u);
    EXPECT_EQ(t.count("kept"), 1u);
  }
  ShadowMap s;
  TableMap t;
  std::string other = bytes;
  // The first byte is the low byte of the version word, so 2 here makes version 2.
  other[0] = 2;
  EXPECT_EQ(messageOf(other, sums, s, t), "\xcd\xe5 \xf2\xe0 \xe2\xe5\xf0\xf1\xe8\xff");  // "Не та версия"
  // "Повторить парсинг таблицы объектов"
  const char* again =
      "\xcf\xee\xe2\xf2\xee\xf0\xe8\xf2\xfc \xef\xe0\xf0\xf1\xe8\xed\xe3 \xf2\xe0\xe1\xeb\xe8\xf6\xfb \xee\xe1\xfa"
      "\xe5\xea\xf2\xee\xe2";
  EXPECT_EQ(messageOf(bytes, TimeSums{1, 3}, s, t), again);
  // Sums differing in either word are refused; s stays empty because nothing reached the swap.
  EXPECT_EQ(messageOf(bytes, TimeSums{2, 2}, s, t), again);
  EXPECT_TRUE(s.empty());
}

TEST(ObjectTypeCache, TimeSumsWrap) {
  TimeSums s;
  // Low words: 0xFFFFFFFF + 2 = 0x100000001, kept as 1; high words: 0x80000000 + 0x80000001 =
  // 0x100000001, also kept as 1.
  s.add(FILETIME{0xFFFFFFFF, 0x80000000});
  s.add(FILETIME{2, 0x80000001});
  EXPECT_EQ(s, (TimeSums{1, 1}));
}

TEST(ObjectTypeTables, StandardNames) {
  for (const char* name : {"ForestTable", "treestable", "HELICOPTERTABLE", "PartsTable", "ParachuteTable",
                           "StructureTable", "sam_and_aagtable", "TechnicsTable", "PlaneTable", "ContainerTable",
                           "MissileTable", "BombTable", "ShipTable", "Table0"})
    EXPECT_TRUE(isStandardTableName(name)) << name;
  for (const char* name : {"", "Table1", "Trees", "TreesTable ", "MyTable"}) EXPECT_FALSE(isStandardTableName(name)) << name;
  // Eight bytes with a NUL after "Table0": refused, though a C-string comparison would see only
  // "Table0".
  EXPECT_FALSE(isStandardTableName(std::string("Table0\0x", 8)));
}

}  // namespace

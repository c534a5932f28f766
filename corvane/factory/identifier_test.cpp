/*
 * Exercises Identifier as a value: its constructors and setters, an equality that ignores whether
 * a GUID was set, an ordering by name and then by signed GUID bytes in memory order, and the
 * stored form that appendBytes writes and readBytes takes back. The case tables pair identifiers
 * with the answer each operator must give, and the stored-form tests check both the exact bytes
 * and that every truncated or damaged input is refused without touching the target.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "corvane/factory/identifier.h"

namespace {

using Velmora::Common::Identifier;

constexpr _GUID kZero{};
// kGuidA and kGuidB differ only in the last byte of Data4 (8 against 9), so comparing them tests
// the final byte of the GUID.
constexpr _GUID kGuidA{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr _GUID kGuidB{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 9}};

// A GUID whose bytes are all zero except the first one in memory, so an ordering case turns on
// that single byte.
_GUID firstByte(uint8_t b) {
  _GUID g{};
  std::memcpy(&g, &b, 1);  // the first byte in memory: the lowest byte of Data1
  return g;
}

TEST(Identifier, ConstructorsSetNameAndGuid) {
  EXPECT_EQ(Identifier().getClassName(), "");
  EXPECT_FALSE(Identifier().hasGUID());
  // The cast picks the char const* constructor, whose null becomes an empty name.
  EXPECT_EQ(Identifier(static_cast<char const*>(nullptr)).getClassName(), "");
  Identifier named("Widget");
  EXPECT_EQ(named.getClassName(), "Widget");
  EXPECT_FALSE(named.hasGUID());
  // A name alone still has a GUID value: all zero, with hasGUID false.
  EXPECT_EQ(named.getGUID(), kZero);
  Identifier guid(kGuidA);
  EXPECT_EQ(guid.getClassName(), "");
  EXPECT_TRUE(guid.hasGUID());
  EXPECT_EQ(guid.getGUID(), kGuidA);
  Identifier both(std::string("Widget"), kGuidA);
  EXPECT_EQ(both.getClassName(), "Widget");
  EXPECT_EQ(both.getGUID(), kGuidA);
  named.setGUID(kGuidB);
  EXPECT_TRUE(named.hasGUID());
  EXPECT_EQ(named.getGUID(), kGuidB);
  named.setClassName("Gadget");
  EXPECT_EQ(named.getClassName(), "Gadget");
}

// Each case is also checked swapped and through !=, so the operators must agree with each other
// both ways round.
TEST(Identifier, EqualityComparesNameAndGuidBytesNotTheFlag) {
  struct Case {
    const char* name;
    Identifier a, b;
    bool equal;
  };
  const Case kCases[] = {
      {"same name, no GUIDs", Identifier("W"), Identifier("W"), true},
      {"zero GUID equals no GUID", Identifier("W", kZero), Identifier("W"), true},
      {"same name and GUID", Identifier("W", kGuidA), Identifier("W", kGuidA), true},
      {"GUIDs differ", Identifier("W", kGuidA), Identifier("W", kGuidB), false},
      {"names differ", Identifier("W", kGuidA), Identifier("V", kGuidA), false},
      {"GUID only", Identifier(kGuidA), Identifier("", kGuidA), true},
      {"GUID against none", Identifier("W", kGuidA), Identifier("W"), false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a == c.b, c.equal);
    EXPECT_EQ(c.a != c.b, !c.equal);
    EXPECT_EQ(c.b == c.a, c.equal);
  }
}

TEST(Identifier, OrderByNameThenGuidBytesSigned) {
  struct Case {
    const char* name;
    Identifier lower, higher;
  };
  const Case kCases[] = {
      {"names first", Identifier("A", firstByte(0x7F)), Identifier("B", firstByte(0x00))},
      {"empty name first", Identifier(""), Identifier("A")},
      {"0x80 below 0x00", Identifier("W", firstByte(0x80)), Identifier("W", firstByte(0x00))},
      {"0xFF below 0x01", Identifier("W", firstByte(0xFF)), Identifier("W", firstByte(0x01))},
      {"0x00 below 0x7F", Identifier("W", firstByte(0x00)), Identifier("W", firstByte(0x7F))},
      {"last byte decides", Identifier("W", kGuidA), Identifier("W", kGuidB)},
      // Data1 is little-endian: its lowest byte comes first in memory and so counts first.
      {"memory order", Identifier("W", _GUID{0x0100, 0, 0, {}}), Identifier("W", _GUID{0x0001, 0, 0, {}})},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.lower < c.higher);
    EXPECT_FALSE(c.higher < c.lower);
    // The ordering must be irreflexive for sorted containers to work.
    EXPECT_FALSE(c.lower < c.lower);
  }
  // An all-zero GUID and no GUID sort as equal, matching operator==.
  EXPECT_FALSE(Identifier("W", kZero) < Identifier("W"));
  EXPECT_FALSE(Identifier("W") < Identifier("W", kZero));
}

TEST(Identifier, StoredFormBytes) {
  const std::string withGuid = Identifier("Wg", kGuidA).toBytes();
  // Layout: length 2 in 4 little-endian bytes, "Wg", flag 0 for a GUID, then kGuidA's bytes with
  // Data1 to Data3 little-endian.
  const std::string expected = std::string("\x02\x00\x00\x00Wg\x00", 7) +
                               "\x78\x56\x34\x12\xBC\x9A\xF0\xDE\x01\x02\x03\x04\x05\x06\x07\x08";
  EXPECT_EQ(withGuid, expected);
  EXPECT_EQ(Identifier("Wg").toBytes(), std::string("\x02\x00\x00\x00Wg\x01", 7));
  EXPECT_EQ(Identifier().toBytes(), std::string("\x00\x00\x00\x00\x01", 5));
}

TEST(Identifier, StoredFormReadsBackAndRefusesDamage) {
  const Identifier kIds[] = {Identifier(), Identifier("Widget"), Identifier("Widget", kGuidA),
                             Identifier(kGuidB), Identifier("W", kZero)};
  for (const Identifier& id : kIds) {
    SCOPED_TRACE(id.getClassName());
    // The trailing "tail" checks that readBytes stops at the end of the stored form: it must
    // answer exactly four bytes fewer than the whole.
    const std::string bytes = id.toBytes() + "tail";
    Identifier back("untouched");
    ASSERT_EQ(Identifier::readBytes(bytes.data(), bytes.size(), &back), bytes.size() - 4);
    EXPECT_EQ(back, id);
    // operator== cannot tell a zero GUID from none, so the flag is checked on its own;
    // Identifier("W", kZero) must keep hasGUID true.
    EXPECT_EQ(back.hasGUID(), id.hasGUID());
    // Every cut short of the whole is refused and leaves the target alone.
    for (size_t cut = 0; cut + 4 < bytes.size(); ++cut) {
      Identifier target("untouched");
      EXPECT_EQ(Identifier::readBytes(bytes.data(), cut, &target), 0u) << cut;
      EXPECT_EQ(target.getClassName(), "untouched");
    }
  }
  std::string badFlag = Identifier("W").toBytes();
  // For a form without a GUID the flag is the last byte.
  badFlag.back() = 2;
  Identifier target;
  EXPECT_EQ(Identifier::readBytes(badFlag.data(), badFlag.size(), &target), 0u);
  // The length field claims 0xFFFFFFFF bytes with only two following.
  const std::string huge("\xFF\xFF\xFF\xFFW\x01", 6);
  EXPECT_EQ(Identifier::readBytes(huge.data(), huge.size(), &target), 0u);
  // Null data is refused even though the size is nonzero.
  EXPECT_EQ(Identifier::readBytes(nullptr, 10, &target), 0u);
}

}  // namespace

/*
 * Tests what nameFromUtf8 accepts, checks that accepted names survive a round trip through
 * nameToUtf8, and checks the sibling order and upper-casing rules of compareNames and upperUnit.
 */
#include "corvane/storage/cfb_name.h"

#include <gtest/gtest.h>

namespace {

TEST(CfbName, AcceptsWhatTheFormatAllows) {
  struct Case {
    const char* utf8;
    bool ok;
    size_t units;
  };
  // Each case gives the expected result and, for accepted names, the expected count of UTF-16
  // units. Surrogate pairs count two units.
  const Case cases[] = {
      {"Enter", true, 5},
      {"0", true, 1},
      {"StorageSerializer v.3", true, 21},
      {"1234567890123456789012345678901", true, 31},
      {"12345678901234567890123456789012", false, 0},  // 32 units
      {"", false, 0},
      {"a/b", false, 0},
      {"a\\b", false, 0},
      {"a:b", false, 0},
      {"a!", false, 0},
      {"\xD0\x9A\xD0\xBE\xD1\x82", true, 3},              // Cyrillic, two bytes each
      {"\xF0\x9F\x98\x80", true, 2},                      // outside the BMP: a surrogate pair
      {"\xC0\xAF", false, 0},                             // overlong '/'
      {"\xED\xA0\x80", false, 0},                         // an encoded surrogate
      {"\xE2\x82", false, 0},                             // cut short
      {"\xFF", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    // The sentinel value shows whether a rejected name left out untouched.
    std::u16string name = u"untouched";
    EXPECT_EQ(cfb::nameFromUtf8(c.utf8, name), c.ok);
    if (c.ok) {
      EXPECT_EQ(name.size(), c.units);
      // Accepted names must come back as the same UTF-8 bytes.
      EXPECT_EQ(cfb::nameToUtf8(name), c.utf8);
    } else {
      EXPECT_EQ(name, u"untouched");
    }
  }
  // A 31-unit name made of pairs: 15 pairs fit, 16 do not.
  std::string pairs;
  // Fifteen pairs make 30 units. Adding "x" makes 31, which fits. A sixteenth pair would make 32,
  // which does not.
  for (int i = 0; i < 15; ++i) pairs += "\xF0\x9F\x98\x80";
  std::u16string out;
  EXPECT_TRUE(cfb::nameFromUtf8(pairs + "x", out));
  EXPECT_FALSE(cfb::nameFromUtf8(pairs + "\xF0\x9F\x98\x80", out));
  EXPECT_EQ(cfb::nameToUtf8(u"a\xD800"), "a\xEF\xBF\xBD");  // unpaired: U+FFFD
}

TEST(CfbName, OrderIsLengthThenUpperCase) {
  using cfb::compareNames;
  // Length wins first: one unit sorts before two.
  EXPECT_LT(compareNames(u"Z", u"AA"), 0);
  EXPECT_EQ(compareNames(u"table", u"TABLE"), 0);
  EXPECT_LT(compareNames(u"abc", u"ABD"), 0);
  // '_' (0x5F) sorts after upper-case letters but before lower-case ones: upper-casing decides.
  EXPECT_LT(compareNames(u"z", u"_"), 0);
  EXPECT_EQ(compareNames(u"\u00E9t\u00E9", u"\u00C9T\u00C9"), 0);
  EXPECT_EQ(compareNames(u"\u043A\u043E\u0442", u"\u041A\u041E\u0422"), 0);
  EXPECT_EQ(compareNames(u"\u0451", u"\u0401"), 0);
  EXPECT_EQ(compareNames(u"\u03C2", u"\u03A3"), 0);
  EXPECT_EQ(cfb::upperUnit(u'\u00FF'), u'\u0178');
  EXPECT_EQ(cfb::upperUnit(u'\u00F7'), u'\u00F7');
  EXPECT_EQ(cfb::upperUnit(u'\u0101'), u'\u0100');
  EXPECT_EQ(cfb::upperUnit(u'\u013A'), u'\u0139');
  // 0x17E falls in the upper band from 0x179, where the even unit is the lower case.
  EXPECT_EQ(cfb::upperUnit(u'\u017E'), u'\u017D');
  EXPECT_EQ(cfb::upperUnit(u'\u0131'), u'\u0131');
  EXPECT_EQ(cfb::nameKey(u"Header"), u"HEADER");
}

}  // namespace

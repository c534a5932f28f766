/*
 * Pins the semantic table's lookups: names in any letter case, and misses by prefix, extension,
 * trailing space or empty text. It also covers priorities for codes with and without rows, and the
 * exact row order with its terminator.
 */
#include "geomesh/frame/semantic.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Semantic, NamesIgnoreLetterCase) {
  struct Case {
    const char* name;
    int type;
  };
  // "Seas", "Se", "Buildin" and "Road " each differ from a row only at one end, so they check
  // whole-name matching.
  constexpr Case kCases[] = {{"Sea", 1},      {"sea", 1},     {"SEA", 1},     {"sEa", 1},
                             {"elt", 25},     {"Undef", 33},  {"Runway", 23}, {"Seas", 33},
                             {"Se", 33},      {"", 33},       {"Buildin", 33}, {"Road ", 33}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GetSemanticType(c.name), c.type);
  }
  EXPECT_EQ(GetSemanticType(nullptr), 33);
  EXPECT_EQ(GetSemanticDecl(static_cast<const char*>(nullptr)), nullptr);
  SemanticDef* town = GetSemanticDecl("tOWN");
  ASSERT_NE(town, nullptr);
  EXPECT_STREQ(town->name, "Town");
  EXPECT_EQ(town->color, 0x0000FFu);  // red in the low byte
}

TEST(Semantic, TypesAndPriorities) {
  EXPECT_EQ(GetSemanticDecl(10), nullptr);
  ASSERT_NE(GetSemanticDecl(33), nullptr);
  EXPECT_STREQ(GetSemanticDecl(33)->name, "Undef");
  EXPECT_STREQ(GetSemanticDecl(0)->name, "Land");

  struct Case {
    int type;
    int prior;
  };
  // 33 answers 100 although the "Undef" row carries 1, because the priority array covers 0..32
  // only.
  constexpr Case kCases[] = {{23, 10}, {6, 100}, {33, 100}, {-1, 100}, {32, 100},
                             {1, 1},   {26, 11}, {25, 12},  {0, 2},    {1000, 100}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(GetSemanticPrior(c.type), c.prior);
  }
}

TEST(Semantic, ListHasSixteenRowsThenTheTerminator) {
  const char* names[] = {"Sea",   "Lake", "Island", "Land",   "Field",    "Beach",
                         "Plant", "Town", "River",  "Channel", "Road",    "Rail",
                         "Runway", "Building", "ELT", "Undef"};
  SemanticDef* d = GetSemanticList();
  int rows = 0;
  for (; d->name != nullptr; ++d, ++rows) {
    // Checked before indexing names, so a table longer than 16 rows stops the test here rather
    // than reading beyond the array.
    ASSERT_LT(rows, 16);
    EXPECT_STREQ(d->name, names[rows]);
  }
  EXPECT_EQ(rows, 16);
  EXPECT_EQ(d->type, 33);
  EXPECT_EQ(d->prior, 10);
  EXPECT_EQ(d->color, 0u);
}

}  // namespace

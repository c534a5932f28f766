/*
 * Checks how lOnLayManager2 regroups the sample folder for drawing. The first test asks
 * getSquareData for one level-0 square and compares its semantic types, names, priorities, totals
 * and per-texture lists with a table. It then repeats the call to show that results are added
 * rather than replaced, and copies the result to show the copy stands on its own. The second test
 * shows which levels and squares give nothing, before and after Close. Each test builds its own
 * Loaded fixture, which writes the sample files into a fresh temporary folder and opens them.
 */
#include "geomesh/onlay/onlay_manager2.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "geomesh/onlay/testing/sample.h"
#include "platform/testing/temp_dir.h"

namespace {

using namespace onlay::testing;
using platform::testing::TempDir;

// Maps each onlay of a list, in list order, to the id that idOf reads from its first vertex, so
// expected lists can be written as plain numbers.
std::vector<int> ids(const lOnLayManager2::OnlayList& list) {
  std::vector<int> out;
  for (const OnLaySquareSection::OnLay* o : list) out.push_back(idOf(o->getVertex(0)));
  return out;
}

// Members are destroyed in reverse order, so the manager and the files it maps go before dir.
struct Loaded {
  TempDir dir;
  lOnLayManager2 m;
  Loaded() {
    writeSampleFolder(dir.path());
    m.Open(dir.path().c_str());
  }
};

TEST(OnLayManager2, SquareDataBySemanticTypeThenTexture) {
  Loaded l;
  EXPECT_STREQ(l.m.GetError(), "");
  lOnLayManager2::onlaysemstruct out;
  EXPECT_TRUE(out.empty());
  l.m.getSquareData(kP, 0, out);
  ASSERT_EQ(out.getSemanticCount(), 4);
  struct Want {
    int type;
    const char* name;
    int prior;
    std::vector<std::string> textures;
    std::vector<std::vector<int>> ids;
    int vertices, faces;
  };
  // Entries are in ascending type order, and the totals are sums over a type's onlays: ROAD's
  // three onlays give 4 + 3 + 3 = 10 vertices and 2 + 1 + 1 = 4 faces; a name missing from the
  // semantic table ends up as type 33 with priority 100.
  const Want want[] = {
      {2, "ROAD", 7, {"asphalt", "dirt"}, {{1, 7}, {2}}, 4 + 3 + 3, 2 + 1 + 1},
      {3, "Beach", 3, {"sand1", "sand2"}, {{5}, {4}}, 3 + 4, 1 + 2},
      {22, "Field", 3, {"grass"}, {{3}}, 5, 3},
      {33, "Swamp", 100, {"mud"}, {{6}}, 3, 1},  // not in the semantic table
  };
  for (int i = 0; i < 4; ++i) {
    const Want& w = want[i];
    SCOPED_TRACE(w.name);
    EXPECT_EQ(out.getSemanticType(i), w.type);
    const lOnLayManager2::onlaytexstruct* t = out.getSemantic(i);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->type, w.type);
    EXPECT_EQ(t->name, w.name);
    EXPECT_EQ(t->prior, w.prior);
    EXPECT_EQ(t->vertexCount, w.vertices);
    EXPECT_EQ(t->faceCount, w.faces);
    ASSERT_EQ(t->getTexCount(), static_cast<int>(w.textures.size()));
    for (int j = 0; j < t->getTexCount(); ++j) {
      const char* name = nullptr;
      const lOnLayManager2::OnlayList& list = t->getTex(j, name);
      EXPECT_STREQ(name, w.textures[static_cast<size_t>(j)].c_str());
      EXPECT_EQ(ids(list), w.ids[static_cast<size_t>(j)]);
    }
    // Starts non-null so the test can see getTex write a null name for the index just past the
    // count.
    const char* none = "x";
    EXPECT_TRUE(t->getTex(t->getTexCount(), none).empty());
    EXPECT_EQ(none, nullptr);
  }
  EXPECT_EQ(out.getSemantic(4), nullptr);
  EXPECT_EQ(out.getSemantic(-1), nullptr);
  EXPECT_EQ(out.getSemanticType(4), 33);

  // Not emptied first: a second call adds the same onlays again.
  l.m.getSquareData(kP, 0, out);
  const char* name = nullptr;
  // After two identical calls the asphalt list holds 1, 7 twice, and ROAD's vertex total doubles
  // from 10 to 20.
  EXPECT_EQ(ids(out.getSemantic(0)->getTex(0, name)), (std::vector<int>{1, 7, 1, 7}));
  EXPECT_EQ(out.getSemantic(0)->vertexCount, 20);

  // A copy answers by position on its own.
  lOnLayManager2::onlaysemstruct copy = out;
  // Replacing the original after the copy shows that the copy keeps its own lists and positions.
  out = lOnLayManager2::onlaysemstruct();
  ASSERT_EQ(copy.getSemanticCount(), 4);
  EXPECT_EQ(ids(copy.getSemantic(3)->getTex(0, name)), (std::vector<int>{6, 6}));
}

TEST(OnLayManager2, OnlyLevelsZeroAndOneAreServed) {
  Loaded l;
  lOnLayManager2::onlaysemstruct one;
  l.m.getSquareData(kP, 1, one);
  ASSERT_EQ(one.getSemanticCount(), 1);
  EXPECT_EQ(one.getSemanticType(0), 5);
  // Levels 2, 3 and -1 give nothing for either square, although kP answers at level 1.
  for (int level : {2, 3, -1}) {
    lOnLayManager2::onlaysemstruct out;
    l.m.getSquareData(kR, level, out);
    l.m.getSquareData(kP, level, out);
    EXPECT_TRUE(out.empty()) << level;
  }
  lOnLayManager2::onlaysemstruct none;
  l.m.getSquareData(kR, 0, none);  // a region only
  l.m.getSquareData(intpoint(0, 0), 0, none);
  EXPECT_TRUE(none.empty());

  // After Close, even the square that answered before gives nothing.
  l.m.Close();
  lOnLayManager2::onlaysemstruct closed;
  l.m.getSquareData(kP, 0, closed);
  EXPECT_TRUE(closed.empty());
}

}  // namespace

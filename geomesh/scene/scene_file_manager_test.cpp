#include "geomesh/scene/scene_file_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "geomesh/scene/testing/scene_writer.h"
#include "platform/testing/temp_dir.h"

namespace {

using scene::testing::placement;
using scene::testing::writeScene;
using scene::testing::Written;

// Each record carries one group whose name tells the record apart.
scene::testing::Square record(int x, int y, const char* tag) {
  return {{x, y}, {{tag, {placement(0, 0, 0)}}}};
}

// "tag tag ..." of the records of one entry, and their square.
std::string tags(const SceneFileManager::SquareList& list, intpoint pos) {
  std::string s;
  for (const SceneFileHeader::Square* q : list) {
    EXPECT_EQ(q->pos, pos);
    s += std::string(s.empty() ? "" : " ") + q->group(0)->name;
  }
  return s;
}

struct ManagerTest : ::testing::Test {
  std::string save(const Written& w, const std::string& name) {
    const std::string path = dir.file(name);
    EXPECT_TRUE(w.save(path));
    return path;
  }
  // The whole index as text, to compare before and after a failure.
  std::string snapshot(const SceneFileManager& m) {
    std::string s;
    for (int i = 0; i < m.getSquareCount(); ++i) {
      const auto& list = m.GetSquare(i);
      s += std::to_string(i) + ":" + (list.empty() ? "" : tags(list, list.front()->pos)) + ";";
    }
    return s;
  }
  platform::testing::TempDir dir;
};

TEST_F(ManagerTest, RecordsOfOneSquareShareAnEntryInOrderOfFirstAppearance) {
  const intpoint p(5, 6), q(-1, 2), r(5, 7);
  SceneFileManager m;
  EXPECT_EQ(m.getSquareCount(), 0);
  EXPECT_TRUE(m.GetSquare(0).empty());
  ASSERT_TRUE(m.Open(save(writeScene({record(5, 6, "a1"), record(-1, 2, "a2"), record(5, 6, "a3")}), "a.scn")
                       .c_str()));
  EXPECT_EQ(m.getSquareCount(), 2);
  ASSERT_TRUE(m.Open(save(writeScene({record(5, 7, "b1"), record(-1, 2, "b2")}), "b.scn").c_str()));
  ASSERT_EQ(m.getSquareCount(), 3);
  EXPECT_EQ(tags(m.GetSquare(0), p), "a1 a3");
  EXPECT_EQ(tags(m.GetSquare(1), q), "a2 b2");
  EXPECT_EQ(tags(m.GetSquare(2), r), "b1");
  EXPECT_TRUE(m.GetSquare(-1).empty());
  EXPECT_TRUE(m.GetSquare(3).empty());

  // A file without squares adds nothing.
  ASSERT_TRUE(m.Open(save(writeScene({}), "empty.scn").c_str()));
  EXPECT_EQ(m.getSquareCount(), 3);
}

TEST_F(ManagerTest, AFailedOpenLeavesTheManagerAsItWas) {
  SceneFileManager m;
  ASSERT_TRUE(m.Open(save(writeScene({record(1, 1, "x"), record(2, 2, "y")}), "a.scn").c_str()));
  const std::string before = snapshot(m);

  EXPECT_FALSE(m.Open(dir.file("missing.scn").c_str()));
  EXPECT_FALSE(m.Open(nullptr));
  EXPECT_EQ(snapshot(m), before);

  // A damaged file whose first squares are sound: nothing of it may stay behind.
  Written bad = writeScene({record(1, 1, "z1"), record(9, 9, "z2"), record(3, 3, "z3")});
  bad.put32(bad.groupAt[2][0] + 32, 1000);
  const std::string path = save(bad, "bad.scn");
  EXPECT_THROW(m.Open(path.c_str()), misc::error);
  EXPECT_EQ(snapshot(m), before);

  // Records taken before the failure still read from their own, mapped file.
  ASSERT_TRUE(m.Open(save(writeScene({record(2, 2, "w")}), "c.scn").c_str()));
  EXPECT_EQ(tags(m.GetSquare(1), intpoint(2, 2)), "y w");
}

}  // namespace

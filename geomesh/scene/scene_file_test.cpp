/*
 * Tests SceneFile on files built by the scene writer. They check that Open exposes the header and
 * squares in place, and that LoadScene passes every placement to a recording object manager in
 * file order and reports refusals. They also cover empty, missing and closed files. Damaged,
 * truncated or self-referencing files must throw the range error naming the record and leave the
 * object closed.
 */
#include "geomesh/scene/scene_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "geomesh/frame/testing/object_manager_fake.h"
#include "geomesh/scene/scene_verify.h"
#include "geomesh/scene/testing/scene_writer.h"
#include "platform/testing/temp_dir.h"

namespace {

using frame::testing::RecordingObjectManager;
using scene::testing::placement;
using scene::testing::writeScene;
using scene::testing::Written;
using Square = scene::testing::Square;

// A 31-character group name, so the 32-byte name field holds it together with its terminating
// zero.
const std::string kName31(31, 'n');

// Two records of square (10, 16), one without groups, one at the grid's far corner; a group
// without placements, a name of the longest length.
std::vector<Square> sample() {
  // The sample holds 3 + 1 + 0 + 0 + 2 + 1 + 1 = 8 placements across 4 squares, the count the
  // loading tests expect.
  return {
      {{10, 16},
       {{"tree", {placement(1, 2, 3), placement(-4.5f, 0, 1e6f, 1.5f), placement(0, 0, 0, 3)}},
        {"house", {placement(100, 10, -100, 0.25f)}},
        {"empty", {}}}},
      {{-3, 200}, {}},
      {{10, 16}, {{"tree", {placement(7, 8, 9), placement(7, 8, 10)}}, {kName31, {placement(5, 5, 5)}}}},
      {{32767, -32768}, {{"rock", {placement(-1, -2, -3, 6.2f)}}}},
  };
}

// Runs f and returns the text of the misc::error it throws, or an empty string when it throws
// none.
std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const misc::error& e) {
    return e.text() != nullptr ? e.text() : "";
  }
  return "";
}

struct SceneFileTest : ::testing::Test {
  std::string save(const Written& w, const std::string& name = "scene.scn") {
    const std::string path = dir.file(name);
    EXPECT_TRUE(w.save(path));
    return path;
  }
  platform::testing::TempDir dir;
};

TEST_F(SceneFileTest, HandsEveryPlacementToTheHostInFileOrder) {
  const std::vector<Square> squares = sample();
  const Written w = writeScene(squares, 77);
  SceneFile f;
  EXPECT_TRUE(!f);
  ASSERT_TRUE(f.Open(save(w).c_str()));
  EXPECT_FALSE(!f);
  const SceneFileHeader* h = f.GetHeader();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->reserved, 77);
  ASSERT_EQ(f.GetSquareCount(), 4);
  // Each square pointer is compared with the record offset the writer reported, which shows that
  // GetSquare reads inside the mapping.
  const auto* base = reinterpret_cast<const uint8_t*>(h);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(f.GetSquare(i)), base + w.squareAt[i]);
    EXPECT_EQ(f.GetSquare(i)->pos, squares[i].pos);
  }
  EXPECT_EQ(f.GetSquare(-1), nullptr);
  EXPECT_EQ(f.GetSquare(4), nullptr);

  RecordingObjectManager host;
  std::string errors = "before\n";
  EXPECT_EQ(f.LoadScene(&host, errors), 8);
  EXPECT_EQ(errors, "before\n");
  size_t n = 0;
  for (size_t i = 0; i < squares.size(); ++i) {
    for (size_t j = 0; j < squares[i].groups.size(); ++j) {
      const auto& g = squares[i].groups[j];
      for (size_t k = 0; k < g.placements.size(); ++k, ++n) {
        SCOPED_TRACE(g.name + " " + std::to_string(k));
        ASSERT_LT(n, host.created.size());
        const auto& c = host.created[n];
        EXPECT_EQ(c.type, g.name);
        EXPECT_EQ(std::memcmp(&c.position, &g.placements[k], sizeof(cPosition)), 0);
        // A pointer into the mapping, not a copy.
        EXPECT_EQ(c.address, base + w.groupAt[i][j] + sizeof(SceneFileHeader::Group) + 48 * k);
        // Flag 1 and reserved 0 are the constant arguments LoadScene passes with each placement.
        EXPECT_EQ(c.flag, 1);
        EXPECT_EQ(c.reserved, 0);
      }
    }
  }
  EXPECT_EQ(host.created.size(), n);
}

TEST_F(SceneFileTest, RefusedObjectsAreReportedAndLoadingGoesOn) {
  SceneFile f;
  ASSERT_TRUE(f.Open(save(writeScene(sample())).c_str()));
  RecordingObjectManager host;
  host.refused = {"tree", kName31};
  std::string errors;
  EXPECT_EQ(f.LoadScene(&host, errors), 2);  // the house and the rock
  const std::string tree = "tree not load\n";
  // Tree is refused for 3 placements in the first square and 2 in the third, giving five lines,
  // then one line for the 31-character name.
  EXPECT_EQ(errors, tree + tree + tree + tree + tree + kName31 + " not load\n");
  // The recording manager keeps every request, refused ones too, so all 8 are seen.
  EXPECT_EQ(host.created.size(), 8u);

  RecordingObjectManager refusing;
  refusing.refuseAll = true;
  errors.clear();
  EXPECT_EQ(f.LoadScene(&refusing, errors), 0);
  // One error line per refused placement.
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 8);
}

TEST_F(SceneFileTest, EmptyClosedAndMissing) {
  SceneFile f;
  std::string errors = "kept";
  RecordingObjectManager host;
  EXPECT_EQ(f.LoadScene(&host, errors), 0);  // nothing open
  EXPECT_EQ(f.GetSquareCount(), 0);
  EXPECT_EQ(f.GetSquare(0), nullptr);

  ASSERT_TRUE(f.Open(save(writeScene({})).c_str()));
  EXPECT_EQ(f.GetSquareCount(), 0);
  EXPECT_EQ(f.LoadScene(&host, errors), 0);
  EXPECT_EQ(errors, "kept");
  EXPECT_TRUE(host.created.empty());

  ASSERT_TRUE(f.Open(save(writeScene(sample()), "b.scn").c_str()));
  EXPECT_EQ(f.LoadScene(nullptr, errors), 0);
  EXPECT_EQ(f.GetSquareCount(), 4);

  // A missing file makes Open return false and leaves the object with nothing open, even though a
  // file was mapped before.
  EXPECT_FALSE(f.Open(dir.file("missing.scn").c_str()));
  EXPECT_TRUE(!f);
  EXPECT_EQ(f.GetHeader(), nullptr);
  EXPECT_FALSE(f.Open(nullptr));
  std::ofstream(dir.file("empty.scn")).flush();
  // A zero-length file cannot be mapped, so Open returns false rather than throwing.
  EXPECT_FALSE(f.Open(dir.file("empty.scn").c_str()));  // nothing to map
}

TEST_F(SceneFileTest, SharedRecordsAreReadOnceEachTimeTheyAreNamed) {
  // Two header offsets to one square, whose two group offsets name one group; the group stands
  // before its square (a negative offset inside the file). Trailing bytes make room in the file
  // for the four placements that this names.
  Written w = writeScene({{{1, 1}, {{"pine", {placement(1, 0, 1)}}}}, {{2, 2}, {}}});
  // Rebuild the second square as [pos, 2, -off, -off] pointing back at the first group.
  const uint32_t sq = w.squareAt[1];
  // The square becomes 16 bytes (position, count and two group offsets), and 128 trailing bytes
  // follow it.
  w.bytes.resize(sq + 16 + 128);
  w.put32(sq + 4, 2);
  // Group offsets are relative to the square record, so a group written before its square gives a
  // negative offset.
  const int32_t back = static_cast<int32_t>(w.groupAt[0][0]) - static_cast<int32_t>(sq);
  w.put32(sq + 8, back);
  w.put32(sq + 12, back);
  // Header slot 0 now names the second square as well, so both slots name it: 2 squares × 2 groups
  // × 1 placement = 4 objects.
  w.put32(8, static_cast<int32_t>(sq));
  SceneFile f;
  ASSERT_TRUE(f.Open(save(w).c_str()));
  RecordingObjectManager host;
  std::string errors;
  EXPECT_EQ(f.LoadScene(&host, errors), 4);
  for (const auto& c : host.created) EXPECT_EQ(c.type, "pine");
}

TEST_F(SceneFileTest, DamagedFilesThrowTheRangeErrorNamingTheRecord) {
  const Written good = writeScene(sample());
  const uint32_t size = static_cast<uint32_t>(good.bytes.size());
  // g3 is the group of the last square, the rock, with one placement.
  const uint32_t sq0 = good.squareAt[0], g0 = good.groupAt[0][0], g3 = good.groupAt[3][0];
  struct Case {
    const char* name;
    std::function<void(Written&)> damage;
    const char* record;
    uint32_t offset;  // the field VerifySceneFile names
  };
  // Each case changes one field of a sound file and gives the record and file offset
  // VerifySceneFile must report. A square count of size / 4 would need 8 + size bytes of offsets.
  // A group placed 35 bytes before the end leaves less room than its 36-byte head.
  const std::vector<Case> kCases = {
      {"square count negative", [](Written& w) { w.put32(4, -1); }, "SceneFileHeader", 4},
      {"square count past the file", [&](Written& w) { w.put32(4, static_cast<int32_t>(size / 4)); },
       "SceneFileHeader", 4},
      {"square offset past the end", [&](Written& w) { w.put32(8, static_cast<int32_t>(size)); },
       "SceneFileHeader::Square", 8},
      {"square in the last 4 bytes", [&](Written& w) { w.put32(12, static_cast<int32_t>(size - 4)); },
       "SceneFileHeader::Square", 12},
      {"square offset negative", [](Written& w) { w.put32(8, -8); }, "SceneFileHeader::Square", 8},
      {"square offset huge", [](Written& w) { w.put32(8, INT32_MAX); }, "SceneFileHeader::Square", 8},
      {"square offset misaligned", [&](Written& w) { w.put32(8, static_cast<int32_t>(sq0 + 2)); },
       "SceneFileHeader::Square", 8},
      {"group count negative", [&](Written& w) { w.put32(sq0 + 4, -1); }, "SceneFileHeader::Square", sq0 + 4},
      {"group count past the file", [&](Written& w) { w.put32(sq0 + 4, static_cast<int32_t>(size / 4)); },
       "SceneFileHeader::Square", sq0 + 4},
      {"group offset past the end", [&](Written& w) { w.put32(sq0 + 8, static_cast<int32_t>(size - sq0 - 35)); },
       "SceneFileHeader::Group", sq0 + 8},
      {"group offset before the file", [&](Written& w) { w.put32(sq0 + 8, -static_cast<int32_t>(sq0) - 4); },
       "SceneFileHeader::Group", sq0 + 8},
      {"group offset overflowing", [&](Written& w) { w.put32(sq0 + 8, INT32_MAX); }, "SceneFileHeader::Group",
       sq0 + 8},
      {"group offset misaligned", [&](Written& w) { w.put32(sq0 + 8, static_cast<int32_t>(g0 - sq0 + 1)); },
       "SceneFileHeader::Group", sq0 + 8},
      {"name not terminated", [&](Written& w) { std::memset(w.bytes.data() + g3, 'x', 32); },
       "SceneFileHeader::Group", g3},
      {"placements negative", [&](Written& w) { w.put32(g0 + 32, -1); }, "SceneFileHeader::Group", g0 + 32},
      {"placements one past the file", [&](Written& w) { w.put32(g3 + 32, 2); }, "SceneFileHeader::Group",
       g3 + 32},
      {"placements huge", [&](Written& w) { w.put32(g0 + 32, INT32_MAX); }, "SceneFileHeader::Group", g0 + 32},
  };
  SceneFile f;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case damages its own copy, so the cases do not affect each other.
    Written w = good;
    c.damage(w);
    SceneFault fault;
    EXPECT_FALSE(VerifySceneFile(w.bytes.data(), w.bytes.size(), fault));
    EXPECT_STREQ(fault.record, c.record);
    EXPECT_EQ(fault.offset, c.offset) << fault.what;
    const std::string path = save(w);
    // The same SceneFile is reused, so each failed Open must close it and clear the header; the
    // next lines check both.
    EXPECT_EQ(errorOf([&] { f.Open(path.c_str()); }), std::string("try outside file access on reading ") + c.record);
    EXPECT_TRUE(!f);
    EXPECT_EQ(f.GetHeader(), nullptr);
  }
  // The undamaged file still opens with the same object.
  ASSERT_TRUE(f.Open(save(good).c_str()));
  EXPECT_EQ(f.GetSquareCount(), 4);
}

TEST_F(SceneFileTest, EveryCutThrows) {
  const Written good = writeScene(sample());
  SceneFile f;
  // Every prefix from 1 byte to one short of the whole file must throw. rfind(..., 0) == 0 tests
  // that the message begins with the header record's name, so the Square and Group variants match
  // too. Cut 0 is left out because an empty file only makes Open return false.
  for (size_t cut = 1; cut < good.bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    const std::string path = dir.file("cut.scn");
    ASSERT_TRUE(Written::saveBytes(path, good.bytes.data(), cut));
    const std::string e = errorOf([&] { f.Open(path.c_str()); });
    EXPECT_EQ(e.rfind("try outside file access on reading SceneFileHeader", 0), 0u) << e;
    EXPECT_TRUE(!f);
  }
}

TEST_F(SceneFileTest, SharedRecordsThatNameMorePlacementsThanTheFileHoldsAreRefused) {
  // n header offsets to one square of n offsets to one group of k placements: a few kilobytes
  // that would otherwise make the host create n * n * k objects.
  const int n = 200, k = 2;
  // The writer's one-group file supplies the group bytes (a 36-byte head and k 48-byte
  // placements), which are copied below.
  Written w = writeScene({{{0, 0}, {{"bomb", std::vector<cPosition>(k)}}}});
  const uint32_t group = w.groupAt[0][0];
  // Header with n offsets, square with n group offsets, then the group.
  Written b;
  // With n = 200 and k = 2 the file is 8 + 800 + 8 + 800 + 36 + 96 = 1748 bytes, yet it names 200
  // × 200 × 2 = 80000 placements.
  b.bytes.resize(8 + 4 * n + 8 + 4 * n + 36 + 48 * k);
  const uint32_t sq = 8 + 4 * n, g = sq + 8 + 4 * n;
  b.put32(4, n);
  // Every header slot names the same square, and every group slot below names the same group,
  // relative to the square.
  for (int i = 0; i < n; ++i) b.put32(8 + 4 * i, static_cast<int32_t>(sq));
  b.put32(sq + 4, n);
  for (int i = 0; i < n; ++i) b.put32(sq + 8 + 4 * i, static_cast<int32_t>(g - sq));
  std::memcpy(b.bytes.data() + g, w.bytes.data() + group, 36 + 48 * k);
  SceneFault fault;
  EXPECT_FALSE(VerifySceneFile(b.bytes.data(), b.bytes.size(), fault));
  SceneFile f;
  const std::string path = save(b);
  EXPECT_EQ(errorOf([&] { f.Open(path.c_str()); }), "try outside file access on reading SceneFileHeader::Square");

  // A square named by many header offsets, each within the budget alone.
  b.put32(sq + 4, 1);
  // With one group per square, the 200 header names still come to 400 placements, far more than
  // 1748 bytes hold at 48 bytes each, so the header record is refused.
  EXPECT_FALSE(VerifySceneFile(b.bytes.data(), b.bytes.size(), fault));
  EXPECT_STREQ(fault.record, "SceneFileHeader");
  // Named a few times it fits, and is loaded once per name.
  b.put32(4, 3);
  // Three names of the square give 3 × 1 × 2 = 6 placements, which fits.
  ASSERT_TRUE(VerifySceneFile(b.bytes.data(), b.bytes.size(), fault)) << fault.what;
  ASSERT_TRUE(f.Open(save(b, "ok.scn").c_str()));
  RecordingObjectManager host;
  std::string errors;
  // Each header name is loaded separately, so the shared group's 2 placements are created 3 times.
  EXPECT_EQ(f.LoadScene(&host, errors), 3 * k);
}

}  // namespace

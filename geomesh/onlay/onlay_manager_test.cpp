/*
 * Tests lOnLayManager, whose GetSquare and GetRegion give per-square semantic lists built from the
 * olo files of a folder. Each case writes its own folder with OloBytes from Square descriptions,
 * so it controls file names, levels, versions and even single damaged fields. The cases cover the
 * merge order across files and the case folding of semantic names, and which levels and records
 * count as squares or as regions. They also cover how unreadable files are skipped and named in
 * GetError, and opening an empty folder, a missing folder and a second folder.
 */
#include "geomesh/onlay/onlay_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "geomesh/onlay/testing/olo_writer.h"
#include "platform/testing/temp_dir.h"

namespace {

using onlay::testing::fan;
using onlay::testing::OloBytes;
using platform::testing::TempDir;
using Square = onlay::testing::Square;

// The textures of a list, in order: each onlay of the tests carries a distinct texture.
std::vector<std::string> textures(const squareonlaysemanticlist::OnlayList& list) {
  std::vector<std::string> out;
  for (const OnLaySquareSection::OnLay* o : list) out.emplace_back(o->getTexture());
  return out;
}

// Collects the semantic names in index order; the first test expects them lower-cased and sorted,
// so the index of a name follows from the names alone.
std::vector<std::string> names(const squareonlaysemanticlist& s) {
  std::vector<std::string> out;
  for (int i = 0; i < s.getSemanticCount(); ++i) out.emplace_back(s.getSemanticName(i));
  return out;
}

TEST(OnLayManager, MergesFilesInLowerCasedNameOrderAndFoldsNames) {
  TempDir dir;
  const intpoint p(7, -3);
  // "B.olo" sorts after "a.olo" by its lower-cased name, although 'B' < 'a' in bytes.
  OloBytes({Square{p, 0, 0, {{"ROAD", {fan("b1", 0, 0, 1)}}, {"Field", {fan("b2", 0, 0, 1)}}}}}).write(dir.file("B.olo"));
  // a.olo holds two records of the same square and three spellings of road, which all fold into
  // one "road" list in file, record and group order: a1, a2, a3, a4, then b1 from B.olo.
  OloBytes({Square{p, 0, 0, {{"Road", {fan("a1", 0, 0, 1), fan("a2", 0, 0, 2)}}, {"road", {fan("a3", 0, 0, 1)}}}},
            Square{p, 0, 0, {{"Road", {fan("a4", 0, 0, 1)}}}}})
      .write(dir.file("a.olo"));
  // Valid onlay bytes under a name without the olo extension: Open ignores the file, so it adds
  // nothing and GetError stays empty.
  OloBytes({Square{p, 0, 0, {{"Road", {fan("not an onlay file", 0, 0, 1)}}}}}).write(dir.file("c.txt"));

  lOnLayManager m;
  ASSERT_TRUE(m.Open(dir.path().c_str()));
  EXPECT_STREQ(m.GetError(), "");
  const squareonlaysemanticlist* s = m.GetSquare(p, 0);
  ASSERT_NE(s, nullptr);
  // "Field" from B.olo becomes "field" and sorts before "road", so index 0 is field and index 1 is
  // road, as the two lists below expect.
  EXPECT_EQ(names(*s), (std::vector<std::string>{"field", "road"}));
  EXPECT_EQ(textures(s->getOnlayList(1)), (std::vector<std::string>{"a1", "a2", "a3", "a4", "b1"}));
  EXPECT_EQ(textures(s->getOnlayList(0)), std::vector<std::string>{"b2"});
  // Outside the names: nothing, and an empty list.
  EXPECT_EQ(s->getSemanticName(2), nullptr);
  EXPECT_EQ(s->getSemanticName(-1), nullptr);
  EXPECT_TRUE(s->getOnlayList(2).empty());
  EXPECT_TRUE(s->getOnlayList(-1).empty());
}

TEST(OnLayManager, LevelsAndRegions) {
  TempDir dir;
  const intpoint p(1, 1), q(2, 5);
  // p gets a region record at level 2 and a square at level 1; q gets records at levels 3 and -1,
  // which are not served, and a level-0 record with no groups.
  OloBytes({Square{p, 2, 0, {{"Sea", {fan("region", 0, 0, 1)}}}}, Square{p, 1, 0, {{"Sea", {fan("one", 0, 0, 1)}}}},
            Square{q, 3, 0, {{"Sea", {fan("level 3", 0, 0, 1)}}}}, Square{q, -1, 0, {{"Sea", {fan("level -1", 0, 0, 1)}}}},
            Square{q, 0, 0, {}}})
      .write(dir.file("x.olo"));
  lOnLayManager m;
  ASSERT_TRUE(m.Open(dir.path().c_str()));
  // A level-2 record is reached through GetRegion only, never through GetSquare.
  EXPECT_EQ(m.GetSquare(p, 2), nullptr);  // a region is asked for as a region
  ASSERT_NE(m.GetRegion(p), nullptr);
  EXPECT_EQ(textures(m.GetRegion(p)->getOnlayList(0)), std::vector<std::string>{"region"});
  EXPECT_EQ(m.GetSquare(p, 0), nullptr);
  ASSERT_NE(m.GetSquare(p, 1), nullptr);
  EXPECT_EQ(textures(m.GetSquare(p, 1)->getOnlayList(0)), std::vector<std::string>{"one"});
  // The records of q at levels 3 and -1 are served neither as squares nor as a region.
  for (int level : {-1, 3, 4}) EXPECT_EQ(m.GetSquare(q, level), nullptr);
  EXPECT_EQ(m.GetRegion(q), nullptr);
  // A square record without groups still names the square, with no semantics.
  ASSERT_NE(m.GetSquare(q, 0), nullptr);
  EXPECT_EQ(m.GetSquare(q, 0)->getSemanticCount(), 0);
  EXPECT_EQ(m.GetSquare(intpoint(9, 9), 0), nullptr);
}

TEST(OnLayManager, BadFilesAreSkippedAndNamed) {
  TempDir dir;
  const intpoint p(0, 0);
  OloBytes({Square{p, 0, 0, {{"Road", {fan("good", 0, 0, 1)}}}}}).write(dir.file("1.olo"));
  // Written with version 3, so the whole file is refused at offset 0, before any record is read.
  OloBytes({Square{p, 0, 0, {{"Road", {fan("version 3", 0, 0, 1)}}}}}, 3).write(dir.file("2.olo"));
  OloBytes half({Square{p, 0, 0, {{"Road", {fan("half", 0, 0, 1), fan("kept", 0, 0, 1)}}}}});
  // Overwrites one field of the first onlay so that its triangles lie outside the file, as the
  // error checked below reports; only that onlay is dropped, and "kept" from the same group stays.
  half.patch(half.layout.onlays[0] + 72, 1 << 24);
  half.write(dir.file("3.olo"));
  // A file of two bytes, too short to hold even the header.
  OloBytes::writeBytes(dir.file("4.olo"), {'\2', '\0'});
  // A folder named like an onlay file, passed over without an error line.
  std::filesystem::create_directory(dir.file("5.olo"));

  lOnLayManager m;
  ASSERT_TRUE(m.Open(dir.path().c_str()));
  ASSERT_NE(m.GetSquare(p, 0), nullptr);
  // "good" from 1.olo and "kept" from 3.olo are all that reach the square; 2.olo and 4.olo add
  // nothing.
  EXPECT_EQ(textures(m.GetSquare(p, 0)->getOnlayList(0)), (std::vector<std::string>{"good", "kept"}));
  const std::string error = m.GetError();
  EXPECT_NE(error.find(dir.file("2.olo") + ": at offset 0: unsupported version of file format\n"), std::string::npos)
      << error;
  EXPECT_NE(error.find(dir.file("3.olo") + ": at offset"), std::string::npos) << error;
  EXPECT_NE(error.find("onlay 0 triangles do not lie inside the file"), std::string::npos) << error;
  EXPECT_NE(error.find(dir.file("4.olo") + ": at offset 0: file of 2 bytes"), std::string::npos) << error;
  // A file that loaded without trouble is not named in GetError.
  EXPECT_EQ(error.find("1.olo"), std::string::npos);
  EXPECT_EQ(error.find("5.olo"), std::string::npos);  // a folder is not a file
}

TEST(OnLayManager, EmptyOrMissingFoldersAndASecondOpen) {
  TempDir empty;
  lOnLayManager m;
  EXPECT_TRUE(m.Open(empty.path().c_str()));
  EXPECT_EQ(m.GetSquare(intpoint(0, 0), 0), nullptr);
  // A missing folder does not make Open fail: it still returns true and only adds a line to
  // GetError.
  EXPECT_TRUE(m.Open(empty.file("missing").c_str()));
  EXPECT_NE(std::string(m.GetError()).find("cannot list the folder"), std::string::npos);

  TempDir a, b;
  const intpoint p(4, 4);
  OloBytes({Square{p, 0, 0, {{"Road", {fan("first", 0, 0, 1)}}}}}).write(a.file("x.olo"));
  OloBytes({Square{p, 0, 0, {{"Road", {fan("second", 0, 0, 1)}}}}}).write(b.file("x.olo"));
  EXPECT_TRUE(m.Open(a.path().c_str()));
  // The same square in both folders: its list grows to first then second, in the order the folders
  // were opened.
  EXPECT_TRUE(m.Open(b.path().c_str()));  // adds to what is loaded
  EXPECT_EQ(textures(m.GetSquare(p, 0)->getOnlayList(0)), (std::vector<std::string>{"first", "second"}));
}

}  // namespace

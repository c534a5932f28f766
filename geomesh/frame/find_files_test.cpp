/*
 * Runs FindFilesByExtension over files written into temporary directories. It checks case-blind
 * matching, lower-cased keys, paths by real name, times, slash joining, case ties and edge
 * directories.
 */
#include "geomesh/frame/find_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/file_time.h"
#include "platform/testing/temp_dir.h"

namespace {

using platform::testing::TempDir;

// Keys come out in the map's ascending byte order, so expected lists must be sorted that way.
std::vector<std::string> keys(const FoundFiles& files) {
  std::vector<std::string> out;
  for (const auto& [name, file] : files) out.push_back(name);
  return out;
}

TEST(FindFilesByExtension, MatchesWithoutCaseKeysLowerOpensByRealName) {
  TempDir dir;
  // Only names ending in ".rn" match. "c.rnx" and "d.r" have other suffixes, "rn" has no dot
  // before it, and the directory "folder.rn" is not regular.
  for (const char* name : {"Roads.RN", "b.rn", "a.rN", "c.rnx", "d.r", "rn", "e.txt.rn", ".rn"})
    std::ofstream(dir.file(name)) << name;
  std::filesystem::create_directory(dir.file("folder.rn"));

  FoundFiles files;
  ASSERT_TRUE(FindFilesByExtension(dir.path().c_str(), "rn", files));
  // ".rn" sorts first because '.' is below every letter.
  EXPECT_EQ(keys(files), (std::vector<std::string>{".rn", "a.rn", "b.rn", "e.txt.rn", "roads.rn"}));
  const FoundFile& roads = files.at("roads.rn");
  EXPECT_EQ(roads.path, dir.path() + "/Roads.RN");
  std::ifstream opened(roads.path);
  EXPECT_TRUE(opened.good());  // the real name opens on a case-sensitive file system
  FILETIME t;
  ASSERT_TRUE(platform::lastWriteTime(roads.path.c_str(), t));
  // The stored time equals the file's own and is not zero.
  EXPECT_EQ(platform::toTicks(roads.time), platform::toTicks(t));
  EXPECT_NE(platform::toTicks(roads.time), 0u);

  FoundFiles upper;
  // An upper-case extension finds the same files.
  ASSERT_TRUE(FindFilesByExtension(dir.path().c_str(), "RN", upper));
  EXPECT_EQ(keys(upper), keys(files));
}

TEST(FindFilesByExtension, JoinsWithOneSlash) {
  TempDir dir;
  std::ofstream(dir.file("x.olo")) << "x";
  struct Case {
    std::string directory, path;
  };
  // With or without a trailing slash, the path has exactly one.
  const Case cases[] = {{dir.path(), dir.path() + "/x.olo"}, {dir.path() + "/", dir.path() + "/x.olo"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory);
    FoundFiles files;
    ASSERT_TRUE(FindFilesByExtension(c.directory.c_str(), "olo", files));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files.begin()->second.path, c.path);
  }
}

TEST(FindFilesByExtension, NamesThatFoldTogetherKeepTheFirstInByteOrder) {
  TempDir dir;
  std::ofstream(dir.file("a.olo")) << "lower";
  std::ofstream(dir.file("A.olo")) << "upper";
  FoundFiles files;
  ASSERT_TRUE(FindFilesByExtension(dir.path().c_str(), "olo", files));
  ASSERT_EQ(files.size(), 1u);
  // 'A' sorts before 'a', so the upper-case spelling wins while the key stays lower-case.
  EXPECT_EQ(files.at("a.olo").path, dir.path() + "/A.olo");
}

TEST(FindFilesByExtension, EmptyExtensionMissingDirectoryAndEmptyDirectory) {
  TempDir dir;
  std::ofstream(dir.file("README")) << "x";
  std::ofstream(dir.file("a.olo")) << "x";
  FoundFiles files;
  ASSERT_TRUE(FindFilesByExtension(dir.path().c_str(), "", files));
  // An empty extension keeps only names with no dot.
  EXPECT_EQ(keys(files), std::vector<std::string>{"readme"});

  FoundFiles none;
  // A missing directory fails and leaves the map unchanged; an empty one succeeds and adds
  // nothing.
  EXPECT_FALSE(FindFilesByExtension(dir.file("missing").c_str(), "olo", none));
  EXPECT_TRUE(none.empty());
  TempDir empty;
  EXPECT_TRUE(FindFilesByExtension(empty.path().c_str(), "olo", none));
  EXPECT_TRUE(none.empty());
}

}  // namespace

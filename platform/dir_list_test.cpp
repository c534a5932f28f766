/*
 * Tests listDirectory on a temporary directory that holds two files, a subdirectory, a link to a
 * file and a dangling link, and tests its failures on a missing path, a plain file and null.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dir_list.h"
#include "platform/file_time.h"
#include "platform/sys_error.h"
#include "platform/testing/temp_dir.h"

namespace {

using platform::DirEntry;
using platform::testing::TempDir;

// Returns the entry called `name`, or null, so a test can assert that it exists before reading its
// fields.
const DirEntry* find(const std::vector<DirEntry>& list, const std::string& name) {
  auto it = std::find_if(list.begin(), list.end(), [&](const DirEntry& e) { return e.name == name; });
  return it == list.end() ? nullptr : &*it;
}

TEST(DirList, NamesKindsAndTimes) {
  TempDir dir;
  std::ofstream(dir.file("Roads.RN")) << "x";
  std::ofstream(dir.file("b.olo")) << "y";
  std::filesystem::create_directory(dir.file("sub.olo"));
  ASSERT_EQ(::symlink("b.olo", dir.file("link.olo").c_str()), 0);
  ASSERT_EQ(::symlink("missing", dir.file("dangling.olo").c_str()), 0);

  // Of the five entries made, four remain: Roads.RN, b.olo, sub.olo and link.olo.
  std::vector<DirEntry> list;
  ASSERT_TRUE(platform::listDirectory(dir.path().c_str(), list));
  EXPECT_EQ(list.size(), 4u);  // the dangling link is left out; no "." or ".."
  const DirEntry* roads = find(list, "Roads.RN");
  ASSERT_NE(roads, nullptr);
  EXPECT_TRUE(roads->regular);
  FILETIME t;
  ASSERT_TRUE(platform::lastWriteTime(dir.file("Roads.RN").c_str(), t));
  // A compareFileTime result of 0 means the listed time equals the one lastWriteTime reports.
  EXPECT_EQ(platform::compareFileTime(roads->lastWrite, t), 0);
  ASSERT_NE(find(list, "sub.olo"), nullptr);
  EXPECT_FALSE(find(list, "sub.olo")->regular);
  // A directory keeps the zero time that DirEntry starts with.
  EXPECT_EQ(platform::toTicks(find(list, "sub.olo")->lastWrite), 0u);
  ASSERT_NE(find(list, "link.olo"), nullptr);
  // The link counts as regular because the listing follows it to b.olo.
  EXPECT_TRUE(find(list, "link.olo")->regular);
  EXPECT_EQ(find(list, "dangling.olo"), nullptr);
}

TEST(DirList, MissingDirectoryOrAFileFails) {
  TempDir dir;
  std::vector<DirEntry> list;
  EXPECT_FALSE(platform::listDirectory(dir.file("none").c_str(), list));
  EXPECT_EQ(platform::lastError(), ENOENT);
  std::ofstream(dir.file("plain")) << "x";
  EXPECT_FALSE(platform::listDirectory(dir.file("plain").c_str(), list));
  EXPECT_EQ(platform::lastError(), ENOTDIR);
  EXPECT_FALSE(platform::listDirectory(nullptr, list));
  // None of the three failed calls appended anything, so the list is still empty.
  EXPECT_TRUE(list.empty());
}

}  // namespace

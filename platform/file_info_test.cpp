/*
 * Tests that regularFileSize reports a size only for regular files and sets the out value to zero
 * otherwise, and that currentDirectory returns a path longer than 600 bytes.
 */
#include "platform/file_info.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/testing/special_files.h"
#include "platform/testing/temp_dir.h"

namespace {

TEST(FileInfo, SizeOfRegularFilesOnly) {
  platform::testing::TempDir dir;
  std::ofstream(dir.file("five"), std::ios::binary) << "12345";
  std::ofstream(dir.file("empty"), std::ios::binary);
  std::filesystem::create_directories(dir.file("folder"));
  ASSERT_TRUE(platform::testing::makeFifo(dir.file("pipe")));
  struct Case {
    const char* name;
    bool ok;
    int64_t size;
  };
  constexpr Case kCases[] = {{"five", true, 5}, {"empty", true, 0}, {"folder", false, 0},
                             {"pipe", false, 0}, {"missing", false, 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Starting at -1 shows that the call writes the size on failure too, leaving 0.
    int64_t size = -1;
    EXPECT_EQ(platform::regularFileSize(dir.file(c.name).c_str(), size), c.ok);
    EXPECT_EQ(size, c.size);
  }
}

TEST(FileInfo, CurrentDirectoryOfAnyLength) {
  platform::testing::TempDir dir;
  const std::filesystem::path before = std::filesystem::current_path();
  std::string deep = dir.path();
  // Six nested names of 100 letters each add 606 bytes to the temporary path.
  for (int i = 0; i < 6; ++i) deep += "/" + std::string(100, static_cast<char>('a' + i));
  std::filesystem::create_directories(deep);
  std::filesystem::current_path(deep);
  std::string cwd;
  const bool ok = platform::currentDirectory(cwd);
  // The old directory is restored before any check, so a failure does not leave later tests inside
  // the deep tree.
  std::filesystem::current_path(before);
  EXPECT_TRUE(ok);
  // canonical resolves symbolic links in the temporary path, as getcwd does.
  EXPECT_EQ(std::filesystem::path(cwd), std::filesystem::canonical(deep));
  EXPECT_GT(cwd.size(), 600u);
}

}  // namespace

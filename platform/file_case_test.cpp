/*
 * Runs findFileNoCase over a tree of mixed-case names, the case twins grass.bmp and GRASS.bmp, and
 * a folder named like a file, with one table row per expectation.
 */
#include "platform/file_case.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/testing/temp_dir.h"

namespace {

TEST(FileCase, FindsNamesWrittenInAnotherCaseOrWithBackslashes) {
  platform::testing::TempDir dir;
  const std::string root = dir.path() + "/";
  std::filesystem::create_directories(root + "Trees/Oak");
  std::ofstream(root + "Trees/Oak/Bark.TGA") << "x";
  std::ofstream(root + "grass.bmp") << "x";
  std::ofstream(root + "GRASS.bmp") << "x";
  std::filesystem::create_directories(root + "rock.dds");  // a folder, not a file

  struct Case {
    const char* name;
    std::string folder, relative;
    std::optional<std::string> found;
  };
  // Grass.BMP matches both twins and gets GRASS.bmp because 'G' (0x47) sorts before 'g' (0x67);
  // the "tr" row checks that a folder without its separator joins the first part.
  const Case cases[] = {
      {"exact", root, "grass.bmp", root + "grass.bmp"},
      {"exact wins over the first in order", root, "GRASS.bmp", root + "GRASS.bmp"},
      {"first in byte order", root, "Grass.BMP", root + "GRASS.bmp"},
      {"every part", root, "trees/oak/bark.tga", root + "Trees/Oak/Bark.TGA"},
      {"backslashes", root, "TREES\\oak\\BARK.tga", root + "Trees/Oak/Bark.TGA"},
      {"folder without its separator", root + "tr", "ees/oak/bark.tga", root + "Trees/Oak/Bark.TGA"},
      {"missing", root, "sand.bmp", std::nullopt},
      {"a folder is no file", root, "ROCK.dds", std::nullopt},
      {"a file is no folder", root, "grass.bmp/x", std::nullopt},
      {"empty", root, "", std::nullopt},
      {"missing folder", root + "none/", "grass.bmp", std::nullopt},
  };
  for (const Case& c : cases) {
    // Names the failing row in the test output.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::findFileNoCase(c.folder, c.relative), c.found);
  }
}

}  // namespace

// Writes the sample onlay files and the complex file made from them, for the fuzz corpora and
// the tool's tests: GM_WRITE_ONLAY_SEEDS=DIR names where. Skipped otherwise.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "geomesh/onlay/onlay_manager2.h"
#include "geomesh/onlay/testing/sample.h"

namespace {

TEST(OnlaySeeds, Write) {
  const char* dir = std::getenv("GM_WRITE_ONLAY_SEEDS");
  if (dir == nullptr) GTEST_SKIP() << "set GM_WRITE_ONLAY_SEEDS=DIR to write the seed files";
  onlay::testing::writeSampleFolder(dir);
  lOnLayManager2 m;
  m.Open(dir);
  ASSERT_TRUE(m.SaveToComplexOnLayFile((std::string(dir) + "/sample.colo").c_str())) << m.GetError();
}

}  // namespace

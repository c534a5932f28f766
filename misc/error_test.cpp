#include "misc/error.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

namespace {

TEST(Error, FormatsCopiesAndCuts) {
  misc::error e("CreateFile() %d", 2);
  EXPECT_STREQ(e.text(), "CreateFile() 2");
  misc::error copy(e);
  EXPECT_STREQ(copy.text(), "CreateFile() 2");
  EXPECT_NE(copy.text(), e.text());  // a copy of its own

  misc::error moved(std::move(copy));
  EXPECT_STREQ(moved.text(), "CreateFile() 2");
  EXPECT_EQ(copy.text(), nullptr);  // NOLINT: moved-from is empty

  std::string longText(400, 'x');
  misc::error cut("%s", longText.c_str());
  ASSERT_NE(cut.text(), nullptr);
  EXPECT_EQ(std::strlen(cut.text()), 254u);

  EXPECT_EQ(misc::error("%s", "").text(), nullptr);  // empty text is null
  EXPECT_EQ(misc::error().text(), nullptr);

  misc::error assigned;
  assigned = e;
  const misc::error& same = assigned;
  assigned = same;  // self-assignment keeps the text
  EXPECT_STREQ(assigned.text(), "CreateFile() 2");
}

TEST(Error, ThrownByValueCaughtByReference) {
  try {
    throw misc::error("Memory overflow %d", 16);
  } catch (const misc::error& e) {
    EXPECT_STREQ(e.what(), "Memory overflow 16");
  }
}

TEST(Error, ThreadsFormatWithoutSharingABuffer) {
  // Each thread builds many errors of its own text; with one shared buffer they would mix.
  bool ok[2] = {true, true};
  auto work = [&ok](int id) {
    for (int i = 0; i < 2000; ++i) {
      misc::error e("thread %d step %d", id, i);
      if (e.text() != "thread " + std::to_string(id) + " step " + std::to_string(i)) ok[id] = false;
    }
  };
  std::thread a(work, 0), b(work, 1);
  a.join();
  b.join();
  EXPECT_TRUE(ok[0]);
  EXPECT_TRUE(ok[1]);
}

}  // namespace

/*
 * Tests dprintf and its default output. The first two tests point pDPrintOutputProc at captureText
 * to check formatting, cutting at the buffer size, the null output and per-thread buffers. The
 * last test calls defaultDPrintOutput directly, checking that it writes to the debugger output and
 * to a lazily opened "Error.log" with "\r\n" line ends. Each test puts the output pointer back
 * when it finishes.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "corvane/diag/debug_output.h"
#include "corvane/diag/dprintf.h"
#include "platform/testing/temp_dir.h"

namespace {

// Per thread, so captureText fills the vector of the thread that printed; while it is null, texts
// are dropped.
thread_local std::vector<std::string>* texts = nullptr;
void captureText(const char* text) {
  if (texts != nullptr) texts->push_back(text);
}

TEST(Dprintf, FormatsCutsAndDoesNothingWithoutOutput) {
  DPrintOutputProc previous = pDPrintOutputProc;
  std::vector<std::string> mine;
  texts = &mine;
  pDPrintOutputProc = &captureText;
  dprintf("%d frames, %s\n", 12, "ok");
  // The 4096-byte buffer keeps room for the terminator, so 5000 characters arrive as 4095.
  dprintf("%s", std::string(5000, 'x').c_str());
  // With a null output dprintf returns before formatting, so "dropped" never reaches mine.
  pDPrintOutputProc = nullptr;
  dprintf("dropped");
  pDPrintOutputProc = previous;
  ASSERT_EQ(mine.size(), 2u);
  EXPECT_EQ(mine[0], "12 frames, ok\n");
  EXPECT_EQ(mine[1], std::string(4095, 'x'));
  texts = nullptr;
}

TEST(Dprintf, ThreadsFormatIntoBuffersOfTheirOwn) {
  DPrintOutputProc previous = pDPrintOutputProc;
  pDPrintOutputProc = &captureText;
  std::vector<std::thread> threads;
  // Each slot is written by one thread only and read after every join.
  int ok[4] = {0, 0, 0, 0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &ok] {
      std::vector<std::string> mine;
      texts = &mine;
      for (int i = 0; i < 500; ++i) dprintf("thread %d line %d", t, i);
      bool good = mine.size() == 500;
      for (int i = 0; good && i < 500; ++i) {
        good = mine[i] == "thread " + std::to_string(t) + " line " + std::to_string(i);
      }
      ok[t] = good;
      texts = nullptr;
    });
  }
  for (auto& thread : threads) thread.join();
  pDPrintOutputProc = previous;
  for (int t = 0; t < 4; ++t) EXPECT_TRUE(ok[t]) << t;
}

TEST(Dprintf, DefaultOutputOpensErrorLogAtTheFirstText) {
  platform::testing::TempDir dir;
  char old[4096];
  ASSERT_NE(::getcwd(old, sizeof old), nullptr);
  // Error.log is opened relative to the current directory, so the test runs inside a fresh
  // temporary one.
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  std::vector<std::string> debug;
  texts = &debug;
  auto previousSink = Velmora::Common::setDebugOutputSink(&captureText);
  std::ifstream before(dir.file("Error.log"));
  // The log is opened at most once per process, so this holds only if nothing earlier in the
  // process called the default output.
  EXPECT_FALSE(before.is_open());  // loading the library made no file
  Velmora::Common::defaultDPrintOutput("first\nsecond\n");
  Velmora::Common::setDebugOutputSink(previousSink);
  texts = nullptr;
  std::ifstream in(dir.file("Error.log"), std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  // writeText puts '\r' before each '\n'; the debugger copy below keeps the text as given.
  EXPECT_EQ(content.str(), "first\r\nsecond\r\n");
  ASSERT_EQ(debug.size(), 1u);
  EXPECT_EQ(debug[0], "first\nsecond\n");
  ASSERT_EQ(::chdir(old), 0);
}

}  // namespace

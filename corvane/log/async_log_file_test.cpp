/*
 * Tests AsyncLogFile as these tests expect it to behave. Text and error lines written before start
 * are held and reach the file once it starts, each line ending in "\r\n", and errors also go to
 * the debug output sink with "\n". For each test the fixture moves into a temporary directory, so
 * relative log names land there. It also swaps the debug sink for captureDebug, which appends to
 * debug_ through the global debugLines pointer. Files are read back whole with readFile, and
 * eventually polls for output that the log writes on its own.
 */
#include "corvane/log/async_log_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "corvane/diag/debug_output.h"
#include "platform/sys_error.h"
#include "platform/testing/temp_dir.h"

namespace Velmora::Common {
namespace {

using namespace std::chrono_literals;

std::string readFile(const std::string& path) {
  // Binary mode, so the "\r\n" endings come back unchanged for comparison.
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// Waits (generously: the machine may be slow and loaded) until done() holds.
template <class F>
bool eventually(F done, std::chrono::seconds limit = 30s) {
  auto until = std::chrono::steady_clock::now() + limit;
  // Polls every 5 ms and answers false once the limit has passed without done() holding.
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Global because the sink is a plain function that receives only the text; SetUp points it at the
// fixture's vector and TearDown clears it before the fixture is destroyed.
std::vector<std::string>* debugLines = nullptr;
void captureDebug(const char* text) {
  if (debugLines != nullptr) debugLines->push_back(text);
}

// Runs each test in a fresh directory, which log file names are relative to.
class AsyncLogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old directory is saved so that TearDown can return to it.
    ASSERT_NE(::getcwd(old_, sizeof old_), nullptr);
    ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
    debugLines = &debug_;
    // The sink that was set before is kept and put back in TearDown.
    previousSink_ = setDebugOutputSink(&captureDebug);
  }
  void TearDown() override {
    setDebugOutputSink(previousSink_);
    debugLines = nullptr;
    ASSERT_EQ(::chdir(old_), 0);
  }
  std::string path(const std::string& name) { return dir_.file(name); }

  platform::testing::TempDir dir_;
  char old_[4096];
  std::vector<std::string> debug_;
  DebugOutputSink previousSink_ = nullptr;
};

TEST_F(AsyncLogFileTest, NameIsInTheCurrentDirectory) {
  EXPECT_EQ(AsyncLogFile("a.log").getFileName(), path("a.log"));
  EXPECT_EQ(AsyncLogFile().getFileName(), path("errors.log"));
}

TEST_F(AsyncLogFileTest, TextQueuedBeforeStartReachesTheFileWithTheFirstCallBack) {
  AsyncLogFile log("early.log");
  log.write(std::string("before start"));
  // An empty string is expected to add no line.
  log.write(std::string());  // nothing
  EXPECT_FALSE(log.enabled());
  ASSERT_TRUE(log.start());
  // There is no finish here, so the first line must appear through the log's own writing after
  // start; the test waits for it.
  EXPECT_TRUE(eventually([&] { return readFile(path("early.log")) == "before start\r\n"; }));
  log.write("number %d", 7);
  EXPECT_TRUE(log.finish());
  EXPECT_EQ(readFile(path("early.log")), "before start\r\nnumber 7\r\n");
  // A second finish is expected to fail, since the log is no longer started.
  EXPECT_FALSE(log.finish());
}

TEST_F(AsyncLogFileTest, SecondStartFailsAndKeepsTheFirstFile) {
  AsyncLogFile log("twice.log");
  ASSERT_TRUE(log.start());
  log.write(std::string("one"));
  EXPECT_FALSE(log.start());
  log.write(std::string("two"));
  EXPECT_TRUE(log.finish());
  EXPECT_EQ(readFile(path("twice.log")), "one\r\ntwo\r\n");
  // Started again, the file is made anew.
  ASSERT_TRUE(log.start());
  log.write(std::string("three"));
  EXPECT_TRUE(log.finish());
  EXPECT_EQ(readFile(path("twice.log")), "three\r\n");
}

TEST_F(AsyncLogFileTest, ClearEmptiesTheFile) {
  AsyncLogFile log("clear.log");
  // Before start there is no file to clear.
  EXPECT_FALSE(log.clear());
  ASSERT_TRUE(log.start());
  log.write(std::string("gone"));
  // Lets the log handle its queue before clear, so "gone" is not merely still queued when the file
  // is emptied.
  log.onTime();
  EXPECT_TRUE(log.clear());
  log.write(std::string("kept"));
  EXPECT_TRUE(log.finish());
  EXPECT_EQ(readFile(path("clear.log")), "kept\r\n");
}

TEST_F(AsyncLogFileTest, ErrorLinesWithAndWithoutCodes) {
  struct Case {
    std::string where;
    long code;
    int lastError;
    std::string expected;
  } cases[] = {
      {"", 0, 0, "Detected Error - 00000000 : Unknown"},
      {"Open", 2, 0, "Open Detected Error - 0x00000002 : " + platform::errorText(2)},
      {"Read", 0, 13, "Read Detected Error - 0x0000000d : " + platform::errorText(13)},
  };
  AsyncLogFile log("errors.log");
  // With neither a code nor a last error, the line has no "0x" and reads "Unknown". A code of 2 is
  // shown as it is. With code 0 the last error 13 is taken instead and shown as 0x0000000d.
  for (const Case& c : cases) {
    platform::setLastError(c.lastError);
    log.error(c.where, c.code);
  }
  ASSERT_TRUE(log.start());
  ASSERT_TRUE(log.finish());
  std::string expected;
  for (const Case& c : cases) expected += c.expected + "\r\n";
  EXPECT_EQ(readFile(path("errors.log")), expected);
  // Each of the three errors also reaches the debug sink, the first with "\n" in place of "\r\n".
  ASSERT_EQ(debug_.size(), 3u);
  EXPECT_EQ(debug_[0], cases[0].expected + "\n");
}

TEST_F(AsyncLogFileTest, AFileThatCannotBeMadeIsAnErrorLine) {
  AsyncLogFile log("missing-folder/x.log");
  // missing-folder does not exist in the fresh directory, so the file cannot be made; the failure
  // is reported once on the debug sink with the "AsyncLogFile" location and a hex code.
  EXPECT_FALSE(log.start());
  EXPECT_FALSE(log.enabled());
  ASSERT_EQ(debug_.size(), 1u);
  EXPECT_EQ(debug_[0].rfind("AsyncLogFile Detected Error - 0x", 0), 0u) << debug_[0];
}

TEST_F(AsyncLogFileTest, FormattedTextIsCutAndANullLogIsIgnored) {
  AsyncLogFile log("long.log");
  // The 3000 characters are expected to be cut to 1023.
  log.write("%s", std::string(3000, 'y').c_str());
  // A null log is expected to be ignored by logWrite.
  logWrite(nullptr, "%d", 1);
  logWrite(&log, "via %s", "logWrite");
  ASSERT_TRUE(log.start());
  ASSERT_TRUE(log.finish());
  EXPECT_EQ(readFile(path("long.log")), std::string(1023, 'y') + "\r\nvia logWrite\r\n");
}

TEST_F(AsyncLogFileTest, FourWritersWhileTheTimerWrites) {
  constexpr int kLines = 2000;
  auto log = std::make_unique<AsyncLogFile>("threads.log");
  ASSERT_TRUE(log->start());
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&, t] {
      // Each writer numbers its lines, so the reader can check each writer's order while lines of
      // different writers interleave.
      for (int i = 0; i < kLines; ++i) log->write("w%d %d", t, i);
    });
  }
  for (auto& w : writers) w.join();
  log.reset();  // the destructor finishes the log
  std::istringstream in(readFile(path("threads.log")));
  std::string line;
  int next[4] = {0, 0, 0, 0};
  int total = 0;
  // getline drops the "\n", leaving the "\r" that is checked below.
  while (std::getline(in, line)) {
    ASSERT_FALSE(line.empty());
    ASSERT_EQ(line.back(), '\r');
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "w%d %d", &t, &i), 2) << line;
    ASSERT_TRUE(t >= 0 && t < 4);
    EXPECT_EQ(i, next[t]);  // each writer's lines in its order
    next[t] = i + 1;
    ++total;
  }
  // No line may be lost or doubled: 4 writers times 2000 lines.
  EXPECT_EQ(total, 4 * kLines);
}

}  // namespace
}  // namespace Velmora::Common

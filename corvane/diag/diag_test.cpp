/*
 * Checks that a check's expression is evaluated once and the program goes on, that formatted
 * reports reach a capture with a source path below the root, that reports without a capture reach
 * the debug sink, that nested captures restore their predecessors, and that no report from several
 * threads is lost.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "corvane/diag/assertion.h"
#include "corvane/diag/assertion_capture.h"
#include "corvane/diag/debug_output.h"

namespace Velmora::Common {
namespace {

// Set before captureOutput is installed as the sink and cleared after it is removed.
std::vector<std::string>* captured = nullptr;
void captureOutput(const char* text) { captured->push_back(text); }

TEST(Assertion, ReportsGoOnAndNameTheSourceBelowTheRoot) {
  AssertionCapture capture;
  int evaluated = 0;
  EXPECT_TRUE(CORVANE_ASSERT(++evaluated == 1));
  EXPECT_FALSE(CORVANE_ASSERT(++evaluated == 1));
  EXPECT_EQ(evaluated, 2);  // evaluated once each
  CORVANE_REPORTF("count %d for %s", -1, "X");
  // Two reports: the first check held and reported nothing.
  ASSERT_EQ(capture.count(), 2u);
  EXPECT_EQ(capture.expressions()[0], "++evaluated == 1");
  EXPECT_EQ(capture.expressions()[1], "count -1 for X");
  // Any leading ../ or ./ in __FILE__ is stripped before the report is made.
  EXPECT_EQ(capture.files()[0], "corvane/diag/diag_test.cpp");
}

TEST(Assertion, DefaultReportGoesToTheDebugOutputAndCapturesNest) {
  std::vector<std::string> lines;
  captured = &lines;
  DebugOutputSink previous = setDebugOutputSink(&captureOutput);
  CORVANE_REPORT("first");
  {
    AssertionCapture outer;
    {
      AssertionCapture inner;
      CORVANE_REPORT("inner");
      EXPECT_EQ(inner.count(), 1u);
    }
    CORVANE_REPORT("outer");
    EXPECT_EQ(outer.count(), 1u);
  }
  CORVANE_REPORT("last");
  setDebugOutputSink(previous);
  captured = nullptr;
  // inner and outer went to the captures, so only first and last reached the sink.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("Assertion failed: first\n", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("corvane/diag/diag_test.cpp:"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1].rfind("Assertion failed: last\n", 0), 0u) << lines[1];
  outputDebugString(nullptr);  // nothing, no crash
}

TEST(Assertion, ReportsFromManyThreadsAreAllCaught) {
  AssertionCapture capture;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 50; ++i) CORVANE_REPORT("from a thread");
    });
  for (auto& t : threads) t.join();
  // Four threads of 50 reports each; record takes the capture's mutex for every one.
  EXPECT_EQ(capture.count(), 200u);
}

}  // namespace
}  // namespace Velmora::Common

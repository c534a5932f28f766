/*
 * Tests the tracer through variadic wrappers that hand va_lists to trace_venter and trace_vprintf.
 * Each test traces into a new file in a temporary directory and reads it back with output().
 * TearDown leaves level 0 to pop any entries a test left, shuts the stream and checks that the
 * depth and the argument buffer are back to 0. Template swaps one message template for a test and
 * restores the old pointer when destroyed, so later tests see the defaults.
 */
#include "corvane/log/trace.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "platform/testing/temp_dir.h"

namespace Velmora::Common {
namespace {

void enter(char const* module, char const* function, char const* format, ...) {
  va_list args;
  va_start(args, format);
  trace_venter(module, function, format, args);
  va_end(args);
}

void print(int level, int type, char const* format, ...) {
  va_list args;
  va_start(args, format);
  trace_vprintf(level, type, format, args);
  va_end(args);
}

// Traces into a file of a fresh directory; the nesting and templates are put back after.
class TraceTest : public ::testing::Test {
 protected:
  // Mode "w", so the file starts empty.
  void SetUp() override { ASSERT_EQ(trace_startup(dir_.file("trace.txt").c_str(), 0), 1); }
  void TearDown() override {
    // Leaving level 0 pops every entry still on the stack, so each test ends balanced whatever it
    // pushed.
    trace_leave(0, 1);
    trace_shutdown();
    EXPECT_EQ(traceDepth(), 0);
    EXPECT_EQ(traceUsed(), 0);
  }
  // What was traced so far.
  std::string output() {
    std::ifstream in(dir_.file("trace.txt"), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Replaces a template for one test.
  struct Template {
    Template(int type, char const* text) : type(type) {
      // The previous pointer is saved first so the destructor can put it back.
      trace_get_string(type, &previous);
      trace_set_string(type, const_cast<char*>(text));
    }
    ~Template() { trace_set_string(type, previous); }
    int type;
    char* previous = nullptr;
  };

  platform::testing::TempDir dir_;
};

TEST_F(TraceTest, EnterAndLeaveLines) {
  EXPECT_EQ(trace_startup(nullptr, 0), 0);  // already set
  // Entries at indexes 0 and 1 print as levels [1] and [2]; a null module shows "<n/a>" and an
  // empty format shows "()".
  enter("Terrain", "load", "%s, %d", "map", 5);
  enter(nullptr, "inner", "");
  EXPECT_EQ(traceDepth(), 2);
  // The leave template has no %s, so the ok and error formats do not show in the lines.
  trace_leave(1, 0);
  trace_leave(0, 1);
  std::regex expected(
      "\\d\\d:\\d\\d:\\d\\d: \\[1\\]: enter Terrain::load\\(map, 5\\)\n"
      "\\d\\d:\\d\\d:\\d\\d: \\[2\\]: enter <n/a>::inner\\(\\)\n"
      "\\d\\d:\\d\\d:\\d\\d: \\[2\\]: leave <n/a>::inner\\(\\)\n"
      "\\d\\d:\\d\\d:\\d\\d: \\[1\\]: leave Terrain::load\\(\\)\n");
  EXPECT_TRUE(std::regex_match(output(), expected)) << output();
}

TEST_F(TraceTest, WithoutAStreamNothingIsWrittenButEntriesArePushed) {
  // With the stream closed nothing is written, yet the entry is still pushed, and its "12345" text
  // and zero take 6 bytes.
  trace_shutdown();
  print(0, 0, "lost %d", 1);
  enter("M", "f", "%d", 12345);
  EXPECT_EQ(traceDepth(), 1);
  EXPECT_EQ(traceUsed(), 6);
  trace_leave(0, 1);
  EXPECT_EQ(output(), "");
}

TEST_F(TraceTest, NestingPastTheStackIsCountedAndBalanced) {
  // With empty enter and leave templates, only the overflow reports reach the file.
  Template quiet5(5, "");
  Template quiet6(6, "");
  for (int i = 0; i < 300; ++i) enter("M", "f", "%d", i);
  EXPECT_EQ(traceDepth(), 300);
  std::string text = output();
  size_t count = 0;
  for (size_t p = text.find("tracelib: trace stack overflow\n"); p != std::string::npos;
       p = text.find("tracelib: trace stack overflow\n", p + 1)) {
    ++count;
  }
  // One report for each enter past the 256 recorded entries.
  EXPECT_EQ(count, 300u - 256u);
  trace_leave(299, 1);  // above the stack: counted down only
  EXPECT_EQ(traceDepth(), 300);
  trace_leave(255, 1);
  EXPECT_EQ(traceDepth(), 255);
  EXPECT_EQ(traceUsed(), 10 * 2 + 90 * 3 + 155 * 4);  // "0" ... "254" with their zeros
  trace_leave(0, 1);
  EXPECT_EQ(traceDepth(), 0);
  EXPECT_EQ(traceUsed(), 0);
  // A negative level writes the underflow report.
  trace_leave(-1, 1);
  EXPECT_NE(output().find("tracelib: trace stack underflow\n"), std::string::npos);
}

TEST_F(TraceTest, ArgumentsBeyondTheBufferShowTheFormat) {
  Template arguments(5, "%(arguments)\n");
  std::string big(1000, 'a');
  // 65 x 1001 = 65065 bytes leave 471 of the 65536, too few for a 66th such text, which then keeps
  // its raw "%s".
  for (int i = 0; i < 65; ++i) enter("M", "f", "%s", big.c_str());  // 65 x 1001 bytes fit
  EXPECT_EQ(traceUsed(), 65 * 1001);
  enter("M", "f", "%s", big.c_str());
  EXPECT_EQ(traceUsed(), 65 * 1001);
  enter("M", "f", "%d", 42);  // a short one still fits
  EXPECT_EQ(traceUsed(), 65 * 1001 + 3);
  std::string text = output();
  // The 66th enter shows its format "%s", and the 67th its text "42".
  std::string tail = "%s\n42\n";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  // Pops only the entry at index 66, giving back its 3 bytes; the rest is popped in TearDown.
  trace_leave(66, 1);
  EXPECT_EQ(traceUsed(), 65 * 1001);
}

TEST_F(TraceTest, TemplateDirectives) {
  std::string longName(300, 'x');
  std::string longDirective = "<%(" + longName + ")>";
  struct Case {
    std::string templ;
    std::string expected;
  } cases[] = {
      {"[%s]", "[7 and eight]"},
      {"%(level) %(  module  extra)|%(unknown)|%%|%x|", "0 <n/a>||%%|%x|"},
      {longDirective, "<%(" + longName + ">"},
      {"a %(time", "a %(time"},
      {"%", "%"},
  };
  // The second case shows blanks around a directive name skipped and its argument dropped, an
  // unknown name printing nothing, and "%%" and "%x" kept as they are. The later cases cover a
  // 300-character name written raw without its ")", an unclosed "%(" and a trailing "%".
  for (const Case& c : cases) {
    Template t(1, c.templ.c_str());
    // Level -1 is outside the stack, so %(level) prints 0 and %(module) prints "<n/a>".
    print(-1, 1, "%d and %s", 7, "eight");
  }
  std::string expected;
  for (const Case& c : cases) expected += c.expected;
  EXPECT_EQ(output(), expected);
}

TEST_F(TraceTest, BadAndEmptyTypes) {
  // Types 9 and -1 are outside 0 to 8, and each gives one bad-type line.
  print(0, 9, "x");
  print(0, -1, "x");
  print(0, 2, "x");  // empty template
  {
    // A null template prints nothing, and the destructor restores the empty one.
    Template none(2, nullptr);
    print(0, 2, "x");
  }
  print(0, 0, "plain %d", 3);
  EXPECT_EQ(output(), "tracelib: bad message type\ntracelib: bad message type\nplain 3\n");
  char* text = nullptr;
  trace_get_string(7, &text);
  EXPECT_STREQ(text, "ok");
  // 42 is outside the types, so text keeps "ok".
  trace_get_string(42, &text);  // ignored
  EXPECT_STREQ(text, "ok");
}

TEST_F(TraceTest, DateDirective) {
  Template date(1, "%(date)");
  print(0, 1, "");
  // A four-digit year, then the month and day with two digits each.
  EXPECT_TRUE(std::regex_match(output(), std::regex("\\d{4}/\\d\\d/\\d\\d"))) << output();
}

}  // namespace
}  // namespace Velmora::Common

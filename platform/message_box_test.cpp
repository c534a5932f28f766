/*
 * Checks that the default writer prints one line, and that a hook receives messages until a null
 * hook restores the default.
 */
#include "platform/message_box.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string seen;

void record(const char* text, const char* caption) { seen = std::string(caption) + "|" + text; }

TEST(MessageBox, TheDefaultWritesOneLineToStandardError) {
  testing::internal::CaptureStderr();
  platform::showMessageBox("a, b\nc", "TITLE");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "TITLE: a, b c\n");
}

TEST(MessageBox, AHookTakesTheMessageUntilTheDefaultIsBack) {
  seen.clear();
  platform::MessageBoxHook before = platform::setMessageBoxHook(&record);
  EXPECT_EQ(before, &platform::messageBoxToStderr);
  // A null caption reaches the hook as an empty string, so seen becomes "|text".
  platform::showMessageBox("text", nullptr);
  EXPECT_EQ(seen, "|text");
  // Restoring the default here keeps later tests writing to standard error.
  EXPECT_EQ(platform::setMessageBoxHook(nullptr), &record);
  testing::internal::CaptureStderr();
  platform::showMessageBox(nullptr, "C");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "C: \n");
}

}  // namespace

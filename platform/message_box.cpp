/*
 * Routes messages through one atomically swapped function pointer that starts as the
 * standard-error writer. A null hook is replaced by that writer, so a loaded hook is never null.
 */
#include "platform/message_box.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace platform {

namespace {

std::atomic<MessageBoxHook> hook_{&messageBoxToStderr};

}  // namespace

MessageBoxHook setMessageBoxHook(MessageBoxHook hook) {
  return hook_.exchange(hook != nullptr ? hook : &messageBoxToStderr);
}

void showMessageBox(const char* text, const char* caption) {
  hook_.load()(text != nullptr ? text : "", caption != nullptr ? caption : "");
}

void messageBoxToStderr(const char* text, const char* caption) {
  std::string line = caption != nullptr ? caption : "";
  line += ": ";
  // For example, "a\nb" under caption "T" is written as "T: a b".
  for (const char* c = text != nullptr ? text : ""; *c != '\0'; ++c)
    line += (*c == '\n' || *c == '\r') ? ' ' : *c;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace platform

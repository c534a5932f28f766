#include "corvane/diag/assertion.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "corvane/diag/debug_output.h"

namespace Velmora::Common {
namespace {

// Held while a handler runs, so a hook is never replaced under a report that uses it; recursive
// so that a handler may itself report or replace the hook.
std::recursive_mutex hookLock;
AssertionHook currentHook;

void toDebugOutput(const AssertionReport& report) {
  std::string text = "Assertion failed: ";
  text += report.expression ? report.expression : "";
  text += "\n  at ";
  text += report.file ? report.file : "?";
  text += ':';
  text += std::to_string(report.line);
  text += '\n';
  outputDebugString(text.c_str());
}

// Source paths come from __FILE__: below the repository root already (the build maps the root
// away), except that a build folder inside the repository names them "../../corvane/...".
const char* belowRoot(const char* file) {
  if (file == nullptr) return "";
  for (;;) {
    if (std::strncmp(file, "../", 3) == 0)
      file += 3;
    else if (std::strncmp(file, "./", 2) == 0)
      file += 2;
    else
      return file;
  }
}

}  // namespace

void reportAssertion(const char* file, int line, const char* expression) {
  AssertionReport report{belowRoot(file), line, expression ? expression : ""};
  std::lock_guard<std::recursive_mutex> guard(hookLock);
  if (currentHook.handler != nullptr)
    currentHook.handler(report, currentHook.context);
  else
    toDebugOutput(report);
}

void reportAssertionFormat(const char* file, int line, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text, format ? format : "", args);
  va_end(args);
  if (n < 0) text[0] = 0;
  reportAssertion(file, line, text);
}

AssertionHook setAssertionHook(AssertionHook hook) {
  std::lock_guard<std::recursive_mutex> guard(hookLock);
  AssertionHook previous = currentHook;
  currentHook = hook.handler ? hook : AssertionHook{};
  return previous;
}

}  // namespace Velmora::Common

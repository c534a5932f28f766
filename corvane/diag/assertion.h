// Assertion reports: a failed check of the runtime is reported and the program goes on (the
// operation then answers false or null, as each one says). A report names the source file below
// the repository root and the line; it goes to the debugger output unless a handler takes it, so
// tests can capture what a call reports. Any thread; handlers are called one at a time.
#pragma once

#include "corvane/export.h"

namespace Velmora::Common {

struct AssertionReport {
  const char* file;  // below the repository root, e.g. "corvane/factory/factory.cpp"
  int line;
  const char* expression;  // the failed check, or a text saying what went wrong
};

// A handler and the context handed back to it.
struct AssertionHook {
  void (*handler)(const AssertionReport& report, void* context) = nullptr;
  void* context = nullptr;
};

// Reports a failed check; never stops the program.
CORVANE_API void reportAssertion(const char* file, int line, const char* expression);
// Reports a text formatted with printf rules (cut at 1023 bytes).
CORVANE_API void reportAssertionFormat(const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Installs hook (a null handler: the default, which writes "Assertion failed: <expression>" and
// the place to the debugger output) and answers the previous one.
CORVANE_API AssertionHook setAssertionHook(AssertionHook hook);

}  // namespace Velmora::Common

// Evaluates expr once; when it is false, reports it. Answers whether it held.
#define CORVANE_ASSERT(expr)                                                     \
  (static_cast<bool>(expr)                                                       \
       ? true                                                                    \
       : (::Velmora::Common::reportAssertion(__FILE__, __LINE__, #expr), false))

// Reports a text (a failure found without a single expression to show).
#define CORVANE_REPORT(text) ::Velmora::Common::reportAssertion(__FILE__, __LINE__, text)
#define CORVANE_REPORTF(...) ::Velmora::Common::reportAssertionFormat(__FILE__, __LINE__, __VA_ARGS__)

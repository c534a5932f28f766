/*
 * Records faults: note formats the message, keeps the first fault with its offset, and appends at
 * most kMaxLines lines; fault stops a strict check and returns whether a tolerant one goes on,
 * while fatal always stops and returns false.
 */
#include "geomesh/onlay/fault_log.h"

#include <cstdio>

namespace onlay::detail {

bool FaultLog::fault(uint64_t at, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  note(at, fmt, args);
  va_end(args);
  if (strict_) stopped_ = true;
  return !strict_;
}

bool FaultLog::fatal(uint64_t at, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  note(at, fmt, args);
  va_end(args);
  stopped_ = true;
  return false;
}

void FaultLog::note(uint64_t at, const char* fmt, va_list args) {
  char text[384];
  std::vsnprintf(text, sizeof text, fmt, args);
  if (count_ == 0) {
    firstWhat = text;
    firstAt = at;
  }
  if (count_ < kMaxLines) {
    char line[448];
    std::snprintf(line, sizeof line, "at offset %llu: %s\n", static_cast<unsigned long long>(at), text);
    lines += line;
  } else if (count_ == kMaxLines) {
    lines += "further faults not listed\n";
  }
  ++count_;
}

}  // namespace onlay::detail

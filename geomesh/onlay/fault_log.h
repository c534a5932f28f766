// The faults one check of an onlay file finds: the first with the file offset of its field, and
// a bounded list of lines ("at offset N: ...\n") for GetError. Strict checks stop at the first
// fault; tolerant ones leave the record out and go on, and stop only at a fatal one. One check,
// one thread.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

namespace onlay::detail {

class FaultLog {
 public:
  explicit FaultLog(bool strict) : strict_(strict) {}

  // A record left out: whether the check goes on.
  bool fault(uint64_t at, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
  // The whole file refused: false.
  bool fatal(uint64_t at, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

  bool stopped() const { return stopped_; }
  int count() const { return count_; }

  std::string lines;       // at most kMaxLines of them, then a line saying more were found
  std::string firstWhat;   // the first fault
  uint64_t firstAt = 0;

  static constexpr int kMaxLines = 32;

 private:
  void note(uint64_t at, const char* fmt, va_list args);

  bool strict_;
  bool stopped_ = false;
  int count_ = 0;
};

}  // namespace onlay::detail

// For tests: captures the assertion reports made while it lives (from any thread) instead of
// printing them, and puts the previous handler back when it goes.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "corvane/diag/assertion.h"

namespace Velmora::Common {

class AssertionCapture {
 public:
  AssertionCapture() : previous_(setAssertionHook({&AssertionCapture::record, this})) {}
  ~AssertionCapture() { setAssertionHook(previous_); }
  AssertionCapture(const AssertionCapture&) = delete;
  AssertionCapture& operator=(const AssertionCapture&) = delete;

  // The expressions reported so far, in order.
  std::vector<std::string> expressions() const {
    std::lock_guard<std::mutex> guard(lock_);
    return expressions_;
  }
  std::vector<std::string> files() const {
    std::lock_guard<std::mutex> guard(lock_);
    return files_;
  }
  size_t count() const {
    std::lock_guard<std::mutex> guard(lock_);
    return expressions_.size();
  }

 private:
  static void record(const AssertionReport& report, void* context) {
    auto* self = static_cast<AssertionCapture*>(context);
    std::lock_guard<std::mutex> guard(self->lock_);
    self->expressions_.push_back(report.expression);
    self->files_.push_back(report.file);
  }

  AssertionHook previous_;
  mutable std::mutex lock_;
  std::vector<std::string> expressions_;
  std::vector<std::string> files_;
};

}  // namespace Velmora::Common

// A progress bar on standard error for long builds, drawn only when standard error is a
// terminal (a log or a pipe gets nothing). One thread.
#pragma once

#include <string>

namespace tool {

class ProgressBar {
 public:
  // enabled: false draws nothing (for a run whose standard error is not a terminal).
  explicit ProgressBar(bool enabled) : enabled_(enabled) {}
  ~ProgressBar() { done(); }
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // Shows `label` with the fraction done (0..1) and, when given, "done/total".
  void show(const std::string& label, double fraction, int done = -1, int total = -1);
  // Ends the line of the bar, if one is shown.
  void done();

 private:
  bool enabled_;
  bool shown_ = false;
  int lastPermille_ = -1;
  std::string lastLabel_;
};

}  // namespace tool

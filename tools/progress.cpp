/*
 * Draws a single-line bar on standard error and redraws it in place with a carriage return. show
 * skips the redraw when neither the permille nor the label has changed, and starts a new line when
 * the label changes; done ends the line and resets the state, so the next show always draws.
 */
#include "tools/progress.h"

#include <algorithm>
#include <cstdio>

namespace tool {

void ProgressBar::show(const std::string& label, double fraction, int done, int total) {
  if (!enabled_) return;
  // The fraction is clamped and kept in thousandths; 0.4567 gives 456, which fills 13 of the 30
  // cells and shows 45%.
  const int permille = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 1000);
  // Redraw only when the picture changes.
  if (permille == lastPermille_ && label == lastLabel_) return;
  if (shown_ && label != lastLabel_) std::fputc('\n', stderr);
  lastPermille_ = permille, lastLabel_ = label;
  constexpr int kWidth = 30;
  const int filled = permille * kWidth / 1000;
  char bar[kWidth + 1];
  for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
  bar[kWidth] = 0;
  if (done >= 0 && total > 0)
    std::fprintf(stderr, "\r%-18s [%s] %3d%%  %d/%d", label.c_str(), bar, permille / 10, done, total);
  else
    std::fprintf(stderr, "\r%-18s [%s] %3d%%", label.c_str(), bar, permille / 10);
  std::fflush(stderr);
  shown_ = true;
}

void ProgressBar::done() {
  if (shown_) std::fputc('\n', stderr);
  shown_ = false;
  lastPermille_ = -1;
  lastLabel_.clear();
}

}  // namespace tool

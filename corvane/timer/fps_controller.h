// Frame statistics for a host's frame loop: frames started and frames that overran, read from
// the clock that newtimer::globalRealTimer designates (a missing clock is reported and the
// call does nothing). One thread at a time.
#pragma once

#include "corvane/export.h"

class CORVANE_API FPS_Controller {
 public:
  FPS_Controller() : FPS_Controller(2.0f) {}
  explicit FPS_Controller(float factor) : factor(factor) {}

  // At the start of each frame: counts it, and counts it late when the frame before overran.
  void StartFrame();
  // Whether the current frame still lasts less than factor times the frame before it.
  bool IsFrameInTime();
  // Average frames per second and late frames, through dprintf; nothing before any frame.
  void PrintStats();

  int getFrames() const { return frames; }
  int getSkipped() const { return skipped; }
  double getTotalTime() const { return totalTime; }

 private:
  float factor;
  double previousStart = 0.0;  // seconds of the global clock
  double currentStart = 0.0;
  double lastDuration = 0.0;
  int frames = 0;
  int skipped = 0;
  double totalTime = 0.0;
};

// Made when the library loads, with factor 1.3.
CORVANE_API extern FPS_Controller globalFpsController;

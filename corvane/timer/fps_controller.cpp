/*
 * Frame statistics read from newtimer::globalRealTimer: StartFrame checks the frame now ending
 * with IsFrameInTime before it takes the new start, so each frame is judged against factor times
 * the one before it.
 */
#include "corvane/timer/fps_controller.h"

#include "corvane/diag/assertion.h"
#include "corvane/diag/dprintf.h"
#include "corvane/timer/real_timer.h"

FPS_Controller globalFpsController(1.3f);

bool FPS_Controller::IsFrameInTime() {
  newtimer::RealTimer* clock = newtimer::globalRealTimer;
  if (!CORVANE_ASSERT(clock != nullptr)) return true;
  return currentStart + factor * lastDuration > clock->getTime();
}

void FPS_Controller::StartFrame() {
  newtimer::RealTimer* clock = newtimer::globalRealTimer;
  if (!CORVANE_ASSERT(clock != nullptr)) return;
  // The first frame counts as late: with both starts and the duration still 0, no positive reading
  // is in time.
  if (!IsFrameInTime()) ++skipped;
  previousStart = currentStart;
  currentStart = clock->getTime();
  lastDuration = currentStart - previousStart;
  totalTime += lastDuration;
  ++frames;
}

void FPS_Controller::PrintStats() {
  if (frames == 0) return;
  dprintf("Average FPS: %f\n", frames / totalTime);
  dprintf("Skiped Frames: %d/%d (%f%%)\n", skipped, frames, skipped * 100.0 / frames);
}

// The simulation clocks. newtimer::RealTimer shows seconds as a double, driven by a millisecond
// tick count; it can be frozen and resumed and can refuse large jumps. oldtimer::RealTimer is
// the older clock of the same shape driven by the high-resolution counter. Both never hand out
// a reading below the one before.
//
// newtimer clocks read a process-wide tick source (the platform's monotonic millisecond count,
// 64 bits wide, so it never wraps); tests replace it with setTickSource. A newtimer clock is
// read from one thread at a time (or under the caller's lock); oldtimer readings of all clocks
// are serialised by one process-wide lock.
#pragma once

#include <cstdint>

#include "corvane/export.h"

namespace newtimer {

// Milliseconds since an arbitrary start; never decreases.
using TickSource = uint64_t (*)();

// Makes source the tick source of every newtimer clock (null: the platform's again) and
// answers the previous one. Set it while no clock is read on another thread.
CORVANE_API TickSource setTickSource(TickSource source);
CORVANE_API uint64_t currentTicks();

class CORVANE_API RealTimer {
 public:
  RealTimer() { initialize(0.0); }

  // Shows t from now on.
  void initialize(double t);
  // Seconds: the tick count's progress since initialize, less the jumps refused (see
  // setDebugMode); a reading below the last one is never handed out.
  double getTime();
  // Stands still at the current reading until unfreeze, which continues from it.
  void freeze();
  void unfreeze();
  // Largest step between two readings that is accepted (seconds); a larger one is swallowed,
  // so the clock goes on from its last reading. 0: no limit.
  void setDebugMode(double const& maxStep) { this->maxStep = maxStep; }

 private:
  double base = 0.0;        // the reading at startTicks; while frozen, the frozen reading
  uint64_t startTicks = 0;  // milliseconds
  bool frozen = false;
  double lastTime = 0.0;
  double maxStep = 0.0;
};

// The clock the library reads (frame statistics, profilers). Not owned: the host sets it
// before it uses them.
CORVANE_API extern RealTimer* globalRealTimer;

}  // namespace newtimer

namespace oldtimer {

class CORVANE_API RealTimer {
 public:
  RealTimer();
  double getTime();
  void setDebugMode(double const& maxStep);

 protected:
  void initialize();
  static void getTicks(int64_t* ticks);
  // Counter ticks per second (the platform states it; no calibration is needed).
  static void getTicksFrequency(double* frequency);

 private:
  double time = 0.0;
  int64_t lastTicks = 0;
  double maxStep = 1.0;
};

// Exported for hosts; the library itself never reads or assigns it.
CORVANE_API extern RealTimer* globalRealTimer;

}  // namespace oldtimer

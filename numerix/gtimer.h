// gTimer: a stopwatch over the high-resolution counter, reporting milliseconds. The first
// stopwatch made in the process calibrates the counter against the millisecond clock (about
// two seconds: twenty 100 ms samples, the last ten averaged) into the statics m_constCPUspeed
// (ticks per microsecond) and m_constCPUfactor (milliseconds per tick); -1 means not yet
// measured. The clocks can be replaced (tests use manual ones). A stopwatch is used by one
// thread at a time; calibration is serialised.
#pragma once

#include <cstdint>

#include "numerix/export.h"

class NUMERIX_API gTimer {
 public:
  using Counter = int64_t (*)();
  using Milliseconds = uint32_t (*)();

  static float m_constCPUspeed;   // counter ticks per microsecond; -1 before calibration
  static float m_constCPUfactor;  // milliseconds per tick; -1 before calibration

  float speed;      // copied from m_constCPUspeed
  float factor;     // copied from m_constCPUfactor
  int64_t started;  // counter at start
  int64_t elapsed;  // ticks accumulated between start and stop

  gTimer();

  void clear() { started = elapsed = 0; }
  void start() { started = counter_(); }
  void stop() { elapsed += counter_() - started; }
  float result() const { return static_cast<float>(elapsed) * factor; }  // milliseconds

  // Replace the clocks (null restores the platform's); clears the calibration so the next
  // stopwatch measures again.
  static void SetClocks(Counter counter, Milliseconds milliseconds);

 private:
  static void calibrate();

  static Counter counter_;
  static Milliseconds milliseconds_;
};

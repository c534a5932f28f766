/*
 * Holds the calibration and the clock pointers that all stopwatches share, and measures counter
 * ticks per microsecond against the millisecond clock whenever a stopwatch is built while the
 * speed is still negative; that check and SetClocks take the same mutex.
 */
#include "numerix/gtimer.h"

#include <mutex>

#include "platform/clocks.h"

float gTimer::m_constCPUspeed = -1.0f;
float gTimer::m_constCPUfactor = -1.0f;
gTimer::Counter gTimer::counter_ = platform::performanceCounter;
gTimer::Milliseconds gTimer::milliseconds_ = platform::milliseconds;

namespace {

std::mutex& calibrationMutex() {
  static std::mutex m;
  return m;
}

}  // namespace

gTimer::gTimer() {
  {
    std::lock_guard<std::mutex> lock(calibrationMutex());
    if (m_constCPUspeed < 0) calibrate();
  }
  speed = m_constCPUspeed;
  factor = m_constCPUfactor;
  started = elapsed = 0;
}

void gTimer::calibrate() {
  constexpr int kSamples = 20, kAveraged = 10;
  int64_t ticks = 0, ms = 0;
  int64_t lastCount = counter_();
  uint32_t lastMs = milliseconds_();
  for (int i = 0; i < kSamples; ++i) {
    uint32_t now = milliseconds_();
    while (static_cast<uint32_t>(now - lastMs) < 100) now = milliseconds_();
    const int64_t count = counter_();
    if (i >= kSamples - kAveraged) {
      ticks += count - lastCount;
      // The uint32_t difference still holds when the millisecond clock wraps: 0x54 - 0xFFFFFFF0
      // gives 100.
      ms += static_cast<uint32_t>(now - lastMs);
    }
    lastCount = count;
    lastMs = now;
  }
  m_constCPUspeed = static_cast<float>(static_cast<double>(ticks) / (static_cast<double>(ms) * 1000));
  // With the test clock's 2500 ticks per millisecond, speed is 2.5 and factor is 1 / 2500
  // milliseconds per tick.
  m_constCPUfactor = 1.0f / (m_constCPUspeed * 1000);
}

void gTimer::SetClocks(Counter counter, Milliseconds milliseconds) {
  std::lock_guard<std::mutex> lock(calibrationMutex());
  counter_ = counter ? counter : platform::performanceCounter;
  milliseconds_ = milliseconds ? milliseconds : platform::milliseconds;
  m_constCPUspeed = m_constCPUfactor = -1.0f;
}

#include "corvane/timer/real_timer.h"

#include <atomic>
#include <cmath>
#include <mutex>

#include "platform/clocks.h"

namespace newtimer {
namespace {

uint64_t platformTicks() {
  return static_cast<uint64_t>(platform::performanceCounter() /
                               (platform::performanceFrequency() / 1000));
}

std::atomic<TickSource> tickSource{&platformTicks};

}  // namespace

RealTimer* globalRealTimer = nullptr;

TickSource setTickSource(TickSource source) {
  return tickSource.exchange(source != nullptr ? source : &platformTicks);
}

uint64_t currentTicks() { return tickSource.load()(); }

void RealTimer::initialize(double t) {
  base = t;
  startTicks = currentTicks();
  lastTime = t;
}

double RealTimer::getTime() {
  if (frozen) return base;
  // 64-bit ticks: the difference never wraps, however long the program runs.
  uint64_t elapsed = currentTicks() - startTicks;
  double t = static_cast<double>(elapsed) / 1000.0 + base;
  double dt = t - lastTime;
  if (dt < 0) return lastTime;
  if (maxStep > 0 && dt > maxStep) {
    base -= dt;
    return lastTime;
  }
  lastTime = t;
  return t;
}

void RealTimer::freeze() {
  if (!frozen) base = getTime();
  frozen = true;
}

void RealTimer::unfreeze() {
  if (frozen) {
    startTicks = currentTicks();
    // Readings go on from the frozen one (a last reading of 0 would let a clock with a maximum
    // step refuse every later reading as a jump).
    lastTime = base;
  }
  frozen = false;
}

}  // namespace newtimer

namespace oldtimer {
namespace {

// The frequency and the lock are made once, whichever thread makes the first clock.
struct Shared {
  double frequency = 0.0;
  std::mutex lock;
};

Shared& shared() {
  static Shared* instance = [] {
    auto* s = new Shared;  // lives as long as the process: clocks may be read at unload
    s->frequency = static_cast<double>(platform::performanceFrequency());
    return s;
  }();
  return *instance;
}

}  // namespace

RealTimer* globalRealTimer = nullptr;

RealTimer::RealTimer() {
  shared();
  initialize();
}

void RealTimer::initialize() { getTicks(&lastTicks); }

void RealTimer::getTicks(int64_t* ticks) { *ticks = platform::performanceCounter(); }

void RealTimer::getTicksFrequency(double* frequency) { *frequency = shared().frequency; }

void RealTimer::setDebugMode(double const& maxStep) {
  std::lock_guard<std::mutex> guard(shared().lock);
  this->maxStep = maxStep;
}

double RealTimer::getTime() {
  Shared& s = shared();
  std::lock_guard<std::mutex> guard(s.lock);
  int64_t now;
  getTicks(&now);
  double dt = static_cast<double>(now - lastTicks) / s.frequency;
  if (!(dt >= 0) || (maxStep > 0 && dt > maxStep)) dt = 0;
  time += dt;
  lastTicks = now;
  return time;
}

}  // namespace oldtimer

/*
 * Implements the per-frame profiler. Each Profiler registers with globalProfilersManager in its
 * constructor and leaves in its destructor, and it reads times from newtimer::globalRealTimer
 * through now(). It sums frame time between begin() and end() and section time between begin(i)
 * and end(i). On every period-th process() it turns the sums into shares and a frame rate, clears
 * them and calls the manager's update. System keeps a plain initialized flag that guards each of
 * its calls.
 */
#include "corvane/log/profiler.h"

#include <algorithm>

#include "corvane/diag/assertion.h"
#include "corvane/timer/real_timer.h"

namespace Velmora::Common {

ProfilersManager* globalProfilersManager = nullptr;

System::~System() {
  // A System must be uninitialized before it is destroyed; otherwise this is reported.
  if (initializedFlag) CORVANE_REPORT("system destroyed while initialized");
}

bool System::initialize() {
  if (initializedFlag) return false;
  initializedFlag = true;
  return true;
}

bool System::uninitialize() {
  if (!initializedFlag) return false;
  initializedFlag = false;
  return true;
}

bool System::reinitialize() {
  if (!initializedFlag) return false;
  // Goes through the virtual pair, so a derived class's own uninitialize and initialize run.
  uninitialize();
  return initialize();
}

bool System::initialized() { return initializedFlag; }

bool System::process(unsigned long value) {
  if (!initializedFlag) return false;
  // The cast keeps only the low 32 bits of a larger value.
  values.push_back(static_cast<uint32_t>(value));
  return true;
}

bool System::process() { return initialized(); }

void ProfilersManager::add(Profiler* profiler) { profilers.push_back(profiler); }

void ProfilersManager::remove(Profiler* profiler) {
  auto found = std::find(profilers.begin(), profilers.end(), profiler);
  if (found != profilers.end()) profilers.erase(found);
}

void ProfilersManager::update(Profiler*) {}

namespace {

// The global clock's reading; a missing clock is reported.
bool now(double& t) {
  newtimer::RealTimer* clock = newtimer::globalRealTimer;
  // Without a clock the reading is left unchanged, and false stops the caller from adding time.
  if (!CORVANE_ASSERT(clock != nullptr)) return false;
  t = clock->getTime();
  return true;
}

}  // namespace

Profiler::Profiler(unsigned long count, std::string const& name, unsigned long period)
    : name(name), period(static_cast<uint32_t>(period)), items(count) {
  if (globalProfilersManager != nullptr) globalProfilersManager->add(this);
}

Profiler::~Profiler() {
  if (globalProfilersManager != nullptr) globalProfilersManager->remove(this);
}

// Every section call goes through here, so a bad index is reported once per call and the call then
// does nothing.
bool Profiler::checkIndex(unsigned long i) const { return CORVANE_ASSERT(i < items.size()); }

void Profiler::activate() {
  active = true;
  counter = 0;
  // Everything measured before is dropped, so the first period starts from zero.
  totalTime = percent = beginTime = rate = 0.0;
}

void Profiler::deactivate() { active = false; }

void Profiler::begin() {
  // If the clock is missing, beginTime keeps its old value.
  if (active) now(beginTime);
}

void Profiler::end() {
  double t;
  if (active && now(t)) totalTime += t - beginTime;
}

void Profiler::begin(unsigned long i) {
  if (active && checkIndex(i)) now(items[i].start);
}

void Profiler::end(unsigned long i) {
  double t;
  if (active && checkIndex(i) && now(t)) items[i].time += t - items[i].start;
}

void Profiler::process() {
  if (!active) return;
  // Example: with period 3 the third call reports and the counter starts over.
  if (++counter < period) return;
  counter = 0;
  double covered = 0.0;
  // covered is the time spent in all sections, which can be less than the frame time.
  for (const Section& s : items) covered += s.time;
  // A period without measured time answers zeros rather than dividing by zero.
  bool measured = totalTime > 0.0;
  for (Section& s : items) {
    s.percent = measured ? s.time * 100.0 / totalTime : 0.0;
    s.time = s.start = 0.0;
  }
  // period / totalTime is frames per second, cut to a whole number: 3 frames in 0.01 s give 300.
  rate = measured ? static_cast<double>(static_cast<long long>(period / totalTime)) : 0.0;
  // The share of frame time spent in any section: 10 ms of sections in 10 ms of frames give 100.
  percent = measured ? covered * 100.0 / totalTime : 0.0;
  totalTime = beginTime = 0.0;
  if (globalProfilersManager != nullptr) globalProfilersManager->update(this);
}

void Profiler::set(unsigned long i, std::string const& sectionName) {
  if (checkIndex(i)) items[i].name = sectionName;
}

void Profiler::enable(unsigned long i) {
  if (checkIndex(i)) items[i].enabled = true;
}

void Profiler::disable(unsigned long i) {
  if (checkIndex(i)) items[i].enabled = false;
}

bool Profiler::isEnabled(unsigned long i) { return checkIndex(i) && items[i].enabled; }

double Profiler::getPercent(unsigned long i) const {
  // A bad index answers 0 without a report, unlike the setters.
  return i < items.size() ? items[i].percent : 0.0;
}

std::string Profiler::getName(unsigned long i) const {
  return i < items.size() ? items[i].name : std::string();
}

}  // namespace Velmora::Common

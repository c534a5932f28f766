#include "corvane/parallel/parallelizer.h"

#include "corvane/diag/assertion.h"

namespace Velmora::Common {

Parallelizer::Parallelizer(unsigned long stopWaitMs) : Thread(true), stopWaitMs_(stopWaitMs) {}

Parallelizer::~Parallelizer() { stop(); }

void Parallelizer::go() {
  {
    ObjectLock guard(locker_);
    if (stopped_) return;
    if (!started_) started_ = resume();
  }
  shared_->goEvent.green();
}

void Parallelizer::activate() {
  // The worker keeps its own share of the state: after a stop that gave up waiting, the object
  // may be gone while the last job returns.
  std::shared_ptr<Shared> shared = shared_;
  while (shared->running.load(std::memory_order_acquire)) {
    shared->goEvent.wait(kInfinite);
    if (shared->running.load(std::memory_order_acquire)) job();
  }
  shared->doneEvent.green();
}

bool Parallelizer::stop() {
  ObjectLock guard(locker_);
  if (stopped_) return true;
  stopped_ = true;
  shared_->running.store(false, std::memory_order_release);
  if (!started_) return true;
  shared_->goEvent.green();
  if (getThreadId() == std::this_thread::get_id()) return true;  // stopped by its own job
  if (shared_->doneEvent.wait(stopWaitMs_)) return true;
  CORVANE_REPORTF("Parallelizer: the job did not return within %lu ms; it is left running",
                  stopWaitMs_);
  return false;
}

}  // namespace Velmora::Common

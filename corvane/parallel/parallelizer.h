// A worker thread that runs one job each time it is told to go. Jobs run one at a time, in the
// worker thread, never before the object is fully built: the thread starts at the first go().
//
// Stopping (stop(), and the destructor) clears the running flag, wakes the worker and waits for
// it to finish, at most the time given at construction (10 s unless told otherwise). A job that
// is still running then is reported and left to finish on its own: the worker's flag and events
// outlive the object, and the worker runs no further job. A derived class whose job uses its own
// members calls stop() first in its destructor, before those members go. Slots after Thread's:
// go, then the job. One thread stops the object; go() from any thread.
#pragma once

#include <atomic>
#include <memory>

#include "corvane/export.h"
#include "corvane/parallel/event.h"
#include "corvane/parallel/lockable.h"
#include "corvane/parallel/thread.h"

namespace Velmora::Common {

class CORVANE_API Parallelizer : public Thread {
 public:
  // Wakes the worker (starting it the first time) to run the job once more.
  virtual void go();
  // The work done on each go.
  virtual void job() = 0;

  bool running() const { return shared_->running.load(std::memory_order_acquire); }

 protected:
  explicit Parallelizer(unsigned long stopWaitMs = 10000);
  ~Parallelizer();  // stop()

  // Ends the worker (see above); later calls do nothing. False when a job had to be left
  // running.
  bool stop();

  void activate() override;

 private:
  struct Shared {
    Event goEvent{true, Event::Red};
    Event doneEvent{true, Event::Red};
    std::atomic<bool> running{true};
  };

  unsigned long stopWaitMs_;
  ThreadLocker locker_;  // guards starting and stopping
  bool started_ = false;
  bool stopped_ = false;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace Velmora::Common

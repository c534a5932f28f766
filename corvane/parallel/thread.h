// Threads that run an object's activate(). Activator is what a thread runs; Thread owns one
// thread of the process and runs its own activate() on it; Process is an Activator with nothing
// added.
//
// A thread's body starts at the first resume(), never earlier: the constructor of the most
// derived class calls resume() when it is done, so the thread never sees a half-built object.
// The thread keeps its own small state, so it touches nothing of the Thread object after
// activate() returns. The destructor joins a thread that has finished and lets one that is still
// running go on alone (detached): a class whose activate() uses its members stops it before.
// Hosts call these classes through their slots: activate only (the destructors are not virtual
// and not public in the bases). Copies are refused.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "corvane/export.h"

namespace Velmora::Common {

class CORVANE_API Activator {
 public:
  virtual void activate() = 0;
  // The thread entry: calls activate() on p (an Activator*).
  static void body(void* p);

 protected:
  Activator() = default;
  ~Activator() = default;
};

class CORVANE_API Thread : public Activator {
 public:
  Thread(Thread const&) = delete;
  Thread& operator=(Thread const&) = delete;

  void activate() override {}  // a plain Thread does nothing

  // Starts the thread at the first call; later calls change nothing. False when no thread
  // could be made.
  bool resume();
  // A thread that has not started stays so; a running thread cannot be stopped from outside
  // (that is reported): false.
  bool suspend();

  // The system's handle of the thread (0 before it starts).
  std::thread::native_handle_type getHandle() const;
  // The thread's id (the default id before it starts).
  std::thread::id getThreadId() const;
  // True once activate() has returned on the thread.
  bool finished() const;

 protected:
  // The thread is made at resume(); `suspended` false asks the most derived constructor to
  // resume it when it is done (the base cannot start a thread for an object still being built).
  explicit Thread(bool suspended = true) : suspended_(suspended) {}
  ~Thread();

  bool createdSuspended() const { return suspended_; }

 private:
  struct Shared {
    std::atomic<bool> finished{false};
  };
  static void run(Activator* target, std::shared_ptr<Shared> shared);

  bool suspended_;
  mutable std::mutex lock_;  // guards thread_ between resume() and the readers
  std::thread thread_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

class CORVANE_API Process : public Activator {
 protected:
  Process() = default;
  ~Process() = default;
};

}  // namespace Velmora::Common

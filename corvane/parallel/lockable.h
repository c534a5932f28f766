// Locks of the runtime. Lockable is what ObjectLock takes; ThreadLocker serialises the threads
// of one process (re-entrant for the thread that holds it); ProcessLocker locks nothing. Every
// lock the runtime takes goes through ObjectLock, so it is given back on every path. Lockers
// cannot be copied. Hosts call a Lockable through its slots: lock, unlock, locked, interlock
// (the destructor is not virtual and not public in the base).
#pragma once

#include <mutex>

#include "corvane/export.h"

namespace Velmora::Common {

class CORVANE_API Lockable {
 public:
  virtual void lock() = 0;
  virtual void unlock() = 0;
  virtual bool locked() { return true; }
  virtual bool interlock() { return true; }

 protected:
  Lockable() = default;
  Lockable(Lockable const&) = delete;
  Lockable& operator=(Lockable const&) = delete;
  ~Lockable() = default;
};

class CORVANE_API ThreadLocker final : public Lockable {
 public:
  ThreadLocker() = default;
  void lock() override { mutex_.lock(); }
  void unlock() override { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

// A placeholder: its lock and unlock do nothing.
class CORVANE_API ProcessLocker final : public Lockable {
 public:
  ProcessLocker() = default;
  void lock() override {}
  void unlock() override {}
};

// Holds a Lockable for a scope (nothing for a null pointer).
class CORVANE_API ObjectLock {
 public:
  explicit ObjectLock(Lockable& l) : lockable_(&l) { lockable_->lock(); }
  explicit ObjectLock(Lockable* l) : lockable_(l) {
    if (lockable_ != nullptr) lockable_->lock();
  }
  ~ObjectLock() {
    if (lockable_ != nullptr) lockable_->unlock();
  }
  ObjectLock(ObjectLock const&) = delete;
  ObjectLock& operator=(ObjectLock const&) = delete;

 private:
  Lockable* lockable_;
};

}  // namespace Velmora::Common

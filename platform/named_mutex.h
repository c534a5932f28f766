// A named lock shared between processes, with a time limit on waiting. It survives the death of
// its holder: the next locker gets the lock with LockResult::Abandoned and should check the data
// the lock guards, as the dead holder may have left it half-written. The lock belongs to the
// thread that took it. One thread per object; any number of objects and processes per name.
#pragma once

#include "platform/shared_memory.h"

namespace platform {

enum class LockResult { Acquired, Abandoned, TimedOut, Failed };

class NamedMutex {
 public:
  NamedMutex() = default;
  ~NamedMutex();  // closes; a lock still held by this thread is released first
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // Opens the lock named `name`, creating it when there is none. False: lastError().
  bool open(const char* name);
  void close();
  bool isOpen() const { return lock_ != nullptr; }

  // Waits at most timeoutMs milliseconds (0: only tries). Acquired and Abandoned both mean the
  // caller now holds the lock and must unlock() it.
  LockResult lock(int timeoutMs);
  void unlock();

  // Removes the name; holders that have it open keep working. False when there was none.
  static bool remove(const char* name);

 private:
  struct State;
  int waitFor(int timeoutMs);
  SharedMemory segment_;
  State* lock_ = nullptr;  // points into segment_
  bool held_ = false;
};

// Holds a NamedMutex for a scope. ok() is true when the lock was obtained (also when abandoned).
class NamedMutexGuard {
 public:
  NamedMutexGuard(NamedMutex& mutex, int timeoutMs) : mutex_(mutex), result_(mutex.lock(timeoutMs)) {}
  ~NamedMutexGuard() {
    if (ok()) mutex_.unlock();
  }
  NamedMutexGuard(const NamedMutexGuard&) = delete;
  NamedMutexGuard& operator=(const NamedMutexGuard&) = delete;

  bool ok() const { return result_ == LockResult::Acquired || result_ == LockResult::Abandoned; }
  bool abandoned() const { return result_ == LockResult::Abandoned; }
  LockResult result() const { return result_; }

 private:
  NamedMutex& mutex_;
  LockResult result_;
};

}  // namespace platform

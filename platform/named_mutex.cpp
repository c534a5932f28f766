#include "platform/named_mutex.h"

#include <pthread.h>
#include <time.h>

#include <cerrno>

namespace platform {

struct NamedMutex::State {
  pthread_mutex_t mutex;
};

namespace {

// Locks live in their own namespace, apart from the segments of the same name.
constexpr const char* kKind = "mutex";
constexpr int kSpins = 200;

bool initialise(pthread_mutex_t* m) {
  pthread_mutexattr_t attr;
  if (pthread_mutexattr_init(&attr) != 0) return false;
  bool ok = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0 &&
            pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
            pthread_mutex_init(m, &attr) == 0;
  pthread_mutexattr_destroy(&attr);
  return ok;
}

}  // namespace

NamedMutex::~NamedMutex() { close(); }

bool NamedMutex::open(const char* name) {
  close();
  auto init = [](void* data, size_t) {
    return initialise(&static_cast<State*>(data)->mutex);
  };
  switch (segment_.openOrCreate(name, sizeof(State), 1000, kKind, init)) {
    case SharedMemory::Result::Failed:
      return false;
    case SharedMemory::Result::Created:
      break;
    case SharedMemory::Result::Opened:
      if (segment_.size() < sizeof(State)) {
        segment_.close();
        errno = EINVAL;
        return false;
      }
      break;
  }
  lock_ = static_cast<State*>(segment_.data());
  return true;
}

void NamedMutex::close() {
  if (held_) unlock();
  lock_ = nullptr;
  segment_.close();
}

// ThreadSanitizer watches pthread_mutex_timedlock but not pthread_mutex_clocklock, and reports
// every unlock of a lock taken through the latter; its builds wait against the wall clock.
#if defined(__SANITIZE_THREAD__)
constexpr clockid_t kWaitClock = CLOCK_REALTIME;
#else
constexpr clockid_t kWaitClock = CLOCK_MONOTONIC;
#endif

int NamedMutex::waitFor(int timeoutMs) {
  timespec deadline;
  ::clock_gettime(kWaitClock, &deadline);
  deadline.tv_sec += timeoutMs / 1000;
  deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
#if defined(__SANITIZE_THREAD__)
  return pthread_mutex_timedlock(&lock_->mutex, &deadline);
#else
  return pthread_mutex_clocklock(&lock_->mutex, kWaitClock, &deadline);
#endif
}

LockResult NamedMutex::lock(int timeoutMs) {
  if (lock_ == nullptr || held_) return LockResult::Failed;
  if (timeoutMs < 0) timeoutMs = 0;
  // A free lock is taken without reading the clock. Holders keep the lock briefly, so a busy
  // one is tried again for a while before the wait in the kernel, which costs two context
  // switches.
  int rc = pthread_mutex_trylock(&lock_->mutex);
  for (int spin = 0; spin < kSpins && rc == EBUSY; ++spin) {
    __builtin_ia32_pause();
    rc = pthread_mutex_trylock(&lock_->mutex);
  }
  if (rc == EBUSY) rc = waitFor(timeoutMs);
  switch (rc) {
    case 0:
      held_ = true;
      return LockResult::Acquired;
    case EOWNERDEAD:
      // The holder died with the lock: we hold it now, and it stays usable for everyone.
      pthread_mutex_consistent(&lock_->mutex);
      held_ = true;
      return LockResult::Abandoned;
    case ETIMEDOUT:
      return LockResult::TimedOut;
    default:
      errno = rc;
      return LockResult::Failed;
  }
}

void NamedMutex::unlock() {
  if (lock_ == nullptr || !held_) return;
  held_ = false;
  pthread_mutex_unlock(&lock_->mutex);
}

bool NamedMutex::remove(const char* name) { return SharedMemory::remove(name, kKind); }

}  // namespace platform

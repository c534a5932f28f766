#include "platform/named_mutex.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>

namespace platform {

// The lock is one word in its segment: 0 when free, else the holder's thread id, with kWaiters
// set while someone may sleep on it. Taking a free lock and giving it back are one atomic
// operation each. A waiter that finds the lock busy looks whether the holder's thread still
// lives; when it does not, the waiter takes the lock over and reports it abandoned. Thread ids
// mean something only among processes that see the same ids: a lock also opened from elsewhere
// (another process-id namespace, or where the system does not tell) is never taken over.
struct NamedMutex::State {
  std::atomic<uint32_t> word;
  uint32_t format;              // kFormat: tells this lock from another kind of the same name
  uint64_t idSpace;             // the creator's space of thread ids
  std::atomic<uint32_t> mixed;  // non-zero once an opener saw other ids or could not tell
};

namespace {

// Locks live in their own namespace, apart from the segments of the same name. Not "mutex":
// segments of that kind, left behind by earlier builds, hold a lock of another layout.
constexpr const char* kKind = "lock";
constexpr int kSpins = 200;
constexpr uint32_t kWaiters = 0x80000000u;
constexpr uint32_t kOwnerMask = 0x3FFFFFFFu;  // thread ids stay below 2^22
constexpr uint32_t kFormat = 0x5854554Du;    // "MUTX"
// A sleeping waiter looks at the holder again this often: a holder that dies wakes nobody.
constexpr int kCheckEveryMs = 20;
static_assert(std::atomic<uint32_t>::is_always_lock_free);

// The calling thread's id, cached: asking the system each time would cost more than the lock.
// A forked child starts afresh, as its one thread has an id of its own.
thread_local uint32_t cachedThreadId = 0;

void forgetThreadId() { cachedThreadId = 0; }

uint32_t threadId() {
  if (cachedThreadId == 0) {
    static const bool registered = pthread_atfork(nullptr, nullptr, forgetThreadId) == 0;
    (void)registered;
    cachedThreadId = static_cast<uint32_t>(::gettid());
  }
  return cachedThreadId;
}

// The space of thread ids this process sees (its process-id namespace); 0 when unknown.
uint64_t idSpace() {
  static const uint64_t space = [] {
    struct stat st;
    if (::stat("/proc/self/ns/pid", &st) != 0) return uint64_t{0};
    const uint64_t id = (static_cast<uint64_t>(st.st_dev) << 32) ^ static_cast<uint64_t>(st.st_ino);
    return id == 0 ? uint64_t{1} : id;
  }();
  return space;
}

// Whether thread `tid` (of any process) still runs. A process that ended but was not yet waited
// for by its parent counts as ended. Any doubt counts as alive: the waiter then only waits.
bool threadAlive(uint32_t tid) {
  if (tid == 0) return false;
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%u/stat", tid);
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno != ENOENT && errno != ESRCH;
  char buf[512];
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return n == 0 || errno != ESRCH;
  buf[n] = 0;
  // "tid (name) S ...": the name may hold anything, so the state follows the last ')'.
  const char* end = std::strrchr(buf, ')');
  if (end == nullptr || end[1] != ' ') return true;
  const char state = end[2];
  return state != 'Z' && state != 'X' && state != 'x';
}

long futex(std::atomic<uint32_t>* word, int op, uint32_t value, const timespec* timeout) {
  // A shared (not process-private) futex: the word lives in memory other processes map.
  return ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), op, value, timeout, nullptr, 0);
}

}  // namespace

NamedMutex::~NamedMutex() { close(); }

bool NamedMutex::open(const char* name) {
  close();
  switch (segment_.openOrCreate(name, sizeof(State), 1000, kKind)) {
    case SharedMemory::Result::Failed:
      return false;
    case SharedMemory::Result::Created: {
      auto* state = new (segment_.data()) State;
      state->word.store(0, std::memory_order_relaxed);
      state->format = kFormat;
      state->idSpace = idSpace();
      state->mixed.store(state->idSpace == 0 ? 1 : 0, std::memory_order_relaxed);
      segment_.publish();
      break;
    }
    case SharedMemory::Result::Opened:
      if (segment_.size() < sizeof(State) ||
          static_cast<const State*>(segment_.data())->format != kFormat) {
        segment_.close();
        errno = EINVAL;
        return false;
      }
      break;
  }
  lock_ = static_cast<State*>(segment_.data());
  if (idSpace() == 0 || idSpace() != lock_->idSpace) lock_->mixed.store(1);
  return true;
}

void NamedMutex::close() {
  if (held_) unlock();
  lock_ = nullptr;
  segment_.close();
}

LockResult NamedMutex::lock(int timeoutMs) {
  if (lock_ == nullptr || held_) return LockResult::Failed;
  if (timeoutMs < 0) timeoutMs = 0;
  std::atomic<uint32_t>& word = lock_->word;
  const uint32_t self = threadId();
  if (self == 0 || self > kOwnerMask) {
    errno = EOVERFLOW;
    return LockResult::Failed;
  }
  // A free lock is taken without reading the clock. Holders keep the lock briefly, so a busy
  // one is watched for a while (reading only, so as not to pull its line from the holder)
  // before the wait in the kernel, which costs two context switches.
  uint32_t expected = 0;
  if (word.compare_exchange_strong(expected, self, std::memory_order_acquire,
                                   std::memory_order_relaxed)) {
    held_ = true;
    return LockResult::Acquired;
  }
  for (int spin = 0; spin < kSpins; ++spin) {
    __builtin_ia32_pause();
    expected = word.load(std::memory_order_relaxed);
    if (expected == 0 && word.compare_exchange_weak(expected, self, std::memory_order_acquire,
                                                    std::memory_order_relaxed)) {
      held_ = true;
      return LockResult::Acquired;
    }
  }
  return waitLocked(timeoutMs, self);
}

LockResult NamedMutex::waitLocked(int timeoutMs, uint32_t self) {
  std::atomic<uint32_t>& word = lock_->word;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // Whoever takes the lock from here on marks it as waited for, since others may sleep on it.
  const uint32_t mine = self | kWaiters;
  uint32_t checkedOwner = 0;  // the holder last found alive, until the next check is due
  auto nextCheck = std::chrono::steady_clock::now();
  for (;;) {
    uint32_t v = word.load(std::memory_order_relaxed);
    if (v == 0) {
      if (word.compare_exchange_strong(v, mine, std::memory_order_acquire,
                                       std::memory_order_relaxed)) {
        held_ = true;
        return LockResult::Acquired;
      }
      continue;
    }
    const uint32_t owner = v & kOwnerMask;
    auto now = std::chrono::steady_clock::now();
    if (owner != checkedOwner || now >= nextCheck) {
      if (owner != self && lock_->mixed.load(std::memory_order_relaxed) == 0 &&
          !threadAlive(owner)) {
        // The holder died with the lock: we hold it now, and it stays usable for everyone.
        if (word.compare_exchange_strong(v, mine, std::memory_order_acquire,
                                         std::memory_order_relaxed)) {
          held_ = true;
          return LockResult::Abandoned;
        }
        continue;
      }
      checkedOwner = owner;
      nextCheck = now + std::chrono::milliseconds(kCheckEveryMs);
    }
    if (now >= deadline) return LockResult::TimedOut;
    if ((v & kWaiters) == 0 &&
        !word.compare_exchange_strong(v, v | kWaiters, std::memory_order_relaxed,
                                      std::memory_order_relaxed))
      continue;
    const auto until = std::min(deadline, nextCheck);
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(until - now).count();
    timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    if (futex(&word, FUTEX_WAIT, v | kWaiters, &ts) != 0 && errno != EAGAIN &&
        errno != ETIMEDOUT && errno != EINTR)
      return LockResult::Failed;
  }
}

void NamedMutex::unlock() {
  if (lock_ == nullptr || !held_) return;
  held_ = false;
  if (lock_->word.exchange(0, std::memory_order_release) & kWaiters)
    futex(&lock_->word, FUTEX_WAKE, 1, nullptr);
}

bool NamedMutex::remove(const char* name) { return SharedMemory::remove(name, kKind); }

}  // namespace platform

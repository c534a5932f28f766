#include "platform/shared_memory.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

namespace platform {
namespace {

// The first bytes of every segment; the caller's bytes follow at kControlSize.
struct Control {
  std::atomic<uint32_t> state;  // kReady once the creator has published
  uint32_t magic;
  uint64_t size;  // the caller's bytes
  std::atomic<uint32_t> changes;  // the change counter, a futex word
  std::atomic<uint32_t> sleepers;  // non-zero while an opener may sleep on `changes`
};
constexpr size_t kControlSize = 64;  // keeps the caller's bytes aligned for any type
static_assert(sizeof(Control) <= kControlSize);
static_assert(std::atomic<uint32_t>::is_always_lock_free);
constexpr uint32_t kReady = 0x59444552;  // "REDY"
constexpr uint32_t kMagic = 0x4D485347;  // "GSHM"

constexpr size_t kMaxNameBytes = 120;

Control* control(void* base) { return static_cast<Control*>(base); }

void pause() {
  timespec ts{0, 1000 * 1000};  // 1 ms
  ::nanosleep(&ts, nullptr);
}

uint64_t fnv1a(const char* s) {
  uint64_t h = 1469598103934665603ull;
  for (; *s; ++s) h = (h ^ static_cast<unsigned char>(*s)) * 1099511628211ull;
  return h;
}

}  // namespace

std::string sharedObjectName(const char* kind, const char* name) {
  if (name == nullptr || *name == 0) return {};
  static const char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  for (const char* p = name; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
        c == '.' || c == '-') {
      escaped += static_cast<char>(c);
    } else {
      escaped += '%';
      escaped += kHex[c >> 4];
      escaped += kHex[c & 15];
    }
  }
  if (escaped.size() > kMaxNameBytes) {
    uint64_t h = fnv1a(name);
    escaped.resize(kMaxNameBytes - 17);
    escaped += '~';
    for (int i = 15; i >= 0; --i) escaped += kHex[(h >> (i * 4)) & 15];
  }
  return std::string("/gm.") + kind + "." + escaped;
}

SharedMemory::~SharedMemory() { close(); }

void* SharedMemory::data() const {
  return base_ ? static_cast<char*>(base_) + kControlSize : nullptr;
}

void SharedMemory::close() {
  if (base_ != nullptr) ::munmap(base_, mapped_);
  base_ = nullptr;
  mapped_ = size_ = 0;
}

void SharedMemory::publish() {
  if (base_ != nullptr) control(base_)->state.store(kReady, std::memory_order_release);
}

uint32_t SharedMemory::changeCount() const {
  return base_ ? control(base_)->changes.load(std::memory_order_acquire) : 0;
}

void SharedMemory::bump() {
  if (base_ == nullptr) return;
  Control* c = control(base_);
  // Sequentially consistent on both sides: either the waiter sees the new count before it
  // sleeps, or this side sees the waiter and wakes it.
  c->changes.fetch_add(1, std::memory_order_seq_cst);
  // Only the first change after a waiter went to sleep pays for the wake-up.
  if (c->sleepers.load(std::memory_order_seq_cst) != 0 &&
      c->sleepers.exchange(0, std::memory_order_seq_cst) != 0)
    ::syscall(SYS_futex, &c->changes, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

bool SharedMemory::waitForChange(uint32_t seen, int timeoutMs) const {
  if (base_ == nullptr) return false;
  Control* c = control(base_);
  if (timeoutMs < 0) timeoutMs = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    c->sleepers.store(1, std::memory_order_seq_cst);
    if (c->changes.load(std::memory_order_seq_cst) != seen) break;
    auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::nanoseconds(0)) break;
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    // A shared (not process-private) futex: the word lives in memory other processes map.
    ::syscall(SYS_futex, &c->changes, FUTEX_WAIT, seen, &ts, nullptr, 0);
  }
  return c->changes.load(std::memory_order_acquire) != seen;
}

bool SharedMemory::remove(const char* name, const char* kind) {
  std::string sys = sharedObjectName(kind, name);
  if (sys.empty()) {
    errno = EINVAL;
    return false;
  }
  return ::shm_unlink(sys.c_str()) == 0;
}

SharedMemory::Result SharedMemory::openOrCreate(const char* name, size_t size, int waitMs,
                                                const char* kind) {
  close();
  std::string sys = sharedObjectName(kind, name);
  if (sys.empty() || size == 0 || size > (size_t(1) << 40)) {
    errno = EINVAL;
    return Result::Failed;
  }
  // The name may vanish between a failed exclusive create and the open: try again then.
  for (int attempt = 0; attempt < 8; ++attempt) {
    int fd = ::shm_open(sys.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      size_t total = kControlSize + size;
      void* base = MAP_FAILED;
      if (::ftruncate(fd, static_cast<off_t>(total)) == 0)
        base = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      int err = errno;
      ::close(fd);
      if (base == MAP_FAILED) {
        ::shm_unlink(sys.c_str());
        errno = err;
        return Result::Failed;
      }
      base_ = base;
      mapped_ = total;
      size_ = size;
      control(base_)->magic = kMagic;
      control(base_)->size = size;
      return Result::Created;
    }
    if (errno != EEXIST) return Result::Failed;
    fd = ::shm_open(sys.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) {
      if (errno == ENOENT) continue;
      return Result::Failed;
    }
    return attach(fd, waitMs);
  }
  errno = EAGAIN;
  return Result::Failed;
}

bool SharedMemory::open(const char* name, int waitMs, const char* kind) {
  close();
  std::string sys = sharedObjectName(kind, name);
  if (sys.empty()) {
    errno = EINVAL;
    return false;
  }
  int fd = ::shm_open(sys.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) return false;
  return attach(fd, waitMs) == Result::Opened;
}

// Maps a segment someone else created, once its creator has sized and published it. Takes fd.
SharedMemory::Result SharedMemory::attach(int fd, int waitMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  auto fail = [&](int err) {
    ::close(fd);
    close();
    errno = err;
    return Result::Failed;
  };
  struct stat st;
  for (;;) {
    if (::fstat(fd, &st) != 0) return fail(errno);
    if (static_cast<size_t>(st.st_size) > kControlSize) break;  // the creator has sized it
    if (std::chrono::steady_clock::now() >= deadline) return fail(ETIMEDOUT);
    pause();
  }
  size_t total = static_cast<size_t>(st.st_size);
  void* base = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (base == MAP_FAILED) return fail(errno);
  ::close(fd);
  fd = -1;
  base_ = base;
  mapped_ = total;
  while (control(base_)->state.load(std::memory_order_acquire) != kReady) {
    if (std::chrono::steady_clock::now() >= deadline) {
      close();
      errno = ETIMEDOUT;
      return Result::Failed;
    }
    pause();
  }
  Control* c = control(base_);
  if (c->magic != kMagic || c->size != total - kControlSize) {
    close();
    errno = EINVAL;
    return Result::Failed;
  }
  size_ = total - kControlSize;
  return Result::Opened;
}

}  // namespace platform

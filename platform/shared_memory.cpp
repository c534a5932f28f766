#include "platform/shared_memory.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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
  uint32_t magic;
  uint32_t reserved;
  uint64_t size;                   // the caller's bytes
  std::atomic<uint32_t> changes;   // the change counter, a futex word
  std::atomic<uint32_t> sleepers;  // non-zero while an opener may sleep on `changes`
};
constexpr size_t kControlSize = 64;  // keeps the caller's bytes aligned for any type
static_assert(sizeof(Control) <= kControlSize);
static_assert(std::atomic<uint32_t>::is_always_lock_free);
constexpr uint32_t kMagic = 0x324D5347;  // "GSM2"

constexpr size_t kMaxNameBytes = 120;
// Where the system keeps named shared memory: files of a memory file system.
constexpr const char* kDirectory = "/dev/shm";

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

std::string pathOf(const char* kind, const char* name) {
  std::string sys = sharedObjectName(kind, name);
  return sys.empty() ? sys : kDirectory + sys;
}

// Every opener holds a shared lock on the whole segment for as long as it has it open; the
// kernel drops it when the process ends, however it ends. A lock of the open file, not of the
// process, so that several openers in one process count apart.
bool setLock(int fd, short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;  // to the end, however large
  return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// Whether the name still designates the open segment.
bool stillNamed(int fd, const std::string& path) {
  struct stat a, b;
  return ::fstat(fd, &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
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
  if (fd_ >= 0) {
    // The last opener removes the name: its share turns exclusive only when nobody else holds
    // the segment, and openers that come meanwhile find the name gone and make a new one.
    if (setLock(fd_, F_WRLCK) && stillNamed(fd_, path_)) ::unlink(path_.c_str());
    ::close(fd_);
  }
  fd_ = -1;
  path_.clear();
  base_ = nullptr;
  mapped_ = size_ = 0;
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
  std::string path = pathOf(kind, name);
  if (path.empty()) {
    errno = EINVAL;
    return false;
  }
  return ::unlink(path.c_str()) == 0;
}

SharedMemory::Result SharedMemory::openOrCreate(const char* name, size_t size, int waitMs,
                                                const char* kind, const Init& init) {
  close();
  std::string path = pathOf(kind, name);
  if (path.empty() || size == 0 || size > (size_t(1) << 40)) {
    errno = EINVAL;
    return Result::Failed;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (int attempt = 0;; ++attempt) {
    Step step;
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd >= 0) {
      step = attach(fd, path);
      if (step == Step::Done) return Result::Opened;
    } else if (errno == ENOENT) {
      step = create(path, size, init);
      if (step == Step::Done) return Result::Created;
    } else {
      return Result::Failed;
    }
    if (step == Step::Failed) return Result::Failed;
    // A segment left behind was removed, another process is removing one, or another named its
    // own first: look again (at once for the first few times, whatever the wait allowed).
    if (attempt >= 2 && std::chrono::steady_clock::now() >= deadline) {
      errno = ETIMEDOUT;
      return Result::Failed;
    }
    if (attempt > 2) pause();
  }
}

bool SharedMemory::open(const char* name, int waitMs, const char* kind) {
  close();
  std::string path = pathOf(kind, name);
  if (path.empty()) {
    errno = EINVAL;
    return false;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (int attempt = 0;; ++attempt) {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    Step step = attach(fd, path);
    if (step == Step::Done) return true;
    if (step == Step::Failed) return false;
    if (attempt >= 2 && std::chrono::steady_clock::now() >= deadline) {
      errno = ETIMEDOUT;
      return false;
    }
    if (attempt > 2) pause();
  }
}

// Takes a share of the segment open at fd, or removes it when nobody has it open. Takes fd.
SharedMemory::Step SharedMemory::attach(int fd, const std::string& path) {
  auto give = [&](Step step, int err) {
    ::close(fd);
    errno = err;
    return step;
  };
  struct stat st;
  if (::fstat(fd, &st) != 0) return give(Step::Failed, errno);
  // Only the owner's own segments: another user's file under our name is not our peer.
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return give(Step::Failed, EACCES);
  if (setLock(fd, F_WRLCK)) {
    // Nobody has it open: left by processes that are gone. Remove it while it is still the
    // one named (nobody can name another while the name is taken), then start afresh.
    if (stillNamed(fd, path)) ::unlink(path.c_str());
    return give(Step::Again, ENOENT);
  }
  if (errno != EAGAIN && errno != EACCES) return give(Step::Failed, errno);
  // Others have it open. A share fails only while one of them removes it.
  if (!setLock(fd, F_RDLCK) || !stillNamed(fd, path)) return give(Step::Again, EBUSY);
  if (::fstat(fd, &st) != 0) return give(Step::Failed, errno);
  const size_t total = static_cast<size_t>(st.st_size);
  if (total <= kControlSize) return give(Step::Failed, EINVAL);
  if (!map(fd, total)) return give(Step::Failed, errno);
  Control* c = control(base_);
  if (c->magic != kMagic || c->size != total - kControlSize) {
    ::munmap(base_, mapped_);
    base_ = nullptr;
    return give(Step::Failed, EINVAL);
  }
  fd_ = fd;
  path_ = path;
  size_ = total - kControlSize;
  return Step::Done;
}

bool SharedMemory::map(int fd, size_t total) {
  void* base = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (base == MAP_FAILED) return false;
  base_ = base;
  mapped_ = total;
  return true;
}

// Makes the segment without a name, prepares it, and names it only then: nobody sees it half
// made, and a creator that dies on the way leaves nothing behind.
SharedMemory::Step SharedMemory::create(const std::string& path, size_t size, const Init& init) {
  const size_t total = kControlSize + size;
  std::string temporary, link;
  int fd = ::open(kDirectory, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) {
    link = "/proc/self/fd/" + std::to_string(fd);
    if (::access(link.c_str(), F_OK) != 0) {  // no way to name it: a temporary name instead
      ::close(fd);
      fd = -1;
    }
  }
  if (fd < 0) {
    static std::atomic<unsigned> counter{0};
    temporary = path + ".new." + std::to_string(::getpid()) + "." +
                std::to_string(counter.fetch_add(1));
    fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return Step::Failed;
    link = temporary;
  }
  auto give = [&](Step step) {
    int err = errno;
    if (base_ != nullptr) ::munmap(base_, mapped_);
    base_ = nullptr;
    mapped_ = 0;
    ::close(fd);
    if (!temporary.empty()) ::unlink(temporary.c_str());
    errno = err;
    return step;
  };
  // Held from the start: once named, the segment always has a holder.
  if (!setLock(fd, F_RDLCK) || ::ftruncate(fd, static_cast<off_t>(total)) != 0 ||
      !map(fd, total))
    return give(Step::Failed);
  control(base_)->magic = kMagic;
  control(base_)->size = size;
  size_ = size;
  if (init && !init(data(), size)) {
    if (errno == 0) errno = ECANCELED;
    size_ = 0;
    return give(Step::Failed);
  }
  const int flags = temporary.empty() ? AT_SYMLINK_FOLLOW : 0;
  if (::linkat(AT_FDCWD, link.c_str(), AT_FDCWD, path.c_str(), flags) != 0) {
    size_ = 0;
    return give(errno == EEXIST ? Step::Again : Step::Failed);  // another opener named its own
  }
  if (!temporary.empty()) ::unlink(temporary.c_str());
  fd_ = fd;
  path_ = path;
  return Step::Done;
}

}  // namespace platform

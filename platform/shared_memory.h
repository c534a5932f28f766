// Named segments of shared memory that several processes open by name, created atomically: the
// first opener creates the segment exclusively and initialises it, and nobody else maps it until
// the creator publishes it. Callers' names are turned into safe system names (no path separators,
// bounded length), so any text may name a segment. A segment lives on until remove() is called,
// also after every process has closed it. One thread per object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class SharedMemory {
 public:
  enum class Result { Failed, Created, Opened };

  SharedMemory() = default;
  ~SharedMemory();  // unmaps; the segment itself stays
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  // Opens the segment `name` or, when there is none, creates it with `size` usable bytes, all
  // zero. The creator (Created) initialises the bytes and then calls publish(); until then other
  // openers wait, at most `waitMs` milliseconds, and then fail. An existing segment keeps the size
  // its creator gave it. Failed leaves the reason in lastError().
  // `kind` keeps the segments of other services (locks) apart from the callers' own.
  Result openOrCreate(const char* name, size_t size, int waitMs = 1000, const char* kind = "shm");
  // Opens an existing, published segment; never creates one.
  bool open(const char* name, int waitMs = 1000, const char* kind = "shm");
  // Lets the other openers in: the creator has initialised the contents.
  void publish();
  void close();

  bool isOpen() const { return base_ != nullptr; }
  // The usable bytes; valid while the object stays open.
  void* data() const;
  size_t size() const { return size_; }

  // A change counter that every opener of the segment shares: bump() adds one and wakes the
  // openers waiting in waitForChange(); it costs no system call while nobody waits.
  uint32_t changeCount() const;
  void bump();
  // Waits at most timeoutMs until the counter differs from `seen`; true when it does.
  bool waitForChange(uint32_t seen, int timeoutMs) const;

  // Removes the name; processes that have it open keep their mapping. False when there was none.
  static bool remove(const char* name, const char* kind = "shm");

 private:
  Result attach(int fd, int waitMs);

  void* base_ = nullptr;
  size_t mapped_ = 0;
  size_t size_ = 0;
};

// The system's name for a shared object of `kind` ("shm", "mutex") named `name` by a caller:
// "/gm.<kind>.<name>" with every byte outside [A-Za-z0-9_.-] written as %XX, and long names cut
// and followed by a hash of the whole name. Empty for a null or empty name.
std::string sharedObjectName(const char* kind, const char* name);

}  // namespace platform

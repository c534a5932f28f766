// Named segments of shared memory that several processes open by name. A segment appears under
// its name only once its creator has prepared its bytes, so no opener ever sees it half made,
// and it lives as long as some process has it open: the last one to close it removes the name,
// and a segment left by processes that all ended (closed or not) is removed and made afresh,
// at the size asked, by the next opener. Callers' names are turned into safe system names (no
// path separators, bounded length), so any text may name a segment. One thread per object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace platform {

class SharedMemory {
 public:
  enum class Result { Failed, Created, Opened };
  // Prepares the bytes of a segment being created (all zero at first); false gives up.
  using Init = std::function<bool(void* data, size_t size)>;

  SharedMemory() = default;
  ~SharedMemory();  // close()
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  // Opens the segment `name`, or creates it with `size` usable bytes when no process has it
  // open: `init` (when given) prepares them before any other process can see the segment. An
  // open segment keeps the size its creator gave it. Waits at most waitMs for a segment that
  // another process is removing at that moment. Failed leaves the reason in lastError().
  // `kind` keeps the segments of other services (locks) apart from the callers' own.
  Result openOrCreate(const char* name, size_t size, int waitMs = 1000, const char* kind = "shm",
                      const Init& init = {});
  // Opens a segment that some process has open; never creates one.
  bool open(const char* name, int waitMs = 1000, const char* kind = "shm");
  // Unmaps; the last process to close the segment removes its name.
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

  // Removes the name now; processes that have the segment open keep it. False when there was
  // none.
  static bool remove(const char* name, const char* kind = "shm");

 private:
  enum class Step { Done, Failed, Again };
  Step attach(int fd, const std::string& path);
  Step create(const std::string& path, size_t size, const Init& init);
  bool map(int fd, size_t total);

  std::string path_;  // the segment's file while open
  int fd_ = -1;       // holds this opener's share of the segment (a shared lock) while open
  void* base_ = nullptr;
  size_t mapped_ = 0;
  size_t size_ = 0;
};

// The system's name for a shared object of `kind` ("shm", "mutex") named `name` by a caller:
// "/gm.<kind>.<name>" with every byte outside [A-Za-z0-9_.-] written as %XX, and long names cut
// and followed by a hash of the whole name. Empty for a null or empty name.
std::string sharedObjectName(const char* kind, const char* name);

}  // namespace platform

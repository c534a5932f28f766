// Replacing a file atomically: the new contents are written to a temporary file beside the
// target, flushed to disk and renamed over it. A failure at any point leaves the old file as it
// was; a reader that still has the old file open or mapped keeps reading the old contents.
// One thread per writer.
#pragma once

#include <cstddef>
#include <string>

#include "platform/file_lock.h"

namespace platform {

class AtomicFileWriter {
 public:
  AtomicFileWriter() = default;
  ~AtomicFileWriter();  // abandons an uncommitted file
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // Starts a new file that will replace `path` on commit. False on failure (lastError()).
  bool open(const char* path);
  bool write(const void* data, size_t size);
  // Flushes, renames over the target and flushes the directory. False on failure; the
  // temporary file is removed and the target left as it was.
  bool commit();
  // Takes a lock on the new file before it gets its name, so that it is never seen unlocked.
  bool lock(LockKind kind);
  // As commit(), but the new file stays open read-write in `keep`, with any lock taken on it.
  bool commit(File& keep);
  // As commit(File&), but the new file gets the target's name only when no file has it: false
  // with EEXIST when one does (the temporary file is then removed and nothing changes).
  bool commitNew(File& keep);
  // Removes the temporary file; the target stays as it was.
  void abandon();

  bool isOpen() const { return fd_ >= 0; }

 private:
  bool finish(File* keep, bool replace);

  int fd_ = -1;
  std::string target_;
  std::string temp_;
};

// Writes the whole of [data, data + size) to `path` through an AtomicFileWriter.
bool replaceFile(const char* path, const void* data, size_t size);

}  // namespace platform

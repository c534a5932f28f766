// Advisory whole-file locks, as share modes: an exclusive lock for one holder, shared locks for
// several readers. A lock belongs to one open of the file and goes when that open is closed; two
// opens of the same file conflict even inside one process. Only code that asks for the locks is
// bound by them. One thread per File.
#pragma once

#include "platform/file_map.h"

namespace platform {

enum class LockKind { Shared, Exclusive };

// Takes the lock without waiting. False when it cannot be had: lastError() is EWOULDBLOCK when
// another open holds a conflicting lock.
bool tryLock(const File& file, LockKind kind);

// Opens the existing file at `path` (never creating one) and takes the lock without waiting. A
// file renamed over `path` between the open and the lock is noticed and the new one opened, so
// the lock held is on the file that `path` names. False with lastError() on failure (EWOULDBLOCK
// when the file is locked elsewhere); `file` is then closed.
bool openLocked(File& file, const char* path, Access access, LockKind kind);

}  // namespace platform

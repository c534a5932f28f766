/*
 * Maps a whole file for reading or read-write. Open by name opens the file and hands it to Open on
 * a File. That overload first tries to map the file into a range reserved in the arena. Otherwise
 * it maps the file wherever the system places it and has the arena adopt that range. mappedBytes_
 * records which of the two holds the view, and unmapView undoes it the matching way. Every failure
 * inside Open ends in a stored error and a Close, so Open reports only by its return value.
 */
#include "misc/mmf.h"

#include <cerrno>
#include <utility>

#include "misc/arena.h"
#include "platform/map_at.h"
#include "platform/sys_error.h"

namespace misc {

mmf::mmf(const char* name, bool readOnly) : readOnly_(readOnly) {
  if (name != nullptr) Open(name, readOnly);
}

mmf::~mmf() { Close(); }

mmf::mmf(mmf&& other) noexcept
    : file_(std::move(other.file_)),
      mapping_(std::move(other.mapping_)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mappedBytes_(std::exchange(other.mappedBytes_, 0)),
      readOnly_(other.readOnly_),
      lastError_(std::move(other.lastError_)) {}

mmf& mmf::operator=(mmf&& other) noexcept {
  if (this != &other) {
    Close();
    file_ = std::move(other.file_);
    mapping_ = std::move(other.mapping_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mappedBytes_ = std::exchange(other.mappedBytes_, 0);
    readOnly_ = other.readOnly_;
    lastError_ = std::move(other.lastError_);
  }
  return *this;
}

bool mmf::Open(const char* name, bool readOnly) {
  // Closing first drops any earlier mapping, even when the new name is null.
  Close();
  if (name == nullptr) return false;
  platform::File file;
  if (!file.open(name, readOnly ? platform::Access::Read : platform::Access::ReadWrite)) {
    // The error code is taken right after the failed open, before other calls can change it.
    lastError_ = error("CreateFile() %d", platform::lastError());
    return false;
  }
  return Open(std::move(file), readOnly);
}

bool mmf::Open(platform::File&& file, bool readOnly) {
  Close();
  readOnly_ = readOnly;
  platform::Access access = readOnly ? platform::Access::Read : platform::Access::ReadWrite;
  file_ = std::move(file);
  try {
    // A File that is not open is reported with EBADF, inside the try so that it ends in the same
    // Close.
    if (!file_.isOpen()) throw error("CreateFile() %d", EBADF);
    int64_t size = file_.size();
    if (size < 0) throw error("CreateFile() %d", platform::lastError());
    // An empty file has nothing to map.
    if (size == 0) throw error("CreateFileMapping() %d", EINVAL);
    size_t bytes = static_cast<size_t>(size);
    arena& a = arena::instance();
    void* at = a.reserve(bytes);
    // If reserving fails, or mapping into the reserved range fails, the view falls back to a
    // system-placed mapping. A reservation that was made is released first so its range is not
    // left unused.
    if (at != nullptr && platform::mapFileAt(file_, access, at, bytes)) {
      data_ = static_cast<uint8_t*>(at);
      mappedBytes_ = bytes;
    } else {
      if (at != nullptr) a.release(at, bytes);
      if (!mapping_.map(file_, access)) throw error("MapViewOfFileEx() %d", platform::lastError());
      data_ = static_cast<uint8_t*>(mapping_.data());
      a.adopt(data_, bytes);  // references in the file are self-relative there too
    }
    size_ = static_cast<uint32_t>(size);  // the low 32 bits, never more than is mapped
  } catch (const error& e) {
    lastError_ = e;
    // Close also closes the File handed in, so a caller's file never stays open after a failed
    // Open.
    Close();
    return false;
  } catch (...) {
    lastError_ = error("Unhandled error");
    Close();
    return false;
  }
  return true;
}

void mmf::unmapView() noexcept {
  if (mappedBytes_ != 0) {
    arena::instance().release(data_, mappedBytes_);  // returns the pages to the reserved state
    mappedBytes_ = 0;
  } else if (mapping_.data() != nullptr) {
    // The system-placed view was adopted by the arena, so forgetting it here undoes that before
    // the unmap.
    arena::instance().forget(mapping_.data());
  }
  mapping_.unmap();
}

void mmf::Close() {
  unmapView();
  file_.close();
  data_ = nullptr;
  size_ = 0;
}

void mmf::check(uint32_t offset, size_t bytes, const char* what) const {
  // Comparing offset with size_ - bytes avoids computing offset + bytes, which could wrap in 32
  // bits. Testing bytes <= size_ first keeps the subtraction from underflowing. For example,
  // offset 0xFFFFFFFE with 4 bytes in a 10-byte file fails because 0xFFFFFFFE > 6.
  if (bytes <= size_ && offset <= size_ - bytes) return;
  if (what != nullptr) throw error("try outside file access on reading %s", what);
  throw error("try outside file access");
}

}  // namespace misc

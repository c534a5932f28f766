// misc::mmf: a whole file mapped for reading (or read-write), with bounds-checked typed access.
// Readers keep their misc::mmf open for their own lifetime; every pointer taken from it points
// into the mapping and is valid only while it is open. The mapping is placed inside the kit's
// arena when it fits, so records built in memory can refer into it.
//
// Open never throws: the reason of a failure stays readable through GetError until the next
// failure ("CreateFile() %d", "CreateFileMapping() %d", "MapViewOfFileEx() %d" with the system
// error code (errno), or "Unhandled error"). Out-of-range access throws misc::error "try outside
// file access" (or "... on reading %s" with the name of what was read); the mapping stays open.
//
// Not copied; one thread at a time, except that a read-only mapping, once open, may be read
// from several threads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "misc/error.h"
#include "misc/export.h"
#include "platform/file_map.h"

namespace misc {

class MISC_API mmf {
 public:
  explicit mmf(const char* name = nullptr, bool readOnly = true);
  ~mmf();
  mmf(const mmf&) = delete;
  mmf& operator=(const mmf&) = delete;
  // The mapping moves with the object; pointers into it stay valid.
  mmf(mmf&& other) noexcept;
  mmf& operator=(mmf&& other) noexcept;

  // Maps the whole existing file. False on failure (GetError). A successful Open keeps the
  // text of an older failure.
  bool Open(const char* name, bool readOnly);
  // Maps a file opened by the caller, which the mmf then owns (with any lock held on it) and
  // closes with the mapping, also when mapping fails.
  bool Open(platform::File&& file, bool readOnly);
  // Unmaps and closes; safe when nothing is open.
  void Close();
  const char* GetError() const { return lastError_.text(); }

  bool isOpen() const { return data_ != nullptr; }
  uint32_t getSize() const { return size_; }
  uint8_t* getData() const { return data_; }
  bool isReadOnly() const { return readOnly_; }

  // out = data + offset when sizeof(T) bytes fit there; returns out. Throws otherwise.
  template <class T>
  T* get(uint32_t offset, T*& out, const char* what = nullptr) const {
    check(offset, sizeof(T), what);
    out = reinterpret_cast<T*>(data_ + offset);
    return out;
  }
  // The same at cursor, which then advances by sizeof(T).
  template <class T>
  T* read(uint32_t& cursor, T*& out, const char* what = nullptr) const {
    get(cursor, out, what);
    cursor += static_cast<uint32_t>(sizeof(T));
    return out;
  }

 private:
  // Throws unless [offset, offset + bytes) lies inside the file.
  void check(uint32_t offset, size_t bytes, const char* what) const;
  void unmapView() noexcept;

  platform::File file_;
  platform::Mapping mapping_;  // used when the file is mapped outside the arena
  uint8_t* data_ = nullptr;
  uint32_t size_ = 0;
  size_t mappedBytes_ = 0;  // bytes placed in the arena, 0 when mapping_ holds the view
  bool readOnly_ = true;
  error lastError_;
};

}  // namespace misc

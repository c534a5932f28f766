// Files and whole-file mappings. A File is an open handle to an existing file; a Mapping maps one
// file whole, read-only or read-write. Both are move-only owners. On failure the functions
// return false and leave the reason in platform::lastError(). One thread per object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

enum class Access { Read, ReadWrite };

class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens an existing regular file; never creates one. Directories (EISDIR), pipes, sockets
  // and devices (EINVAL) are refused at once, without waiting for a peer.
  bool open(const char* path, Access access);
  void close();
  bool isOpen() const { return fd_ >= 0; }
  Access access() const { return access_; }

  // The size in bytes, or -1 on failure.
  int64_t size() const;
  // Reads up to `bytes` bytes at `offset`: the count read (less at the end of the file), or -1.
  int64_t read(void* buffer, size_t bytes, int64_t offset) const;

  int descriptor() const { return fd_; }
  // Takes ownership of an open descriptor (closing what was open).
  void adopt(int fd, Access access);

 private:
  int fd_ = -1;
  Access access_ = Access::Read;
};

// The whole of a regular file, when it holds at most maxBytes bytes. False otherwise (or when
// it cannot be read); out is then empty.
bool readWholeFile(const char* path, std::string& out, int64_t maxBytes);

class Mapping {
 public:
  Mapping() = default;
  ~Mapping();
  Mapping(Mapping&& other) noexcept;
  Mapping& operator=(Mapping&& other) noexcept;
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;

  // Maps the whole file. An empty file maps to a non-null, zero-length view. Read-write
  // mappings are shared: writes reach the file.
  bool map(const File& file, Access access);
  void unmap();

  bool isMapped() const { return data_ != nullptr; }
  void* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  void* data_ = nullptr;
  size_t size_ = 0;
  bool owned_ = false;  // false for the shared empty view of a zero-length file
};

}  // namespace platform

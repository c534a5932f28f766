/*
 * File owns one descriptor of a regular file and records the access it was opened with; Mapping
 * maps a File's whole contents at their size at map time and unmaps them on destruction. Moves
 * hand over the descriptor or the mapping and leave the source empty, so each is released once.
 * readWholeFile opens, sizes and reads a file in one call, bounded by maxBytes. Failures leave the
 * reason in errno.
 */
#include "platform/file_map.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform {

File::~File() { close(); }

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), access_(other.access_) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // The held descriptor is closed before the other's is taken, so reassignment never leaks one.
    close();
    fd_ = std::exchange(other.fd_, -1);
    access_ = other.access_;
  }
  return *this;
}

bool File::open(const char* path, Access access) {
  close();
  if (path == nullptr) {
    errno = EINVAL;
    return false;
  }
  // Without waiting: opening a pipe that has no writer, or a device, must not hold the caller.
  int flags = (access == Access::Read ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  int fd;
  do {
    fd = ::open(path, flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  // Only regular files: pipes, sockets and devices have no size to map or read whole.
  struct stat st;
  int err = 0;
  if (::fstat(fd, &st) != 0) {
    err = errno;
  } else if (S_ISDIR(st.st_mode)) {
    err = EISDIR;
  } else if (!S_ISREG(st.st_mode)) {
    err = EINVAL;
  } else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    err = errno;
  }
  // On any failure the descriptor is closed and errno is set afterwards, so close cannot overwrite
  // the reason.
  if (err != 0) {
    ::close(fd);
    errno = err;
    return false;
  }
  fd_ = fd;
  access_ = access;
  return true;
}

// Takes ownership of fd without checking it; AtomicFileWriter hands over its descriptor this way.
void File::adopt(int fd, Access access) {
  close();
  fd_ = fd;
  access_ = access;
}

void File::close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

int64_t File::read(void* buffer, size_t bytes, int64_t offset) const {
  // A negative offset fails with EINVAL, and a closed File fails with EBADF.
  if (fd_ < 0 || offset < 0) {
    errno = fd_ < 0 ? EBADF : EINVAL;
    return -1;
  }
  size_t done = 0;
  // pread may return less than was asked, so the loop continues until the buffer is full or the
  // file ends. Example: 10 bytes at offset 6 of an 8-byte file return 2.
  while (done < bytes) {
    ssize_t n = ::pread(fd_, static_cast<char*>(buffer) + done, bytes - done,
                        static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;  // the end of the file
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

bool readWholeFile(const char* path, std::string& out, int64_t maxBytes) {
  out.clear();
  File file;
  if (!file.open(path, Access::Read)) return false;
  const int64_t size = file.size();
  // A size above maxBytes fails with EFBIG; a failed size keeps the errno that fstat set.
  if (size < 0 || size > maxBytes) {
    if (size >= 0) errno = EFBIG;
    return false;
  }
  out.resize(static_cast<size_t>(size));
  // A short read, as when the file shrank after it was sized, counts as a failure and clears out.
  if (file.read(out.data(), out.size(), 0) != size) {
    out.clear();
    return false;
  }
  return true;
}

int64_t File::size() const {
  struct stat st;
  if (fd_ < 0) {
    errno = EBADF;
    return -1;
  }
  if (::fstat(fd_, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

namespace {
// The view handed out for an empty file: mmap refuses zero lengths.
alignas(16) unsigned char gEmpty[16];
}  // namespace

Mapping::~Mapping() { unmap(); }

Mapping::Mapping(Mapping&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      owned_(std::exchange(other.owned_, false)) {}

Mapping& Mapping::operator=(Mapping&& other) noexcept {
  if (this != &other) {
    unmap();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    owned_ = std::exchange(other.owned_, false);
  }
  return *this;
}

bool Mapping::map(const File& file, Access access) {
  unmap();
  if (!file.isOpen()) {
    errno = EBADF;
    return false;
  }
  // A writable view needs a File opened read-write; otherwise mapping fails with EACCES.
  if (access == Access::ReadWrite && file.access() != Access::ReadWrite) {
    errno = EACCES;
    return false;
  }
  int64_t size = file.size();
  if (size < 0) return false;
  // An empty file gets the static gEmpty buffer with owned_ false, so data_ is non-null and unmap
  // never passes it to munmap.
  if (size == 0) {
    data_ = gEmpty;
    size_ = 0;
    owned_ = false;
    return true;
  }
  int prot = access == Access::Read ? PROT_READ : PROT_READ | PROT_WRITE;
  // MAP_SHARED carries writes made through a read-write view to the file, and the view stays valid
  // after the File is closed.
  void* p = ::mmap(nullptr, static_cast<size_t>(size), prot, MAP_SHARED, file.descriptor(), 0);
  if (p == MAP_FAILED) return false;
  data_ = p;
  size_ = static_cast<size_t>(size);
  owned_ = true;
  return true;
}

void Mapping::unmap() {
  // Only mappings made by mmap are released; the empty view is simply forgotten.
  if (data_ && owned_) ::munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
  owned_ = false;
}

}  // namespace platform

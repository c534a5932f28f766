// Reader: the file manager's sequential reader of one regular file, opened for reading at
// construction and closed when the reader ends. Reads go through a buffer of its own, so
// readChar costs a system call per buffer, not per byte. One thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "corvane/export.h"
#include "corvane/filemgr/file_manager.h"
#include "platform/file_map.h"

namespace Velmora::Common {

class CORVANE_API Reader final : public IReader {
 public:
  static constexpr uint32_t kBufferBytes = 64 * 1024;

  // Opens `name` when it is an existing regular file of 1 byte to 4 GiB - 1; a directory, a
  // pipe (without waiting for a peer), a device or an empty file leave the reader not open.
  Reader(Manager& manager, std::string const& name);
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  void dispose() override;
  void release() override;
  std::string const& getName() override { return name; }
  bool isOpen() override { return open; }
  bool seek(int32_t offset) override;
  bool tell(uint32_t& position) override;
  bool read(void* buffer, uint32_t bytes) override;
  bool readChar(char& c) override;

 private:
  ~Reader() = default;  // ends through dispose
  // Fills the buffer from position_; false when nothing could be read.
  bool fill();

  Manager* manager;       // the manager that made it; not owned
  platform::File file;
  std::string name;
  bool open = false;
  uint32_t size = 0;      // the file's size when it was opened

  uint64_t position_ = 0;  // of the next byte to read
  std::unique_ptr<char[]> buffer_;
  uint64_t bufferStart_ = 0;  // file offset of buffer_[0]
  uint32_t bufferBytes_ = 0;  // valid bytes in buffer_
};

}  // namespace Velmora::Common

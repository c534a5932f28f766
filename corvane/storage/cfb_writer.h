// cfb::writeFile: lays out and writes a version 3 compound file (512-byte sectors) of root-level
// streams, in one pass to a sink. Streams shorter than 4096 bytes go to the mini stream; the
// FAT's sectors past the 109 the header lists go to a DIFAT chain; siblings form a red-black tree
// in the format's order (length, then upper-cased name); unused directory entries are empty
// (zero, with no links). Every region is contiguous: FAT, DIFAT, directory, mini FAT, mini
// stream, then each large stream. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "corvane/export.h"

namespace cfb {

// Where the written bytes go.
class Sink {
 public:
  virtual bool write(const void* data, size_t size) = 0;

 protected:
  ~Sink() = default;
};

// A sink that appends to a byte vector.
class CORVANE_API VectorSink final : public Sink {
 public:
  bool write(const void* data, size_t size) override;
  std::vector<uint8_t> bytes;
};

// A piece of a stream's content; a stream is the concatenation of its pieces.
struct Piece {
  const uint8_t* data;
  uint64_t size;
};

struct StreamContent {
  std::u16string name;        // valid and unique without case (the caller checks)
  std::vector<Piece> pieces;  // pointed-to bytes must live until writing is done
  uint64_t size() const;
};

// The largest file we write: the mapped-file kit and version 3 readers both stop at 2 GiB.
inline constexpr uint64_t kMaxFileSize = 0x80000000ull;

// The size of the file that writeFile would write.
CORVANE_API uint64_t fileSize(const std::vector<StreamContent>& streams);

// Writes the file. rootClsid: 16 bytes for the root entry, or null for zeros. False when the
// sink fails, when two names are equal without case, or when the file would pass kMaxFileSize.
CORVANE_API bool writeFile(const std::vector<StreamContent>& streams, const uint8_t* rootClsid,
                           Sink& sink);

}  // namespace cfb

// cfb::Reader: checks and reads a compound file held in memory (a mapping). open() walks the
// whole structure once: every sector number is checked against the file, every chain is
// followed with each sector taken at most once (so a loop or two chains sharing a sector is a
// fault, and no walk runs longer than the file has sectors), every stream's size is checked
// against its chain, and the directory is walked without recursion, each entry once. After a
// successful open, chains can be followed without further checks. Nothing it allocates is larger
// than the file itself. Storages and streams at any depth are listed; only the root's streams
// are what our store writes.
//
// Points into the caller's bytes, which must outlive the reader. One thread at a time; a reader
// that is open may be read from several threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "corvane/export.h"
#include "corvane/storage/cfb_format.h"

namespace cfb {

// The first fault found, and the file offset of the field that holds it.
struct CORVANE_API Fault {
  std::string what;
  uint64_t offset = 0;
};

// One directory entry reachable from the root.
struct CORVANE_API Entry {
  uint32_t id = 0;                // its number in the directory
  uint32_t parent = kNoStream;    // the storage (or root) that holds it
  std::u16string name;
  uint8_t type = kUnallocated;    // ObjectType
  uint8_t clsid[16] = {};
  uint32_t stateBits = 0;
  uint32_t startSector = kEndOfChain;
  uint64_t size = 0;              // of a stream; of the mini stream for the root
  bool mini = false;              // a stream whose bytes live in the mini stream
};

// Where the bytes of a stream lie in the file: runs of consecutive bytes, in stream order.
class CORVANE_API Chain {
 public:
  struct Run {
    uint64_t offset;  // in the file
    uint64_t length;
  };

  uint64_t size() const { return size_; }
  const std::vector<Run>& runs() const { return runs_; }
  // Copies up to n bytes from stream position pos out of `file`; answers how many.
  size_t read(const uint8_t* file, uint64_t pos, void* out, size_t n) const;
  // The file offset of stream position pos (< size()).
  uint64_t fileOffset(uint64_t pos) const;

  void clear();
  // Appends `length` bytes at file offset `offset`, joining a run that ends there.
  void append(uint64_t offset, uint64_t length);
  // Cuts the chain to its first `size` bytes.
  void truncate(uint64_t size);

 private:
  size_t runAt(uint64_t pos) const;

  std::vector<Run> runs_;
  std::vector<uint64_t> starts_;  // stream position of each run
  uint64_t size_ = 0;
};

class CORVANE_API Reader {
 public:
  Reader() = default;
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Checks the whole file. False with fault() at the first fault found.
  bool open(const void* data, size_t size);
  const Fault& fault() const { return fault_; }

  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  int version() const { return version_; }
  uint32_t sectorSize() const { return sectorSize_; }
  uint32_t fatSectorCount() const { return static_cast<uint32_t>(fat_.size()); }
  uint32_t difatSectorCount() const { return difatSectors_; }
  uint32_t directoryEntryCount() const { return entryCount_; }
  const uint8_t* rootClsid() const { return entries_.front().clsid; }

  // The root first, then every reachable entry, each storage before what it holds.
  const std::vector<Entry>& entries() const { return entries_; }
  // Index into entries() of the child of `parent` (an entry number) named `name` without case,
  // or -1.
  int find(uint32_t parent, std::u16string_view name) const;
  // The entry's path from the root, "/"-separated, in UTF-8.
  std::string path(const Entry& e) const;

  // Where a stream's bytes lie. False only for an entry that is not a stream of this file.
  bool chain(const Entry& e, Chain& out) const;

 private:
  bool fail(uint64_t offset, const char* format, ...) __attribute__((format(printf, 3, 4)));
  uint64_t sectorOffset(uint32_t sector) const {
    return (static_cast<uint64_t>(sector) + 1) << shift_;
  }
  uint32_t word(uint64_t offset) const;
  // The FAT entry of a sector and where it lies; false when the FAT does not reach it.
  bool fatEntry(uint32_t sector, uint32_t& next, uint64_t& at) const;
  bool miniFatEntry(uint32_t sector, uint32_t& next, uint64_t& at) const;
  // Follows a chain for `need` sectors (all of it up to the end-of-chain mark for UINT64_MAX),
  // taking each sector once. `ref` is where the first sector number is stored.
  bool walk(uint32_t start, uint64_t need, uint64_t ref, const char* what,
            std::vector<uint32_t>* out);
  bool walkMini(uint32_t start, uint64_t need, uint64_t ref, const char* what);
  bool readFat();
  bool readDirectory();
  bool readEntry(uint32_t id, uint32_t parent, uint64_t ref);

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  int version_ = 0;
  uint32_t shift_ = 9, sectorSize_ = 512;
  uint32_t sectorCount_ = 0;  // whole sectors after the header
  uint32_t difatSectors_ = 0;
  std::vector<uint32_t> fat_;       // the FAT's sectors
  std::vector<uint32_t> miniFat_;   // the mini FAT's sectors
  std::vector<uint32_t> dir_;       // the directory's sectors
  uint32_t entryCount_ = 0;
  Chain miniStream_;
  uint32_t miniSectorCount_ = 0;
  std::vector<bool> used_, miniUsed_;
  std::vector<Entry> entries_;
  Fault fault_;
};

}  // namespace cfb

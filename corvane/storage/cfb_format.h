// The compound file binary format: a file of fixed-size sectors after a 512-byte header, with a
// sector allocation table (FAT) whose own sectors are listed in the header and in a chain of
// DIFAT sectors, a directory of 128-byte entries whose siblings form red-black trees, and a mini
// stream of 64-byte sectors (with its own table) holding the streams shorter than 4096 bytes.
// Version 3 has 512-byte sectors, version 4 4096-byte ones. Plain records, little-endian, with no
// field wider than its natural alignment in the file; readers copy them out of the bytes.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace cfb {

static_assert(std::endian::native == std::endian::little);

inline constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
inline constexpr uint16_t kByteOrder = 0xFFFE;
inline constexpr uint16_t kMinorVersion = 0x003E;
inline constexpr uint32_t kHeaderSize = 512;
inline constexpr uint32_t kMiniSectorSize = 64;
inline constexpr uint32_t kMiniStreamCutoff = 4096;  // shorter streams live in the mini stream
inline constexpr uint32_t kDirEntrySize = 128;
inline constexpr uint32_t kHeaderDifat = 109;  // FAT sector numbers held in the header

// Sector numbers above kMaxRegSect are markers.
inline constexpr uint32_t kMaxRegSect = 0xFFFFFFFA;
inline constexpr uint32_t kDifSect = 0xFFFFFFFC;
inline constexpr uint32_t kFatSect = 0xFFFFFFFD;
inline constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
inline constexpr uint32_t kFreeSect = 0xFFFFFFFF;
// Directory entry numbers above kMaxRegSid are markers; kNoStream ends a link.
inline constexpr uint32_t kMaxRegSid = 0xFFFFFFFA;
inline constexpr uint32_t kNoStream = 0xFFFFFFFF;

enum ObjectType : uint8_t { kUnallocated = 0, kStorage = 1, kStream = 2, kRoot = 5 };
enum Color : uint8_t { kRed = 0, kBlack = 1 };

struct Header {
  uint8_t signature[8];
  uint8_t clsid[16];  // zero
  uint16_t minorVersion;
  uint16_t majorVersion;  // 3 or 4
  uint16_t byteOrder;     // kByteOrder
  uint16_t sectorShift;   // 9 (version 3) or 12 (version 4)
  uint16_t miniSectorShift;  // 6
  uint8_t reserved[6];
  uint32_t directorySectors;  // version 4 only; 0 in version 3
  uint32_t fatSectors;
  uint32_t firstDirectorySector;
  uint32_t transactionSignature;
  uint32_t miniStreamCutoff;  // kMiniStreamCutoff
  uint32_t firstMiniFatSector;
  uint32_t miniFatSectors;
  uint32_t firstDifatSector;
  uint32_t difatSectors;
  uint32_t difat[kHeaderDifat];
};
static_assert(sizeof(Header) == 512);
static_assert(offsetof(Header, minorVersion) == 24);
static_assert(offsetof(Header, sectorShift) == 30);
static_assert(offsetof(Header, directorySectors) == 40);
static_assert(offsetof(Header, fatSectors) == 44);
static_assert(offsetof(Header, firstDirectorySector) == 48);
static_assert(offsetof(Header, miniStreamCutoff) == 56);
static_assert(offsetof(Header, firstMiniFatSector) == 60);
static_assert(offsetof(Header, firstDifatSector) == 68);
static_assert(offsetof(Header, difat) == 76);

struct DirEntry {
  char16_t name[32];    // UTF-16LE, zero-terminated
  uint16_t nameLength;  // bytes, terminator included: 2..64
  uint8_t type;         // ObjectType
  uint8_t color;        // Color
  uint32_t left, right, child;  // entry numbers or kNoStream
  uint8_t clsid[16];
  uint32_t stateBits;
  uint32_t created[2], modified[2];  // FILETIMEs, low word first; zero for streams
  uint32_t startSector;
  uint32_t sizeLow, sizeHigh;  // in version 3 only the low word counts
};
static_assert(sizeof(DirEntry) == 128);
static_assert(offsetof(DirEntry, nameLength) == 64);
static_assert(offsetof(DirEntry, type) == 66);
static_assert(offsetof(DirEntry, left) == 68);
static_assert(offsetof(DirEntry, child) == 76);
static_assert(offsetof(DirEntry, clsid) == 80);
static_assert(offsetof(DirEntry, created) == 100);
static_assert(offsetof(DirEntry, startSector) == 116);
static_assert(offsetof(DirEntry, sizeLow) == 120);

}  // namespace cfb

// The records of a ring block as they lie in memory, shared between processes: 32-bit fields in
// the processor's (little-endian) byte order. All positions are byte offsets from the start of
// the block.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little);

// The header every ring block begins with; the data area follows it.
struct RingBlockHeader {
  uint32_t blockSize;  // the whole block, header included
  uint32_t dataBegin;  // = the header size
  uint32_t dataSize;   // blockSize - header size
  uint32_t dataEnd;    // dataBegin + dataSize
  uint32_t writePos;   // where the next byte goes
  uint32_t writeLap;   // times the writer wrapped from dataEnd to dataBegin
  uint32_t firstPos;   // where the oldest record held begins
  uint32_t firstLap;   // the lap of firstPos
};
static_assert(sizeof(RingBlockHeader) == 32);
static_assert(offsetof(RingBlockHeader, dataBegin) == 4);
static_assert(offsetof(RingBlockHeader, dataSize) == 8);
static_assert(offsetof(RingBlockHeader, dataEnd) == 12);
static_assert(offsetof(RingBlockHeader, writePos) == 16);
static_assert(offsetof(RingBlockHeader, writeLap) == 20);
static_assert(offsetof(RingBlockHeader, firstPos) == 24);
static_assert(offsetof(RingBlockHeader, firstLap) == 28);

// The header of a CRingBuffer block: the common header and three counters.
struct RingCounterHeader {
  RingBlockHeader block;
  int32_t recordCount;  // records held
  int32_t addCount;     // records ever added
  int32_t delCount;     // records discarded
};
static_assert(sizeof(RingCounterHeader) == 44);
static_assert(offsetof(RingCounterHeader, recordCount) == 32);
static_assert(offsetof(RingCounterHeader, addCount) == 36);
static_assert(offsetof(RingCounterHeader, delCount) == 40);

// The 4-byte prefix of a CUNIRingBuffer record. The caller's own header may continue past it;
// `length` counts everything after the prefix: the rest of that header and the data.
struct tag_TUNIHeader {
  uint16_t tag;  // carried, not interpreted
  uint16_t length;
};
static_assert(sizeof(tag_TUNIHeader) == 4);
static_assert(offsetof(tag_TUNIHeader, length) == 2);

// The header of a CRingMessageBuffer record; the text follows.
struct RingMessageHeader {
  uint32_t size;      // text length + 16
  uint32_t word1;     // the three words are carried, not interpreted; written as 0
  uint32_t word2;
  uint32_t word3;
  int32_t time;       // seconds since 1970 when written
};
static_assert(sizeof(RingMessageHeader) == 20);
static_assert(offsetof(RingMessageHeader, size) == 0);
static_assert(offsetof(RingMessageHeader, word1) == 4);
static_assert(offsetof(RingMessageHeader, time) == 16);

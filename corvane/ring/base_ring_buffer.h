// CBaseRingBuffer: a ring of variable-length records in one contiguous block of memory, the
// block's header and the byte-level wrap-around. One writer appends; when room runs out the
// oldest records are discarded. Each reader object keeps its own read position in the process,
// so every reader sees every record not yet overwritten. The block may be shared with other
// processes, so nothing read from it is trusted: the block's geometry is copied into the object
// when the block is taken, and every position and record size read from the block is checked
// against that copy before a byte is moved. A damaged block makes operations fail or skip, never
// touch memory outside the block.
//
// No locking: one writer and its readers on one thread, or callers that lock around them.
#pragma once

#include <cstdint>

#include "corvane/export.h"
#include "corvane/ring/ring_layout.h"

class CORVANE_API CBaseRingBuffer {
 public:
  CBaseRingBuffer() = default;
  virtual ~CBaseRingBuffer();
  CBaseRingBuffer(const CBaseRingBuffer&) = delete;
  CBaseRingBuffer& operator=(const CBaseRingBuffer&) = delete;

  virtual uint32_t GetHeaderSize() const { return sizeof(RingBlockHeader); }
  // Allocates a block of size bytes, owned by the object, and starts an empty ring in it.
  // False (and nothing done) when size is not larger than the header.
  virtual bool InitNew(uint32_t size);
  // Starts an empty ring in the caller's block of size bytes (not owned). False (and nothing
  // done) when size is not larger than the header.
  virtual bool Init(char* block, uint32_t size);
  // Adopts a block that already holds a ring; the block must hold the blockSize bytes its header
  // names. The reader starts at the oldest record. False when the header does not describe a ring.
  virtual bool Open(char* block);
  // Writes a fresh header for the block taken: empty, both laps 0. size is capped at the block.
  virtual void InitHeader(uint32_t size);
  // Discards the oldest records until `bytes` is less than the free space. False, with nothing
  // discarded, when even the empty ring is too small.
  virtual bool TrySearchMemory(uint32_t bytes);
  // Drops the oldest record; false when there is none. The base ring knows no records.
  virtual bool DiscardNextRecord();

  // Adopts a block of size bytes that already holds a ring; false when its header does not
  // describe a ring that fits in size bytes.
  bool Open(char* block, uint32_t size);

  // Reserves span bytes at the write position and copies the first len of them from src; the
  // rest of the span keeps its old bytes. False when the header is damaged or len > span or
  // span exceeds the data area.
  bool PutBlock(const char* src, uint32_t len, uint32_t span);
  // Steps over span bytes from (*pos, *lap), copying the first len of them into dst (null with
  // len 0 only steps). False, with nothing moved, when the position is outside the data area or
  // len > span or span exceeds the data area.
  bool GetBlock(char* dst, uint32_t len, uint32_t span, uint32_t* pos, uint32_t* lap) const;

  // True when records this reader had not read were overwritten.
  bool IsReadOverwritten() const;
  // True when the ring holds no record (or has no sound block).
  bool IsFree() const;
  uint32_t GetFreeSize() const;
  // Bytes this reader has not read yet.
  uint32_t GetBusySize() const;
  // Moves an overrun reader to the oldest record (and a reader that is ahead of the writer,
  // because the ring was started anew, as well); *overwritten (may be null) tells whether it moved.
  void CorrectReadPosition(int* overwritten);

 protected:
  // The block's geometry as this object took it; the header in the block must keep matching it.
  struct Geometry {
    uint32_t blockSize = 0, dataBegin = 0, dataSize = 0, dataEnd = 0;
  };

  // Takes `block`, of which at most `limit` bytes are ever touched, without reading it.
  void bind(char* block, uint32_t limit, bool owns);
  void release();
  // True when the header matches the geometry taken and its positions are consistent.
  bool headerSound() const;
  // Bytes from the oldest record to (pos, lap) with the header's positions; -1 when the position
  // lies before the oldest record, -2 when it is outside the held bytes in any other way.
  int64_t offsetFromFirst(uint32_t pos, uint32_t lap) const;
  // Bytes held from the oldest record to the write position (header assumed sound).
  uint32_t heldSize() const;
  // The same on a copy of the header taken once by the caller.
  bool snapshotSound(const RingBlockHeader& h) const;
  int64_t offsetIn(const RingBlockHeader& h, uint32_t pos, uint32_t lap) const;
  uint32_t heldIn(const RingBlockHeader& h) const;
  // Copies like PutBlock from (*pos, *lap), which must lie in the data area, without publishing.
  void writeAt(const char* src, uint32_t len, uint32_t span, uint32_t* pos, uint32_t* lap);
  // Stores the write position for readers, who may look at it without the lock: position and
  // lap in one store when the block allows (it is 8-byte aligned), with release order.
  void publishWrite(uint32_t pos, uint32_t lap);
  // Stores the oldest position, before the bytes it gives up are overwritten: a reader that
  // copied any of those bytes then finds the oldest position past what it read.
  void publishFirst(uint32_t pos, uint32_t lap);
  // The header as readers that take no lock see it: the write position (acquire) first, then
  // the oldest position; each pair read whole when the block allows.
  RingBlockHeader loadHeader() const;
  // The oldest position as it is now, after the caller's reads of the data (acquire fence).
  void reloadFirst(RingBlockHeader& h) const;
  // PutBlock and GetBlock without their checks: the header is sound (writing), the position lies
  // in the data area (reading), len <= span <= dataSize.
  void putUnchecked(const char* src, uint32_t len, uint32_t span);
  void getUnchecked(char* dst, uint32_t len, uint32_t span, uint32_t* pos, uint32_t* lap) const;
  // CorrectReadPosition and GetBusySize for a sound header.
  void correctUnchecked(int* overwritten);
  uint32_t busyUnchecked() const;
  // Moves this reader to the write position: what is held cannot be read.
  void skipToWriter();
  // Forgets every record: the oldest record becomes the write position.
  void dropAll();

  char* memory_ = nullptr;
  RingBlockHeader* header_ = nullptr;  // = memory_
  bool ownsMemory_ = false;
  uint32_t readPos_ = UINT32_MAX;  // this reader; UINT32_MAX until a block is taken
  uint32_t readLap_ = UINT32_MAX;
  uint32_t limit_ = 0;
  Geometry geometry_;
};

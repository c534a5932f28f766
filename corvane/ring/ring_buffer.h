// CRingBuffer: a ring of records of any length, each a 32-bit length and its bytes, written and
// read in pieces, with counters of the records held, added and discarded kept in the block's
// 44-byte header. Threading as CBaseRingBuffer: no locking.
#pragma once

#include "corvane/ring/base_ring_buffer.h"

class CORVANE_API CRingBuffer : public CBaseRingBuffer {
 public:
  CRingBuffer() = default;
  ~CRingBuffer() override;

  uint32_t GetHeaderSize() const override { return sizeof(RingCounterHeader); }
  void InitHeader(uint32_t size) override;
  bool DiscardNextRecord() override;

  // Starts a record of `length` bytes, discarding old records for room: the length, or 0 when
  // no room could be made.
  int PushStart(uint32_t length);
  // Writes the next min(n, bytes left) bytes of the record.
  void PushData(const char* src, uint32_t n);
  // Ends the record and lets readers see it; the bytes not written keep what was there before.
  void PushStop();

  // Starts reading this reader's next record: its length, or 0 when nothing is to be read.
  // *overwritten (may be null) tells whether records were lost to the writer first.
  int PopStart(int* overwritten);
  // Takes the next min(n, bytes left) bytes of the record, copying at most dstLen of them.
  void PopData(char* dst, uint32_t dstLen, uint32_t n);
  // Steps over the rest of the record.
  void PopStop();

  int GetTotalCount() const;
  int GetAddCount() const;
  int GetDelCount() const;

 private:
  RingCounterHeader* counters() const { return reinterpret_cast<RingCounterHeader*>(memory_); }

  // Whether the block still holds the push as PushStart left it; false ends the push.
  bool pushIntact() const;
  void abandonPush();

  uint32_t pending_ = 0;  // bytes left in the record being pushed or popped
  bool pushing_ = false;
  // The record being pushed: where it began and where its next byte goes. The block's write
  // position moves past it only at PushStop.
  uint32_t pushFromPos_ = 0, pushFromLap_ = 0;
  uint32_t pushPos_ = 0, pushLap_ = 0;
};

// CUNIRingBuffer: a ring of records that begin with a 4-byte tag_TUNIHeader prefix carrying their
// length; the caller's header may continue past the prefix and is stored with the data.
// Threading as CBaseRingBuffer: no locking.
#pragma once

#include "corvane/ring/base_ring_buffer.h"

class CORVANE_API CUNIRingBuffer : public CBaseRingBuffer {
 public:
  CUNIRingBuffer() = default;
  ~CUNIRingBuffer() override;

  bool DiscardNextRecord() override;

  // Appends one record: the prefix, the next header->length - dataLen bytes of the caller's
  // header, then dataLen bytes of data. Requires header->length >= dataLen and data when
  // dataLen > 0. 1 when written, 0 when refused or no room could be made.
  int Put(const tag_TUNIHeader* header, const char* data, unsigned short dataLen);
  // Reads this reader's next record: the prefix and as much of the rest as fits in dstLen bytes
  // (null dst skips the record). The record's whole size (prefix included), or 0 when nothing
  // is to be read. *overwritten (may be null) tells whether records were lost first.
  int Get(char* dst, uint32_t dstLen, int* overwritten);
  // The prefix of the next record without moving the reader: 1 when there is one, else 0.
  int ReadHeader(tag_TUNIHeader* header, int* overwritten);
};

/*
 * Keeps length-prefixed records in the CBaseRingBuffer ring. Put writes the 4-byte prefix, the
 * rest of the caller's header and the data. Get and ReadHeader read from this reader's position,
 * and DiscardNextRecord reads from the shared first position. Reads walk local copies of position
 * and lap and store them back only after a whole record has been read.
 */
#include "corvane/ring/uni_ring_buffer.h"

#include <algorithm>
#include <cstring>

CUNIRingBuffer::~CUNIRingBuffer() = default;

bool CUNIRingBuffer::DiscardNextRecord() {
  if (!headerSound() || header_->writePos == header_->firstPos) return false;
  uint32_t pos = header_->firstPos, lap = header_->firstLap;
  const uint32_t held = heldSize();
  tag_TUNIHeader prefix{};
  // held < 4 is tested first so held - 4 cannot wrap; with held 20 a length of 16 is accepted, and
  // 17 drops everything.
  if (held < 4 || !GetBlock(reinterpret_cast<char*>(&prefix), 4, 4, &pos, &lap) ||
      prefix.length > held - 4 || !GetBlock(nullptr, 0, prefix.length, &pos, &lap)) {
    dropAll();  // a length that runs past the write position: nothing held can be trusted
    return true;
  }
  header_->firstPos = pos;
  header_->firstLap = lap;
  return true;
}

int CUNIRingBuffer::Put(const tag_TUNIHeader* header, const char* data, unsigned short dataLen) {
  if (header == nullptr) return 0;
  const uint32_t length = header->length;
  if (length < dataLen || (dataLen > 0 && data == nullptr)) return 0;
  if (!TrySearchMemory(length + 4)) return 0;
  const char* rest = reinterpret_cast<const char*>(header) + 4;
  // These are the bytes of the caller's header beyond the prefix; e.g. length 10 with dataLen 6
  // stores 4 + 4 + 6 = 14 bytes, the length + 4 reserved above.
  const uint32_t restLen = length - dataLen;
  return PutBlock(reinterpret_cast<const char*>(header), 4, 4) &&
                 PutBlock(rest, restLen, restLen) && PutBlock(data, dataLen, dataLen)
             ? 1
             : 0;
}

int CUNIRingBuffer::Get(char* dst, uint32_t dstLen, int* overwritten) {
  if (dst == nullptr) dstLen = 0;
  CorrectReadPosition(overwritten);
  const uint32_t busy = GetBusySize();
  if (busy <= 3) return 0;
  tag_TUNIHeader prefix{};
  uint32_t pos = readPos_, lap = readLap_;
  if (!GetBlock(reinterpret_cast<char*>(&prefix), 4, 4, &pos, &lap)) return 0;
  if (prefix.length > busy - 4) {
    skipToWriter();  // the length runs past what was written
    if (overwritten) *overwritten = 1;
    return 0;
  }
  const uint32_t head = std::min<uint32_t>(4, dstLen);
  if (head) std::memcpy(dst, &prefix, head);
  // This truncates to the room after the prefix but still skips the whole record: dstLen 10 with
  // length 20 copies 4 + 6 bytes and returns 24.
  const uint32_t body = dstLen > 4 ? std::min<uint32_t>(prefix.length, dstLen - 4) : 0;
  if (!GetBlock(body ? dst + 4 : nullptr, body, prefix.length, &pos, &lap)) return 0;
  readPos_ = pos;
  readLap_ = lap;
  return static_cast<int>(prefix.length) + 4;
}

int CUNIRingBuffer::ReadHeader(tag_TUNIHeader* header, int* overwritten) {
  CorrectReadPosition(overwritten);
  if (header == nullptr || GetBusySize() <= 3) return 0;
  uint32_t pos = readPos_, lap = readLap_;
  return GetBlock(reinterpret_cast<char*>(header), 4, 4, &pos, &lap) ? 1 : 0;
}

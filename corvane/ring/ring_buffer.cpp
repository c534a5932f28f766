#include "corvane/ring/ring_buffer.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// The counters live in the block, where anything may have been written: they wrap instead of
// overflowing.
void add(int32_t& counter, int32_t delta) {
  counter = static_cast<int32_t>(static_cast<uint32_t>(counter) + static_cast<uint32_t>(delta));
}

}  // namespace

CRingBuffer::~CRingBuffer() = default;

void CRingBuffer::InitHeader(uint32_t size) {
  CBaseRingBuffer::InitHeader(size);
  if (memory_ == nullptr || geometry_.blockSize == 0) return;
  counters()->recordCount = 0;
  counters()->addCount = 0;
  counters()->delCount = 0;
}

bool CRingBuffer::DiscardNextRecord() {
  if (!headerSound() || header_->writePos == header_->firstPos) return false;
  uint32_t pos = header_->firstPos, lap = header_->firstLap;
  const uint32_t held = heldSize();
  uint32_t length = 0;
  if (held < 4 || !GetBlock(reinterpret_cast<char*>(&length), 4, 4, &pos, &lap) ||
      length > held - 4 || !GetBlock(nullptr, 0, length, &pos, &lap)) {
    // A length that runs past the write position: nothing held can be trusted.
    dropAll();
    add(counters()->delCount, counters()->recordCount);
    counters()->recordCount = 0;
    return true;
  }
  header_->firstPos = pos;
  header_->firstLap = lap;
  add(counters()->recordCount, -1);
  add(counters()->delCount, 1);
  return true;
}

int CRingBuffer::PushStart(uint32_t length) {
  pending_ = 0;
  pushing_ = false;
  if (length > INT_MAX || !TrySearchMemory(length + 4)) return 0;
  // The record is written behind the published write position, which moves past it only when
  // it is whole: readers never see a record in the making.
  pushPos_ = pushFromPos_ = header_->writePos;
  pushLap_ = pushFromLap_ = header_->writeLap;
  writeAt(reinterpret_cast<const char*>(&length), 4, 4, &pushPos_, &pushLap_);
  pending_ = length;
  pushing_ = true;
  return static_cast<int>(length);
}

bool CRingBuffer::pushIntact() const {
  // Room was made for the whole record; the block must still say what it said then.
  return headerSound() && header_->writePos == pushFromPos_ && header_->writeLap == pushFromLap_;
}

void CRingBuffer::PushData(const char* src, uint32_t n) {
  if (!pushing_) return;
  if (!pushIntact()) {
    abandonPush();
    return;
  }
  const uint32_t m = std::min(n, pending_);
  if (m == 0) return;
  writeAt(src, src ? m : 0, m, &pushPos_, &pushLap_);
  pending_ -= m;
}

void CRingBuffer::PushStop() {
  if (!pushing_) return;
  if (!pushIntact()) {
    abandonPush();
    return;
  }
  pushing_ = false;
  writeAt(nullptr, 0, pending_, &pushPos_, &pushLap_);
  pending_ = 0;
  publishWrite(pushPos_, pushLap_);
  add(counters()->recordCount, 1);
  add(counters()->addCount, 1);
}

void CRingBuffer::abandonPush() {
  pushing_ = false;
  pending_ = 0;
}

int CRingBuffer::PopStart(int* overwritten) {
  if (overwritten) *overwritten = 0;
  if (pushing_) return 0;  // pending_ belongs to the record being pushed
  pending_ = 0;
  CorrectReadPosition(overwritten);
  const uint32_t busy = GetBusySize();
  if (busy <= 3) return 0;
  uint32_t length = 0;
  uint32_t pos = readPos_, lap = readLap_;
  if (!GetBlock(reinterpret_cast<char*>(&length), 4, 4, &pos, &lap)) return 0;
  if (length > busy - 4 || length > INT_MAX) {
    // The length runs past what was written: the record is damaged and what follows unreadable.
    skipToWriter();
    if (overwritten) *overwritten = 1;
    return 0;
  }
  readPos_ = pos;
  readLap_ = lap;
  pending_ = length;
  return static_cast<int>(length);
}

void CRingBuffer::PopData(char* dst, uint32_t dstLen, uint32_t n) {
  if (pushing_) return;
  const uint32_t m = std::min(n, pending_);
  const uint32_t copy = dst ? std::min(m, dstLen) : 0;
  if (m && GetBlock(dst, copy, m, &readPos_, &readLap_)) pending_ -= m;
}

void CRingBuffer::PopStop() {
  if (pushing_) return;
  if (pending_) GetBlock(nullptr, 0, pending_, &readPos_, &readLap_);
  pending_ = 0;
}

int CRingBuffer::GetTotalCount() const { return memory_ ? counters()->recordCount : 0; }
int CRingBuffer::GetAddCount() const { return memory_ ? counters()->addCount : 0; }
int CRingBuffer::GetDelCount() const { return memory_ ? counters()->delCount : 0; }

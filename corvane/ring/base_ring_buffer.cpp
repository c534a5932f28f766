/*
 * Takes a block of memory (allocated, borrowed or adopted), writes or checks its header, and moves
 * bytes in and out of the data area with wrap-around. bind and release manage ownership; InitNew
 * and Init then write a fresh header, while Open checks the block's header and copies its geometry
 * into geometry_. Most operations first call headerSound, which compares the live header with that
 * copy; the unchecked helpers assume the caller already did. Each position carries a lap count,
 * and offsets are measured from the oldest position (firstPos, firstLap). The write and oldest
 * positions are stored as pairs with release order, so that readers using loadHeader see only
 * whole writes.
 */
#include "corvane/ring/base_ring_buffer.h"

#include <algorithm>
#include <atomic>
#include <cstring>

CBaseRingBuffer::~CBaseRingBuffer() { release(); }

// The read position goes back to UINT32_MAX, which lies outside any data area, so offsetFromFirst
// answers -2 until a block is taken again.
void CBaseRingBuffer::release() {
  if (ownsMemory_) delete[] memory_;
  memory_ = nullptr;
  header_ = nullptr;
  ownsMemory_ = false;
  readPos_ = readLap_ = UINT32_MAX;
  limit_ = 0;
  geometry_ = {};
}

// Releasing first frees an owned block before the new one replaces it; the block itself is not
// read here.
void CBaseRingBuffer::bind(char* block, uint32_t limit, bool owns) {
  release();
  memory_ = block;
  header_ = reinterpret_cast<RingBlockHeader*>(block);
  ownsMemory_ = owns;
  limit_ = limit;
}

bool CBaseRingBuffer::InitNew(uint32_t size) {
  if (size <= GetHeaderSize()) return false;
  // The allocation is zero-filled, so record bytes that a push leaves unwritten read as zeros.
  bind(new char[size](), size, true);
  InitHeader(size);
  return true;
}

bool CBaseRingBuffer::Init(char* block, uint32_t size) {
  if (block == nullptr || size <= GetHeaderSize()) return false;
  bind(block, size, false);
  InitHeader(size);
  return true;
}

bool CBaseRingBuffer::Open(char* block) {
  if (block == nullptr) return false;
  uint32_t size;
  // The first header field is blockSize; only the checks in the two-argument Open stand between
  // that value and the memory read.
  std::memcpy(&size, block, sizeof size);  // the caller vouches for the size its header names
  return Open(block, size);
}

bool CBaseRingBuffer::Open(char* block, uint32_t size) {
  const uint32_t hs = GetHeaderSize();
  if (block == nullptr || size <= hs) return false;
  RingBlockHeader h;
  std::memcpy(&h, block, sizeof h);
  // The block must be laid out exactly as InitHeader would lay it out: with a 44-byte header and
  // size 200, dataBegin 44, dataSize 156, dataEnd 200.
  if (h.blockSize > size || h.blockSize <= hs || h.dataBegin != hs ||
      h.dataSize != h.blockSize - hs || h.dataEnd != h.blockSize)
    return false;
  bind(block, h.blockSize, false);
  geometry_ = {h.blockSize, h.dataBegin, h.dataSize, h.dataEnd};
  // The geometry comes from the snapshot, but headerSound reads the live header, which also checks
  // the positions.
  if (!headerSound()) {
    release();
    return false;
  }
  readPos_ = header_->firstPos;
  readLap_ = header_->firstLap;
  return true;
}

void CBaseRingBuffer::InitHeader(uint32_t size) {
  const uint32_t hs = GetHeaderSize();
  // The cap keeps a fresh header within the bytes bind was allowed to touch; derived classes call
  // this first and then set their own fields.
  size = std::min(size, limit_);
  if (memory_ == nullptr || size <= hs) return;
  geometry_ = {size, hs, size - hs, size};
  RingBlockHeader h{};
  h.blockSize = size;
  h.dataBegin = hs;
  h.dataSize = size - hs;
  h.dataEnd = size;
  h.writePos = h.firstPos = hs;
  h.writeLap = h.firstLap = 0;
  std::memcpy(header_, &h, sizeof h);
  readPos_ = hs;
  readLap_ = 0;
}

bool CBaseRingBuffer::headerSound() const {
  if (memory_ == nullptr) return false;
  return snapshotSound(*header_);
}

bool CBaseRingBuffer::snapshotSound(const RingBlockHeader& h) const {
  const Geometry& g = geometry_;
  if (h.blockSize != g.blockSize || h.dataBegin != g.dataBegin || h.dataSize != g.dataSize ||
      h.dataEnd != g.dataEnd)
    return false;
  if (h.writePos < g.dataBegin || h.writePos >= g.dataEnd || h.firstPos < g.dataBegin ||
      h.firstPos >= g.dataEnd)
    return false;
  // The unsigned difference stays correct across lap wrap-around: firstLap UINT32_MAX and writeLap
  // 0 give 1. With one lap between them the writer must be strictly behind the oldest byte,
  // because equal positions mean an empty ring.
  const uint32_t laps = h.writeLap - h.firstLap;
  if (laps == 0) return h.firstPos <= h.writePos;
  if (laps == 1) return h.writePos < h.firstPos;
  return false;
}

int64_t CBaseRingBuffer::offsetFromFirst(uint32_t pos, uint32_t lap) const {
  return offsetIn(*header_, pos, lap);
}

int64_t CBaseRingBuffer::offsetIn(const RingBlockHeader& h, uint32_t pos, uint32_t lap) const {
  const Geometry& g = geometry_;
  if (pos < g.dataBegin || pos >= g.dataEnd) return -2;
  // Signed, so a reader one lap behind gives a negative offset. With dataSize 56, firstPos 80 lap
  // 3 and a reader at 50 lap 4: 56 + 50 - 80 = 26; a reader at 70 lap 3 gives -10, so -1.
  const int32_t laps = static_cast<int32_t>(lap - h.firstLap);
  const int64_t offset = int64_t{laps} * g.dataSize + int64_t{pos} - int64_t{h.firstPos};
  if (offset < 0) return -1;
  if (offset > int64_t{heldIn(h)}) return -2;
  return offset;
}

uint32_t CBaseRingBuffer::heldSize() const { return heldIn(*header_); }

uint32_t CBaseRingBuffer::heldIn(const RingBlockHeader& h) const {
  // Once the writer has wrapped behind the oldest byte, held is the area minus the gap: first 80,
  // write 60, dataSize 56 gives 36.
  return h.writePos >= h.firstPos ? h.writePos - h.firstPos
                                  : geometry_.dataSize - (h.firstPos - h.writePos);
}

void CBaseRingBuffer::skipToWriter() {
  if (memory_ == nullptr) return;
  readPos_ = header_->writePos;
  readLap_ = header_->writeLap;
}

// Dereferences header_ without a check, so it needs a taken block.
void CBaseRingBuffer::dropAll() { publishFirst(header_->writePos, header_->writeLap); }

bool CBaseRingBuffer::TrySearchMemory(uint32_t bytes) {
  if (!headerSound()) return false;
  // A record that cannot fit even in the empty ring is refused before anything is discarded.
  if (bytes >= geometry_.dataSize) return false;
  // Each discard frees at least one byte, so the loop ends; the bound guards against a block
  // changed under us by a process that ignores the lock. DiscardNextRecord checks the header.
  for (uint32_t guard = geometry_.dataSize; bytes >= geometry_.dataSize - heldSize(); --guard) {
    // The base DiscardNextRecord always answers false, so a base ring without room fails here.
    if (guard == 0 || !DiscardNextRecord()) return false;
  }
  return headerSound();
}

bool CBaseRingBuffer::DiscardNextRecord() { return false; }

namespace {

// Moves span bytes between a ring's data area and a flat buffer, wrapping at the end of the area.
// The position must lie in [begin, end) and span must not exceed end - begin.
template <typename Copy>
void wrapAround(uint32_t begin, uint32_t end, uint32_t len, uint32_t span, uint32_t* pos,
                uint32_t* lap, Copy copy) {
  // len counts bytes copied and span bytes stepped over; the rest of the span is passed without
  // copying. With begin 44, end 100, pos 95, span 10 and len 7: 5 bytes are copied at 95, the lap
  // grows, 2 more are copied at 44, and the position ends at 49.
  uint32_t p = *pos, done = 0;
  if (span > end - p) {
    const uint32_t tail = end - p;
    const uint32_t n = std::min(len, tail);
    if (n) copy(p, done, n);
    done += n;
    len -= n;
    span -= tail;
    p = begin;
    ++*lap;
  }
  const uint32_t n = std::min(len, span);
  if (n) copy(p, done, n);
  p += span;
  // A span that ends exactly at the end of the area wraps here, so a position never rests at end.
  if (p == end) {
    p = begin;
    ++*lap;
  }
  *pos = p;
}

}  // namespace

bool CBaseRingBuffer::PutBlock(const char* src, uint32_t len, uint32_t span) {
  if (!headerSound() || len > span || span > geometry_.dataSize || (len > 0 && src == nullptr))
    return false;
  putUnchecked(src, len, span);
  return true;
}

void CBaseRingBuffer::putUnchecked(const char* src, uint32_t len, uint32_t span) {
  uint32_t pos = header_->writePos, lap = header_->writeLap;
  writeAt(src, len, span, &pos, &lap);
  // Bytes are copied before the write position is published, so a reader that acquires the new
  // position also sees them.
  publishWrite(pos, lap);
}

void CBaseRingBuffer::writeAt(const char* src, uint32_t len, uint32_t span, uint32_t* pos,
                              uint32_t* lap) {
  char* mem = memory_;
  wrapAround(geometry_.dataBegin, geometry_.dataEnd, len, span, pos, lap,
             [&](uint32_t at, uint32_t from, uint32_t n) { std::memcpy(mem + at, src + from, n); });
}

namespace {

// A position and its lap, adjacent 32-bit fields, as one 64-bit word (position low).
bool pairAligned(const uint32_t* pos) { return reinterpret_cast<uintptr_t>(pos) % 8 == 0; }

void storePair(uint32_t* pos, uint32_t* lap, uint32_t p, uint32_t l, std::memory_order order) {
  if (pairAligned(pos)) {
    std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t*>(pos))
        .store(uint64_t{p} | uint64_t{l} << 32, order);
  } else {
    // Lap is stored before position, and loadPair reads position before lap, so under release and
    // acquire order a reader that sees the new position also sees its lap.
    std::atomic_ref<uint32_t>(*lap).store(l, order);
    std::atomic_ref<uint32_t>(*pos).store(p, order);
  }
}

void loadPair(uint32_t* pos, uint32_t* lap, uint32_t& p, uint32_t& l, std::memory_order order) {
  if (pairAligned(pos)) {
    const uint64_t v = std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t*>(pos)).load(order);
    p = static_cast<uint32_t>(v);
    l = static_cast<uint32_t>(v >> 32);
  } else {
    p = std::atomic_ref<uint32_t>(*pos).load(order);
    l = std::atomic_ref<uint32_t>(*lap).load(order);
  }
}

}  // namespace

void CBaseRingBuffer::publishWrite(uint32_t pos, uint32_t lap) {
  storePair(&header_->writePos, &header_->writeLap, pos, lap, std::memory_order_release);
}

void CBaseRingBuffer::publishFirst(uint32_t pos, uint32_t lap) {
  storePair(&header_->firstPos, &header_->firstLap, pos, lap, std::memory_order_relaxed);
  // The release fence follows the relaxed store, ordering it before the writes to data bytes that
  // come after it.
  std::atomic_thread_fence(std::memory_order_release);
}

RingBlockHeader CBaseRingBuffer::loadHeader() const {
  RingBlockHeader h;
  loadPair(&header_->writePos, &header_->writeLap, h.writePos, h.writeLap,
           std::memory_order_acquire);
  loadPair(&header_->firstPos, &header_->firstLap, h.firstPos, h.firstLap,
           std::memory_order_acquire);
  // Geometry fields are loaded relaxed; a caller compares the snapshot with geometry_ through
  // snapshotSound.
  h.blockSize = std::atomic_ref<uint32_t>(header_->blockSize).load(std::memory_order_relaxed);
  h.dataBegin = std::atomic_ref<uint32_t>(header_->dataBegin).load(std::memory_order_relaxed);
  h.dataSize = std::atomic_ref<uint32_t>(header_->dataSize).load(std::memory_order_relaxed);
  h.dataEnd = std::atomic_ref<uint32_t>(header_->dataEnd).load(std::memory_order_relaxed);
  return h;
}

void CBaseRingBuffer::reloadFirst(RingBlockHeader& h) const {
  // The acquire fence orders the caller's earlier reads of data before this load; an oldest
  // position that has moved past those bytes means they may have been overwritten during the copy.
  std::atomic_thread_fence(std::memory_order_acquire);
  loadPair(&header_->firstPos, &header_->firstLap, h.firstPos, h.firstLap,
           std::memory_order_relaxed);
}

bool CBaseRingBuffer::GetBlock(char* dst, uint32_t len, uint32_t span, uint32_t* pos,
                               uint32_t* lap) const {
  if (memory_ == nullptr || pos == nullptr || lap == nullptr) return false;
  // Only the object's copy of the geometry is checked, not the header, so a read stays inside the
  // data area even when the block is damaged.
  if (*pos < geometry_.dataBegin || *pos >= geometry_.dataEnd || len > span ||
      span > geometry_.dataSize || (len > 0 && dst == nullptr))
    return false;
  getUnchecked(dst, len, span, pos, lap);
  return true;
}

void CBaseRingBuffer::getUnchecked(char* dst, uint32_t len, uint32_t span, uint32_t* pos,
                                   uint32_t* lap) const {
  const char* mem = memory_;
  wrapAround(geometry_.dataBegin, geometry_.dataEnd, len, span, pos, lap,
             [&](uint32_t at, uint32_t to, uint32_t n) { std::memcpy(dst + to, mem + at, n); });
}

bool CBaseRingBuffer::IsReadOverwritten() const {
  // Both -1 and -2 count, so a reader ahead of the writer after the ring was started anew also
  // reads as overwritten.
  return headerSound() && offsetFromFirst(readPos_, readLap_) < 0;
}

bool CBaseRingBuffer::IsFree() const {
  // Comparing positions alone is enough: a full lap never ends on the oldest position, because
  // TrySearchMemory keeps a byte free.
  return !headerSound() || header_->writePos == header_->firstPos;
}

uint32_t CBaseRingBuffer::GetFreeSize() const {
  return headerSound() ? geometry_.dataSize - heldSize() : 0;
}

uint32_t CBaseRingBuffer::GetBusySize() const { return headerSound() ? busyUnchecked() : 0; }

uint32_t CBaseRingBuffer::busyUnchecked() const {
  const int64_t read = offsetFromFirst(readPos_, readLap_);
  // With 36 bytes held and the reader 26 bytes past the oldest record, 10 bytes are left unread; a
  // negative offset gives 0.
  return read < 0 ? 0 : heldSize() - static_cast<uint32_t>(read);
}

void CBaseRingBuffer::CorrectReadPosition(int* overwritten) {
  if (headerSound()) {
    correctUnchecked(overwritten);
  } else if (overwritten) {
    *overwritten = 0;
  }
}

void CBaseRingBuffer::correctUnchecked(int* overwritten) {
  int moved = 0;
  // Covers -2 as well, which moves a reader that is ahead of the writer or still unplaced.
  if (offsetFromFirst(readPos_, readLap_) < 0) {
    readPos_ = header_->firstPos;
    readLap_ = header_->firstLap;
    moved = 1;
  }
  if (overwritten) *overwritten = moved;
}

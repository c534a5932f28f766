#include "corvane/ring/ring_message_buffer.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/named_mutex.h"
#include "platform/shared_memory.h"

namespace {

constexpr uint32_t kMessageHeaderSize = sizeof(RingMessageHeader);
constexpr uint32_t kTextOffset = 16;  // the stored size counts the text and 16 bytes more

std::string mutexName(const char* name) { return std::string(name) + "_mutex"; }

int addFormatV(CRingMessageBuffer* ring, const char* format, va_list args) {
  if (ring == nullptr || format == nullptr) return 0;
  char text[CRingMessageBuffer::kFormatBufferSize];
  const int n = std::vsnprintf(text, sizeof text, format, args);
  if (n < 0) return 0;
  // A longer text is cut; the terminating zero is stored with it.
  const uint32_t length = std::min<uint32_t>(static_cast<uint32_t>(n), sizeof text - 1);
  return ring->AddMessage(text, length + 1);
}

}  // namespace

CRingMessageBuffer::CRingMessageBuffer() = default;

CRingMessageBuffer::~CRingMessageBuffer() { Close(0); }

CRingMessageBuffer* CRingMessageBuffer::OpenNew(const char* name, uint32_t size,
                                                SECURITY_ATTRIBUTES* sa) {
  auto* ring = new CRingMessageBuffer;
  if (ring->Open(name, size, sa)) return ring;
  delete ring;
  return nullptr;
}

int CRingMessageBuffer::Open(const char* name, uint32_t size, SECURITY_ATTRIBUTES*) {
  if (mapping_ || name == nullptr || *name == 0) return 0;
  if (size == 0) size = kDefaultSize;
  const uint32_t hs = GetHeaderSize();

  auto mutex = std::make_unique<platform::NamedMutex>();
  if (!mutex->open(mutexName(name).c_str())) return 0;
  auto mapping = std::make_unique<platform::SharedMemory>();
  platform::SharedMemory::Result opened;
  if (size > hs) {
    // A new segment holds an empty ring before any other process can map it.
    auto init = [this](void* data, size_t bytes) {
      if (bytes > UINT32_MAX) return false;
      bind(static_cast<char*>(data), static_cast<uint32_t>(bytes), false);
      InitHeader(static_cast<uint32_t>(bytes));
      release();
      return true;
    };
    opened = mapping->openOrCreate(name, size, kLockTimeoutMs, "shm", init);
  } else {  // too small to create: only an existing ring will do
    opened = mapping->open(name, kLockTimeoutMs) ? platform::SharedMemory::Result::Opened
                                                 : platform::SharedMemory::Result::Failed;
  }
  if (opened == platform::SharedMemory::Result::Failed) return 0;
  if (mapping->size() <= hs || mapping->size() > UINT32_MAX) return 0;

  // Others may have written since the ring was made: this reader starts at the oldest message.
  const auto blockSize = static_cast<uint32_t>(mapping->size());
  bind(static_cast<char*>(mapping->data()), blockSize, false);
  geometry_ = {blockSize, hs, blockSize - hs, blockSize};
  {
    platform::NamedMutexGuard guard(*mutex, kLockTimeoutMs);
    if (!guard.ok()) {
      release();
      return 0;
    }
    repairLocked();
    readPos_ = header_->firstPos;
    readLap_ = header_->firstLap;
  }
  mapping_ = std::move(mapping);
  mutex_ = std::move(mutex);
  return 1;
}

int CRingMessageBuffer::Close(int releaseObject) {
  mutex_.reset();
  mapping_.reset();
  release();
  if (releaseObject) delete this;
  return 1;
}

void CRingMessageBuffer::Remove(const char* name) {
  if (name == nullptr || *name == 0) return;
  platform::SharedMemory::remove(name);
  platform::NamedMutex::remove(mutexName(name).c_str());
}

bool CRingMessageBuffer::DiscardNextRecord() {
  if (!headerSound() || header_->writePos == header_->firstPos) return false;
  uint32_t pos = header_->firstPos, lap = header_->firstLap;
  const uint32_t held = heldSize();
  RingMessageHeader h{};
  if (held < kMessageHeaderSize ||
      !GetBlock(reinterpret_cast<char*>(&h), kMessageHeaderSize, kMessageHeaderSize, &pos, &lap) ||
      h.size < kTextOffset || h.size - kTextOffset > held - kMessageHeaderSize ||
      !GetBlock(nullptr, 0, h.size - kTextOffset, &pos, &lap)) {
    dropAll();  // a size that runs past the write position: nothing held can be trusted
    return true;
  }
  publishFirst(pos, lap);
  return true;
}

void CRingMessageBuffer::repairLocked() {
  if (memory_ == nullptr || geometry_.blockSize == 0) return;
  if (!headerSound()) {
    // Start anew, on a lap every reader of the old ring lies behind, so that each of them is
    // moved to the new ring's start instead of reading from the middle of a record.
    const uint32_t lap = std::max(header_->writeLap, header_->firstLap) + 2;
    InitHeader(geometry_.blockSize);
    header_->writeLap = header_->firstLap = lap;
    readLap_ = lap;
    return;
  }
  uint32_t pos = header_->firstPos, lap = header_->firstLap;
  const uint32_t held = heldSize();
  for (uint32_t done = 0; done < held;) {
    const uint32_t left = held - done;
    uint32_t p = pos, l = lap;
    RingMessageHeader h{};
    if (left < kMessageHeaderSize ||
        !GetBlock(reinterpret_cast<char*>(&h), kMessageHeaderSize, kMessageHeaderSize, &p, &l) ||
        h.size < kTextOffset || h.size - kTextOffset > left - kMessageHeaderSize) {
      // A record cut short (its writer died in it) or damaged: keep the records before it.
      header_->writePos = pos;
      header_->writeLap = lap;
      return;
    }
    GetBlock(nullptr, 0, h.size - kTextOffset, &p, &l);
    pos = p;
    lap = l;
    done += h.size + (kMessageHeaderSize - kTextOffset);
  }
}

int CRingMessageBuffer::AddMessage(const char* text, uint32_t length) {
  if (!mapping_) return 0;
  if (length == UINT32_MAX) {
    if (text == nullptr) return 0;
    const size_t n = std::strlen(text);
    if (n >= UINT32_MAX) return 0;
    length = static_cast<uint32_t>(n);
  }
  if (length > 0 && text == nullptr) return 0;
  platform::NamedMutexGuard guard(*mutex_, kLockTimeoutMs);
  if (!guard.ok()) return 0;
  if (guard.abandoned() || !headerSound()) repairLocked();
  if (!putMessageLocked(text, length)) return 0;
  mapping_->bump();  // wakes the readers waiting in WaitMessage
  return 1;
}

int CRingMessageBuffer::putMessageLocked(const char* text, uint32_t length) {
  if (memory_ == nullptr || (length > 0 && text == nullptr)) return 0;
  // A message larger than the ring is refused before anything held is discarded.
  if (uint64_t{length} + kMessageHeaderSize >= geometry_.dataSize) return 0;
  // One look at the header, checked once; the work is done on the copy.
  RingBlockHeader h;
  std::memcpy(&h, header_, sizeof h);
  if (!snapshotSound(h)) return 0;

  // Make room as TrySearchMemory does: drop the oldest messages until the new one fits with at
  // least one byte to spare.
  const uint32_t need = length + kMessageHeaderSize;
  uint32_t held = heldIn(h);
  bool dropped = false;
  while (need >= geometry_.dataSize - held) {
    dropped = true;
    uint32_t p = h.firstPos, l = h.firstLap;
    RingMessageHeader old{};
    if (held >= kMessageHeaderSize)
      getUnchecked(reinterpret_cast<char*>(&old), kMessageHeaderSize, kMessageHeaderSize, &p, &l);
    if (held < kMessageHeaderSize || old.size < kTextOffset ||
        old.size - kTextOffset > held - kMessageHeaderSize) {
      h.firstPos = h.writePos;  // a size that runs past the write position: drop everything
      h.firstLap = h.writeLap;
      held = 0;
      break;
    }
    getUnchecked(nullptr, 0, old.size - kTextOffset, &p, &l);
    h.firstPos = p;
    h.firstLap = l;
    held -= old.size + (kMessageHeaderSize - kTextOffset);
  }
  // The oldest position moves before its bytes are overwritten, and the write position only
  // after the message is whole: a writer that dies on the way leaves no half message behind.
  if (dropped) publishFirst(h.firstPos, h.firstLap);
  RingMessageHeader m{};
  m.size = length + kTextOffset;
  m.time = static_cast<int32_t>(std::time(nullptr));
  uint32_t pos = h.writePos, lap = h.writeLap;
  writeAt(reinterpret_cast<const char*>(&m), kMessageHeaderSize, kMessageHeaderSize, &pos, &lap);
  writeAt(text, length, length, &pos, &lap);
  publishWrite(pos, lap);
  return 1;
}

int CRingMessageBuffer::AddFormatMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = addFormatV(this, format, args);
  va_end(args);
  return result;
}

int AddFormatMessage(CRingMessageBuffer* ring, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = addFormatV(ring, format, args);
  va_end(args);
  return result;
}

int CRingMessageBuffer::GetMessageA(uint32_t& w1, uint32_t& w2, uint32_t& w3, int32_t& time,
                                    char* text, uint32_t textSize) {
  if (!mapping_) return 0;
  // A reader that polls an empty ring answers without taking the lock, so that it does not hold
  // up the writer. A stale look only delays the answer to the next call.
  if (!unreadInSight()) return 0;
  // Readers leave the lock to the writers: a message copied meanwhile is kept only when no
  // writer gave its bytes up. Damage, or a reader overtaken again and again, takes the lock.
  const int read = getMessageUnlocked(w1, w2, w3, time, text, textSize);
  if (read >= 0) return read;
  platform::NamedMutexGuard guard(*mutex_, kLockTimeoutMs);
  if (!guard.ok()) return 0;
  if (guard.abandoned() || !headerSound()) repairLocked();
  return getMessageLocked(w1, w2, w3, time, text, textSize);
}

int CRingMessageBuffer::getMessageUnlocked(uint32_t& w1, uint32_t& w2, uint32_t& w3,
                                           int32_t& time, char* text, uint32_t textSize) {
  if (memory_ == nullptr) return 0;
  if (text == nullptr) textSize = 0;
  for (int attempt = 0; attempt < 4; ++attempt) {
    RingBlockHeader h = loadHeader();
    if (!snapshotSound(h)) return -1;
    // As CorrectReadPosition: a reader outside the held bytes starts again at the oldest.
    uint32_t from = readPos_, fromLap = readLap_;
    int64_t at = offsetIn(h, from, fromLap);
    if (at < 0) {
      from = h.firstPos;
      fromLap = h.firstLap;
      at = 0;
    }
    const uint32_t busy = heldIn(h) - static_cast<uint32_t>(at);
    if (busy < kMessageHeaderSize) {
      readPos_ = from;
      readLap_ = fromLap;
      return 0;
    }
    uint32_t pos = from, lap = fromLap;
    RingMessageHeader m{};
    getUnchecked(reinterpret_cast<char*>(&m), kMessageHeaderSize, kMessageHeaderSize, &pos, &lap);
    const bool sized = m.size >= kTextOffset && m.size - kTextOffset <= busy - kMessageHeaderSize;
    const uint32_t t = sized ? m.size - kTextOffset : 0;
    if (sized) getUnchecked(text, std::min(t, textSize), t, &pos, &lap);
    // Whatever was copied is sound unless a writer has given those bytes up since.
    reloadFirst(h);
    if (offsetIn(h, from, fromLap) < 0) continue;
    if (!sized) return -1;  // damage: mended under the lock
    return deliver(m, pos, lap, text, textSize, w1, w2, w3, time);
  }
  return -1;
}

int CRingMessageBuffer::deliver(const RingMessageHeader& m, uint32_t pos, uint32_t lap,
                                char* text, uint32_t textSize, uint32_t& w1, uint32_t& w2,
                                uint32_t& w3, int32_t& time) {
  const uint32_t t = m.size - kTextOffset;
  if (textSize > 0) text[t < textSize ? t : textSize - 1] = 0;
  readPos_ = pos;
  readLap_ = lap;
  w1 = m.word1;
  w2 = m.word2;
  w3 = m.word3;
  time = m.time;
  return 1;
}

bool CRingMessageBuffer::unreadInSight() const {
  const RingBlockHeader h = loadHeader();
  return h.writePos != readPos_ || h.writeLap != readLap_;
}

int CRingMessageBuffer::WaitMessage(int timeoutMs) {
  if (!mapping_) return 0;
  const uint32_t seen = mapping_->changeCount();
  if (unreadInSight()) return 1;
  mapping_->waitForChange(seen, timeoutMs);
  return unreadInSight() ? 1 : 0;
}

int CRingMessageBuffer::getMessageLocked(uint32_t& w1, uint32_t& w2, uint32_t& w3,
                                         int32_t& time, char* text, uint32_t textSize) {
  if (memory_ == nullptr) return 0;
  if (text == nullptr) textSize = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    RingBlockHeader h;
    std::memcpy(&h, header_, sizeof h);
    if (!snapshotSound(h)) return 0;
    // As CorrectReadPosition: a reader outside the held bytes starts again at the oldest.
    int64_t at = offsetIn(h, readPos_, readLap_);
    if (at < 0) {
      readPos_ = h.firstPos;
      readLap_ = h.firstLap;
      at = 0;
    }
    const uint32_t busy = heldIn(h) - static_cast<uint32_t>(at);
    if (busy < kMessageHeaderSize) return 0;
    // The reader lies within the held bytes, and so does everything checked against busy.
    uint32_t pos = readPos_, lap = readLap_;
    RingMessageHeader m{};
    getUnchecked(reinterpret_cast<char*>(&m), kMessageHeaderSize, kMessageHeaderSize, &pos, &lap);
    if (m.size < kTextOffset || m.size - kTextOffset > busy - kMessageHeaderSize) {
      // The size runs past what was written: mend the ring, then try once more; a reader that
      // still finds no sound record here gives up what is held.
      if (attempt == 0) {
        repairLocked();
      } else {
        skipToWriter();
      }
      continue;
    }
    const uint32_t t = m.size - kTextOffset;
    getUnchecked(text, std::min(t, textSize), t, &pos, &lap);
    return deliver(m, pos, lap, text, textSize, w1, w2, w3, time);
  }
  return 0;
}

// CRingMessageBuffer: the cross-process message channel. Time-stamped text messages in a ring
// that lives in a named shared-memory segment, guarded by a named lock ("<name>_mutex") taken
// with a limit of 1000 ms. Opening is atomic: the process that creates the segment initialises
// the ring before any other process can map it. The ring lives while some process has it open;
// once all are gone (closed or dead) the next opener starts a new ring at the size it asks. A
// lock whose holder died is taken over, and the ring is checked and mended (records cut back, or
// the ring started anew) before it is used.
//
// AddMessage and GetMessageA may be called from any thread and process; each object is one
// reader with its own read position, so one object is used by one thread at a time. Writers
// take the lock; readers read without it and keep a message only when no writer overwrote it
// meanwhile (writers give up the oldest bytes before they overwrite them), and take the lock
// only to mend damage.
#pragma once

#include <memory>

#include "corvane/ring/base_ring_buffer.h"

struct SECURITY_ATTRIBUTES;  // accepted for the callers' sake; segments are the owner's only

namespace platform {
class NamedMutex;
class SharedMemory;
}  // namespace platform

class CORVANE_API CRingMessageBuffer : public CBaseRingBuffer {
 public:
  static constexpr uint32_t kDefaultSize = 20000;  // bytes of a segment opened with size 0
  static constexpr int kLockTimeoutMs = 1000;
  static constexpr uint32_t kFormatBufferSize = 512;  // AddFormatMessage's text, zero included

  CRingMessageBuffer();
  ~CRingMessageBuffer() override;  // closes an open buffer

  bool DiscardNextRecord() override;

  // A new object opened on `name`; null when opening failed.
  static CRingMessageBuffer* OpenNew(const char* name, uint32_t size, SECURITY_ATTRIBUTES* sa);

  using CBaseRingBuffer::Open;
  // Opens the ring `name`, creating its segment of `size` bytes (kDefaultSize for 0) when no
  // process has it open; a ring that is open keeps its size and messages, and this reader starts
  // at the oldest message held. 1 on success; 0 when this object is already open, the name is empty, size is
  // too small for a ring, or the segment or lock cannot be had.
  int Open(const char* name, uint32_t size, SECURITY_ATTRIBUTES* sa);
  // Unmaps the segment and closes the lock; with release non-zero also deletes the object (which
  // must then come from OpenNew). Returns 1.
  int Close(int release);

  // Appends one message of `length` bytes of text (UINT32_MAX: up to the terminating zero).
  // 1 when written, 0 when the lock could not be had within 1000 ms or the message does not fit
  // in the ring (then every message held is kept).
  int AddMessage(const char* text, uint32_t length);
  // Formats like printf, cut to fit kFormatBufferSize with the terminating zero, and adds the
  // text with its zero.
  int AddFormatMessage(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Reads this reader's next message: its three words, its time and as much text as fits in
  // textSize bytes, zero-terminated (nothing is written for textSize 0). 1 when a message was
  // read, 0 when there was none or the lock could not be had.
  int GetMessageA(uint32_t& w1, uint32_t& w2, uint32_t& w3, int32_t& time, char* text,
                  uint32_t textSize);

  // Waits at most timeoutMs until this reader has something to read, without taking the lock:
  // 1 when it has, else 0. Lets a reader sleep instead of polling GetMessageA.
  int WaitMessage(int timeoutMs);

  bool IsOpen() const { return mapping_ != nullptr; }

  // Removes the names of the segment and the lock of `name` now (the last Close does so too);
  // openers keep what they have.
  static void Remove(const char* name);

 protected:
  // GetMessageA without the lock: 1 read, 0 nothing to read, -1 the lock is needed (damage, or
  // writers that overtook this reader on every try).
  int getMessageUnlocked(uint32_t& w1, uint32_t& w2, uint32_t& w3, int32_t& time, char* text,
                         uint32_t textSize);
  // Ends a read: terminates the text copied (textSize > 0), moves this reader to (pos, lap)
  // past the message and gives its header words. Returns 1.
  int deliver(const RingMessageHeader& m, uint32_t pos, uint32_t lap, char* text,
              uint32_t textSize, uint32_t& w1, uint32_t& w2, uint32_t& w3, int32_t& time);
  // The parts of AddMessage and GetMessageA that run under the lock.
  int putMessageLocked(const char* text, uint32_t length);
  int getMessageLocked(uint32_t& w1, uint32_t& w2, uint32_t& w3, int32_t& time, char* text,
                       uint32_t textSize);
  // Checks the header and every record held; a damaged header starts the ring anew, a damaged
  // record (a writer died in it) cuts the ring back to the records before it. Under the lock.
  void repairLocked();
  // Whether the write position differs from this reader's, looked at without the lock.
  bool unreadInSight() const;

 private:
  std::unique_ptr<platform::SharedMemory> mapping_;
  std::unique_ptr<platform::NamedMutex> mutex_;
};

// AddFormatMessage on a ring that may be null (a ring that could not be opened): 0 then.
CORVANE_API int AddFormatMessage(CRingMessageBuffer* ring, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Fills a ring block with arbitrary bytes, then writes, reads and damages it through the ring
// classes: no access may leave the block (a heap block of exactly its size, so the sanitizers see
// any byte outside it) or the caller's buffers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "corvane/ring/ring_buffer.h"
#include "corvane/ring/ring_message_buffer.h"
#include "corvane/ring/uni_ring_buffer.h"

namespace {

// The message ring's record logic on a plain block, without the segment and the lock.
class MessageRing : public CRingMessageBuffer {
 public:
  using CRingMessageBuffer::getMessageLocked;
  using CRingMessageBuffer::getMessageUnlocked;
  using CRingMessageBuffer::putMessageLocked;
  using CRingMessageBuffer::repairLocked;
};

// A cursor over the fuzz input. Reads past the end yield zero instead of failing, so the handlers
// can keep drawing values after the input runs out.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool empty() const { return p_ >= end_; }
  uint8_t byte() { return p_ < end_ ? *p_++ : 0; }
  uint16_t word() { return static_cast<uint16_t>(byte() | (byte() << 8)); }
  // Up to n bytes of the input; fewer when it runs out.
  size_t take(uint8_t* dst, size_t n) {
    // Copies at most the bytes that remain. For example, asking for 10 with 4 left copies 4,
    // returns 4 and leaves the cursor at the end.
    size_t k = std::min(n, static_cast<size_t>(end_ - p_));
    if (k) std::memcpy(dst, p_, k);
    p_ += k;
    return k;
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

// A heap buffer of exactly n bytes (at least one, so that a pointer exists).
std::unique_ptr<char[]> exact(size_t n) { return std::unique_ptr<char[]>(new char[n ? n : 1]); }

// Leaves the ring attached to the block in every case: it adopts the block's existing bytes
// through Open when asked, and falls back to Init when open is false or Open refuses them.
void takeBlock(CBaseRingBuffer& ring, char* block, uint32_t size, bool open) {
  if (!open || !ring.Open(block, size)) ring.Init(block, size);
}

// Operations that every ring kind shares, chosen by op 0 to 3. Any other value does nothing.
template <typename Ring>
void common(Ring& ring, uint8_t op, Input& in) {
  int overwritten = 0;
  switch (op) {
    case 0:
      ring.CorrectReadPosition(&overwritten);
      break;
    case 1:
      (void)ring.GetFreeSize();
      (void)ring.GetBusySize();
      (void)ring.IsReadOverwritten();
      (void)ring.IsFree();
      break;
    case 2:
      ring.DiscardNextRecord();
      break;
    case 3:
      ring.TrySearchMemory(in.word());
      break;
    default:
      break;
  }
}

void runRingBuffer(CRingBuffer& writer, CRingBuffer& reader, uint8_t op, Input& in) {
  switch (op % 4) {
    case 0: {  // a whole record, or a short one whose tail keeps old bytes
      // n stays below 600. given can be smaller than n when the input runs out, so PushStart
      // reserves n bytes while only given are pushed.
      uint32_t n = in.word() % 600;
      auto src = exact(n);
      uint32_t given = static_cast<uint32_t>(in.take(reinterpret_cast<uint8_t*>(src.get()), n));
      if (writer.PushStart(n)) {
        // In two pieces, with the reader looking in between.
        const uint32_t first = in.byte() % (given + 1);
        writer.PushData(src.get(), first);
        // A read while a write is still open, so that both ends are exercised between the two
        // pieces.
        if (in.byte() & 1 && reader.PopStart(nullptr) > 0) reader.PopStop();
        writer.PushData(src.get() + first, given - first);
        writer.PushStop();
      }
      break;
    }
    case 1: {
      // cap is 0 to 255, and dst has exactly cap bytes, so the sanitizer catches any write past
      // it.
      uint32_t cap = in.byte();
      auto dst = exact(cap);
      int n = reader.PopStart(nullptr);
      if (n > 0) {
        // Two reads bounded only by cap: one for an arbitrary length from the input, and one for
        // the record's full length n.
        reader.PopData(dst.get(), cap, in.byte());
        reader.PopData(dst.get(), cap, static_cast<uint32_t>(n));
        reader.PopStop();
      }
      break;
    }
    case 2:
      (void)writer.GetTotalCount();
      (void)reader.GetAddCount();
      (void)reader.GetDelCount();
      break;
    default:
      common(in.byte() & 1 ? writer : reader, in.byte() % 4, in);
      break;
  }
}

void runUni(CUNIRingBuffer& writer, CUNIRingBuffer& reader, uint8_t op, Input& in) {
  switch (op % 4) {
    case 0: {
      uint16_t length = in.word() % 600;
      // dataLen falls in [0, length]. The header gets length - dataLen extra bytes after its
      // 4-byte prefix, so header and data together hold 4 + length bytes.
      uint16_t dataLen = length ? in.word() % (length + 1) : 0;
      auto header = exact(4u + length - dataLen);
      tag_TUNIHeader prefix{in.word(), length};
      std::memcpy(header.get(), &prefix, 4);
      in.take(reinterpret_cast<uint8_t*>(header.get()) + 4, length - dataLen);
      auto data = exact(dataLen);
      in.take(reinterpret_cast<uint8_t*>(data.get()), dataLen);
      writer.Put(reinterpret_cast<const tag_TUNIHeader*>(header.get()), data.get(), dataLen);
      break;
    }
    case 1: {
      uint32_t cap = in.byte();
      auto dst = exact(cap);
      // When cap is 0, the read gets a null destination rather than a zero-byte buffer.
      reader.Get(cap ? dst.get() : nullptr, cap, nullptr);
      break;
    }
    case 2: {
      tag_TUNIHeader h;
      reader.ReadHeader(&h, nullptr);
      break;
    }
    default:
      common(in.byte() & 1 ? writer : reader, in.byte() % 4, in);
      break;
  }
}

void runMessages(MessageRing& writer, MessageRing& reader, uint8_t op, Input& in) {
  switch (op % 4) {
    case 0: {
      uint32_t n = in.word() % 600;
      auto text = exact(n);
      in.take(reinterpret_cast<uint8_t*>(text.get()), n);
      writer.putMessageLocked(text.get(), n);
      break;
    }
    case 1: {
      uint32_t cap = in.byte();
      auto text = exact(cap);
      uint32_t w1, w2, w3;
      int32_t time;
      if (in.byte() & 1) {
        reader.getMessageLocked(w1, w2, w3, time, cap ? text.get() : nullptr, cap);
      } else {
        reader.getMessageUnlocked(w1, w2, w3, time, cap ? text.get() : nullptr, cap);
      }
      break;
    }
    case 2:
      (in.byte() & 1 ? writer : reader).repairLocked();
      break;
    default:
      common(in.byte() & 1 ? writer : reader, in.byte() % 4, in);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  const uint8_t kind = in.byte() % 3;
  // The block holds 1 to 2048 bytes. A word of 5000 gives 1 + 5000 % 2048 = 905.
  const uint32_t blockSize = 1 + in.word() % 2048;
  auto block = exact(blockSize);
  // Zeroed first, so that a short input leaves defined bytes in the part it does not fill.
  std::memset(block.get(), 0, blockSize);
  in.take(reinterpret_cast<uint8_t*>(block.get()), blockSize);

  CRingBuffer rw, rr;
  CUNIRingBuffer uw, ur;
  MessageRing mw, mr;
  // The writer and the reader are two objects of the same class over one block, much as two
  // processes would share a segment.
  CBaseRingBuffer* writer = kind == 0 ? static_cast<CBaseRingBuffer*>(&rw)
                            : kind == 1 ? static_cast<CBaseRingBuffer*>(&uw)
                                        : static_cast<CBaseRingBuffer*>(&mw);
  CBaseRingBuffer* reader = kind == 0 ? static_cast<CBaseRingBuffer*>(&rr)
                            : kind == 1 ? static_cast<CBaseRingBuffer*>(&ur)
                                        : static_cast<CBaseRingBuffer*>(&mr);
  const bool open = in.byte() & 1;
  takeBlock(*writer, block.get(), blockSize, open);
  // The reader's Open result is not checked, and there is no Init fallback for it.
  reader->Open(block.get(), blockSize);

  // At most 256 steps, each consuming one op byte, so the run length stays bounded whatever the
  // input length.
  for (int steps = 0; steps < 256 && !in.empty(); ++steps) {
    const uint8_t op = in.byte();
    // The write length is capped at blockSize - at, so damage stays inside the block. With
    // blockSize 905 and at 903, at most 2 bytes are written.
    if (op >= 0xF0) {  // damage: a few bytes anywhere in the block
      const uint32_t at = in.word() % blockSize;
      uint8_t bytes[4];
      size_t n = in.take(bytes, std::min<size_t>(4, blockSize - at));
      std::memcpy(block.get() + at, bytes, n);
    } else if (op >= 0xE0) {  // take the block again
      // An odd op re-attaches the writer and an even op the reader. Both go through Open, with
      // Init as the fallback.
      takeBlock(op & 1 ? *writer : *reader, block.get(), blockSize, true);
    } else if (kind == 0) {
      runRingBuffer(rw, rr, op, in);
    } else if (kind == 1) {
      runUni(uw, ur, op, in);
    } else {
      runMessages(mw, mr, op, in);
    }
  }
  return 0;
}

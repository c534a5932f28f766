#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "corvane/ring/ring_buffer.h"
#include "corvane/ring/uni_ring_buffer.h"

namespace {

void push(CRingBuffer& ring, const std::string& s) {
  ASSERT_EQ(ring.PushStart(static_cast<uint32_t>(s.size())), static_cast<int>(s.size()));
  ring.PushData(s.data(), static_cast<uint32_t>(s.size()));
  ring.PushStop();
}

// The next record whole, or "<none>".
std::string pop(CRingBuffer& ring, int* overwritten = nullptr) {
  int n = ring.PopStart(overwritten);
  if (n == 0) return "<none>";
  std::string s(static_cast<size_t>(n), '\0');
  ring.PopData(s.data(), static_cast<uint32_t>(s.size()), static_cast<uint32_t>(n));
  ring.PopStop();
  return s;
}

RingCounterHeader headerOf(const std::vector<char>& block) {
  RingCounterHeader h;
  std::memcpy(&h, block.data(), sizeof h);
  return h;
}

TEST(RingBuffer, FreshBlockAndRoundTrip) {
  std::vector<char> block(100);
  CRingBuffer ring;
  EXPECT_FALSE(ring.Init(block.data(), 44));  // no room for data
  ASSERT_TRUE(ring.Init(block.data(), 100));
  RingCounterHeader h = headerOf(block);
  EXPECT_EQ(h.block.blockSize, 100u);
  EXPECT_EQ(h.block.dataBegin, 44u);
  EXPECT_EQ(h.block.dataSize, 56u);
  EXPECT_EQ(h.block.dataEnd, 100u);
  EXPECT_EQ(h.block.writePos, 44u);
  EXPECT_EQ(h.block.firstPos, 44u);
  EXPECT_TRUE(ring.IsFree());
  EXPECT_EQ(ring.GetFreeSize(), 56u);

  push(ring, "alpha");
  push(ring, "be");
  EXPECT_EQ(ring.GetBusySize(), 4u + 5 + 4 + 2);
  EXPECT_EQ(pop(ring), "alpha");
  EXPECT_EQ(pop(ring), "be");
  EXPECT_EQ(pop(ring), "<none>");
  EXPECT_EQ(ring.GetTotalCount(), 2);
  EXPECT_EQ(ring.GetAddCount(), 2);
  EXPECT_EQ(ring.GetDelCount(), 0);
}

TEST(RingBuffer, AReaderWaitsForARecordPushedInPieces) {
  // A writer and a reader of one block; the reader looks while a record is half written, also
  // across the end of the data area.
  std::vector<char> block(44 + 40);
  CRingBuffer writer, reader;
  ASSERT_TRUE(writer.Init(block.data(), static_cast<uint32_t>(block.size())));
  ASSERT_TRUE(reader.Open(block.data()));
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    push(writer, "ab");
    ASSERT_EQ(writer.PushStart(10), 10);
    writer.PushData("01234", 5);
    int overwritten = -1;
    EXPECT_EQ(pop(reader, &overwritten), "ab");
    EXPECT_EQ(overwritten, 0);
    EXPECT_EQ(pop(reader, &overwritten), "<none>");  // not whole yet
    EXPECT_EQ(overwritten, 0);
    writer.PushData("56789", 5);
    EXPECT_EQ(pop(reader), "<none>");
    writer.PushStop();
    EXPECT_EQ(pop(reader, &overwritten), "0123456789");
    EXPECT_EQ(overwritten, 0);
    EXPECT_EQ(pop(reader), "<none>");
  }
  EXPECT_EQ(writer.GetAddCount(), 10);
}

TEST(RingBuffer, WrapDiscardsOldestAndTellsTheReaderOnce) {
  // 56 data bytes; records of 4 + 10 bytes: four would fill the area exactly, so three fit.
  CRingBuffer ring;
  ASSERT_TRUE(ring.InitNew(100));
  const std::vector<std::string> texts = {"0000000000", "1111111111", "2222222222",
                                          "3333333333", "4444444444"};
  for (const auto& t : texts) push(ring, t);
  EXPECT_EQ(ring.GetTotalCount(), 3);
  EXPECT_EQ(ring.GetAddCount(), 5);
  EXPECT_EQ(ring.GetDelCount(), 2);
  EXPECT_TRUE(ring.IsReadOverwritten());
  int overwritten = -1;
  EXPECT_EQ(pop(ring, &overwritten), "2222222222");
  EXPECT_EQ(overwritten, 1);
  EXPECT_EQ(pop(ring, &overwritten), "3333333333");
  EXPECT_EQ(overwritten, 0);
  EXPECT_EQ(pop(ring, &overwritten), "4444444444");
  EXPECT_EQ(pop(ring, &overwritten), "<none>");
  // Records crossed the end of the area and came back whole; the writer keeps lapping.
  for (int i = 0; i < 20; ++i) push(ring, std::string(7 + i % 5, static_cast<char>('a' + i)));
  std::string last;
  for (std::string s; (s = pop(ring)) != "<none>";) last = s;
  EXPECT_EQ(last, std::string(7 + 19 % 5, static_cast<char>('a' + 19)));
}

TEST(RingBuffer, RecordLargerThanTheRingIsRefusedAndOthersKept) {
  CRingBuffer ring;
  ASSERT_TRUE(ring.InitNew(100));
  push(ring, "keep");
  EXPECT_EQ(ring.PushStart(52), 0);  // 4 + 52 = the whole area: one byte must stay free
  EXPECT_EQ(ring.PushStart(0xFFFFFFF0u), 0);
  EXPECT_EQ(ring.GetTotalCount(), 1);
  EXPECT_EQ(ring.GetDelCount(), 0);
  EXPECT_EQ(pop(ring), "keep");
  EXPECT_EQ(ring.PushStart(51), 51);  // one byte less fits, after dropping "keep"
  ring.PushStop();
  EXPECT_EQ(ring.GetDelCount(), 1);
}

TEST(RingBuffer, ShortPushLeavesOldBytesInTheTail) {
  std::vector<char> block(100, 'x');
  CRingBuffer ring;
  ASSERT_TRUE(ring.Init(block.data(), 100));
  ASSERT_EQ(ring.PushStart(6), 6);
  ring.PushData("ab", 2);
  ring.PushStop();
  EXPECT_EQ(pop(ring), "abxxxx");
  // Pieces on the way out: a small destination takes what fits, the rest is stepped over.
  push(ring, "hello world");
  char part[5] = {};
  ASSERT_EQ(ring.PopStart(nullptr), 11);
  ring.PopData(part, 3, 5);  // five bytes taken, three copied
  EXPECT_EQ(std::string(part, 3), "hel");
  ring.PopStop();
  EXPECT_EQ(pop(ring), "<none>");
}

TEST(RingBuffer, OpenAdoptsABlockAndReadsFromTheOldest) {
  std::vector<char> block(200);
  CRingBuffer writer;
  ASSERT_TRUE(writer.Init(block.data(), 200));
  push(writer, "one");
  push(writer, "two");
  CRingBuffer reader;
  ASSERT_TRUE(reader.Open(block.data()));
  EXPECT_EQ(pop(reader), "one");
  EXPECT_EQ(pop(reader), "two");
  EXPECT_EQ(reader.GetTotalCount(), 2);
}

TEST(RingBuffer, DamagedBlocksAreRefusedOrSkippedNeverOverrun) {
  struct Case {
    const char* name;
    uint32_t offset;  // a header field
    uint32_t value;
  };
  constexpr Case kCases[] = {
      {"block larger than given", 0, 4096},     {"data begin moved", 4, 40},
      {"data size grown", 8, 1000},             {"data end past the block", 12, 300},
      {"write position past the end", 16, 500}, {"write position in the header", 16, 8},
      {"write two laps ahead", 20, 2},          {"first after write on one lap", 24, 190},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<char> block(200);
    CRingBuffer writer;
    ASSERT_TRUE(writer.Init(block.data(), 200));
    push(writer, "record");
    std::memcpy(block.data() + c.offset, &c.value, 4);
    CRingBuffer reader;
    EXPECT_FALSE(reader.Open(block.data(), 200));
    // The object that took the block before sees the change and touches nothing.
    EXPECT_EQ(writer.PushStart(3), 0);
    EXPECT_EQ(pop(writer), "<none>");
  }

  // A record length that runs past the write position: the reader skips, the writer drops.
  std::vector<char> block(200);
  CRingBuffer ring;
  ASSERT_TRUE(ring.Init(block.data(), 200));
  push(ring, "record");
  const uint32_t huge = 0x7FFFFFF0;
  std::memcpy(block.data() + 44, &huge, 4);
  CRingBuffer reader;
  ASSERT_TRUE(reader.Open(block.data(), 200));
  int overwritten = 0;
  EXPECT_EQ(pop(reader, &overwritten), "<none>");
  EXPECT_EQ(overwritten, 1);
  EXPECT_EQ(ring.PushStart(150), 150);  // needs the room: the damaged record is dropped
  ring.PushStop();
  EXPECT_EQ(ring.GetTotalCount(), 1);
}

TEST(UniRingBuffer, RecordsCarryTheCallersHeader) {
  struct MyHeader {
    tag_TUNIHeader prefix;
    uint32_t extra;
  };
  CUNIRingBuffer ring;
  ASSERT_TRUE(ring.InitNew(64));
  MyHeader h{{7, 4 + 5}, 0xA1B2C3D4};
  ASSERT_EQ(ring.Put(&h.prefix, "hello", 5), 1);

  tag_TUNIHeader peek{};
  ASSERT_EQ(ring.ReadHeader(&peek, nullptr), 1);
  EXPECT_EQ(peek.tag, 7);
  EXPECT_EQ(peek.length, 9);

  char out[32] = {};
  ASSERT_EQ(ring.Get(out, sizeof out, nullptr), 13);
  MyHeader back;
  std::memcpy(&back, out, 8);
  EXPECT_EQ(back.prefix.tag, 7);
  EXPECT_EQ(back.extra, 0xA1B2C3D4u);
  EXPECT_EQ(std::string(out + 8, 5), "hello");
  EXPECT_EQ(ring.Get(out, sizeof out, nullptr), 0);

  // Refused: data longer than the header says, missing data, a record larger than the ring.
  tag_TUNIHeader small{1, 2};
  EXPECT_EQ(ring.Put(&small, "abc", 3), 0);
  EXPECT_EQ(ring.Put(&small, nullptr, 2), 0);
  tag_TUNIHeader big{1, 28};  // 4 + 28 = the whole data area
  std::vector<char> data(28, 'z');
  EXPECT_EQ(ring.Put(&big, data.data(), 28), 0);

  // Wrapping and a small destination: the prefix and what fits.
  for (int i = 0; i < 5; ++i) {
    tag_TUNIHeader r{static_cast<uint16_t>(i), 10};
    ASSERT_EQ(ring.Put(&r, data.data(), 10), 1);
  }
  int overwritten = 0;
  char few[6] = {};
  EXPECT_EQ(ring.Get(few, sizeof few, &overwritten), 14);
  EXPECT_EQ(overwritten, 1);
  tag_TUNIHeader got;
  std::memcpy(&got, few, 4);
  EXPECT_EQ(got.tag, 3);
  EXPECT_EQ(std::string(few + 4, 2), "zz");
  EXPECT_EQ(ring.Get(nullptr, 0, nullptr), 14);  // skipped
  EXPECT_EQ(ring.Get(few, sizeof few, nullptr), 0);
}

}  // namespace

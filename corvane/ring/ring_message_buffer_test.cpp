#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "corvane/ring/ring_message_buffer.h"
#include "platform/named_mutex.h"
#include "platform/shared_memory.h"
#include "platform/testing/child_process.h"

namespace {

using platform::testing::startChild;
using platform::testing::waitChild;

// A ring name of its own for each test, removed from the system afterwards.
class MessageRing : public ::testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    name_ = "gmtest.ring." + std::to_string(platform::testing::currentProcessId()) + "." +
            std::to_string(++counter);
  }
  void TearDown() override { CRingMessageBuffer::Remove(name_.c_str()); }

  const char* name() const { return name_.c_str(); }

  std::string name_;
};

struct Message {
  bool read = false;
  std::string text;
  int32_t time = 0;
};

Message next(CRingMessageBuffer& ring, uint32_t textSize = 1024) {
  Message m;
  std::vector<char> buf(textSize + 1, '#');
  uint32_t w1 = 7, w2 = 7, w3 = 7;
  m.read = ring.GetMessageA(w1, w2, w3, m.time, buf.data(), textSize) == 1;
  if (m.read) {
    EXPECT_EQ(w1 + w2 + w3, 0u);
    EXPECT_EQ(buf[textSize], '#');  // nothing past the caller's size
    m.text = textSize ? buf.data() : "";
  }
  return m;
}

TEST_F(MessageRing, DefaultSizeAndTimeStampedMessages) {
  CRingMessageBuffer ring;
  ASSERT_EQ(ring.Open(name(), 0, nullptr), 1);
  EXPECT_EQ(ring.Open(name(), 0, nullptr), 0);  // already open
  EXPECT_EQ(ring.GetFreeSize(), 20000u - 32);

  const int32_t before = static_cast<int32_t>(std::time(nullptr));
  EXPECT_EQ(ring.AddMessage("hello", UINT32_MAX), 1);
  EXPECT_EQ(ring.AddFormatMessage("tex %s not loaded", "grass.dds"), 1);
  const int32_t after = static_cast<int32_t>(std::time(nullptr));
  EXPECT_EQ(ring.GetFreeSize(), 20000u - 32 - (20 + 5) - (20 + 25));

  Message a = next(ring);
  ASSERT_TRUE(a.read);
  EXPECT_EQ(a.text, "hello");
  EXPECT_GE(a.time, before);
  EXPECT_LE(a.time, after);
  EXPECT_EQ(next(ring).text, "tex grass.dds not loaded");
  EXPECT_FALSE(next(ring).read);
}

TEST_F(MessageRing, OpenersShareOneRingAndStartAtTheOldest) {
  CRingMessageBuffer first;
  ASSERT_EQ(first.Open(name(), 4096, nullptr), 1);
  first.AddMessage("one", 3);
  first.AddMessage("two", 3);
  EXPECT_EQ(next(first).text, "one");

  CRingMessageBuffer* second = CRingMessageBuffer::OpenNew(name(), 999999, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->GetFreeSize(), first.GetFreeSize());  // the creator's size stays
  EXPECT_EQ(next(*second).text, "one");                  // its reader starts at the oldest
  second->AddMessage("three", 5);
  EXPECT_EQ(second->Close(1), 1);

  EXPECT_EQ(next(first).text, "two");  // the header was not reset
  EXPECT_EQ(next(first).text, "three");

  // No name, or too small a size for a new ring, opens nothing.
  EXPECT_EQ(CRingMessageBuffer::OpenNew("", 0, nullptr), nullptr);
  EXPECT_EQ(CRingMessageBuffer::OpenNew((name_ + "x").c_str(), 32, nullptr), nullptr);
  CRingMessageBuffer::Remove((name_ + "x").c_str());
}

TEST_F(MessageRing, MessagesLargerThanTheRingAreRefusedAndOthersKept) {
  CRingMessageBuffer ring;
  ASSERT_EQ(ring.Open(name(), 232, nullptr), 1);  // 200 data bytes
  ring.AddMessage("kept", 4);
  std::string big(200 - 20, 'b');
  EXPECT_EQ(ring.AddMessage(big.data(), 180), 0);  // would fill the area to the last byte
  EXPECT_EQ(ring.AddMessage(big.data(), 100000), 0);
  EXPECT_EQ(next(ring).text, "kept");
  EXPECT_EQ(ring.AddMessage(big.data(), 179), 1);  // one byte less fits, after "kept" goes
  Message m = next(ring);
  EXPECT_EQ(m.text, big.substr(0, 179));
}

TEST_F(MessageRing, WrappingDiscardsTheOldestAndMovesALateReaderOnce) {
  CRingMessageBuffer writer, reader;
  ASSERT_EQ(writer.Open(name(), 32 + 200, nullptr), 1);
  ASSERT_EQ(reader.Open(name(), 0, nullptr), 1);
  for (int i = 10; i < 22; ++i) ASSERT_EQ(writer.AddFormatMessage("message %d", i), 1);
  // Records of 20 + 11 bytes: six fit in 200 bytes with one to spare.
  EXPECT_TRUE(reader.IsReadOverwritten());
  int overwritten = -1;
  reader.CorrectReadPosition(&overwritten);
  EXPECT_EQ(overwritten, 1);
  reader.CorrectReadPosition(&overwritten);
  EXPECT_EQ(overwritten, 0);
  for (int i = 16; i < 22; ++i) EXPECT_EQ(next(reader).text, "message " + std::to_string(i));
  EXPECT_FALSE(next(reader).read);
}

TEST_F(MessageRing, SmallTextBuffersAreFilledAndTerminatedInside) {
  CRingMessageBuffer ring;
  ASSERT_EQ(ring.Open(name(), 0, nullptr), 1);
  ring.AddMessage("abcdefgh", 8);
  ring.AddMessage("next", 4);
  ring.AddMessage("", 0);
  ring.AddMessage("last", 4);
  EXPECT_EQ(next(ring, 4).text, "abc");  // cut, zero in its last byte, the rest stepped over
  Message none = next(ring, 0);          // nothing written at all
  EXPECT_TRUE(none.read);
  EXPECT_EQ(none.text, "");
  EXPECT_EQ(next(ring).text, "");
  EXPECT_EQ(next(ring).text, "last");
}

TEST_F(MessageRing, FormattedMessagesAreCutToTheirBuffer) {
  CRingMessageBuffer ring;
  ASSERT_EQ(ring.Open(name(), 0, nullptr), 1);
  std::string long_text(2000, 'L');
  EXPECT_EQ(ring.AddFormatMessage("free tex %s", long_text.c_str()), 1);
  Message m = next(ring);
  EXPECT_EQ(m.text.size(), 511u);
  EXPECT_EQ(m.text.substr(0, 9), "free tex ");
  // The texture manager calls through a ring that may not have opened.
  EXPECT_EQ(AddFormatMessage(nullptr, "free tex %s", "a"), 0);
  EXPECT_EQ(AddFormatMessage(&ring, "free tex %s", "a"), 1);
  EXPECT_EQ(next(ring).text, "free tex a");
}

TEST_F(MessageRing, AWriterProcessAndAReaderProcess) {
  constexpr int kCount = 300;
  CRingMessageBuffer reader;
  ASSERT_EQ(reader.Open(name(), 64 * 1024, nullptr), 1);
  const std::string ring = name_;
  int pid = startChild([&] {
    CRingMessageBuffer writer;
    if (writer.Open(ring.c_str(), 0, nullptr) != 1) return 10;
    for (int i = 0; i < kCount; ++i)
      if (writer.AddFormatMessage("msg %d from the writer", i) != 1) return 11;
    return 0;
  });
  ASSERT_GT(pid, 0);
  int got = 0, code = -1;
  bool ended = false;
  while (got < kCount) {
    Message m = next(reader);
    if (m.read) {
      ASSERT_EQ(m.text, "msg " + std::to_string(got) + " from the writer");
      ++got;
    } else if (ended) {
      break;
    } else {
      ended = platform::testing::childEnded(pid, &code);
    }
  }
  if (!ended) code = waitChild(pid);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(got, kCount);
}

TEST_F(MessageRing, AReaderSleepsUntilAnotherProcessWrites) {
  CRingMessageBuffer reader;
  ASSERT_EQ(reader.Open(name(), 0, nullptr), 1);
  EXPECT_EQ(reader.WaitMessage(0), 0);
  const std::string ring = name_;
  int pid = startChild([&] {
    CRingMessageBuffer writer;
    if (writer.Open(ring.c_str(), 0, nullptr) != 1) return 10;
    return writer.AddMessage("wake up", UINT32_MAX) == 1 ? 0 : 11;
  });
  ASSERT_GT(pid, 0);
  EXPECT_EQ(reader.WaitMessage(60000), 1);  // returns as soon as the message is there
  EXPECT_EQ(next(reader).text, "wake up");
  EXPECT_EQ(waitChild(pid), 0);
  EXPECT_EQ(reader.WaitMessage(0), 0);
}

TEST_F(MessageRing, AReaderProcessStartsAtTheOldestHeld) {
  CRingMessageBuffer writer;
  ASSERT_EQ(writer.Open(name(), 0, nullptr), 1);
  for (int i = 0; i < 50; ++i) writer.AddFormatMessage("line %d", i);
  const std::string ring = name_;
  int pid = startChild([&] {
    CRingMessageBuffer reader;
    if (reader.Open(ring.c_str(), 0, nullptr) != 1) return 10;
    for (int i = 0; i < 50; ++i)
      if (next(reader).text != "line " + std::to_string(i)) return 20 + i % 50;
    if (next(reader).read) return 12;
    return reader.AddMessage("done", 4) == 1 ? 0 : 13;
  });
  ASSERT_GT(pid, 0);
  EXPECT_EQ(waitChild(pid), 0);
  for (int i = 0; i < 50; ++i) ASSERT_EQ(next(writer).text, "line " + std::to_string(i));
  EXPECT_EQ(next(writer).text, "done");
}

TEST_F(MessageRing, ProcessesRacingToCreateShareOneRing) {
  // Each process keeps the ring open until the reader has seen every message.
  constexpr int kProcesses = 6;
  const std::string ring = name_;
  std::vector<int> pids;
  for (int p = 0; p < kProcesses; ++p) {
    pids.push_back(startChild([&, p] {
      CRingMessageBuffer r;
      if (r.Open(ring.c_str(), 8192, nullptr) != 1) return 10;
      if (r.AddFormatMessage("process %d", p) != 1) return 11;
      for (int waits = 0; waits < 600; ++waits) {
        for (Message m; (m = next(r)).read;)
          if (m.text == "done") return 0;
        r.WaitMessage(100);
      }
      return 12;
    }));
    ASSERT_GT(pids.back(), 0);
  }
  CRingMessageBuffer reader;
  ASSERT_EQ(reader.Open(name(), 8192, nullptr), 1);
  std::set<std::string> seen;
  for (int waits = 0; seen.size() < kProcesses && waits < 600; ++waits) {
    for (Message m; (m = next(reader)).read;) seen.insert(m.text);
    if (seen.size() < kProcesses) reader.WaitMessage(100);
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kProcesses));  // no creator wiped another's message
  reader.AddMessage("done", UINT32_MAX);
  for (int pid : pids) EXPECT_EQ(waitChild(pid), 0);
}

TEST_F(MessageRing, ARingNobodyHasOpenComesBackNewAtTheSizeAsked) {
  {
    CRingMessageBuffer a;
    ASSERT_EQ(a.Open(name(), 4096, nullptr), 1);
    a.AddMessage("old", 3);
  }
  // Closed by everyone.
  CRingMessageBuffer b;
  ASSERT_EQ(b.Open(name(), 8192, nullptr), 1);
  EXPECT_EQ(b.GetFreeSize(), 8192u - 32);
  EXPECT_FALSE(next(b).read);
  b.AddMessage("kept", 4);

  // Left open by a process that ended; another still has it: it stays.
  const std::string ring = name_;
  int pid = startChild([&] {
    auto* leaked = new CRingMessageBuffer;  // never closed
    if (leaked->Open(ring.c_str(), 100000, nullptr) != 1) return 10;
    return leaked->AddMessage("from the child", UINT32_MAX) == 1 ? 0 : 11;
  });
  ASSERT_GT(pid, 0);
  ASSERT_EQ(waitChild(pid), 0);
  EXPECT_EQ(next(b).text, "kept");
  EXPECT_EQ(next(b).text, "from the child");
  b.Close(0);

  // Left open only by processes that ended.
  pid = startChild([&] {
    auto* leaked = new CRingMessageBuffer;
    if (leaked->Open(ring.c_str(), 4096, nullptr) != 1) return 10;
    return leaked->AddMessage("left", 4) == 1 ? 0 : 11;
  });
  ASSERT_GT(pid, 0);
  ASSERT_EQ(waitChild(pid), 0);
  CRingMessageBuffer c;
  ASSERT_EQ(c.Open(name(), 0, nullptr), 1);
  EXPECT_EQ(c.GetFreeSize(), CRingMessageBuffer::kDefaultSize - 32);
  EXPECT_FALSE(next(c).read);
}

TEST_F(MessageRing, ReadersNeedNotWaitForTheLockAndNeverKeepOverwrittenText) {
  CRingMessageBuffer reader;
  ASSERT_EQ(reader.Open(name(), 32 + 600, nullptr), 1);
  reader.AddMessage("while locked", UINT32_MAX);
  {
    // Another holder of the lock does not keep the reader waiting.
    platform::NamedMutex lock;
    ASSERT_TRUE(lock.open((name_ + "_mutex").c_str()));
    ASSERT_EQ(lock.lock(0), platform::LockResult::Acquired);
    EXPECT_EQ(next(reader).text, "while locked");
    lock.unlock();
  }
  // A writer process overwrites the small ring all the time: every message read is whole and
  // in order, however often the reader is overtaken.
  constexpr int kCount = 20000;
  const std::string ring = name_;
  auto text = [](int i) {
    std::string t = std::to_string(i) + ":";
    t.append(static_cast<size_t>(i % 97), static_cast<char>('a' + i % 26));
    return t;
  };
  int pid = startChild([&] {
    CRingMessageBuffer writer;
    if (writer.Open(ring.c_str(), 0, nullptr) != 1) return 10;
    for (int i = 0; i < kCount; ++i)
      if (writer.AddMessage(text(i).c_str(), UINT32_MAX) != 1) return 11;
    return writer.AddMessage("end", UINT32_MAX) == 1 ? 0 : 12;
  });
  ASSERT_GT(pid, 0);
  int last = -1, read = 0;
  for (int idle = 0; idle < 20000;) {
    Message m = next(reader);
    if (!m.read) {
      ++idle;
      reader.WaitMessage(1);
      continue;
    }
    if (m.text == "end") break;
    const int i = std::stoi(m.text);
    ASSERT_EQ(m.text, text(i));
    ASSERT_GT(i, last);
    last = i;
    ++read;
  }
  EXPECT_EQ(waitChild(pid), 0);
  EXPECT_GT(read, 0);
}

// A process takes the ring's lock, does `damage` to the block and dies holding the lock (or, for
// damage 3, releases it first).
void dieHoldingTheLock(const std::string& ring, int damage) {
  int pid = startChild([&] {
    // Never destroyed: the process ends holding the lock.
    auto& lock = *new platform::NamedMutex;
    platform::SharedMemory block;
    if (!lock.open((ring + "_mutex").c_str()) || !block.open(ring.c_str())) return 10;
    if (lock.lock(1000) != platform::LockResult::Acquired) return 11;
    auto* h = static_cast<RingBlockHeader*>(block.data());
    if (damage == 1) h->dataSize = 7;
    if (damage == 2) {  // the header of a 100-byte message, and then death before its text
      RingMessageHeader m{116, 0, 0, 0, 0};
      std::memcpy(static_cast<char*>(block.data()) + h->writePos, &m, sizeof m);
      h->writePos += sizeof m;
    }
    if (damage == 3) {  // the second message claims far more text than was written
      RingMessageHeader m;
      char* second = static_cast<char*>(block.data()) + h->firstPos + 20 + 8;  // after "before 1"
      std::memcpy(&m, second, sizeof m);
      m.size = 0xFFFFFF00u;
      std::memcpy(second, &m, sizeof m);
      lock.unlock();
    }
    return 0;  // leaves without unlocking (but for damage 3)
  });
  ASSERT_GT(pid, 0);
  ASSERT_EQ(waitChild(pid), 0);
}

TEST_F(MessageRing, DamageIsFoundAndMendedUnderTheLock) {
  struct Case {
    const char* name;
    int damage;
    std::vector<std::string> expected;
  };
  const Case kCases[] = {
      {"nothing damaged", 0, {"before 1", "before 2", "after"}},
      {"header damaged: started anew", 1, {"after"}},
      {"record cut short: cut back", 2, {"before 1", "before 2", "after"}},
      // No death: the reader finds the bad size, cuts the ring back and copies nothing of it.
      {"record size damaged, lock released", 3, {"before 1"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string ring = name_ + "." + std::to_string(c.damage);
    {
      CRingMessageBuffer writer, reader;
      ASSERT_EQ(writer.Open(ring.c_str(), 4096, nullptr), 1);
      ASSERT_EQ(reader.Open(ring.c_str(), 0, nullptr), 1);
      writer.AddMessage("before 1", UINT32_MAX);
      writer.AddMessage("before 2", UINT32_MAX);
      dieHoldingTheLock(ring, c.damage);
      EXPECT_EQ(writer.AddMessage("after", UINT32_MAX), 1);
      std::vector<std::string> got;
      for (Message m; (m = next(reader)).read;) got.push_back(m.text);
      EXPECT_EQ(got, c.expected);
    }
    CRingMessageBuffer::Remove(ring.c_str());
  }
}

TEST_F(MessageRing, NamesWithPathsStayNames) {
  const std::string odd = name_ + "/../../tmp/x\\y";
  CRingMessageBuffer ring;
  ASSERT_EQ(ring.Open(odd.c_str(), 0, nullptr), 1);
  EXPECT_EQ(ring.AddMessage("ok", 2), 1);
  EXPECT_EQ(next(ring).text, "ok");
  ring.Close(0);
  CRingMessageBuffer::Remove(odd.c_str());
  EXPECT_FALSE(platform::SharedMemory::remove(odd.c_str()));  // already gone
}

}  // namespace

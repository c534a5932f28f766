/*
 * Checks Manager and Reader against real files in a temporary directory: the fixed slot order of
 * both interfaces, readers of files that cannot be opened, the exact answers of read, readChar,
 * seek and tell around the end of a file, reads that cross the reader's buffer edges, and makePath
 * under a current directory longer than 260 characters. Each reader is ended through release, as
 * hosts end one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "corvane/filemgr/file_manager.h"
#include "corvane/filemgr/reader.h"
#include "platform/testing/special_files.h"
#include "platform/testing/temp_dir.h"

namespace {

using Velmora::Common::IReader;
using Velmora::Common::Manager;
using platform::testing::TempDir;

void writeFile(const std::string& path, const std::string& bytes) {
  // trunc and an empty string give a file of size 0, which a reader treats as not open.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Ends the reader through its manager, as hosts do.
struct Releaser {
  // release passes the reader to its manager's destroyReader, which calls dispose.
  void operator()(IReader* r) const { r->release(); }
};
using ReaderPtr = std::unique_ptr<IReader, Releaser>;

// Hosts call by slot: the byte offset of each operation in the table of virtual functions, as
// the ABI encodes it in a pointer to a virtual member (offset + 1).
template <class F>
long slotOffset(F member) {
  // A pointer to member here is two words: the function part and a this adjustment.
  static_assert(sizeof member == 2 * sizeof(long));
  long raw[2];
  std::memcpy(raw, &member, sizeof raw);
  return raw[0] - 1;
}

TEST(FileManager, SlotsAreInTheirFixedOrder) {
  using Velmora::Common::IManager;
  // createReader at offset 0 shows that no destructor entries come before it: the destructor is
  // protected and not virtual.
  EXPECT_EQ(slotOffset(&IManager::createReader), 0);
  EXPECT_EQ(slotOffset(&IManager::destroyReader), 8);
  const long readerSlots[] = {slotOffset(&IReader::dispose), slotOffset(&IReader::release),
                              slotOffset(&IReader::getName), slotOffset(&IReader::isOpen),
                              slotOffset(&IReader::seek),    slotOffset(&IReader::tell),
                              slotOffset(&IReader::read),    slotOffset(&IReader::readChar)};
  // Entries are 8 bytes wide, so slot i must sit at i * 8.
  for (long i = 0; i < 8; ++i) EXPECT_EQ(readerSlots[i], i * 8) << "slot " << i + 1;
}

// Four kinds of path that give no open reader: a file of size 0, a directory, a FIFO with no
// writer and a missing name.
TEST(FileManager, ReadersThatCannotOpenAnswerFalseToEverything) {
  TempDir dir;
  writeFile(dir.file("empty"), "");
  std::filesystem::create_directories(dir.file("folder"));
  ASSERT_TRUE(platform::testing::makeFifo(dir.file("pipe")));  // opening must not wait for a writer
  Manager manager;
  for (const char* name : {"empty", "folder", "pipe", "missing"}) {
    SCOPED_TRACE(name);
    ReaderPtr r(manager.createReader(dir.file(name)));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->getName(), dir.file(name));
    EXPECT_FALSE(r->isOpen());
    uint32_t pos = 7;
    char c = 'x', buf[4];
    EXPECT_FALSE(r->seek(0));
    EXPECT_FALSE(r->tell(pos));
    EXPECT_FALSE(r->read(buf, 1));
    EXPECT_FALSE(r->readChar(c));
    // readChar clears c first even when the reader is not open.
    EXPECT_EQ(c, 0);
  }
  // destroyReader must accept null and do nothing.
  manager.destroyReader(nullptr);  // nothing
}

TEST(FileManager, ReadsSeeksAndStopsAtTheEnd) {
  TempDir dir;
  writeFile(dir.file("ten"), "0123456789");
  Manager manager;
  // Each step: an operation, its answer, what it read, and tell afterwards.
  struct Step {
    const char* op;  // "read N", "char", "seek N"
    bool ok;
    std::string got;
    uint32_t tellAfter;
  };
  const std::vector<Step> kSteps = {
      {"read 3", true, "012", 3},      {"char", true, "3", 4},
      {"read 0", true, "", 4},         {"seek 8", true, "", 8},
      {"read 5", false, "89", 10},     // a short read answers false, its bytes delivered
      {"char", false, std::string(1, '\0'), 10},  // at the end: c = 0 and false, never true
      {"read 1", false, "", 10},       {"seek -1", false, "", 10},
      {"seek 20", true, "", 20},       {"char", false, std::string(1, '\0'), 20},
      {"seek 0", true, "", 0},         {"read 10", true, "0123456789", 10},
  };
  ReaderPtr r(manager.createReader(dir.file("ten")));
  ASSERT_TRUE(r->isOpen());
  for (const Step& s : kSteps) {
    SCOPED_TRACE(s.op);
    const std::string op = s.op;
    std::string got;
    bool ok = false;
    if (op == "char") {
      char c = 'x';
      ok = r->readChar(c);
      got.assign(1, c);
    } else if (op.rfind("read", 0) == 0) {
      const uint32_t n = static_cast<uint32_t>(std::stoul(op.substr(5)));
      std::string buf(n, '\0');
      ok = r->read(buf.data(), n);
      // The buffer starts zeroed and the file holds no zero bytes, so cutting at the first zero
      // keeps only what was read.
      got = buf.substr(0, buf.find('\0'));
    } else {
      ok = r->seek(std::stoi(op.substr(5)));
    }
    EXPECT_EQ(ok, s.ok);
    EXPECT_EQ(got, s.got);
    uint32_t pos = 0;
    // tell answers true after every step because the reader stays open.
    EXPECT_TRUE(r->tell(pos));
    EXPECT_EQ(pos, s.tellAfter);
  }
}

TEST(FileManager, BufferedReadsMatchTheFileAcrossBufferEdges) {
  TempDir dir;
  // Three full buffers and 123 bytes, so the last buffer fill is partial.
  std::string bytes(3 * Velmora::Common::Reader::kBufferBytes + 123, '\0');
  uint32_t x = 12345;
  // A fixed recurrence fills the bytes, using its top byte each time: the same file on every run,
  // and a byte in the wrong place shows.
  for (char& b : bytes) b = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  writeFile(dir.file("big"), bytes);
  Manager manager;
  ReaderPtr r(manager.createReader(dir.file("big")));
  ASSERT_TRUE(r->isOpen());
  // Characters, small reads and a read larger than the buffer, in turn.
  std::string out;
  // The sizes cycle through single characters, small reads and one read longer than the whole
  // buffer.
  const uint32_t sizes[] = {1, 7, Velmora::Common::Reader::kBufferBytes + 5, 1, 4096, 1};
  for (size_t i = 0; out.size() < bytes.size(); ++i) {
    // The last read is cut down to what remains, so the loop ends on the exact size.
    const uint32_t want = std::min<uint32_t>(sizes[i % 6], static_cast<uint32_t>(bytes.size() - out.size()));
    if (want == 1) {
      char c;
      ASSERT_TRUE(r->readChar(c));
      out += c;
    } else {
      std::string buf(want, '\0');
      ASSERT_TRUE(r->read(buf.data(), want));
      out += buf;
    }
  }
  EXPECT_EQ(out, bytes);
  char c = 'x';
  EXPECT_FALSE(r->readChar(c));
  // Back into the middle of what was buffered, and before it.
  ASSERT_TRUE(r->seek(static_cast<int32_t>(bytes.size() - 10)));
  ASSERT_TRUE(r->readChar(c));
  EXPECT_EQ(c, bytes[bytes.size() - 10]);
  ASSERT_TRUE(r->seek(5));
  ASSERT_TRUE(r->readChar(c));
  EXPECT_EQ(c, bytes[5]);
}

TEST(FileManager, MakePathJoinsTheCurrentDirectoryOfAnyLength) {
  TempDir dir;
  std::string deep = dir.path();
  // Four components of 90 characters plus their separators add more than 360 characters to the
  // temporary path.
  for (int i = 0; i < 4; ++i) deep += "/" + std::string(90, static_cast<char>('a' + i));  // > 260
  std::filesystem::create_directories(deep);
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(deep);
  const std::string cwd = std::filesystem::current_path().string();
  struct Case {
    const char* name;
    const char* separator;
    std::string expected;
  };
  const Case kCases[] = {{"x.cfg", nullptr, cwd + "\\x.cfg"},
                         {"x.cfg", "/", cwd + "/x.cfg"},
                         {nullptr, "/", cwd + "/"}};
  std::vector<std::string> got;
  for (const Case& c : kCases) got.push_back(makePath(c.name, c.separator));
  // The directory is restored before any ASSERT can leave the test early, so later tests do not
  // run inside the deep directory.
  std::filesystem::current_path(before);
  ASSERT_GT(cwd.size(), 260u);
  // A null separator gives "\\" and a null name adds nothing after the separator.
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], kCases[i].expected) << i;
}

}  // namespace

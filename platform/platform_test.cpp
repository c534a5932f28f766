/*
 * Exercises opening, mapping, reading, address-space reservation, file-time conversion and
 * whole-file replacement against real files in a temporary directory. Each test builds its files
 * with writeText, then checks results through the library and errors through lastError(). A FIFO
 * and a directory check that opening and timestamp queries refuse special files instead of
 * blocking or succeeding.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/atomic_file.h"
#include "platform/file_map.h"
#include "platform/file_time.h"
#include "platform/reserve.h"
#include "platform/sys_error.h"
#include "platform/testing/special_files.h"
#include "platform/testing/temp_dir.h"

namespace {

using platform::testing::TempDir;

// Writes the text as exact bytes. The stream is a temporary, so it is flushed and closed before
// the next line reads the file.
void writeText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(FileMap, MapsWholeFileReadOnlyAndReadWrite) {
  TempDir dir;
  std::string path = dir.file("a.bin");
  writeText(path, "hello world");

  platform::File f;
  ASSERT_TRUE(f.open(path.c_str(), platform::Access::ReadWrite));
  EXPECT_EQ(f.size(), 11);
  platform::Mapping m;
  ASSERT_TRUE(m.map(f, platform::Access::ReadWrite));
  ASSERT_EQ(m.size(), 11u);
  EXPECT_EQ(std::memcmp(m.data(), "hello world", 11), 0);
  // Writes through the shared mapping. Reopening read-only below shows that the change reached the
  // file.
  static_cast<char*>(m.data())[0] = 'J';
  m.unmap();
  f.close();

  platform::File r;
  ASSERT_TRUE(r.open(path.c_str(), platform::Access::Read));
  platform::Mapping rm;
  ASSERT_TRUE(rm.map(r, platform::Access::Read));
  EXPECT_EQ(static_cast<const char*>(rm.data())[0], 'J');
  // A read-only handle cannot give a writable mapping.
  platform::Mapping bad;
  EXPECT_FALSE(bad.map(r, platform::Access::ReadWrite));
}

TEST(FileMap, EmptyFileMissingFileAndDirectory) {
  TempDir dir;
  std::string empty = dir.file("empty");
  writeText(empty, "");
  platform::File f;
  ASSERT_TRUE(f.open(empty.c_str(), platform::Access::Read));
  platform::Mapping m;
  // An empty file still maps successfully, with size 0 rather than a failure.
  ASSERT_TRUE(m.map(f, platform::Access::Read));
  EXPECT_TRUE(m.isMapped());
  EXPECT_EQ(m.size(), 0u);

  platform::File missing;
  EXPECT_FALSE(missing.open(dir.file("nope").c_str(), platform::Access::Read));
  EXPECT_EQ(platform::lastError(), ENOENT);
  EXPECT_FALSE(platform::errorText(ENOENT).empty());

  platform::File d;
  EXPECT_FALSE(d.open(dir.path().c_str(), platform::Access::Read));
}

TEST(FileMap, PipesAreRefusedWithoutWaitingForAWriter) {
  TempDir dir;
  const std::string fifo = dir.file("pipe");
  ASSERT_TRUE(platform::testing::makeFifo(fifo));
  for (platform::Access a : {platform::Access::Read, platform::Access::ReadWrite}) {
    platform::File f;
    EXPECT_FALSE(f.open(fifo.c_str(), a));  // would wait for ever for a writer if it waited
    EXPECT_EQ(platform::lastError(), EINVAL);
    EXPECT_FALSE(f.isOpen());
  }
  platform::File d;
  EXPECT_FALSE(d.open(dir.path().c_str(), platform::Access::Read));
  EXPECT_EQ(platform::lastError(), EISDIR);

  // A regular file is read whole, from any offset.
  const std::string path = dir.file("r");
  writeText(path, "0123456789");
  platform::File f;
  ASSERT_TRUE(f.open(path.c_str(), platform::Access::Read));
  char buf[16] = {};
  // Asks for 16 bytes of a 10-byte file and gets 10. buf stays terminated because it was
  // zero-initialised.
  EXPECT_EQ(f.read(buf, sizeof buf, 0), 10);
  EXPECT_STREQ(buf, "0123456789");
  // Offset 8 of 10 bytes leaves 2, so a 3-byte read returns 2. A negative offset returns -1.
  EXPECT_EQ(f.read(buf, 3, 8), 2);
  EXPECT_EQ(f.read(buf, 3, -1), -1);
}

TEST(Reserve, CommitIsZeroFilledAtTheAddressAsked) {
  size_t page = platform::pageSize();
  ASSERT_GE(page, 4096u);
  // page & (page - 1) is zero only for a power of two, which the page-rounding masks in
  // reserve.cpp need.
  ASSERT_EQ(page & (page - 1), 0u);
  size_t size = 64 * page;
  auto* base = static_cast<unsigned char*>(platform::reserve(size));
  ASSERT_NE(base, nullptr);
  // Commits three pages starting ten pages in, away from both ends of the 64-page reservation.
  unsigned char* mid = base + 10 * page;
  ASSERT_TRUE(platform::commit(mid, 3 * page));
  for (size_t i = 0; i < 3 * page; ++i) ASSERT_EQ(mid[i], 0);
  // Dirties the pages, so that the check after decommit and commit sees fresh zeros rather than
  // untouched memory.
  std::memset(mid, 0xAB, 3 * page);
  // Decommitted and committed again, the range comes back zero.
  ASSERT_TRUE(platform::decommit(mid, 3 * page));
  ASSERT_TRUE(platform::commit(mid, 3 * page));
  EXPECT_EQ(mid[0], 0);
  EXPECT_EQ(mid[3 * page - 1], 0);
  platform::release(base, size);
}

TEST(FileTime, TicksAreExactFromTheUnixEpoch) {
  struct Case {
    const char* name;
    int64_t sec, nsec;
    uint64_t ticks;
  };
  // A tick is 100 ns. 199 ns gives one tick and drops 99 ns. 1000000000 s plus 123456789 ns adds
  // 10000000000000000 + 1234567 ticks.
  constexpr Case kCases[] = {
      {"unix epoch", 0, 0, 116444736000000000ull},
      {"sub-tick nanoseconds dropped", 0, 199, 116444736000000001ull},
      {"2001-09-09T01:46:40.1234567", 1000000000, 123456789, 126444736001234567ull},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    uint64_t t = platform::ticksFromUnix(c.sec, c.nsec);
    EXPECT_EQ(t, c.ticks);
    // Round trip: the two 32-bit halves must hold the low and high words of the ticks, and toTicks
    // must rebuild the same value.
    FILETIME ft = platform::fromTicks(t);
    EXPECT_EQ(ft.dwLowDateTime, static_cast<uint32_t>(c.ticks));
    EXPECT_EQ(ft.dwHighDateTime, static_cast<uint32_t>(c.ticks >> 32));
    EXPECT_EQ(platform::toTicks(ft), c.ticks);
  }
  // 1 and 1 << 32 differ in which half is set. The high word must decide, so 1 compares lower.
  EXPECT_LT(platform::compareFileTime(platform::fromTicks(1), platform::fromTicks(1ull << 32)), 0);
}

TEST(FileTime, LastWriteTimeOfAFile) {
  TempDir dir;
  std::string path = dir.file("t");
  writeText(path, "x");
  FILETIME ft{};
  ASSERT_TRUE(platform::lastWriteTime(path.c_str(), ft));
  FILETIME now = platform::currentFileTime();
  // Written within the last minute.
  EXPECT_LE(platform::toTicks(ft), platform::toTicks(now));
  EXPECT_GT(platform::toTicks(ft) + 60 * platform::kTicksPerSecond, platform::toTicks(now));
  EXPECT_FALSE(platform::lastWriteTime(dir.file("none").c_str(), ft));
  // Neither a directory nor, below, a FIFO gives a last write time; only regular files do.
  EXPECT_FALSE(platform::lastWriteTime(dir.path().c_str(), ft));
  ASSERT_TRUE(platform::testing::makeFifo(dir.file("pipe")));
  EXPECT_FALSE(platform::lastWriteTime(dir.file("pipe").c_str(), ft));
}

TEST(AtomicFile, ReplacesWholeAndKeepsOldMappingReadable) {
  TempDir dir;
  std::string path = dir.file("img");
  writeText(path, "old contents");
  platform::File f;
  ASSERT_TRUE(f.open(path.c_str(), platform::Access::Read));
  platform::Mapping m;
  ASSERT_TRUE(m.map(f, platform::Access::Read));

  // Replaces the 12-byte file with 3 bytes while m still maps it.
  ASSERT_TRUE(platform::replaceFile(path.c_str(), "new", 3));
  EXPECT_EQ(std::memcmp(m.data(), "old contents", 12), 0);  // the reader keeps the old file

  std::ifstream in(path, std::ios::binary);
  std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(now, "new");
}

TEST(AtomicFile, AbandonedWriteLeavesTargetAndNoTemporary) {
  TempDir dir;
  std::string path = dir.file("img");
  writeText(path, "good");
  {
    platform::AtomicFileWriter w;
    ASSERT_TRUE(w.open(path.c_str()));
    ASSERT_TRUE(w.write("partial", 7));
  }  // destroyed without commit
  std::ifstream in(path, std::ios::binary);
  std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(now, "good");
  // Counting directory entries checks that the abandoned writer left no temporary beside the
  // target, so only img remains.
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
  // A target in a missing directory fails cleanly.
  EXPECT_FALSE(platform::replaceFile(dir.file("no/such/file").c_str(), "x", 1));
}

}  // namespace

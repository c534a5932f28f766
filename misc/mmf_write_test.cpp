/*
 * Tests for misc::mmf_write. They check how allocations are rounded to the alignment, rolled back
 * with setUsed and capped by the reserved size. They also check the errors for bad reservations,
 * that an unnamed image stays readable after its writer is gone, and how named images are written
 * exactly and replaced atomically. Each test creates its own image, allocates from it, and then
 * releases or closes it. File tests write under a TempDir and read the bytes back with readFile.
 */
#include "misc/mmf_write.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "misc/mmf.h"
#include "platform/testing/temp_dir.h"

namespace {

using platform::testing::TempDir;

// A null text becomes an empty string, so messages can be compared with std::string.
std::string message(const misc::error& e) { return e.text() ? e.text() : ""; }

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(MmfWrite, AlignmentRoundsEveryAllocation) {
  struct Case {
    int alignment;
    int second;
  };
  // The second offset is 1 rounded up to the alignment: for 8, ((1 - 1) & ~7) + 8 = 8. The
  // constructor turns 3 and 0, which are not powers of two, into 1.
  constexpr Case kCases[] = {{1, 1}, {8, 8}, {4, 4}, {3, 1}, {0, 1}};  // 3 and 0: no alignment
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.alignment);
    misc::mmf_write image(c.alignment);
    ASSERT_TRUE(image.Create(nullptr, 4096));
    int a = -1, b = -1;
    image.Allocate(1, a);
    image.Allocate(1, b);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, c.second);
    image.Release();
  }
}

TEST(MmfWrite, RollBackReusesBytesWithoutClearing) {
  misc::mmf_write image(8);
  image.Create(nullptr, 1 << 16);
  int off;
  image.Allocate(16, off);
  // mark is 16, the 16-byte block at alignment 8.
  int mark = image.getUsed();
  image.Allocate(8, off);
  EXPECT_EQ(off, mark);
  char* fresh = static_cast<char*>(image.getPointer(off));
  EXPECT_EQ(fresh[0], 0);  // fresh pages are zero
  std::memcpy(fresh, "reused!", 8);
  // Rolling back only moves the used length, so the next allocation gets the same bytes with
  // "reused!" still in them.
  image.setUsed(mark);
  EXPECT_EQ(image.getUsed(), mark);
  image.Allocate(8, off);
  EXPECT_EQ(off, mark);
  EXPECT_STREQ(static_cast<char*>(image.getPointer(off)), "reused!");
  // 1 << 20 is past the committed pages, so setUsed leaves used at mark + 8 = 24.
  image.setUsed(1 << 20);  // beyond what is committed: ignored
  EXPECT_EQ(image.getUsed(), mark + 8);
  image.Release();
}

TEST(MmfWrite, ReservedSizeIsTheHardLimit) {
  const int reserve = 3 * 4096 + 5;  // not a page multiple
  misc::mmf_write image(1);
  image.Create(nullptr, reserve);
  int off;
  image.Allocate(reserve - 1, off);
  image.Allocate(1, off);  // exactly the reservation
  EXPECT_EQ(image.getUsed(), reserve);
  struct Case {
    const char* name;
    int size;
  };
  // -1 is rejected in Allocate before any conversion. 1 and INT32_MAX both exceed reserved - used,
  // which is 0 here.
  constexpr Case kCases[] = {{"one byte more", 1}, {"negative", -1}, {"huge", INT32_MAX}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    try {
      image.Allocate(c.size, off);
      ADD_FAILURE();
    } catch (const misc::error& e) {
      EXPECT_EQ(message(e), "Memory overflow " + std::to_string(reserve));
    }
    EXPECT_EQ(image.getUsed(), reserve);  // unchanged
  }
  // used + size near INT32_MAX must not wrap either.
  misc::mmf_write big(8);
  big.Create(nullptr, INT32_MAX);
  big.Allocate(100, off);
  // used is 104, which is 100 rounded up to 8. The request rounds to INT32_MAX - 47, which exceeds
  // INT32_MAX - 104. The sums are done in uint64_t, so nothing wraps.
  EXPECT_THROW(big.Allocate(INT32_MAX - 50, off), misc::error);
  EXPECT_EQ(big.getUsed(), 104);
  big.Release();
  image.Release();
}

TEST(MmfWrite, ReservationFailures) {
  misc::mmf_write image(1);
  for (int bytes : {0, -5}) {
    try {
      image.Create(nullptr, bytes);
      ADD_FAILURE();
    } catch (const misc::error& e) {
      // For a size of zero or less, Create reports 22 instead of the platform error.
      EXPECT_EQ(message(e), "VirtualAlloc(MEM_RESERVE) " + std::to_string(bytes) + " byte - 22");
    }
  }
  int off;
  // The failed Create released everything, so base_ is null and Allocate throws.
  EXPECT_THROW(image.Allocate(1, off), misc::error);  // nothing to allocate from
}

TEST(MmfWrite, UnnamedImageOutlivesItsWriter) {
  char* data;
  {
    misc::mmf_write image(1);
    image.Create(nullptr, 1 << 24);
    int off;
    image.Allocate(5000, off);
    data = static_cast<char*>(image.getPointer(off));
    std::memset(data, 'k', 5000);
    // With an empty name, Close returns at once. The destructor's forget keeps the committed
    // pages, so data stays readable.
    image.Close();  // unnamed: nothing written, image kept
    EXPECT_EQ(image.getBase(), data);
  }
  EXPECT_EQ(data[4999], 'k');
}

TEST(MmfWrite, NamedImageIsWrittenExactlyAndReplacesAtomically) {
  TempDir dir;
  std::string path = dir.file("image.bin");
  {
    misc::mmf_write image(8);
    image.Create(path.c_str(), 1 << 20);
    int off;
    image.Allocate(3, off);
    std::memcpy(image.getPointer(off), "old", 3);
    image.Close();
    EXPECT_EQ(image.getBase(), nullptr);
  }
  // Three bytes are rounded up to 8, and the padding comes from freshly committed zero memory.
  EXPECT_EQ(readFile(path), std::string("old\0\0\0\0\0", 8));  // used bytes, alignment 8

  misc::mmf reader(path.c_str());
  ASSERT_NE(reader.getData(), nullptr);
  {
    // The destructor of a still-building named writer writes the file.
    misc::mmf_write image(1);
    image.Create(path.c_str(), 1 << 20);
    int off;
    image.Allocate(5, off);
    std::memcpy(image.getPointer(off), "new!!", 5);
  }
  EXPECT_EQ(readFile(path), "new!!");
  // The reader still maps the file it opened.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(reader.getData()), 3), "old");
}

TEST(MmfWrite, FailedWriteLeavesNoFileBehind) {
  TempDir dir;
  std::string path = dir.file("missing-dir/image.bin");
  misc::mmf_write image(1);
  image.Create(path.c_str(), 4096);
  int off;
  image.Allocate(10, off);
  try {
    image.Close();
    ADD_FAILURE();
  } catch (const misc::error& e) {
    // The directory does not exist, so opening fails with ENOENT. Close throws before it clears
    // the name.
    EXPECT_EQ(message(e), "CreateFile() " + std::to_string(ENOENT));
  }
  EXPECT_NE(image.getBase(), nullptr);  // kept: may be released or tried again
  image.Release();
  EXPECT_FALSE(std::filesystem::exists(path));

  // A reservation that fails does not touch an existing file of that name.
  std::string kept = dir.file("kept.bin");
  std::ofstream(kept, std::ios::binary) << "keep me";
  misc::mmf_write again(1);
  // The failed Create releases the image and clears the name, so the Close below writes nothing.
  EXPECT_THROW(again.Create(kept.c_str(), -1), misc::error);
  again.Close();
  EXPECT_EQ(readFile(kept), "keep me");
}

}  // namespace

/*
 * Tests the mapped-file reader together with mmf_write, the verifier and GetFileWriteTime. An
 * image of records that refer to each other is built in memory and in a file, reread through mmf
 * and checked. Typed access is tried at and past the end of a file. Open failures must leave their
 * error texts without throwing. A read-write mapping must write through and survive a move.
 * Damaged vectors and references must fail verification, and only regular files may map or give a
 * time.
 */
#include "misc/mmf.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "misc/arena.h"
#include "misc/file_write_time.h"
#include "misc/mmf_write.h"
#include "misc/vector.h"
#include "misc/verify.h"
#include "platform/testing/special_files.h"
#include "platform/testing/temp_dir.h"

namespace {

using platform::testing::TempDir;

// A null text becomes an empty string, so an error without a message compares as "".
std::string message(const misc::error& e) { return e.text() ? e.text() : ""; }

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A small image of the shape every format uses: a header at 0 with a vector of records that
// point at each other and own arrays.
struct Item {
  int32_t id;
  misc::ptr<Item> partner;
  misc::vector<float> values;
};
// These asserts fix the byte layout the image relies on: a ptr takes 4 bytes and a vector 8.
static_assert(sizeof(Item) == 16 && offsetof(Item, values) == 8);
struct Header {
  int32_t version;
  misc::vector<Item> items;
  misc::ptr<Item> last;
};
static_assert(sizeof(Header) == 16 && offsetof(Header, items) == 4 && offsetof(Header, last) == 12);

// Each item's partner is the next item, wrapping from the last to the first. Item i holds i values
// of 0.5 × (k + i), so item 2 holds 1.0 and 1.5 and item 0 holds none.
void buildImage(misc::mmf_write& image) {
  auto* h = new (image) Header();
  h->version = 3;
  // Passing the image places the item array inside it, next to the header.
  h->items.allocate(3, image);
  for (int i = 0; i < 3; ++i) {
    Item& it = h->items[i];
    it.id = 100 + i;
    it.partner = &h->items[(i + 1) % 3];
    it.values.allocate(i, image);
    for (int k = 0; k < i; ++k) it.values[k] = 0.5f * static_cast<float>(k + i);
  }
  h->last = &h->items[2];
}

// Partners are compared with addresses inside the same header, so the check passes only if the
// self-relative references resolve wherever the image is mapped.
void checkImage(const Header* h) {
  ASSERT_EQ(h->version, 3);
  ASSERT_EQ(h->items.count(), 3);
  for (int i = 0; i < 3; ++i) {
    const Item& it = h->items[i];
    EXPECT_EQ(it.id, 100 + i);
    EXPECT_EQ(it.partner.get(), &h->items[(i + 1) % 3]);
    ASSERT_EQ(it.values.count(), i);
    for (int k = 0; k < i; ++k) EXPECT_EQ(it.values[k], 0.5f * static_cast<float>(k + i));
  }
  EXPECT_EQ(h->last.get(), &h->items[2]);
}

TEST(Mmf, RecordsRoundTripInMemoryAndThroughAFile) {
  misc::mmf_write memory(4);
  memory.Create(nullptr, 1 << 16);
  buildImage(memory);
  // The header was the first thing placed in the image, so it sits at offset 0.
  checkImage(static_cast<Header*>(memory.getPointer(0)));

  TempDir dir;
  std::string path = dir.file("items.img");
  misc::mmf_write file(4);
  file.Create(path.c_str(), 1 << 16);
  buildImage(file);
  // The used size is read before Close, because the reread file is expected to be exactly that
  // long.
  int used = file.getUsed();
  file.Close();

  misc::mmf in(path.c_str());
  ASSERT_EQ(in.getSize(), static_cast<uint32_t>(used));
  Header* h;
  in.get(0, h, "header");
  checkImage(h);
  // The verifier checks that every vector and reference in the mapping stays inside the file.
  misc::verifier v(in);
  EXPECT_TRUE(v.elements(h->items));
  EXPECT_TRUE(v.reference(h->last));
  for (const Item& it : h->items) EXPECT_TRUE(v.elements(it.values) && v.reference(it.partner));
  memory.Release();
}

TEST(Mmf, TypedAccessIsBoundsChecked) {
  TempDir dir;
  std::string path = dir.file("ten.bin");
  writeFile(path, "0123456789");
  misc::mmf f(path.c_str());
  ASSERT_TRUE(f.isOpen());
  ASSERT_EQ(f.getSize(), 10u);

  int32_t* p;
  // Offset 6 plus 4 bytes ends exactly at the 10-byte size, the last position that fits.
  EXPECT_EQ(f.get(6, p), reinterpret_cast<int32_t*>(f.getData() + 6));  // size - sizeof(T)
  struct Case {
    const char* name;
    uint32_t offset;
    const char* what;
    const char* text;
  };
  // 0xFFFFFFFE + 4 wraps to 2 in 32 bits, so this case passes only if the bounds check never adds
  // offset and size.
  const Case kCases[] = {
      {"one past", 7, nullptr, "try outside file access"},
      {"named", 7, "header", "try outside file access on reading header"},
      {"wrapping", 0xFFFFFFFEu, nullptr, "try outside file access"},
      {"at size", 10, "tail", "try outside file access on reading tail"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    try {
      f.get(c.offset, p, c.what);
      ADD_FAILURE();
    } catch (const misc::error& e) {
      EXPECT_EQ(message(e), c.text);
    }
  }
  EXPECT_TRUE(f.isOpen());  // the mapping stays open

  uint32_t cursor = 0;
  int32_t *a, *b;
  f.read(cursor, a);
  f.read(cursor, b);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(a), f.getData());
  EXPECT_EQ(reinterpret_cast<uint8_t*>(b), f.getData() + 4);
  EXPECT_EQ(cursor, 8u);
  // The third read would need bytes 8 to 12 of a 10-byte file. The cursor is not advanced when the
  // read throws.
  EXPECT_THROW(f.read(cursor, a), misc::error);
  EXPECT_EQ(cursor, 8u);

  // A file shorter than the type fails every access.
  writeFile(dir.file("two.bin"), "ab");
  // A 2-byte file cannot hold a 4-byte int32_t even at offset 0.
  misc::mmf tiny(dir.file("two.bin").c_str());
  EXPECT_THROW(tiny.get(0, p), misc::error);
}

TEST(Mmf, OpenFailuresAreReportedNotThrown) {
  TempDir dir;
  misc::mmf f;
  // A null name fails without leaving any error text.
  EXPECT_FALSE(f.Open(nullptr, true));
  EXPECT_EQ(f.GetError(), nullptr);
  EXPECT_FALSE(f.Open(dir.file("absent").c_str(), true));
  EXPECT_STREQ(f.GetError(), ("CreateFile() " + std::to_string(ENOENT)).c_str());
  EXPECT_FALSE(f.isOpen());

  writeFile(dir.file("empty"), "");
  EXPECT_FALSE(f.Open(dir.file("empty").c_str(), true));
  EXPECT_STREQ(f.GetError(), ("CreateFileMapping() " + std::to_string(EINVAL)).c_str());

  // Opening a directory fails in the open step, with EISDIR.
  EXPECT_FALSE(f.Open(dir.path().c_str(), true));  // a directory
  EXPECT_STREQ(f.GetError(), ("CreateFile() " + std::to_string(EISDIR)).c_str());

  // Success keeps the older message.
  writeFile(dir.file("ok"), "abcd");
  EXPECT_TRUE(f.Open(dir.file("ok").c_str(), true));
  // The text left by the failed directory open is still there after this success.
  EXPECT_NE(f.GetError(), nullptr);
  f.Close();
  f.Close();  // closing twice is harmless
  EXPECT_EQ(f.getData(), nullptr);
  EXPECT_EQ(f.getSize(), 0u);
}

TEST(Mmf, ReadWriteMappingWritesThrough) {
  TempDir dir;
  std::string path = dir.file("rw.bin");
  writeFile(path, "abcdefgh");
  {
    misc::mmf f(path.c_str(), false);
    ASSERT_TRUE(f.isOpen());
    EXPECT_FALSE(f.isReadOnly());
    // The write goes to the file through the read-write mapping; the later reader sees it.
    f.getData()[0] = 'X';
    misc::mmf moved(std::move(f));
    EXPECT_EQ(moved.getData()[0], 'X');
    EXPECT_FALSE(f.isOpen());  // NOLINT: moved-from
  }
  misc::mmf again(path.c_str());
  EXPECT_EQ(again.getData()[0], 'X');
  // Mapped files lie in the arena, within reach of records built in memory.
  EXPECT_TRUE(misc::arena::instance().contains(again.getData(), again.getSize()));
}

TEST(Mmf, VerifierRejectsDamagedReferences) {
  // A plain 64-byte buffer stands in for a mapped file, aligned to 8 bytes for the records.
  alignas(8) unsigned char bytes[64] = {};
  misc::verifier v(bytes, sizeof bytes);
  auto* h = reinterpret_cast<Header*>(bytes);
  new (h) Header();
  EXPECT_TRUE(v.elements(h->items));  // empty
  h->items.assign(reinterpret_cast<Item*>(bytes + 16), 3);
  EXPECT_TRUE(v.elements(h->items));  // 16 + 3 x 16 = 64
  h->items.assign(reinterpret_cast<Item*>(bytes + 16), 4);
  EXPECT_FALSE(v.elements(h->items));  // one past the end
  h->items.assign(reinterpret_cast<Item*>(bytes + 18), 1);
  EXPECT_FALSE(v.elements(h->items));  // misaligned
  int32_t huge[2] = {INT32_MAX, 12};     // a count that would wrap count x size
  // The first 4 bytes of a vector are taken here as its count.
  std::memcpy(static_cast<void*>(&h->items), huge, 8);
  EXPECT_FALSE(v.elements(h->items));
  int32_t negative[2] = {-1, 12};
  std::memcpy(static_cast<void*>(&h->items), negative, 8);
  EXPECT_FALSE(v.elements(h->items));
  int32_t outside = -1000;
  // An offset of -1000 points well before the buffer.
  std::memcpy(static_cast<void*>(&h->last), &outside, 4);
  EXPECT_FALSE(v.reference(h->last));
  h->last = nullptr;
  // A null reference is valid, since it refers to nothing.
  EXPECT_TRUE(v.reference(h->last));
}

TEST(Mmf, FileWriteTime) {
  TempDir dir;
  std::string path = dir.file("t.bin");
  writeFile(path, "x");
  FILETIME t{1, 1};
  EXPECT_TRUE(GetFileWriteTime(path.c_str(), t));
  // A file just written must have a time later than a fixed point in the past.
  EXPECT_GT(platform::toTicks(t), platform::ticksFromUnix(1500000000, 0));
  EXPECT_FALSE(GetFileWriteTime(dir.file("none").c_str(), t));
  // A failed lookup leaves the time zeroed, not at its earlier value.
  EXPECT_EQ(platform::toTicks(t), 0u);
}

TEST(Mmf, OnlyRegularFilesAreMappedOrGiveATime) {
  TempDir dir;
  const std::string fifo = dir.file("pipe");
  ASSERT_TRUE(platform::testing::makeFifo(fifo));
  misc::mmf f;
  // A FIFO is refused with EINVAL, with no wait for a writer.
  EXPECT_FALSE(f.Open(fifo.c_str(), true));  // refused at once, not waiting for a writer
  EXPECT_EQ(message(misc::error(f.GetError())), "CreateFile() " + std::to_string(EINVAL));
  FILETIME t{1, 1};
  EXPECT_FALSE(GetFileWriteTime(fifo.c_str(), t));
  EXPECT_EQ(t.dwLowDateTime | t.dwHighDateTime, 0u);
  EXPECT_FALSE(GetFileWriteTime(dir.path().c_str(), t));

  // A file nobody may read still has a time (the directory may be searched).
  const std::string secret = dir.file("secret");
  writeFile(secret, "x");
  namespace fs = std::filesystem;
  // Others may search the directory but have no rights on the file, so its time can be read while
  // its contents cannot.
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_exec);
  fs::permissions(secret, fs::perms::none);
  const int code = platform::testing::runWithoutOverride([&] {
    misc::mmf unreadable;
    // Return code 1 means the open succeeded, 2 means no time came back, and 0 is the expected
    // outcome.
    if (unreadable.Open(secret.c_str(), true)) return 1;  // the bits do apply here
    FILETIME st{};
    return GetFileWriteTime(secret.c_str(), st) && (st.dwLowDateTime | st.dwHighDateTime) ? 0 : 2;
  });
  EXPECT_EQ(code, 0);
}

}  // namespace

namespace {

TEST(Mmf, MapsAFileTheCallerOpened) {
  TempDir dir;
  const std::string path = dir.file("f.bin");
  writeFile(path, "abcdef");
  platform::File f;
  ASSERT_TRUE(f.open(path.c_str(), platform::Access::Read));
  misc::mmf m;
  ASSERT_TRUE(m.Open(std::move(f), true));
  // The File was moved into the mapping, so the caller's object no longer holds it.
  EXPECT_FALSE(f.isOpen());  // the mapping owns it now
  ASSERT_EQ(m.getSize(), 6u);
  EXPECT_EQ(std::memcmp(m.getData(), "abcdef", 6), 0);
  // A file that is not open, or empty, is refused and closed.
  platform::File none;
  // A File that was never opened is refused, and the earlier mapping is closed along with it.
  EXPECT_FALSE(m.Open(std::move(none), true));
  EXPECT_FALSE(m.isOpen());
  writeFile(path, "");
  platform::File empty;
  ASSERT_TRUE(empty.open(path.c_str(), platform::Access::Read));
  // The file was emptied, so mapping it fails even though it opened.
  EXPECT_FALSE(m.Open(std::move(empty), true));
}

}  // namespace

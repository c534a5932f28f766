// The store as the serializers use it: files made, reopened and shared; streams read, written
// and sought; every failure a clean result code that leaves the file as it was.
#include "corvane/storage/storage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "corvane/storage/cfb_reader.h"
#include "platform/testing/child_process.h"
#include "platform/testing/temp_dir.h"

namespace {

using platform::testing::TempDir;
using Bytes = std::vector<uint8_t>;

// Writing mode for storages and streams alike: write access, exclusive.
constexpr uint32_t kWrite = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr uint32_t kRead = STGM_READ | STGM_SHARE_EXCLUSIVE;
// Creates a stream, or empties one that already exists.
constexpr uint32_t kCreateStream = STGM_CREATE | kWrite;

Bytes fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  Bytes b(std::filesystem::file_size(path));
  in.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(b.size()));
  return b;
}

void writeBytes(const std::string& path, const Bytes& b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                               static_cast<std::streamsize>(b.size()));
}

// Bytes depend on position, seed and position / 256, so a shifted or swapped block shows up.
Bytes pattern(size_t n, int seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 31 + seed * 7 + (i >> 8));
  return b;
}

// Releases an interface at the end of a scope.
template <class T>
struct Ref {
  T* p = nullptr;
  ~Ref() { reset(); }
  void reset() {
    if (p) p->Release();
    p = nullptr;
  }
  // Releases any held interface first, so one Ref can be reused across calls. Every call tested
  // here sets *out to null on failure.
  T** out() {
    reset();
    return &p;
  }
  T* operator->() const { return p; }
};

void put(IStorage* s, const char* name, const Bytes& b) {
  Ref<IStream> st;
  ASSERT_EQ(s->CreateStream(name, kCreateStream, st.out()), S_OK) << name;
  ULONG n = 0;
  ASSERT_EQ(st->Write(b.data(), static_cast<ULONG>(b.size()), &n), S_OK);
  EXPECT_EQ(n, b.size());
}

// Uses EXPECT rather than ASSERT because gtest's ASSERT cannot return a value. Reading stops at
// the first short read; a size that is a multiple of 1000 ends with one read of 0 bytes.
Bytes get(IStorage* s, const char* name) {
  Ref<IStream> st;
  EXPECT_EQ(s->OpenStream(name, kRead, st.out()), S_OK) << name;
  if (!st.p) return {};
  Bytes all;
  uint8_t buf[1000];
  ULONG n;
  do {
    EXPECT_EQ(st->Read(buf, sizeof buf, &n), S_OK);
    all.insert(all.end(), buf, buf + n);
  } while (n == sizeof buf);
  return all;
}

TEST(Storage, CreateWriteReopenRead) {
  TempDir dir;
  const std::string path = dir.file("store.cf");
  const size_t sizes[] = {0, 1, 63, 64, 4095, 4096, 4097, 200000};
  {
    Ref<IStorage> s;
    // STGM_CREATE on a path where no file exists still creates it.
    ASSERT_EQ(StgCreateDocfile(path.c_str(), kWrite | STGM_CREATE, s.out()), S_OK);
    // The file exists, empty and valid, as soon as it is created.
    cfb::Reader r;
    Bytes now = fileBytes(path);
    EXPECT_TRUE(r.open(now.data(), now.size()));
    for (size_t n : sizes) put(s.p, ("s" + std::to_string(n)).c_str(), pattern(n, static_cast<int>(n)));
  }  // the last release writes the file
  Ref<IStorage> s;
  ASSERT_EQ(StgOpenStorage(path.c_str(), kRead, s.out()), S_OK);
  for (size_t n : sizes) {
    SCOPED_TRACE(n);
    // Upper-case names open the lower-case streams: lookup ignores case.
    EXPECT_EQ(get(s.p, ("S" + std::to_string(n)).c_str()), pattern(n, static_cast<int>(n)));
  }
  Ref<IStream> st;
  EXPECT_EQ(s->OpenStream("missing", kRead, st.out()), STG_E_FILENOTFOUND);
  EXPECT_EQ(st.p, nullptr);
  // Write access is refused on a storage opened for reading.
  EXPECT_EQ(s->OpenStream("s1", kWrite, st.out()), STG_E_ACCESSDENIED);
  EXPECT_EQ(s->CreateStream("new", kCreateStream, st.out()), STG_E_ACCESSDENIED);
  EXPECT_EQ(s->Commit(STGC_DEFAULT), S_OK);  // nothing to write
}

TEST(Storage, AppendAfterReopenAndCommitTwice) {
  TempDir dir;
  const std::string path = dir.file("log.cf");
  {
    Ref<IStorage> s;
    ASSERT_EQ(StgCreateDocfile(path.c_str(), kWrite, s.out()), S_OK);
    put(s.p, "Enter", pattern(3000, 1));
    put(s.p, "Other", pattern(10, 2));
    ASSERT_EQ(s->Commit(STGC_DEFAULT), S_OK);
    // Streams stay usable across a commit, which maps the new file.
    Ref<IStream> st;
    // Opened in write mode so the same stream can be appended to and then read back.
    ASSERT_EQ(s->OpenStream("enter", kWrite, st.out()), S_OK);
    uint64_t end = 0;
    ASSERT_EQ(st->Seek(0, STREAM_SEEK_END, &end), S_OK);
    EXPECT_EQ(end, 3000u);
    Bytes more = pattern(2000, 3);
    ASSERT_EQ(st->Write(more.data(), 2000, nullptr), S_OK);  // crosses into a large stream
    ASSERT_EQ(s->Commit(STGC_DEFAULT), S_OK);
    // Bytes 2990 to 3009 cover 10 old bytes and 10 appended ones.
    ASSERT_EQ(st->Seek(2990, STREAM_SEEK_SET, nullptr), S_OK);
    uint8_t b[20];
    ULONG n;
    ASSERT_EQ(st->Read(b, 20, &n), S_OK);
    ASSERT_EQ(n, 20u);
    Bytes want = pattern(3000, 1);
    want.insert(want.end(), more.begin(), more.end());
    EXPECT_TRUE(std::equal(b, b + 20, want.begin() + 2990));
  }
  Ref<IStorage> s;
  ASSERT_EQ(StgOpenStorage(path.c_str(), kWrite, s.out()), S_OK);
  Bytes want = pattern(3000, 1);
  Bytes more = pattern(2000, 3);
  want.insert(want.end(), more.begin(), more.end());
  EXPECT_EQ(get(s.p, "Enter"), want);
  EXPECT_EQ(get(s.p, "Other"), pattern(10, 2));
}

TEST(Storage, StreamPositionsAndGaps) {
  TempDir dir;
  Ref<IStorage> s;
  ASSERT_EQ(StgCreateDocfile(dir.file("a").c_str(), kWrite, s.out()), S_OK);
  Ref<IStream> st;
  ASSERT_EQ(s->CreateStream("x", kCreateStream, st.out()), S_OK);
  uint64_t pos = 99;
  // SET with a negative move lands before the start.
  EXPECT_EQ(st->Seek(-1, STREAM_SEEK_SET, &pos), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(pos, 99u);  // untouched on failure
  EXPECT_EQ(st->Seek(0, 7, &pos), STG_E_INVALIDFUNCTION);
  // From position 0, INT64_MAX exceeds the highest allowed position.
  EXPECT_EQ(st->Seek(INT64_MAX, STREAM_SEEK_CUR, &pos), STG_E_INVALIDFUNCTION);
  // From end 0, INT64_MIN is below -base.
  EXPECT_EQ(st->Seek(INT64_MIN, STREAM_SEEK_END, &pos), STG_E_INVALIDFUNCTION);
  // Writing past the end fills the gap with zeros.
  ASSERT_EQ(st->Seek(10, STREAM_SEEK_SET, &pos), S_OK);
  ASSERT_EQ(st->Write("ab", 2, nullptr), S_OK);
  // The write at 10 moved the position to 12; -12 brings it back to 0.
  ASSERT_EQ(st->Seek(-12, STREAM_SEEK_CUR, &pos), S_OK);
  EXPECT_EQ(pos, 0u);
  uint8_t b[20];
  ULONG n = 0;
  ASSERT_EQ(st->Read(b, 20, &n), S_OK);
  // 12 bytes: the 10-byte zero gap and "ab".
  ASSERT_EQ(n, 12u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(b[i], 0);
  EXPECT_EQ(b[10], 'a');
  // At the end a read gives nothing, and succeeds.
  ASSERT_EQ(st->Read(b, 20, &n), S_OK);
  EXPECT_EQ(n, 0u);
  // Seeking past the end is allowed; reading there returns 0 bytes.
  ASSERT_EQ(st->Seek(100, STREAM_SEEK_END, &pos), S_OK);
  ASSERT_EQ(st->Read(b, 20, &n), S_OK);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(st->Read(nullptr, 1, &n), STG_E_INVALIDPOINTER);
  // Nothing grows past 2 GiB.
  ASSERT_EQ(st->Seek(0x7FFFFFFF, STREAM_SEEK_SET, &pos), S_OK);
  EXPECT_EQ(st->Write("x", 1, &n), STG_E_MEDIUMFULL);
  // *written is zeroed even when the write fails.
  EXPECT_EQ(n, 0u);
}

TEST(Storage, NamesModesAndExclusiveStreams) {
  TempDir dir;
  Ref<IStorage> s;
  ASSERT_EQ(StgCreateDocfile(dir.file("a").c_str(), kWrite, s.out()), S_OK);
  Ref<IStream> a, b;
  EXPECT_EQ(s->CreateStream("a/b", kCreateStream, a.out()), STG_E_INVALIDNAME);
  // 32 characters, one more than a stream name may have.
  EXPECT_EQ(s->CreateStream("12345678901234567890123456789012", kCreateStream, a.out()), STG_E_INVALIDNAME);
  EXPECT_EQ(s->CreateStream(nullptr, kCreateStream, a.out()), STG_E_INVALIDPOINTER);
  EXPECT_EQ(s->CreateStream("a", kCreateStream, nullptr), STG_E_INVALIDPOINTER);
  // No share bits passes checkMode but not openElement's exclusive rule, hence INVALIDFUNCTION and
  // not INVALIDFLAG.
  EXPECT_EQ(s->CreateStream("a", STGM_READWRITE | STGM_CREATE, a.out()), STG_E_INVALIDFUNCTION);
  // An unknown high bit.
  EXPECT_EQ(s->CreateStream("a", STGM_READWRITE | STGM_SHARE_EXCLUSIVE | 0x80000000u, a.out()), STG_E_INVALIDFLAG);
  // CreateStream needs write access.
  EXPECT_EQ(s->CreateStream("a", STGM_READ | STGM_SHARE_EXCLUSIVE, a.out()), STG_E_INVALIDFLAG);
  // Without STGM_CREATE this succeeds only because no "Table" exists yet.
  ASSERT_EQ(s->CreateStream("Table", kWrite, a.out()), S_OK);
  // One open at a time, whatever the case of the name.
  EXPECT_EQ(s->OpenStream("TABLE", kRead, b.out()), STG_E_ACCESSDENIED);
  EXPECT_EQ(s->CreateStream("table", kCreateStream, b.out()), STG_E_ACCESSDENIED);
  ASSERT_EQ(a->Write("xyz", 3, nullptr), S_OK);
  a.reset();
  // The stream now exists and STGM_CREATE is absent.
  EXPECT_EQ(s->CreateStream("table", kWrite, b.out()), STG_E_FILEALREADYEXISTS);
  // OpenStream never takes STGM_CREATE.
  EXPECT_EQ(s->OpenStream("table", kWrite | STGM_CREATE, b.out()), STG_E_INVALIDFLAG);
  ASSERT_EQ(s->OpenStream("TaBlE", kRead, b.out()), S_OK);
  char c[4] = {};
  ASSERT_EQ(b->Read(c, 3, nullptr), S_OK);
  EXPECT_STREQ(c, "xyz");
  // This stream was opened with read access.
  EXPECT_EQ(b->Write("q", 1, nullptr), STG_E_ACCESSDENIED);
  b.reset();
  // STGM_CREATE empties an existing stream.
  ASSERT_EQ(s->CreateStream("TABLE", kCreateStream, b.out()), S_OK);
  uint64_t end = 1;
  ASSERT_EQ(b->Seek(0, STREAM_SEEK_END, &end), S_OK);
  EXPECT_EQ(end, 0u);
  // Interfaces answer for themselves and nothing else.
  void* p = nullptr;
  EXPECT_EQ(b->QueryInterface(IID_IStorage, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  ASSERT_EQ(b->QueryInterface(IID_IStream, &p), S_OK);
  EXPECT_EQ(p, static_cast<void*>(static_cast<IStream*>(b.p)));
  // Release returns 1 because b still holds its own reference.
  EXPECT_EQ(static_cast<IStream*>(p)->Release(), 1u);
  ASSERT_EQ(s->QueryInterface(IID_IUnknown, &p), S_OK);
  // s still holds its reference, so one remains.
  EXPECT_EQ(static_cast<IUnknown*>(p)->Release(), 1u);
}

TEST(Storage, StreamOutlivingItsStorageIsReverted) {
  TempDir dir;
  const std::string path = dir.file("a");
  IStorage* s = nullptr;
  ASSERT_EQ(StgCreateDocfile(path.c_str(), kWrite, &s), S_OK);
  IStream* st = nullptr;
  ASSERT_EQ(s->CreateStream("x", kCreateStream, &st), S_OK);
  ASSERT_EQ(st->Write("abc", 3, nullptr), S_OK);
  // Only the creator's reference existed, so this Release destroys the storage.
  EXPECT_EQ(s->Release(), 0u);  // writes the file and unlocks it
  ULONG n = 7;
  // The stream still holds the store, but the store is closed.
  EXPECT_EQ(st->Write("d", 1, &n), STG_E_REVERTED);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(st->Read(&n, 1, nullptr), STG_E_REVERTED);
  EXPECT_EQ(st->Seek(0, STREAM_SEEK_SET, nullptr), STG_E_REVERTED);
  EXPECT_EQ(st->Release(), 0u);
  Ref<IStorage> again;
  ASSERT_EQ(StgOpenStorage(path.c_str(), kRead, again.out()), S_OK);
  EXPECT_EQ(get(again.p, "x"), (Bytes{'a', 'b', 'c'}));
}

TEST(Storage, OpenNeverCreatesAndCreateNeverReplaces) {
  TempDir dir;
  const std::string missing = dir.file("missing.cf");
  Ref<IStorage> s;
  std::string why;
  EXPECT_EQ(StgOpenStorage(missing.c_str(), kRead, s.out(), &why), STG_E_FILENOTFOUND);
  EXPECT_EQ(StgOpenStorage(missing.c_str(), kWrite, s.out()), STG_E_FILENOTFOUND);
  // The reason names the file that was asked for.
  EXPECT_NE(why.find("missing.cf"), std::string::npos) << why;
  EXPECT_FALSE(std::filesystem::exists(missing));
  // A missing parent directory is reported separately from a missing file.
  EXPECT_EQ(StgCreateDocfile(dir.file("no/such/dir").c_str(), kWrite, s.out()), STG_E_PATHNOTFOUND);

  // A damaged store and a file of another kind stay exactly as they were.
  const std::string damaged = dir.file("damaged.cf"), text = dir.file("text.txt");
  {
    Ref<IStorage> w;
    ASSERT_EQ(StgCreateDocfile(damaged.c_str(), kWrite, w.out()), S_OK);
    put(w.p, "Enter", pattern(5000, 1));
  }
  Bytes bytes = fileBytes(damaged);
  // Dropping the last 512 bytes leaves the file one sector short.
  bytes.resize(bytes.size() - 512);
  writeBytes(damaged, bytes);
  // Large enough for a header, but not a compound file.
  writeBytes(text, Bytes(600, 'x'));
  struct Case {
    const std::string& path;
    HRESULT open;
  };
  for (const Case& c : {Case{damaged, STG_E_DOCFILECORRUPT}, Case{text, STG_E_INVALIDHEADER}}) {
    SCOPED_TRACE(c.path);
    const Bytes before = fileBytes(c.path);
    EXPECT_EQ(StgOpenStorage(c.path.c_str(), kWrite, s.out(), &why), c.open);
    EXPECT_EQ(StgOpenStorage(c.path.c_str(), kRead, s.out()), c.open);
    // Even with STGM_CREATE, an existing file is never replaced.
    EXPECT_EQ(StgCreateDocfile(c.path.c_str(), kWrite | STGM_CREATE, s.out()), STG_E_FILEALREADYEXISTS);
    EXPECT_EQ(fileBytes(c.path), before);
  }
  writeBytes(text, Bytes());
  // An empty file is also reported as a bad header.
  EXPECT_EQ(StgOpenStorage(text.c_str(), kRead, s.out()), STG_E_INVALIDHEADER);
  // No temporary files are left behind.
  int files = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
  // Only damaged.cf and text.txt: no temporary files are left behind.
  EXPECT_EQ(files, 2);
}

TEST(Storage, ModesThatCannotWork) {
  TempDir dir;
  const std::string path = dir.file("a");
  Ref<IStorage> s;
  EXPECT_EQ(StgCreateDocfile(path.c_str(), STGM_READ | STGM_SHARE_EXCLUSIVE, s.out()), STG_E_INVALIDFLAG);
  // A writer must be exclusive.
  EXPECT_EQ(StgCreateDocfile(path.c_str(), STGM_READWRITE | STGM_SHARE_DENY_WRITE, s.out()), STG_E_INVALIDFLAG);
  // Access value 3 is not a mode.
  EXPECT_EQ(StgCreateDocfile(path.c_str(), 3 | STGM_SHARE_EXCLUSIVE, s.out()), STG_E_INVALIDFLAG);
  EXPECT_EQ(StgCreateDocfile(nullptr, kWrite, s.out()), STG_E_INVALIDPOINTER);
  EXPECT_EQ(StgCreateDocfile("", kWrite, s.out()), STG_E_INVALIDNAME);
  EXPECT_EQ(StgCreateDocfile(path.c_str(), kWrite, nullptr), STG_E_INVALIDPOINTER);
  // None of the failed calls created the file.
  EXPECT_FALSE(std::filesystem::exists(path));
  ASSERT_EQ(StgCreateDocfile(path.c_str(), kWrite, s.out()), S_OK);
  s.reset();
  EXPECT_EQ(StgOpenStorage(path.c_str(), kRead | STGM_CREATE, s.out()), STG_E_INVALIDFLAG);
  // No share bits: a writer that is not exclusive.
  EXPECT_EQ(StgOpenStorage(path.c_str(), STGM_READWRITE, s.out()), STG_E_INVALIDFLAG);
}

TEST(Storage, HeldExclusivelyWhileOpenAcrossCommits) {
  TempDir dir;
  const std::string path = dir.file("shared.cf");
  Ref<IStorage> writer;
  ASSERT_EQ(StgCreateDocfile(path.c_str(), kWrite, writer.out()), S_OK);
  Ref<IStorage> other;
  std::string why;
  // An exclusive writer keeps out even a reader that would share.
  EXPECT_EQ(StgOpenStorage(path.c_str(), kRead, other.out(), &why), STG_E_SHAREVIOLATION);
  EXPECT_NE(why.find("in use"), std::string::npos) << why;
  EXPECT_EQ(StgOpenStorage(path.c_str(), STGM_READ | STGM_SHARE_DENY_WRITE, other.out()), STG_E_SHAREVIOLATION);
  // A commit puts a new file in place; it is locked before it gets the name.
  put(writer.p, "Enter", pattern(100, 1));
  ASSERT_EQ(writer->Commit(STGC_DEFAULT), S_OK);
  EXPECT_EQ(StgOpenStorage(path.c_str(), kRead, other.out()), STG_E_SHAREVIOLATION);
  // Another process is kept out too.
  const std::string p = path;
  // The child must see the same lock from another process; exit code 0 means it got
  // STG_E_SHAREVIOLATION.
  int child = platform::testing::startChild([p] {
    IStorage* s = nullptr;
    HRESULT hr = StgOpenStorage(p.c_str(), STGM_READ | STGM_SHARE_DENY_WRITE, &s);
    if (s) s->Release();
    return hr == STG_E_SHAREVIOLATION ? 0 : 1;
  });
  ASSERT_GT(child, 0);
  EXPECT_EQ(platform::testing::waitChild(child), 0);
  writer.reset();

  // Readers that do not ask for exclusive access share the file, and keep writers out.
  Ref<IStorage> r1, r2, w;
  ASSERT_EQ(StgOpenStorage(path.c_str(), STGM_READ | STGM_SHARE_DENY_WRITE, r1.out()), S_OK);
  ASSERT_EQ(StgOpenStorage(path.c_str(), STGM_READ | STGM_SHARE_DENY_NONE, r2.out()), S_OK);
  // Shared readers keep writers out until both have gone.
  EXPECT_EQ(StgOpenStorage(path.c_str(), kWrite, w.out()), STG_E_SHAREVIOLATION);
  EXPECT_EQ(get(r2.p, "enter"), pattern(100, 1));
  r1.reset();
  r2.reset();
  EXPECT_EQ(StgOpenStorage(path.c_str(), kWrite, w.out()), S_OK);
}

TEST(Storage, AFileWithStoragesOpensForReadingOnly) {
  TempDir dir;
  const std::string path = dir.file("nested.cf");
  // A root with one storage "Folder" holding nothing: entry 1 in a hand-made directory.
  Bytes f;
  {
    Ref<IStorage> s;
    ASSERT_EQ(StgCreateDocfile(path.c_str(), kWrite, s.out()), S_OK);
    put(s.p, "Keep", pattern(10, 1));
  }
  f = fileBytes(path);
  cfb::Header h;
  std::memcpy(&h, f.data(), sizeof h);
  // Sector n starts at (n + 1) * 512 because the 512-byte header comes first. Entry 2 is 2 * 128
  // bytes in; for example, directory sector 0 gives 768.
  const uint64_t entry = (uint64_t{h.firstDirectorySector} + 1) * 512 + 2 * 128;
  cfb::DirEntry d{};
  const char16_t name[] = u"Folder";
  std::memcpy(d.name, name, sizeof name);
  // The length is in bytes and includes the terminator: 7 char16_t values, 14 bytes.
  d.nameLength = sizeof name;
  d.type = cfb::kStorage;
  d.color = cfb::kRed;
  d.left = d.right = d.child = cfb::kNoStream;
  std::memcpy(f.data() + entry, &d, sizeof d);
  cfb::DirEntry keep;
  // Entry 1, just before the new one, is expected to be Keep's; making entry 2 its right sibling
  // puts Folder in the root's tree.
  std::memcpy(&keep, f.data() + entry - 128, sizeof keep);
  keep.right = 2;
  std::memcpy(f.data() + entry - 128, &keep, sizeof keep);
  writeBytes(path, f);

  Ref<IStorage> s;
  std::string why;
  // Writing is refused because the file holds a storage, and the reason says so.
  EXPECT_EQ(StgOpenStorage(path.c_str(), kWrite, s.out(), &why), STG_E_UNIMPLEMENTEDFUNCTION);
  EXPECT_NE(why.find("storages"), std::string::npos) << why;
  ASSERT_EQ(StgOpenStorage(path.c_str(), kRead, s.out()), S_OK);
  EXPECT_EQ(get(s.p, "keep"), pattern(10, 1));
  Ref<IStream> st;
  // Folder is a storage, not a stream, so OpenStream does not find it.
  EXPECT_EQ(s->OpenStream("Folder", kRead, st.out()), STG_E_FILENOTFOUND);
  s.reset();
  // Opening for reading left the file's bytes unchanged.
  EXPECT_EQ(fileBytes(path), f);
}

TEST(Storage, RelativePathKeepsItsFileWhenTheDirectoryChanges) {
  TempDir dir, elsewhere;
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  Ref<IStorage> s;
  ASSERT_EQ(StgCreateDocfile("rel.cf", kWrite, s.out()), S_OK);
  // Moves away after creation, so the release must still write to the first directory.
  std::filesystem::current_path(elsewhere.path());
  put(s.p, "x", pattern(5, 1));
  s.reset();
  std::filesystem::current_path(cwd);
  // Nothing was written under the new working directory.
  EXPECT_FALSE(std::filesystem::exists(elsewhere.file("rel.cf")));
  ASSERT_EQ(StgOpenStorage(dir.file("rel.cf").c_str(), kRead, s.out()), S_OK);
  EXPECT_EQ(get(s.p, "x"), pattern(5, 1));
}

}  // namespace

namespace {

TEST(Storage, ACommitThatCannotBeWrittenLeavesTheFileAsItWas) {
  TempDir dir;
  const std::string path = dir.file("full.cf");
  {
    Ref<IStorage> s;
    ASSERT_EQ(StgCreateDocfile(path.c_str(), kWrite, s.out()), S_OK);
    put(s.p, "Enter", pattern(100, 1));
  }
  const Bytes before = fileBytes(path);
  {
    Ref<IStorage> s;
    ASSERT_EQ(StgOpenStorage(path.c_str(), kWrite, s.out()), S_OK);
    // Two streams of nearly 2 GiB each (their memory is never touched): together they pass
    // what a file may hold.
    for (const char* name : {"a", "b"}) {
      Ref<IStream> st;
      ASSERT_EQ(s->CreateStream(name, kCreateStream, st.out()), S_OK);
      // A one-byte write at 0x7FFFFFFE makes a stream of 0x7FFFFFFF bytes, the largest allowed.
      // Two such streams exceed what one file may hold.
      ASSERT_EQ(st->Seek(0x7FFFFFFE, STREAM_SEEK_SET, nullptr), S_OK);
      ASSERT_EQ(st->Write("x", 1, nullptr), S_OK);
    }
    // The commit fails, but the old file on disk is untouched.
    EXPECT_EQ(s->Commit(STGC_DEFAULT), STG_E_MEDIUMFULL);
    EXPECT_EQ(fileBytes(path), before);
    EXPECT_EQ(get(s.p, "Enter"), pattern(100, 1));  // still readable
  }  // the release cannot write it either
  EXPECT_EQ(fileBytes(path), before);
  int files = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
  // Only full.cf: the failed commits left no temporary file.
  EXPECT_EQ(files, 1);
}

}  // namespace

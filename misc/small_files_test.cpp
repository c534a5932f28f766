/*
 * Tests the small-files archive by building archives from real files and reading each one back in
 * two ways. readLayout parses the raw bytes at fixed offsets (a 16-byte root, 144-byte entries,
 * self-relative data pointers) without using the library's records, while Open, FindFile and
 * Verify read the same archive through the library. The cases cover case folding, cutting names to
 * 128 characters, empty, unreadable and non-regular sources, ten thousand entries, merging entries
 * of mapped archives, damaged bytes and the 2 GiB limit. Each test, and each table case, builds in
 * its own TempDir.
 */
#include "misc/small_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "misc/file_write_time.h"
#include "platform/testing/special_files.h"
#include "platform/testing/temp_dir.h"

namespace {

using misc::SmallFiles2OneFile;
using platform::testing::TempDir;

// Creates the parent directories first. Where backslash is not a path separator, a source such as
// "a\\b\\Read_Me.Txt" is one file name in the test directory, and only smallFileName's cut on "\\"
// removes the prefix.
void writeFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Reads in native byte order, which small_files.h asserts is little-endian, so this matches the
// stored format.
uint32_t u32(const std::string& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// The archive read from its bytes alone, by the documented offsets, without the library's
// records: the stored names in order and each one's contents.
struct Layout {
  std::vector<std::pair<std::string, std::string>> entries;
};

Layout readLayout(const std::string& b) {
  Layout out;
  EXPECT_GE(b.size(), 16u);
  EXPECT_EQ(u32(b, 0), 0u);   // version
  EXPECT_EQ(u32(b, 12), 0u);  // padding
  const uint32_t count = u32(b, 4);
  if (count == 0) return out;
  // The table pointer at offset 8 is relative to its own address: 8 + rel must land at 16, right
  // after the root.
  EXPECT_EQ(8 + static_cast<int32_t>(u32(b, 8)), 16);  // the table follows the root
  EXPECT_LE(16 + uint64_t{count} * 144, b.size());
  std::string previous;
  for (uint32_t i = 0; i < count; ++i) {
    // Entry i starts at 16 + i × 144; for example, entry 2 starts at 304.
    const size_t at = 16 + size_t{i} * 144;
    const std::string name(b.data() + at, strnlen(b.data() + at, 128));
    // Every name byte after the terminating zero must also be zero, because FindFile compares up
    // to 128 bytes.
    for (size_t k = name.size(); k < 128; ++k) EXPECT_EQ(b[at + k], 0) << "name padding";
    for (char c : name) EXPECT_FALSE(c >= 'a' && c <= 'z') << name;
    if (i > 0) {
      // std::string compares chars as unsigned char, so this checks the same unsigned byte order
      // that FindFile's binary search relies on.
      EXPECT_LT(previous, name) << "sorted by unsigned bytes, no two alike";
    }
    previous = name;
    // The data pointer at entry offset 128 is relative to itself. With two entries the table ends
    // at 16 + 288 = 304, so contents placed at 304 by the entry at 16 give rel = 304 − 144 = 160.
    const int32_t rel = static_cast<int32_t>(u32(b, at + 128));
    const uint32_t size = u32(b, at + 132);
    std::string contents;
    // A zero offset is a null pointer and must come with size 0, which is the same rule Verify
    // applies.
    if (rel != 0) {
      const int64_t data = static_cast<int64_t>(at) + 128 + rel;
      EXPECT_EQ(data % 8, 0) << name;
      EXPECT_GE(data, 16 + int64_t{count} * 144);
      EXPECT_LE(data + size, static_cast<int64_t>(b.size()));
      contents.assign(b.data() + data, size);
    } else {
      EXPECT_EQ(size, 0u) << name;
    }
    out.entries.emplace_back(name, contents);
  }
  return out;
}

// Lookups through the library: the contents of the entry found, or "(null)".
std::string lookup(const SmallFiles2OneFile& root, const std::string& name) {
  const SmallFiles2OneFile::FileDecl* e = root.FindFile(name.c_str());
  if (e == nullptr) return "(null)";
  return std::string(e->data.get() ? e->data.get() : "", e->size);
}

TEST(SmallFiles, BuildsAndFindsTheCasesOfTheFormat) {
  const std::string longName(200, 'q');
  struct Source {
    std::string path;  // relative to the test directory; "" contents and "/dir" as given
    std::string contents;
  };
  struct Case {
    const char* name;
    std::vector<Source> sources;
    std::vector<std::pair<std::string, std::string>> stored;   // name, contents, in order
    std::vector<std::pair<std::string, std::string>> lookups;  // query, contents or "(null)"
  };
  // In the second case, '_' (0x5F) sorts after 'Z' (0x5A) only because names are compared
  // upper-cased, so "AZB" comes before "A_B". The long-name case cuts both sources to the same 128
  // Q's, so the later one replaces the earlier, and a 127-character query misses.
  const Case kCases[] = {
      {"names differing in case, either separator: one entry, the later file",
       {{"a\\b\\Read_Me.Txt", "first"}, {"c/d/read_me.TXT", "second"}},
       {{"READ_ME.TXT", "second"}},
       {{"read_me.txt", "second"}, {"READ_ME.TXT", "second"}, {"Read_Me.Txt", "second"},
        {"readme.txt", "(null)"}}},
      {"underscore after every letter, any case finds",
       {{"a_b", "u"}, {"azb", "z"}, {"ABC", "c"}, {"a", "1"}},
       {{"A", "1"}, {"ABC", "c"}, {"AZB", "z"}, {"A_B", "u"}},
       {{"a_b", "u"}, {"A_B", "u"}, {"aZb", "z"}, {"abc", "c"}, {"a", "1"}, {"ab", "(null)"},
        {"", "(null)"}, {"b", "(null)"}}},
      {"an empty file yields no entry",
       {{"empty.dat", ""}, {"full.dat", "12345678x"}},
       {{"FULL.DAT", "12345678x"}},
       {{"empty.dat", "(null)"}, {"full.dat", "12345678x"}}},
      {"no files: a root with no entries", {}, {}, {{"x", "(null)"}}},
      {"names past 128 characters are stored cut and keyed cut",
       {{longName + "1", "one"}, {longName + "2", "two"}},
       {{std::string(128, 'Q'), "two"}},
       {{longName, "two"}, {std::string(128, 'q'), "two"}, {std::string(127, 'q'), "(null)"}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A fresh directory for each case, so no case sees another case's sources or archive.
    TempDir dir;
    std::list<std::string> paths;
    for (const Source& s : c.sources) {
      writeFile(dir.file(s.path), s.contents);
      paths.push_back(dir.file(s.path));
    }
    const std::string archive = dir.file("pack.sfo");
    ASSERT_TRUE(SmallFiles2OneFile::BuildFile(archive.c_str(), paths));
    // The stored layout is checked from the bytes before the library reads the archive back.
    EXPECT_EQ(readLayout(readFile(archive)).entries, c.stored);

    misc::mmf map;
    SmallFiles2OneFile* root = SmallFiles2OneFile::Open(archive.c_str(), map);
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(SmallFiles2OneFile::Verify(map));
    EXPECT_EQ(root->files.count(), static_cast<int>(c.stored.size()));
    for (const auto& [query, expected] : c.lookups) EXPECT_EQ(lookup(*root, query), expected) << query;
  }
}

TEST(SmallFiles, EntriesKeepTheSourceWriteTime) {
  TempDir dir;
  writeFile(dir.file("t.bin"), "abc");
  // Moves the source's time 1000 hours into the past, so a build that stored the current time
  // instead would not match.
  std::filesystem::last_write_time(dir.file("t.bin"),
                                   std::filesystem::last_write_time(dir.file("t.bin")) - std::chrono::hours(1000));
  FILETIME expected;
  ASSERT_TRUE(GetFileWriteTime(dir.file("t.bin").c_str(), expected));
  ASSERT_TRUE(SmallFiles2OneFile::BuildFile(dir.file("a").c_str(), {dir.file("t.bin")}));
  misc::mmf map;
  const SmallFiles2OneFile* root = SmallFiles2OneFile::Open(dir.file("a").c_str(), map);
  ASSERT_NE(root, nullptr);
  const auto* e = root->FindFile("T.BIN");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(platform::toTicks(e->writeTime), platform::toTicks(expected));
  // A zero time means unknown, so the test first makes sure the expected value is real.
  EXPECT_NE(platform::toTicks(expected), 0u);
}

// A directory, a FIFO and a missing path are all dropped. The type is checked before any open, and
// opening a FIFO for reading with no writer would block.
TEST(SmallFiles, OnlyRegularFilesAreTaken) {
  TempDir dir;
  writeFile(dir.file("ok.txt"), "ok");
  std::filesystem::create_directories(dir.file("folder"));
  ASSERT_TRUE(platform::testing::makeFifo(dir.file("pipe")));
  const std::list<std::string> paths = {dir.file("folder"), dir.file("pipe"), dir.file("missing"),
                                        dir.file("ok.txt")};
  ASSERT_TRUE(SmallFiles2OneFile::BuildFile(dir.file("a").c_str(), paths));  // never blocks
  const Layout l = readLayout(readFile(dir.file("a")));
  ASSERT_EQ(l.entries.size(), 1u);
  EXPECT_EQ(l.entries[0].first, "OK.TXT");
}

TEST(SmallFiles, AFileThatCannotBeReadIsKeptWithoutContents) {
  TempDir dir;
  writeFile(dir.file("open.txt"), "ok");
  writeFile(dir.file("secret"), "hidden");
  namespace fs = std::filesystem;
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_all);
  fs::permissions(dir.file("open.txt"), fs::perms::owner_all | fs::perms::others_read);
  fs::permissions(dir.file("secret"), fs::perms::none);
  // The body runs inside a callback and reports its outcome as an int; codes 1 to 5 name the check
  // that failed.
  const int code = platform::testing::runWithoutOverride([&] {
    if (!SmallFiles2OneFile::BuildFile(dir.file("a").c_str(), {dir.file("secret"), dir.file("open.txt")})) return 1;
    misc::mmf map;
    const SmallFiles2OneFile* root = SmallFiles2OneFile::Open(dir.file("a").c_str(), map);
    // Two entries: the unreadable file still has a positive size from regularFileSize, so it is
    // kept even though its mapping fails.
    if (root == nullptr || root->files.count() != 2) return 2;
    const auto* hidden = root->FindFile("secret");
    if (hidden == nullptr || hidden->size != 0 || hidden->data.get() != nullptr) return 3;
    // The write time stays zero because GetFileWriteTime is called only after the source opens.
    if (hidden->writeTime.dwLowDateTime != 0 || hidden->writeTime.dwHighDateTime != 0) return 4;
    if (lookup(*root, "OPEN.TXT") != "ok") return 5;
    return 0;
  });
  EXPECT_EQ(code, 0);
}

TEST(SmallFiles, TenThousandSmallFilesAreBuiltAndFound) {
  TempDir dir;
  std::list<std::string> paths;
  constexpr int kFiles = 10000;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    // Sizes 1 to 300: the table alone (1.4 MB) is larger than a reserve of contents + 1 MiB.
    writeFile(dir.file("src/" + name), std::string(1 + i % 300, static_cast<char>('a' + i % 26)));
    paths.push_back(dir.file("src/" + name));
  }
  const std::string archive = dir.file("big.sfo");
  ASSERT_TRUE(SmallFiles2OneFile::BuildFile(archive.c_str(), paths));
  const Layout l = readLayout(readFile(archive));
  ASSERT_EQ(l.entries.size(), static_cast<size_t>(kFiles));

  misc::mmf map;
  const SmallFiles2OneFile* root = SmallFiles2OneFile::Open(archive.c_str(), map);
  ASSERT_NE(root, nullptr);
  ASSERT_TRUE(SmallFiles2OneFile::Verify(map));
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "F" + std::to_string(i) + ".TXT";
    const std::string expected(1 + i % 300, static_cast<char>('a' + i % 26));
    // Odd indices look up upper-case names and even ones lower-case, so both spellings are
    // exercised on every part of the table.
    ASSERT_EQ(lookup(*root, i % 2 ? name : "f" + std::to_string(i) + ".txt"), expected) << name;
  }
  // "F10000.TXT" sorts among real names without matching any, and "F" is a prefix of every name
  // but equal to none.
  EXPECT_EQ(root->FindFile("F10000.TXT"), nullptr);
  EXPECT_EQ(root->FindFile("F"), nullptr);
}

TEST(SmallFiles, EntriesOfOpenArchivesAreMergedAndRepackedInPlace) {
  TempDir dir;
  writeFile(dir.file("1/x.txt"), "x of one");
  writeFile(dir.file("1/y.txt"), "y");
  writeFile(dir.file("2/X.TXT"), "x of two");
  writeFile(dir.file("2/z.txt"), "zz");
  ASSERT_TRUE(SmallFiles2OneFile::BuildFile(dir.file("one").c_str(), {dir.file("1/x.txt"), dir.file("1/y.txt")}));
  ASSERT_TRUE(SmallFiles2OneFile::BuildFile(dir.file("two").c_str(), {dir.file("2/X.TXT"), dir.file("2/z.txt")}));
  misc::mmf m1, m2;
  SmallFiles2OneFile* a = SmallFiles2OneFile::Open(dir.file("one").c_str(), m1);
  SmallFiles2OneFile* b = SmallFiles2OneFile::Open(dir.file("two").c_str(), m2);
  ASSERT_TRUE(a && b);
  std::list<SmallFiles2OneFile::FileDecl*> entries;
  // These pointers point into the mappings m1 and m2, which must stay open until BuildFile
  // returns.
  for (auto& e : a->files) entries.push_back(&e);
  for (auto& e : b->files) entries.push_back(&e);
  // Written over the first archive while it is mapped: its readers keep the old bytes.
  ASSERT_TRUE(SmallFiles2OneFile::BuildFile(dir.file("one").c_str(), entries));
  // The old mapping of "one" still shows its own contents after the new file replaces it.
  EXPECT_EQ(lookup(*a, "x.txt"), "x of one");
  const std::vector<std::pair<std::string, std::string>> merged = {
      {"X.TXT", "x of two"}, {"Y.TXT", "y"}, {"Z.TXT", "zz"}};
  EXPECT_EQ(readLayout(readFile(dir.file("one"))).entries, merged);
  misc::mmf m3;
  const SmallFiles2OneFile* c = SmallFiles2OneFile::Open(dir.file("one").c_str(), m3);
  ASSERT_NE(c, nullptr);
  // The write time is copied from the source entry, not taken from the archive file.
  EXPECT_EQ(c->FindFile("x.TXT")->writeTime.dwLowDateTime, b->FindFile("x.txt")->writeTime.dwLowDateTime);
}

TEST(SmallFiles, DamagedArchivesAreRefused) {
  TempDir dir;
  writeFile(dir.file("s/a"), "aaaa");
  writeFile(dir.file("s/b"), "bbbb");
  ASSERT_TRUE(SmallFiles2OneFile::BuildFile(dir.file("good").c_str(), {dir.file("s/a"), dir.file("s/b")}));
  const std::string good = readFile(dir.file("good"));
  // Returns a copy of the good archive with four bytes at `at` replaced by v.
  auto with = [&](size_t at, uint32_t v) {
    std::string b = good;
    std::memcpy(b.data() + at, &v, 4);
    return b;
  };
  struct Case {
    const char* name;
    std::string bytes;
    bool opens, verifies;
  };
  const Case kCases[] = {
      {"good", good, true, true},
      {"shorter than the root", good.substr(0, 11), false, false},
      {"just the root", good.substr(0, 12), false, false},  // its two entries are missing
      {"version 1", with(0, 1), false, false},
      {"negative count", with(4, 0x80000000u), false, false},
      {"count past the end", with(4, 1000), false, false},
      {"table before the file", with(8, 0xFFFF0000u), false, false},
      {"misaligned table", with(8, 9), false, false},
      {"contents past the end", with(16 + 132, 0x7FFFFFFF), true, false},
      {"contents before the file", with(16 + 128, 0x90000000u), true, false},
      {"no contents but a size", with(16 + 128, 0), true, false},
      {"truncated contents", good.substr(0, good.size() - 8), true, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    writeFile(dir.file("bad"), c.bytes);
    misc::mmf map;
    SmallFiles2OneFile* root = SmallFiles2OneFile::Open(dir.file("bad").c_str(), map);
    EXPECT_EQ(root != nullptr, c.opens);
    if (root) {
      EXPECT_EQ(SmallFiles2OneFile::Verify(map), c.verifies);
      // Every case that opens damages only contents, never the table, so FindFile still finds "A"
      // even where Verify fails.
      EXPECT_NE(root->FindFile("A"), nullptr);  // the table itself is sound
    }
  }
  misc::mmf map;
  EXPECT_EQ(SmallFiles2OneFile::Open(dir.file("missing").c_str(), map), nullptr);
  // Open returns null and leaves the reason in the mmf.
  EXPECT_NE(map.GetError(), nullptr);
}

TEST(SmallFiles, AnArchiveOver2GiBIsRefusedBeforeAnythingIsWritten) {
  TempDir dir;
  // A sparse file of 3 GiB: counted in 64 bits, the total is refused, the old archive kept.
  const std::string huge = dir.file("huge");
  { std::ofstream(huge, std::ios::binary); }
  // 3 << 30 is 3221225472 bytes, which exceeds INT32_MAX (2147483647). imageBytes throws while the
  // arguments of startImage are evaluated, before Create touches anything.
  std::filesystem::resize_file(huge, 3ull << 30);
  writeFile(dir.file("archive"), "old");
  EXPECT_THROW(SmallFiles2OneFile::BuildFile(dir.file("archive").c_str(), {huge}), misc::error);
  // The old archive keeps its bytes because the throw happens before anything is written.
  EXPECT_EQ(readFile(dir.file("archive")), "old");
}

}  // namespace

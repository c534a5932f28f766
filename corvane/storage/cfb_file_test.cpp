// The writer and the reader of compound files together: round trips at the sizes where the
// layout changes, the directory's red-black tree, and damaged files built from good ones.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "corvane/storage/cfb_format.h"
#include "corvane/storage/cfb_name.h"
#include "corvane/storage/cfb_reader.h"
#include "corvane/storage/cfb_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Deterministic bytes: each is the top 8 bits of the next value of the state x = x * 1664525 +
// 1013904223. The same n and seed always give the same bytes, so a test can rebuild the expected
// content, as pattern(5000, 1) is rebuilt for "A".
Bytes pattern(size_t n, uint32_t seed) {
  Bytes b(n);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& c : b) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<uint8_t>(x >> 24);
  }
  return b;
}

struct Named {
  std::u16string name;
  Bytes bytes;
};

// Each stream is given to the writer in two pieces: a 1-byte stream has half 0 and gives one
// piece, an empty one gives none. The written size must equal what fileSize predicts for the same
// contents.
Bytes build(const std::vector<Named>& streams) {
  std::vector<cfb::StreamContent> contents;
  for (const Named& s : streams) {
    cfb::StreamContent c;
    c.name = s.name;
    // Two pieces, to check that the writer joins them.
    const size_t half = s.bytes.size() / 2;
    if (half) c.pieces.push_back({s.bytes.data(), half});
    if (s.bytes.size() > half) c.pieces.push_back({s.bytes.data() + half, s.bytes.size() - half});
    contents.push_back(std::move(c));
  }
  cfb::VectorSink sink;
  EXPECT_TRUE(cfb::writeFile(contents, nullptr, sink));
  EXPECT_EQ(sink.bytes.size(), cfb::fileSize(contents));
  return sink.bytes;
}

// Builds the entry's chain, checks that it covers exactly the entry's size, and reads it all from
// position 0.
Bytes readAll(const cfb::Reader& r, const cfb::Entry& e) {
  cfb::Chain chain;
  EXPECT_TRUE(r.chain(e, chain));
  EXPECT_EQ(chain.size(), e.size);
  Bytes out(e.size);
  EXPECT_EQ(chain.read(r.data(), 0, out.data(), out.size()), out.size());
  return out;
}

// Expects one entry more than the streams, the root. Each stream must be found under the root
// (entry 0) and be a mini stream exactly when its size is from 1 to 4095.
void expectSame(const Bytes& file, const std::vector<Named>& streams) {
  cfb::Reader r;
  ASSERT_TRUE(r.open(file.data(), file.size())) << r.fault().what << " at " << r.fault().offset;
  EXPECT_EQ(r.version(), 3);
  ASSERT_EQ(r.entries().size(), streams.size() + 1);
  for (const Named& s : streams) {
    SCOPED_TRACE(cfb::nameToUtf8(s.name));
    int i = r.find(0, s.name);
    ASSERT_GE(i, 0);
    const cfb::Entry& e = r.entries()[static_cast<size_t>(i)];
    EXPECT_EQ(e.name, s.name);
    EXPECT_EQ(e.size, s.bytes.size());
    EXPECT_EQ(e.mini, !s.bytes.empty() && s.bytes.size() < 4096);
    EXPECT_EQ(readAll(r, e), s.bytes);
  }
}

cfb::Header headerOf(const Bytes& f) {
  cfb::Header h;
  std::memcpy(&h, f.data(), sizeof h);
  return h;
}

// The 512-byte header fills the place of sector -1, so sector 0 starts at 512 and sector 3 at
// 2048; valid only for 512-byte sectors.
uint64_t sectorOffset(uint32_t s) { return (uint64_t{s} + 1) * 512; }

// Directory entry `id` of a file we wrote (its directory is one run of sectors).
uint64_t entryOffset(const Bytes& f, uint32_t id) {
  // Directory entries are 128 bytes, four to a 512-byte sector, laid out one after another.
  return sectorOffset(headerOf(f).firstDirectorySector) + uint64_t{id} * 128;
}

cfb::DirEntry entryAt(const Bytes& f, uint32_t id) {
  cfb::DirEntry d;
  std::memcpy(&d, f.data() + entryOffset(f, id), sizeof d);
  return d;
}

void putEntry(Bytes& f, uint32_t id, const cfb::DirEntry& d) {
  std::memcpy(f.data() + entryOffset(f, id), &d, sizeof d);
}

// FAT entry of sector s (the first FAT sectors are listed in the header).
uint64_t fatOffset(const Bytes& f, uint32_t s) {
  // A 512-byte FAT sector holds 128 four-byte entries: sector 130 is entry 2 of the FAT sector
  // named by difat[1], 8 bytes in.
  return sectorOffset(headerOf(f).difat[s / 128]) + (s % 128) * 4;
}

// Writes the four bytes in host byte order.
void putWord(Bytes& f, uint64_t at, uint32_t w) { std::memcpy(f.data() + at, &w, 4); }

TEST(CfbFile, RoundTripsAtTheSizesWhereTheLayoutChanges) {
  // Sizes on both sides of 64 (mini sector), 512 (sector) and 4096 (mini stream cutoff), plus
  // empty and large.
  const size_t sizes[] = {0, 1, 63, 64, 65, 4095, 4096, 4097, 511, 512, 513, 100000};
  std::vector<Named> streams;
  uint32_t seed = 1;
  // seed rises with every size, so each stream gets a different letter in its name and different
  // bytes.
  for (size_t n : sizes) streams.push_back({u"s" + cfb::nameKey(std::u16string(1, char16_t(u'a' + seed))), pattern(n, seed++)});
  expectSame(build(streams), streams);
  // Each size alone, too: the mini stream and the mini FAT appear and vanish.
  for (size_t n : sizes) {
    SCOPED_TRACE(n);
    std::vector<Named> one = {{u"Enter", pattern(n, 7)}};
    Bytes f = build(one);
    expectSame(f, one);
    const cfb::Header h = headerOf(f);
    // An empty stream has no sectors at all, neither mini nor regular.
    const bool mini = n > 0 && n < 4096;
    EXPECT_EQ(h.firstMiniFatSector == cfb::kEndOfChain, !mini);
    EXPECT_EQ(h.firstDifatSector, cfb::kEndOfChain);
    EXPECT_EQ(entryAt(f, 1).startSector == cfb::kEndOfChain, n == 0);
    // The root's size is the mini stream's, rounded up to whole 64-byte mini sectors: n = 65 gives
    // 128, and n = 4096 gives 0 because that stream lies in regular sectors.
    EXPECT_EQ(entryAt(f, 0).sizeLow, mini ? ((n + 63) / 64) * 64 : 0u);
  }
}

TEST(CfbFile, EmptyFileAndHeaderFields) {
  Bytes f = build({});
  // The minimum: header, one FAT sector and one directory sector holding the root.
  EXPECT_EQ(f.size(), 3u * 512);  // header, FAT, directory
  const cfb::Header h = headerOf(f);
  EXPECT_EQ(h.majorVersion, 3);
  EXPECT_EQ(h.minorVersion, 0x3E);
  EXPECT_EQ(h.sectorShift, 9);
  EXPECT_EQ(h.fatSectors, 1u);
  // Only one FAT sector is listed, so the next header slot is free.
  EXPECT_EQ(h.difat[1], cfb::kFreeSect);
  cfb::Reader r;
  ASSERT_TRUE(r.open(f.data(), f.size())) << r.fault().what;
  EXPECT_EQ(r.entries().size(), 1u);
  // Unused directory entries are empty: zero, with no links.
  for (uint32_t id = 1; id < 4; ++id) {
    cfb::DirEntry d = entryAt(f, id);
    EXPECT_EQ(d.left, cfb::kNoStream);
    EXPECT_EQ(d.right, cfb::kNoStream);
    EXPECT_EQ(d.child, cfb::kNoStream);
    // The links are zeroed so the remaining bytes can be compared with an all-zero entry.
    d.left = d.right = d.child = 0;
    const cfb::DirEntry zero{};
    EXPECT_EQ(std::memcmp(&d, &zero, sizeof d), 0);
  }
}

// Checks the siblings under the root: a search tree in the format's order and a valid
// red-black tree (black root, no red child of a red node, equal black count on every path).
void checkTree(const Bytes& f, uint32_t n) {
  std::vector<std::u16string> inOrder;
  uint32_t visited = 0;
  // Returns the black height of the subtree, counting a missing child as 1, so a black leaf gives
  // 2 and a red leaf gives 1. Names are collected in in-order, left subtree first.
  std::function<int(uint32_t, bool)> walk = [&](uint32_t id, bool parentRed) -> int {
    if (id == cfb::kNoStream) return 1;
    ++visited;
    const cfb::DirEntry d = entryAt(f, id);
    const bool red = d.color == cfb::kRed;
    EXPECT_FALSE(red && parentRed) << "red under red at " << id;
    int l = walk(d.left, red);
    // nameLength counts bytes including the terminating zero: "Data" is stored with 10, which
    // gives 4 characters.
    inOrder.emplace_back(d.name, d.nameLength / 2 - 1);
    int r = walk(d.right, red);
    EXPECT_EQ(l, r) << "black heights differ under " << id;
    return l + (red ? 0 : 1);
  };
  const cfb::DirEntry root = entryAt(f, 0);
  if (root.child != cfb::kNoStream) {
    EXPECT_EQ(entryAt(f, root.child).color, cfb::kBlack);
  }
  walk(root.child, false);
  EXPECT_EQ(visited, n);
  // Strictly increasing under compareNames, so names equal in that order also fail.
  for (size_t i = 1; i < inOrder.size(); ++i)
    EXPECT_LT(cfb::compareNames(inOrder[i - 1], inOrder[i]), 0) << i;
}

TEST(CfbFile, SiblingsFormAValidRedBlackTree) {
  // Every count from 0 to 70 gives a different tree shape and a different rebalancing path.
  for (uint32_t n = 0; n <= 70; ++n) {
    SCOPED_TRACE(n);
    std::vector<Named> streams;
    // Names of mixed length and case, given in no particular order.
    for (uint32_t i = 0; i < n; ++i) {
      // Prefix x or Y, then 0 to 4 z's, then i's base-7 digits lowest first, so each name is
      // distinct: i = 8 gives "Yzzz11", and i = 0 gives "x".
      std::u16string name = (i % 3 == 0 ? u"x" : u"Y") + std::u16string(i % 5, u'z');
      for (uint32_t k = i; k > 0; k /= 7) name += char16_t(u'0' + k % 7);
      streams.push_back({name, {}});
    }
    Bytes f = build(streams);
    checkTree(f, n);
  }
}

TEST(CfbFile, ManyStreamsOfRandomSizes) {
  // A fixed seed keeps the sizes repeatable; sizes from 0 to 8999 mix mini and regular streams.
  std::mt19937 rng(22);
  std::vector<Named> streams;
  for (int i = 0; i < 300; ++i)
    streams.push_back({u"stream" + cfb::nameKey(std::u16string(1, char16_t(0x430 + i % 32))) +
                           char16_t(u'0' + i / 32) + char16_t(u'a' + i % 26),
                       pattern(rng() % 9000, static_cast<uint32_t>(i))});
  Bytes f = build(streams);
  expectSame(f, streams);
  checkTree(f, 300);
}

TEST(CfbFile, LargeStreamNeedsTheDifat) {
  // 110 FAT sectors cover 14080 sectors: a stream that fills them needs a DIFAT sector.
  std::vector<Named> streams = {{u"big", pattern(110 * 128 * 512, 3)}, {u"small", pattern(10, 4)}};
  Bytes f = build(streams);
  const cfb::Header h = headerOf(f);
  EXPECT_GT(h.fatSectors, 109u);
  EXPECT_EQ(h.difatSectors, 1u);
  EXPECT_NE(h.firstDifatSector, cfb::kEndOfChain);
  expectSame(f, streams);
}

TEST(CfbFile, DuplicateNamesAreRefused) {
  // The two names differ only in case, which the writer treats as the same name.
  std::vector<cfb::StreamContent> c(2);
  c[0].name = u"Table";
  c[1].name = u"TABLE";
  cfb::VectorSink sink;
  EXPECT_FALSE(cfb::writeFile(c, nullptr, sink));
}

// A good file with a large stream "A" (10 sectors) and a mini stream "b" (2 mini sectors).
Bytes goodFile() {
  // 5000 bytes need 10 sectors of 512 bytes (4608 < 5000 ≤ 5120); 100 bytes need 2 mini sectors of
  // 64. Entry 1 is "A" and entry 2 is "b".
  return build({{u"A", pattern(5000, 1)}, {u"b", pattern(100, 2)}});
}

TEST(CfbFile, DamagedFilesGiveACleanFault) {
  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
    const char* fault;  // a part of the fault's text
  };
  // First sector of "A"'s chain; the damages below are placed relative to it.
  auto aStart = [](const Bytes& f) { return entryAt(f, 1).startSector; };
  const Case cases[] = {
      {"cyclic FAT", [&](Bytes& f) { putWord(f, fatOffset(f, aStart(f) + 1), aStart(f)); },
       "used twice"},
      {"sector past the end", [&](Bytes& f) { putWord(f, fatOffset(f, aStart(f)), 100000); },
       "past the end"},
      {"FAT points at a free marker", [&](Bytes& f) { putWord(f, fatOffset(f, aStart(f) + 3), cfb::kFreeSect); },
       "past the end"},
      {"directory loop",
       [](Bytes& f) {
         cfb::DirEntry d = entryAt(f, 1);
         // Entry 1 is under entry 2 in the tree, so linking back to it makes a cycle.
         d.left = 2;  // entry 2 is the tree's root
         putEntry(f, 1, d);
       },
       "reached twice"},
      {"link past the directory",
       [](Bytes& f) {
         cfb::DirEntry d = entryAt(f, 1);
         d.right = 4000;
         putEntry(f, 1, d);
       },
       "the directory has 4"},
      {"unallocated entry in the tree",
       [](Bytes& f) {
         cfb::DirEntry d = entryAt(f, 1);
         // With only two streams, directory entry 3 is an unused entry.
         d.right = 3;
         putEntry(f, 1, d);
       },
       "is a unallocated"},
      {"size beyond its chain",
       [](Bytes& f) {
         cfb::DirEntry d = entryAt(f, 1);
         // 6000 bytes need 12 sectors (5632 < 6000 ≤ 6144), but the chain has 10.
         d.sizeLow = 6000;
         putEntry(f, 1, d);
       },
       "ends after 10 of its 12 sectors"},
      {"mini size beyond the mini stream",
       [](Bytes& f) {
         cfb::DirEntry d = entryAt(f, 2);
         // 300 bytes need 5 mini sectors; the mini stream holds 2.
         d.sizeLow = 300;
         putEntry(f, 2, d);
       },
       "the mini stream has 2"},
      {"size beyond the file",
       [](Bytes& f) {
         cfb::DirEntry d = entryAt(f, 1);
         // 0x7FFFFFFF bytes rounded up to 512-byte sectors is 4194304 sectors.
         d.sizeLow = 0x7FFFFFFF;
         putEntry(f, 1, d);
       },
       "needs 4194304 sectors"},
      {"two names equal without case",
       [](Bytes& f) {
         cfb::DirEntry d = entryAt(f, 2);
         // Renames "b" to "a", which matches "A" when case is ignored.
         d.name[0] = u'a';
         putEntry(f, 2, d);
       },
       "a second element named"},
      {"bad name length",
       [](Bytes& f) {
         cfb::DirEntry d = entryAt(f, 2);
         // An odd byte count cannot be a whole number of UTF-16 characters.
         d.nameLength = 65;
         putEntry(f, 2, d);
       },
       "name length 65"},
      {"root is not a root",
       [](Bytes& f) {
         cfb::DirEntry d = entryAt(f, 0);
         d.type = cfb::kStream;
         putEntry(f, 0, d);
       },
       "not the root"},
      {"FAT sector count beyond the file", [](Bytes& f) { putWord(f, offsetof(cfb::Header, fatSectors), 0x7FFFFFFF); },
       "FAT sectors; the file has"},
      {"FAT sector past the end", [](Bytes& f) { putWord(f, offsetof(cfb::Header, difat), 5000); },
       "past the end"},
      {"no signature", [](Bytes& f) { f[0] = 0; }, "signature"},
      {"version 2", [](Bytes& f) { f[offsetof(cfb::Header, majorVersion)] = 2; }, "version 2"},
      {"version 4 with small sectors", [](Bytes& f) { f[offsetof(cfb::Header, majorVersion)] = 4; },
       "sector shift 9 in a version 4 file"},
      {"byte order", [](Bytes& f) { f[offsetof(cfb::Header, byteOrder)] = 0xFF; }, "byte order"},
      {"cut at the stream", [](Bytes& f) { f.resize(512 * 8); }, "needs 10 sectors; the file has 7"},
      {"cut in the header", [](Bytes& f) { f.resize(100); }, "too short"},
      {"directory chain loops", [](Bytes& f) {
         // The directory sector's FAT entry points to itself.
         const uint32_t dir = headerOf(f).firstDirectorySector;
         putWord(f, fatOffset(f, dir), dir);
       }, "the directory: sector"},
      {"mini FAT chain loops", [](Bytes& f) {
         const uint32_t mf = headerOf(f).firstMiniFatSector;
         putWord(f, fatOffset(f, mf), mf);
       }, "the mini FAT: sector"},
      {"mini chain loops",
       [](Bytes& f) {
         const cfb::Header h = headerOf(f);
         const uint32_t first = entryAt(f, 2).startSector;
         // The mini FAT is read as an array: mini sector first's entry is made to point to itself.
         putWord(f, sectorOffset(h.firstMiniFatSector) + first * 4, first);
       },
       "mini sector 0 is used twice"},
  };
  // The undamaged file must open first, so each fault comes from that case's damage alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes f = goodFile();
    {
      cfb::Reader good;
      ASSERT_TRUE(good.open(f.data(), f.size()));
    }
    c.damage(f);
    cfb::Reader r;
    EXPECT_FALSE(r.open(f.data(), f.size()));
    EXPECT_NE(r.fault().what.find(c.fault), std::string::npos) << r.fault().what;
    // The fault's offset must lie inside the file, or inside the header's sector for a cut file.
    EXPECT_LT(r.fault().offset, std::max<size_t>(f.size(), 512));
  }
}

// Sets up a directory entry by hand.
cfb::DirEntry makeEntry(std::u16string_view name, uint8_t type, uint32_t start, uint64_t size) {
  cfb::DirEntry d{};
  std::memcpy(d.name, name.data(), name.size() * 2);
  d.nameLength = static_cast<uint16_t>((name.size() + 1) * 2);
  d.type = type;
  d.color = cfb::kBlack;
  d.left = d.right = d.child = cfb::kNoStream;
  d.startSector = start;
  d.sizeLow = static_cast<uint32_t>(size);
  d.sizeHigh = static_cast<uint32_t>(size >> 32);
  return d;
}

TEST(CfbFile, ReadsVersion4WithAStorageInside) {
  // Built by hand: 4096-byte sectors; FAT, directory, mini FAT, mini stream, then "Data" over
  // two sectors; a storage "Folder" holds the mini stream "Inner".
  const uint32_t ss = 4096;
  // The header takes the place of sector -1, so 7 × 4096 bytes hold the header and sectors 0 to 5.
  Bytes f(ss * 7, 0);
  cfb::Header h{};
  std::memcpy(h.signature, cfb::kSignature, 8);
  h.minorVersion = 0x3E;
  h.majorVersion = 4;
  h.byteOrder = 0xFFFE;
  h.sectorShift = 12;
  h.miniSectorShift = 6;
  h.directorySectors = 1;
  h.fatSectors = 1;
  h.firstDirectorySector = 1;
  h.miniStreamCutoff = 4096;
  h.firstMiniFatSector = 2;
  h.miniFatSectors = 1;
  h.firstDifatSector = cfb::kEndOfChain;
  for (uint32_t& d : h.difat) d = cfb::kFreeSect;
  h.difat[0] = 0;
  std::memcpy(f.data(), &h, sizeof h);
  auto sector = [&](uint32_t s) { return uint64_t{s + 1} * ss; };
  // Sector 0 is the FAT, 1 the directory, 2 the mini FAT and 3 the mini stream, and "Data" runs 4
  // → 5: 5000 bytes need two 4096-byte sectors.
  const uint32_t fat[] = {cfb::kFatSect, cfb::kEndOfChain, cfb::kEndOfChain, cfb::kEndOfChain, 5, cfb::kEndOfChain};
  for (uint32_t i = 0; i < 1024; ++i) putWord(f, sector(0) + i * 4, i < 6 ? fat[i] : cfb::kFreeSect);
  // Mini sector 0 leads to 1, then the chain ends: "Inner"'s 100 bytes need two 64-byte mini
  // sectors.
  for (uint32_t i = 0; i < 1024; ++i) putWord(f, sector(2) + i * 4, i == 0 ? 1 : i == 1 ? cfb::kEndOfChain : cfb::kFreeSect);
  // The root holds the mini stream: sector 3, 128 bytes, that is two mini sectors.
  cfb::DirEntry root = makeEntry(u"Root Entry", cfb::kRoot, 3, 128);
  root.child = 1;
  cfb::DirEntry data = makeEntry(u"Data", cfb::kStream, 4, 5000);
  // "Folder" is the right sibling of "Data" under the root, and "Inner" is Folder's only child.
  data.right = 2;
  cfb::DirEntry folder = makeEntry(u"Folder", cfb::kStorage, 0, 0);
  folder.child = 3;
  cfb::DirEntry inner = makeEntry(u"Inner", cfb::kStream, 0, 100);
  const cfb::DirEntry entries[] = {root, data, folder, inner};
  for (uint32_t i = 0; i < 4; ++i) std::memcpy(f.data() + sector(1) + i * 128, &entries[i], 128);
  // A 4096-byte sector holds 32 entries; the unused ones get no-stream links.
  for (uint32_t i = 4; i < 32; ++i) {
    cfb::DirEntry empty{};
    empty.left = empty.right = empty.child = cfb::kNoStream;
    std::memcpy(f.data() + sector(1) + i * 128, &empty, 128);
  }
  const Bytes dataBytes = pattern(5000, 11), innerBytes = pattern(100, 12);
  std::memcpy(f.data() + sector(4), dataBytes.data(), dataBytes.size());
  std::memcpy(f.data() + sector(3), innerBytes.data(), innerBytes.size());

  cfb::Reader r;
  ASSERT_TRUE(r.open(f.data(), f.size())) << r.fault().what << " at " << r.fault().offset;
  EXPECT_EQ(r.version(), 4);
  EXPECT_EQ(r.sectorSize(), 4096u);
  ASSERT_EQ(r.entries().size(), 4u);
  // Looked up with a name in another case than "Data", which must still match.
  const int di = r.find(0, u"DATA");
  ASSERT_GE(di, 0);
  EXPECT_EQ(readAll(r, r.entries()[static_cast<size_t>(di)]), dataBytes);
  EXPECT_LT(r.find(0, u"Inner"), 0);  // not at the root
  // Searches under entry 2, "Folder", where "Inner" is.
  const int ii = r.find(2, u"inner");
  ASSERT_GE(ii, 0);
  const cfb::Entry& e = r.entries()[static_cast<size_t>(ii)];
  EXPECT_EQ(r.path(e), "Folder/Inner");
  EXPECT_TRUE(e.mini);
  EXPECT_EQ(readAll(r, e), innerBytes);

  // Version 4 sizes are 64-bit: a high word makes "Data" far larger than its chain.
  data.sizeHigh = 1;
  std::memcpy(f.data() + sector(1) + 128, &data, 128);
  EXPECT_FALSE(r.open(f.data(), f.size()));
}

TEST(CfbFile, Version3IgnoresTheHighWordOfSizes) {
  Bytes f = goodFile();
  cfb::DirEntry d = entryAt(f, 1);
  // The reader must use only sizeLow in a version 3 file.
  d.sizeHigh = 0xDEADBEEF;  // left uninitialised by some old writers
  putEntry(f, 1, d);
  cfb::Reader r;
  ASSERT_TRUE(r.open(f.data(), f.size())) << r.fault().what;
  EXPECT_EQ(r.entries()[static_cast<size_t>(r.find(0, u"A"))].size, 5000u);
}

TEST(CfbFile, ChainLongerThanItsSizeIsRead) {
  // Some writers leave a sector too many on a chain; the stream is its size, no more.
  Bytes f = goodFile();
  cfb::DirEntry d = entryAt(f, 1);
  // 4700 bytes still need 10 sectors (4608 < 4700), so the chain holds 5120 bytes and the stream
  // must stop at 4700.
  d.sizeLow = 4700;
  putEntry(f, 1, d);
  cfb::Reader r;
  ASSERT_TRUE(r.open(f.data(), f.size())) << r.fault().what;
  const cfb::Entry& e = r.entries()[static_cast<size_t>(r.find(0, u"a"))];
  Bytes want = pattern(5000, 1);
  want.resize(4700);
  EXPECT_EQ(readAll(r, e), want);
}

TEST(CfbFile, ChainReadsAcrossRunsFromAnyPosition) {
  cfb::Chain c;
  c.append(1000, 10);
  // 1000 + 10 = 1010, so this run extends the first one to 15 bytes: 3 runs, 15 + 20 + 7 = 42
  // bytes.
  c.append(1010, 5);  // joins the first run
  c.append(3000, 20);
  c.append(100, 7);
  ASSERT_EQ(c.runs().size(), 3u);
  EXPECT_EQ(c.size(), 42u);
  Bytes file(4000);
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 7);
  Bytes want;
  for (uint64_t at : {1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009, 1010, 1011, 1012, 1013, 1014})
    want.push_back(file[at]);
  for (uint64_t at = 3000; at < 3020; ++at) want.push_back(file[at]);
  for (uint64_t at = 100; at < 107; ++at) want.push_back(file[at]);
  // Each read asks for 50 bytes, more than is left, so it must return 42 - pos bytes, also 0 at
  // the end.
  for (uint64_t pos = 0; pos <= 42; ++pos) {
    Bytes got(50, 0xEE);
    size_t n = c.read(file.data(), pos, got.data(), 50);
    ASSERT_EQ(n, 42 - pos);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + static_cast<long>(n), want.begin() + static_cast<long>(pos)));
  }
  // 30 bytes keep the 15-byte run and 15 bytes of the 20-byte run; 15 bytes keep only the first
  // run.
  c.truncate(30);
  EXPECT_EQ(c.size(), 30u);
  EXPECT_EQ(c.runs().size(), 2u);
  c.truncate(15);
  EXPECT_EQ(c.runs().size(), 1u);
}

}  // namespace

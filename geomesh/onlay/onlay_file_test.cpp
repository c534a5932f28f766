/*
 * Tests OnLayFile on files that OloBytes builds from a small sample, written to a temporary folder
 * and opened. The cases read every field back, try indices outside the file and a closed file, and
 * check the header and section tests that decide whether a file opens. Others leave out bad
 * records while keeping the rest, check the offset a fault names, read names that fill their
 * fields, refer to one record over and over, and walk damaged copies. Most also run Verify on the
 * same bytes and expect the same verdict as Open.
 */
#include "geomesh/onlay/onlay_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "geomesh/onlay/testing/olo_writer.h"
#include "platform/testing/temp_dir.h"

namespace {

using onlay::testing::fan;
using onlay::testing::OloBytes;
using platform::testing::TempDir;
using Square = onlay::testing::Square;

std::vector<Square> sample() {
  // Three triangles of 6 bytes make 18 bytes, so a vertex array placed right after them starts off
  // a 4-byte boundary; the read test checks that verticesData is misaligned.
  onlay::testing::Onlay odd = fan("Grass.dds", 0, 0, 3);  // 18 bytes of triangles: vertices at odd offsets
  // Sets the two bytes after vertexCount; the count must still read as 5, so it is taken as 16
  // bits alone.
  odd.high = 0x7777;                                        // not part of the vertex count
  // Square (3, 4) at level 0 has Field with two onlays and Road with one, square (-1, 2) at level
  // 1 has Town with one, and the level 2 square has no groups; the expected counts in the tests
  // below come from this.
  return {Square{intpoint(3, 4), 0, 11, {{"Field", {odd, fan("corn.dds", 5, 5, 1)}}, {"Road", {fan("asphalt", 1, 1, 2)}}}},
          Square{intpoint(-1, 2), 1, 12, {{"Town", {fan("roofs", 2, 2, 1)}}}},
          Square{intpoint(0, 0), 2, 13, {}}};
}

// dir is declared before file, so the file and its mapping are destroyed before the temporary
// folder.
struct Opened {
  TempDir dir;
  OnLayFile file;
  bool ok;
  explicit Opened(const std::vector<char>& bytes) {
    const std::string path = dir.file("a.olo");
    OloBytes::writeBytes(path, bytes);
    ok = file.Open(path.c_str());
  }
};

TEST(OnLayFile, ReadsEveryRecordOfAWrittenFile) {
  OloBytes b(sample());
  Opened o(b.bytes);
  ASSERT_TRUE(o.ok) << o.file.GetError();
  EXPECT_STREQ(o.file.GetError(), "");
  EXPECT_FALSE(!o.file);
  ASSERT_EQ(o.file.getSquareCount(), 3);
  const OnLaySquareSection::Square* s = o.file.getSquare(0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(intpoint(s->pos), intpoint(3, 4));  // fields of byte-aligned records: copies
  EXPECT_EQ(int{s->level}, 0);
  EXPECT_EQ(int{s->attribute}, 11);
  auto groups = o.file.getGroups(0);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].record->getName(), "Field");
  auto onlays = o.file.getOnlays(groups[0]);
  ASSERT_EQ(onlays.size(), 2u);
  const OnLaySquareSection::OnLay& first = *onlays[0];
  // Built again without the change to the spare bytes, as the reference for faces and vertices.
  const onlay::testing::Onlay want = fan("Grass.dds", 0, 0, 3);
  EXPECT_EQ(first.getTexture(), "Grass.dds");
  EXPECT_EQ(int{first.vertexCount}, 5);  // the two bytes after it do not count
  ASSERT_EQ(int{first.faceCount}, 3);
  EXPECT_NE(reinterpret_cast<uintptr_t>(first.verticesData()) % 4, 0u);  // read where it lies
  for (int i = 0; i < 3; ++i) EXPECT_EQ(first.getFace(i), want.faces[static_cast<size_t>(i)]);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(first.getVertex(i).x, want.verts[static_cast<size_t>(i)].x);
    EXPECT_EQ(first.getVertex(i).z, want.verts[static_cast<size_t>(i)].z);
    EXPECT_EQ(first.getNormal(i).y, 1.0f);
    // The expected texture coordinate of each vertex is its x and z.
    EXPECT_EQ(first.getTVertex(i), (ltv2V{want.verts[static_cast<size_t>(i)].x, want.verts[static_cast<size_t>(i)].z}));
  }
  EXPECT_EQ(int{o.file.getSquare(2)->level}, 2);
  EXPECT_TRUE(o.file.getGroups(2).empty());
}

TEST(OnLayFile, IndexesOutsideAndAClosedFileAnswerNothing) {
  Opened o(OloBytes(sample()).bytes);
  ASSERT_TRUE(o.ok);
  // Below zero, exactly the count, and far past it.
  for (int i : {-1, 3, 1 << 30}) {
    EXPECT_EQ(o.file.getSquare(i), nullptr);
    EXPECT_TRUE(o.file.getGroups(i).empty());
  }
  o.file.Close();
  EXPECT_TRUE(!o.file);
  EXPECT_EQ(o.file.getSquareCount(), 0);
  EXPECT_EQ(o.file.getSquare(0), nullptr);
  // An object that was never opened answers like a closed one, and Open with a null path fails.
  OnLayFile never;
  EXPECT_TRUE(!never);
  EXPECT_EQ(never.getSquareCount(), 0);
  EXPECT_FALSE(never.Open(nullptr));
}

// The header and the square section decide whether the file opens at all.
TEST(OnLayFile, AcceptsAndRejectsByHeaderAndSection) {
  const std::vector<char> good = OloBytes(sample()).bytes;
  // Copies the good file and overwrites the 4-byte word at byte `at`: 0 is the version, 4 the
  // section offset and 8 the square count, since the section starts at 8.
  auto with = [&](size_t at, int32_t v) {
    std::vector<char> b = good;
    std::memcpy(b.data() + at, &v, 4);
    return b;
  };
  struct Case {
    const char* name;
    std::vector<char> bytes;
    bool opens;
    const char* error;
  };
  // An empty expected error matches any text, so the good and empty cases check only the verdict.
  // Count huge asks for 4 × 0x40000000 = 2^32 bytes of offsets, more than 32 bits hold, and no
  // squares opens with nothing listed.
  const Case cases[] = {
      {"good", good, true, ""},
      {"version 1", with(0, 1), false, "unsupported version of file format"},
      {"version 3", with(0, 3), false, "unsupported version of file format"},
      {"empty", {}, false, ""},  // an empty file does not even map
      {"version only", std::vector<char>(good.begin(), good.begin() + 4), false, "shorter than its 8-byte header"},
      {"7 bytes", std::vector<char>(good.begin(), good.begin() + 7), false, "shorter than its 8-byte header"},
      {"header only", std::vector<char>(good.begin(), good.begin() + 8), false, "square section at 8 lies outside"},
      {"section negative", with(4, -4), false, "square section at -4 lies outside"},
      {"section past the end", with(4, static_cast<int32_t>(good.size()) - 3), false, "lies outside the file"},
      {"section far", with(4, 0x7FFFFFFF), false, "lies outside the file"},
      {"count negative", with(8, -1), false, "-1 square offsets do not lie inside"},
      {"count past the end", with(8, static_cast<int32_t>(good.size())), false, "square offsets do not lie inside"},
      {"count huge", with(8, 0x40000000), false, "square offsets do not lie inside"},
      {"no squares", with(8, 0), true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Opened o(c.bytes);
    EXPECT_EQ(o.ok, c.opens);
    EXPECT_EQ(!o.file, !c.opens);
    EXPECT_NE(std::string(o.file.GetError()).find(c.error), std::string::npos) << o.file.GetError();
    EXPECT_EQ(OnLayFile::Verify(c.bytes.data(), c.bytes.size()), c.opens);
  }
}

// A record that does not hold is left out with a line naming it; the rest of the file stays.
TEST(OnLayFile, LeavesOutBadRecordsAndKeepsTheRest) {
  const OloBytes b(sample());
  const auto& L = b.layout;
  struct Case {
    const char* name;
    uint32_t at;
    int32_t value;
    // Non-null squares, groups of square 0, and onlays of its first listed group.
    int squares, groups0, onlays00;  // what remains listed
    const char* error;
  };
  const uint32_t onlay0 = L.onlays[0];
  // Square records keep the group count at +12 and the first group offset at +16, Semantic records
  // the onlay count at +32 and the first offset at +36. A dropped Field group leaves Road first
  // with its one onlay. Too many faces asks for 6 × 0x7FFFFFFF bytes. The last case relies on the
  // first triangle following the 88-byte record: the word at +90 sets b to 5 and c to 6, both past
  // the 5 vertices.
  const Case cases[] = {
      {"square offset outside", L.section + 4, 0x10000000, 2, 0, 0, "square 0 at offset 268435456 lies outside"},
      {"square offset negative", L.section + 4, -100, 2, 0, 0, "square 0 at offset -100 lies outside"},
      {"group count too large", L.squares[0] + 12, 1000000, 2, 0, 0, "1000000 group offsets do not lie inside"},
      {"group offset outside", L.squares[0] + 16, -1000, 3, 1, 1, "group 0 lies outside"},
      {"onlay count negative", L.groups[0] + 32, -2, 3, 1, 1, "-2 onlay offsets"},
      {"onlay offset outside", L.groups[0] + 36, 1 << 24, 3, 2, 1, "onlay 0 lies outside"},
      {"face count negative", onlay0 + 68, -1, 3, 2, 1, "negative triangle count"},
      {"faces outside", onlay0 + 72, 1 << 24, 3, 2, 1, "triangles do not lie inside"},
      {"too many faces", onlay0 + 68, 0x7FFFFFFF, 3, 2, 1, "triangles do not lie inside"},
      {"vertices outside", onlay0 + 76, -static_cast<int32_t>(onlay0) - 1, 3, 2, 1, "vertices do not lie inside"},
      {"normals outside", onlay0 + 80, 1 << 20, 3, 2, 1, "normals do not lie inside"},
      {"texture coordinates outside", onlay0 + 84, 1 << 20, 3, 2, 1, "texture coordinates do not lie inside"},
      {"vertex index past the count", onlay0 + 88 + 2, 5 | (6 << 16), 3, 2, 1, "names a vertex past its 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, so only one field is damaged at a time.
    OloBytes d = b;
    d.patch(c.at, c.value);
    Opened o(d.bytes);
    ASSERT_TRUE(o.ok) << o.file.GetError();
    EXPECT_NE(std::string(o.file.GetError()).find(c.error), std::string::npos) << o.file.GetError();
    int listed = 0;
    for (int i = 0; i < o.file.getSquareCount(); ++i) listed += o.file.getSquare(i) != nullptr;
    EXPECT_EQ(listed, c.squares);
    auto groups = o.file.getGroups(0);
    ASSERT_EQ(static_cast<int>(groups.size()), c.groups0);
    if (c.groups0 > 0) {
      EXPECT_EQ(static_cast<int>(o.file.getOnlays(groups[0]).size()), c.onlays00);
    }
    EXPECT_NE(o.file.getSquare(1), nullptr);  // the other squares stay whole
    EXPECT_EQ(o.file.getGroups(1).size(), 1u);

    OnLayFault fault;
    // Verify fails on the same bytes, and the first fault names the same problem.
    EXPECT_FALSE(OnLayFile::Verify(d.bytes.data(), d.bytes.size(), &fault));
    EXPECT_NE(fault.what.find(c.error), std::string::npos) << fault.what;
  }
}

TEST(OnLayFile, FaultOffsetsNameTheField) {
  const OloBytes b(sample());
  OloBytes d = b;
  d.patch(b.layout.onlays[1] + 76, 1 << 24);  // vertices of the second onlay
  OnLayFault fault;
  ASSERT_FALSE(OnLayFile::Verify(d.bytes.data(), d.bytes.size(), &fault));
  // The offset is that of the patched vertices field, and the text names the square, the group
  // with its name, the onlay index and the array.
  EXPECT_EQ(fault.offset, b.layout.onlays[1] + 76u);
  EXPECT_NE(fault.what.find("square 0 group 0 \"Field\": onlay 1 vertices"), std::string::npos) << fault.what;
}

TEST(OnLayFile, NamesReadWithinTheirFields) {
  // A 64-byte texture and a 32-byte name leave no terminator; both must read back at full width
  // and no further.
  onlay::testing::Onlay o = fan(std::string(64, 't'), 0, 0, 1);
  OloBytes b({Square{intpoint(0, 0), 0, 0, {{std::string(32, 'N'), {o}}}}});
  Opened f(b.bytes);
  ASSERT_TRUE(f.ok);
  const OnLayFile::Group& g = f.file.getGroups(0)[0];
  EXPECT_EQ(g.record->getName(), std::string(32, 'N'));
  EXPECT_EQ(f.file.getOnlays(g)[0]->getTexture(), std::string(64, 't'));
}

// Records that refer to one big onlay over and over cannot make opening (or the lists built
// from it) grow faster than the file.
TEST(OnLayFile, SharedRecordsCannotMultiplyTheWork) {
  // 4000 references to this 2000-triangle group would mean 8,000,000 triangle checks from 16,000
  // more bytes of offsets.
  onlay::testing::Onlay big = fan("x", 0, 0, 2000);
  OloBytes b({Square{intpoint(0, 0), 0, 0, {{"Road", {big}}}}});
  // A second square whose 4000 group offsets all name the first square's group.
  const int copies = 4000;
  std::vector<char> bytes = b.bytes;
  // The new 16-byte square starts at the old end of the file: pos, level and attribute 0, then a
  // group count of 4000.
  const uint32_t square = static_cast<uint32_t>(bytes.size());
  auto put = [&](int32_t v) {
    bytes.resize(bytes.size() + 4);
    std::memcpy(bytes.data() + bytes.size() - 4, &v, 4);
  };
  put(0);
  put(0);
  put(0);
  put(copies);
  // Counted from the new record, each offset is negative and points back to the first square's
  // group.
  for (int i = 0; i < copies; ++i) put(static_cast<int32_t>(b.layout.groups[0]) - static_cast<int32_t>(square));
  // The section now lists the new square instead of the first one.
  const int32_t rel = static_cast<int32_t>(square - b.layout.section);
  std::memcpy(bytes.data() + b.layout.section + 4, &rel, 4);
  Opened o(bytes);
  // Open fails outright rather than listing the square.
  EXPECT_FALSE(o.ok);
  EXPECT_NE(std::string(o.file.GetError()).find("over and over"), std::string::npos) << o.file.GetError();
}

// Every cut and every word moved far or a little: the checked file never lets a read past its
// end (the sanitizers watch), and what it lists lies inside.
TEST(OnLayFile, DamagedCopiesNeverReadOutside) {
  const OloBytes b(sample());
  const std::vector<char>& good = b.bytes;
  // 8-byte words keep the copy 8-aligned, with room for the largest size.
  std::vector<uint64_t> buffer(good.size() / 8 + 2);
  auto walk = [&](const std::vector<char>& bytes, size_t size) {
    std::memcpy(buffer.data(), bytes.data(), size);
    OnLayFile::Verify(buffer.data(), size);
  };
  // Every proper prefix of the good file, from 0 bytes up.
  for (size_t cut = 0; cut < good.size(); ++cut) walk(good, cut);
  TempDir dir;
  const std::string path = dir.file("d.olo");
  int opened = 0;
  for (size_t at = 0; at + 4 <= good.size(); at += 4) {
    for (int32_t delta : {0x40000001, 1, -1, 6}) {
      std::vector<char> bytes = good;
      int32_t v;
      std::memcpy(&v, bytes.data() + at, 4);
      // 0x40000001 replaces the word; 1, -1 and 6 are added in unsigned arithmetic, which wraps
      // instead of overflowing.
      v = delta == 0x40000001 ? delta : static_cast<int32_t>(static_cast<uint32_t>(v) + static_cast<uint32_t>(delta));
      std::memcpy(bytes.data() + at, &v, 4);
      walk(bytes, bytes.size());
      if (at % 32 != 0 || delta != 0x40000001) continue;  // the whole Open for some of them
      OloBytes::writeBytes(path, bytes);
      OnLayFile f;
      if (!f.Open(path.c_str())) continue;
      ++opened;
      // Reads the vertex, normal and texture coordinate that each listed triangle names, so any
      // index outside an array would be caught.
      for (int i = 0; i < f.getSquareCount(); ++i) {
        for (const OnLayFile::Group& g : f.getGroups(i)) {
          for (const OnLaySquareSection::OnLay* o : f.getOnlays(g)) {
            for (int k = 0; k < o->faceCount; ++k) {
              const OnLayFace t = o->getFace(k);
              EXPECT_LT(t.a, int{o->vertexCount});
              o->getVertex(t.a);
              o->getNormal(t.b);
              o->getTVertex(t.c);
            }
          }
        }
      }
    }
  }
  // At least one damaged file must still open, or the walk checked nothing.
  EXPECT_GT(opened, 0);
}

}  // namespace

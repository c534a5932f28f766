/*
 * Saves the sample folder through lOnLayManager2 as a complex onlay file, then checks it in two
 * ways: by reading it back with an onlay2 reader, and by viewing its raw bytes through the header
 * layout. Saved builds the file once per test and keeps its path and bytes, and Reader owns a
 * reader for the length of one test. The tests compare groups, triangles and semantic tables with
 * the sample and check the block layout and its alignment. They also corrupt single 32-bit words
 * to see that Open refuses a bad header, that it leaves out only a square that does not hold
 * together, and that Verify reports the same fault.
 */
#include "geomesh/onlay/complex_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "geomesh/onlay/onlay_manager2.h"
#include "geomesh/onlay/testing/sample.h"
#include "platform/testing/temp_dir.h"

namespace {

using namespace onlay::testing;
using Header = onlay2::OnLayFileHeader;
using platform::testing::TempDir;

// Volatile, so the reads made in DamagedCopiesNeverReadOutside are really performed and are not
// dropped as unused.
volatile float gSink;

// Reads the whole file as bytes; a file that cannot be opened gives an empty vector.
std::vector<char> readBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(f), {});
}

// Names are fixed-size fields that need not end in a zero byte; strnlen stops at the end of the
// field, so a name that fills all kNameSize bytes is read whole.
std::string field(const char (&text)[Header::kNameSize]) { return std::string(text, strnlen(text, sizeof text)); }

// A reader that releases itself.
struct Reader {
  // Each Reader makes its own reader object and releases it when its scope ends, so a test that
  // stops at a failed ASSERT still releases it.
  onlay2::OnLayFile* f = onlay2::CreateOnLayFile();
  ~Reader() { f->Release(); }
  onlay2::OnLayFile* operator->() const { return f; }
};

struct Saved {
  TempDir dir;
  std::string path;
  std::vector<char> bytes;
  // Writes the sample folder into a fresh temporary directory, opens it with a manager and saves
  // its level-0 squares as sample.colo, then reads the saved bytes so the tests can inspect the
  // layout directly.
  Saved() {
    writeSampleFolder(dir.path());
    lOnLayManager2 m;
    m.Open(dir.path().c_str());
    path = dir.file("sample.colo");
    EXPECT_TRUE(m.SaveToComplexOnLayFile(path.c_str())) << m.GetError();
    bytes = readBytes(path);
  }
};

// The triangles of the fan of an onlay id, as the sample made it.
std::vector<std::vector<float>> fanTriangles(int id, const Onlay& o) {
  // Each face becomes a row of 24 floats: three vertices of eight floats each, in the same order
  // as the rows the first test builds from the file.
  std::vector<std::vector<float>> out;
  (void)id;
  for (const OnLayFace& f : o.faces) {
    std::vector<float> t;
    for (uint16_t v : {f.a, f.b, f.c}) {
      const E3::Vector& p = o.verts[v];
      t.insert(t.end(), {p.x, p.y, p.z, p.x, p.z, 0, 1, 0});  // position, (u, v) = (x, z), normal
    }
    out.push_back(t);
  }
  return out;
}

// Maps every onlay of the sample folder to idOf its first vertex; an onlay whose id repeats
// replaces the earlier one.
std::map<int, Onlay> sampleOnlays() {
  std::map<int, Onlay> out;
  for (const auto& [name, squares] : sampleFolder()) {
    for (const Square& s : squares) {
      for (const Group& g : s.groups) {
        for (const Onlay& o : g.onlays) out[idOf(o.verts[0])] = o;
      }
    }
  }
  return out;
}

TEST(ComplexOnLayFile, EachGroupHoldsTheOnlaysOfItsKey) {
  Saved s;
  Reader r;
  ASSERT_TRUE(r->Open(s.path.c_str())) << r->GetError();
  EXPECT_STREQ(r->GetError(), "");
  // Views the saved bytes through the header layout; its arrays are followed inside this same
  // buffer, so the raw checks read the same file the reader mapped.
  const auto* h = reinterpret_cast<const Header*>(s.bytes.data());
  EXPECT_EQ(h->version, 1);
  EXPECT_EQ(h->squares.count(), 2);  // the level-0 squares; the region and level 1 stay out

  // The table: every key once, in (kind, semantic, texture) order, shared by both squares.
  std::vector<std::vector<std::string>> table;
  // Builds the texture table as rows of (kind, semantic, texture); beach rows carry an empty
  // texture.
  for (const Header::Texture& t : h->textures) table.push_back({field(t.kind), field(t.semantic), field(t.texture)});
  const std::vector<std::vector<std::string>> want = {{"beach", "Beach", ""},      {"standart", "Field", "grass"},
                                                      {"standart", "ROAD", "asphalt"}, {"standart", "ROAD", "dirt"},
                                                      {"standart", "River", "water"}, {"standart", "Swamp", "mud"}};
  EXPECT_EQ(table, want);

  const std::map<int, Onlay> onlays = sampleOnlays();
  // sampleGroups gives, for each square, its keys in order together with the ids of the onlays of
  // each key; the file's groups must appear in that same order.
  for (const auto& [pos, groups] : sampleGroups()) {
    SCOPED_TRACE(testing::Message() << "square " << pos.x << "," << pos.y);
    const Header::Square* sq = r->getSquare(pos, 0);
    ASSERT_NE(sq, nullptr);
    EXPECT_EQ(int{sq->level}, 0);
    EXPECT_EQ(int{sq->attribute}, pos == kP ? 7 : 5);  // from the first record of the square
    EXPECT_EQ(sq->reserved.count(), 0);
    EXPECT_TRUE(sq->reserved.pointer().isNull());
    ASSERT_EQ(sq->groups.count(), static_cast<int>(groups.size()));
    EXPECT_EQ(sq->tvertices.count(), sq->vertices.count());
    EXPECT_EQ(sq->normals.count(), sq->vertices.count());
    int g = 0, faces = 0, vertices = 0;
    for (const auto& [key, members] : groups) {
      const Header::Group& group = sq->groups[static_cast<size_t>(g++)];
      const Header::Texture* t = group.textureRef.get();
      EXPECT_EQ((std::vector<std::string>{field(t->kind), field(t->semantic), field(t->texture)}), key);
      EXPECT_EQ(int{group.firstFace}, faces);  // contiguous, in key order
      EXPECT_EQ(int{group.firstVertex}, vertices);
      // The expected triangles are the fans of the key's onlays in member order, which is the
      // order the writer copies them in.
      std::vector<std::vector<float>> expected;
      for (int id : members) {
        for (auto& tri : fanTriangles(id, onlays.at(id))) expected.push_back(tri);
      }
      std::vector<std::vector<float>> got;
      // Rebuilds each triangle of the group from the square's shared vertex, texture-coordinate
      // and normal arrays, so the comparison also proves that the indices were shifted into the
      // group's vertex range.
      for (int k = 0; k < group.faceCount; ++k) {
        const li3V& f = sq->faces[static_cast<size_t>(group.firstFace + k)];
        std::vector<float> tri;
        for (int16_t v : {f.a, f.b, f.c}) {
          // Indices are stored in the bits of a signed 16-bit field; reading them as unsigned
          // keeps indices from 32768 to 65535 positive, e.g. a stored -1 reads as 65535.
          const int i = static_cast<uint16_t>(v);
          EXPECT_GE(i, int{group.firstVertex});
          EXPECT_LT(i, group.firstVertex + group.vertexCount);
          const E3::Vector p = sq->vertices[static_cast<size_t>(i)], n = sq->normals[static_cast<size_t>(i)];
          const ltv2V uv = sq->tvertices[static_cast<size_t>(i)];
          tri.insert(tri.end(), {p.x, p.y, p.z, uv.u, uv.v, n.x, n.y, n.z});
        }
        got.push_back(tri);
      }
      EXPECT_EQ(got, expected);
      faces += group.faceCount;
      vertices += group.vertexCount;
    }
    // The groups' counts, summed, must account for every triangle and vertex of the square, so no
    // array holds entries that no group owns.
    EXPECT_EQ(faces, sq->faces.count());
    EXPECT_EQ(vertices, sq->vertices.count());

    // The semantics by name; their references cover every group once, in group order.
    std::vector<std::string> names;
    std::multiset<const Header::Group*> covered;
    for (const Header::Semantic& m : sq->semantics) {
      names.push_back(field(m.name));
      // Starting from null, the strict less-than below requires each semantic's references to rise
      // in address, which means group order with no repeats.
      const Header::Group* last = nullptr;
      for (const misc::ptr<Header::Group>& ref : m.groupRefs) {
        EXPECT_EQ(field(ref->textureRef->semantic), names.back());
        EXPECT_LT(last, ref.get());
        last = ref.get();
        covered.insert(ref.get());
      }
    }
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    // The multiset's size, together with each group being counted once, proves that the references
    // cover every group exactly once.
    EXPECT_EQ(covered.size(), static_cast<size_t>(sq->groups.count()));
    for (const Header::Group& group : sq->groups) EXPECT_EQ(covered.count(&group), 1u);
  }
  // No square is found at any other level: level 1 is not written, kR is not found at level 2, and
  // levels -1 and 3 give null.
  EXPECT_EQ(r->getSquare(kP, 1), nullptr);
  EXPECT_EQ(r->getSquare(kR, 2), nullptr);
  for (int level : {-1, 3}) EXPECT_EQ(r->getSquare(kP, level), nullptr);
}

// Blocks follow each other in the writer's order, each at a multiple of 8 bytes.
TEST(ComplexOnLayFile, BlocksInOrderAndAligned) {
  Saved s;
  const auto* h = reinterpret_cast<const Header*>(s.bytes.data());
  const char* base = s.bytes.data();
  // The header is 20 bytes, as the short-file case of the next test expects; rounded up to a
  // multiple of 8 it is (20 + 7) / 8 * 8 = 24, which is where the squares must start.
  size_t expect = 24;  // the header, rounded up
  auto next = [&](const void* p, size_t bytes, const char* what) {
    SCOPED_TRACE(what);
    // An empty block takes no space, so its data pointer is not checked.
    if (bytes == 0) return;
    EXPECT_EQ(static_cast<size_t>(static_cast<const char*>(p) - base), expect);
    // Each block advances the expected start by its size rounded up to 8, e.g. a 60-byte block
    // moves the next start 64 bytes on.
    expect += (bytes + 7) / 8 * 8;
  };
  // The order checked is the one the writer allocates in: squares, the shared textures, then for
  // each square its groups, faces, vertices, texture coordinates, normals, semantics and each
  // semantic's references.
  next(h->squares.data(), sizeof(Header::Square) * h->squares.count(), "squares");
  next(h->textures.data(), sizeof(Header::Texture) * h->textures.count(), "textures");
  for (const Header::Square& sq : h->squares) {
    next(sq.groups.data(), sizeof(Header::Group) * sq.groups.count(), "groups");
    next(sq.faces.data(), sizeof(li3V) * sq.faces.count(), "faces");
    next(sq.vertices.data(), sizeof(E3::Vector) * sq.vertices.count(), "vertices");
    next(sq.tvertices.data(), sizeof(ltv2V) * sq.tvertices.count(), "texture coordinates");
    next(sq.normals.data(), sizeof(E3::Vector) * sq.normals.count(), "normals");
    next(sq.semantics.data(), sizeof(Header::Semantic) * sq.semantics.count(), "semantics");
    // Each group reference is counted as 4 bytes.
    for (const Header::Semantic& m : sq.semantics) next(m.groupRefs.data(), 4 * m.groupRefs.count(), "references");
  }
  // The last block, rounded up, must end exactly at the end of the file.
  EXPECT_EQ(expect, s.bytes.size());
}

TEST(ComplexOnLayFile, OpenRefusesBadHeadersAndTables) {
  Saved s;
  // Copies the good file and overwrites the 32-bit word at byte offset at, so each case breaks
  // exactly one field.
  auto with = [&](size_t at, int32_t v) {
    std::vector<char> b = s.bytes;
    std::memcpy(b.data() + at, &v, 4);
    return b;
  };
  struct Case {
    const char* name;
    std::vector<char> bytes;
    const char* error;
  };
  // As the case names show, word 0 is the version, words 4 and 8 hold the squares count and
  // pointer, and word 16 holds the textures pointer; a count running past the end, a negative
  // count and pointers far outside must all be refused.
  const Case cases[] = {
      {"version 0", with(0, 0), "unsupported version of file format"},
      {"version 2", with(0, 2), "unsupported version of file format"},
      {"19 bytes", std::vector<char>(s.bytes.begin(), s.bytes.begin() + 19), "shorter than its 20-byte header"},
      {"squares past the end", with(4, 1 << 20), "squares do not lie inside the file"},
      {"squares negative", with(4, -1), "squares do not lie inside the file"},
      {"squares pointer outside", with(8, 1 << 30), "squares do not lie inside the file"},
      {"textures pointer outside", with(16, -100), "textures do not lie inside the file"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("bad");
    OloBytes::writeBytes(path, c.bytes);
    Reader r;
    EXPECT_FALSE(r->Open(path.c_str()));
    EXPECT_NE(std::string(r->GetError()).find(c.error), std::string::npos) << r->GetError();
    // A failed Open leaves nothing to read, so getSquare returns null.
    EXPECT_EQ(r->getSquare(kP, 0), nullptr);
  }
  Reader r;
  // A path with no file fails at mapping, before any of the contents are checked.
  EXPECT_FALSE(r->Open(dir.file("missing").c_str()));
  EXPECT_NE(std::string(r->GetError()).find("cannot map the file"), std::string::npos);
}

// A square that does not hold together is left out with a line; the other square stays.
TEST(ComplexOnLayFile, LeavesOutSquaresThatDoNotHold) {
  Saved s;
  const auto* h = reinterpret_cast<const Header*>(s.bytes.data());
  const Header::Square& p = h->squares[0];  // kP
  const Header::Square& q = h->squares[1];  // kQ
  const char* base = s.bytes.data();
  // Gives the byte offset of a field inside the saved file, so a case can name the word it breaks.
  auto at = [&](const void* field) { return static_cast<size_t>(static_cast<const char*>(field) - base); };
  const Header::Group& g0 = p.groups[0];
  const Header::Group& g1 = p.groups[1];
  struct Case {
    const char* name;
    size_t at;
    int32_t value;
    const char* error;
  };
  // Counts of the first square, used to build values just past its valid ranges.
  const int32_t faces = p.faces.count(), vertices = p.vertices.count();
  // Each case changes one word belonging to square kP so that exactly one rule fails: counts that
  // disagree, arrays off the file or misaligned, group ranges past the square's arrays or not
  // matching their triangles, texture references between, outside or off the table, a semantic
  // reference into kQ, and a triangle index past the last vertex.
  const Case cases[] = {
      {"texture coordinates short", at(&p.tvertices), vertices - 1, "not one texture coordinate per vertex"},
      {"normals long", at(&p.normals), vertices + 1, "not one normal per vertex"},
      {"vertices outside", at(&p.vertices) + 4, 1 << 30, "vertices do not lie inside the file"},
      {"faces misaligned", at(&p.faces) + 4, p.faces.pointer().offset() + 1, "triangles do not lie inside the file or are not aligned"},
      {"group past the faces", at(&g0.firstFace), faces, "triangles lie outside the square's"},
      {"group count negative", at(&g1.faceCount), -1, "triangles lie outside the square's"},
      {"group past the vertices", at(&g1.vertexCount), vertices, "vertices lie outside the square's"},
      {"group range misses its triangles", at(&g1.firstVertex), g1.firstVertex + 1, "outside the group's"},
      {"key between entries", at(&g0.textureRef), g0.textureRef.offset() + 1, "not an entry of the texture table"},
      {"key outside the table", at(&g0.textureRef), g0.textureRef.offset() - 96, "not an entry of the texture table"},
      {"key null", at(&g0.textureRef), 0, "not an entry of the texture table"},
      {"semantic names another square's group", at(p.semantics[0].groupRefs.data()),
       static_cast<int32_t>(at(&q.groups[0]) - at(p.semantics[0].groupRefs.data())), "other than a group of its square"},
      {"triangle past the vertices", at(&p.faces[static_cast<size_t>(faces - 1)]), vertices | (1 << 16), "names a vertex the square does not have"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<char> bytes = s.bytes;
    std::memcpy(bytes.data() + c.at, &c.value, 4);
    const std::string path = dir.file("bad");
    OloBytes::writeBytes(path, bytes);
    Reader r;
    // A broken square does not fail Open: the reader leaves kP out, keeps kQ and reports the fault
    // with the square's index, position and level.
    ASSERT_TRUE(r->Open(path.c_str())) << r->GetError();
    EXPECT_EQ(r->getSquare(kP, 0), nullptr);
    EXPECT_NE(r->getSquare(kQ, 0), nullptr);
    EXPECT_NE(std::string(r->GetError()).find("square 0 (10, 16) level 0: "), std::string::npos) << r->GetError();
    EXPECT_NE(std::string(r->GetError()).find(c.error), std::string::npos) << r->GetError();

    // Verify is given an 8-byte-aligned copy; the one extra word leaves room when the size is not
    // a multiple of 8.
    std::vector<uint64_t> aligned(bytes.size() / 8 + 1);
    std::memcpy(aligned.data(), bytes.data(), bytes.size());
    onlay2::ComplexFault fault;
    // Verify must report a fault whose text contains the same message Open gave.
    EXPECT_FALSE(onlay2::OnLayFileImpl::Verify(aligned.data(), bytes.size(), &fault));
    EXPECT_NE(fault.what.find(c.error), std::string::npos) << fault.what;
  }
}

TEST(ComplexOnLayFile, LaterRecordOfASquareWinsAndOtherLevelsAreIgnored) {
  Saved s;
  TempDir dir;
  const std::string path = dir.file("x");
  auto* h = reinterpret_cast<Header*>(s.bytes.data());
  // Moving the second record onto kP gives one square two level-0 records; the reader keeps the
  // later one, with its two groups, and kQ is no longer found.
  h->squares[1].pos = kP;
  OloBytes::writeBytes(path, s.bytes);
  Reader r;
  ASSERT_TRUE(r->Open(path.c_str()));
  EXPECT_EQ(r->getSquare(kP, 0)->groups.count(), 2);  // the second record, once kQ's
  EXPECT_EQ(r->getSquare(kQ, 0), nullptr);

  // A record at level 2 is accepted and found only at that level; the level-3 record is dropped
  // without a fault line, as the empty error shows.
  h->squares[1].level = 3;
  h->squares[0].level = 2;
  OloBytes::writeBytes(path, s.bytes);
  ASSERT_TRUE(r->Open(path.c_str()));
  EXPECT_STREQ(r->GetError(), "");
  EXPECT_NE(r->getSquare(kP, 2), nullptr);
  EXPECT_EQ(r->getSquare(kP, 0), nullptr);
  EXPECT_EQ(r->getSquare(kP, 3), nullptr);
  // Close forgets every square, so lookups give null until the next Open.
  r->Close();
  EXPECT_EQ(r->getSquare(kP, 2), nullptr);
}

// Every word moved far or a little: the check never lets a read past the file through, and the
// squares it keeps can be drawn whole.
TEST(ComplexOnLayFile, DamagedCopiesNeverReadOutside) {
  Saved s;
  const std::vector<char>& good = s.bytes;
  std::vector<uint64_t> buffer(good.size() / 8 + 1);
  // Checks every prefix cut at a 4-byte boundary; the result is ignored, because the call only has
  // to avoid reading past cut bytes.
  for (size_t cut = 0; cut < good.size(); cut += 4) {
    std::memcpy(buffer.data(), good.data(), cut);
    onlay2::OnLayFileImpl::Verify(buffer.data(), cut);
  }
  int passed = 0;
  for (size_t at = 0; at + 4 <= good.size(); at += 4) {
    // 0x40000001 replaces the word outright; the other deltas are added to it with 32-bit
    // wraparound, nudging offsets and counts by small steps.
    for (int32_t delta : {0x40000001, 1, -8, 96}) {
      std::memcpy(buffer.data(), good.data(), good.size());
      char* b = reinterpret_cast<char*>(buffer.data());
      int32_t v;
      std::memcpy(&v, b + at, 4);
      v = delta == 0x40000001 ? delta : static_cast<int32_t>(static_cast<uint32_t>(v) + static_cast<uint32_t>(delta));
      std::memcpy(b + at, &v, 4);
      // Only copies that Verify accepts are drawn; the check at the end needs at least one of
      // them.
      if (!onlay2::OnLayFileImpl::Verify(buffer.data(), good.size())) continue;
      ++passed;
      const auto* h = reinterpret_cast<const Header*>(buffer.data());
      for (const Header::Square& sq : h->squares) {
        for (const Header::Group& g : sq.groups) {
          for (int k = 0; k < g.faceCount; ++k) {
            const li3V& f = sq.faces[static_cast<size_t>(g.firstFace + k)];
            // Every face of every group indexes all three per-vertex arrays, and every group reads
            // its texture name, so any range Verify let through would be read here.
            gSink = gSink + sq.vertices[static_cast<uint16_t>(f.a)].x + sq.normals[static_cast<uint16_t>(f.b)].y +
                    sq.tvertices[static_cast<uint16_t>(f.c)].u;
          }
          gSink = gSink + static_cast<float>(strnlen(g.textureRef->texture, Header::kNameSize));
        }
      }
    }
  }
  EXPECT_GT(passed, 0);
}

}  // namespace

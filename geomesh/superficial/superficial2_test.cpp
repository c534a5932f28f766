/*
 * Tests lSuperficialFile::BuildFile together with the queries answered by the file it writes. The
 * fixture makes materials, meshes and sources in an in-memory Image, builds into a temporary file,
 * and maps that file again through Open, so every check runs on the reopened file. The cases cover
 * level grids and object sharing, stored keys, semantic records, point queries compared against a
 * direct mesh test, and splitting of dense squares. They also cover the semantic bitmap, refusal
 * of grids that cannot be stored, and rejection of damaged copies of a good file.
 */
#include "geomesh/superficial/superficial2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "geomesh/frame/grid.h"
#include "geomesh/frame/semantic.h"
#include "geomesh/superficial/point_grid.h"
#include "geomesh/superficial/testing/support.h"
#include "misc/error.h"
#include "platform/testing/temp_dir.h"

namespace {

using geometry::GeometryItem;
using geometry::GeometrySource;
using geometry::testing::errorText;
using geometry::testing::makeMaterial;
using geometry::testing::makeSource;
using geometry::testing::quad;
using superficial::lSemanticSquare;
using superficial::lSuperficial;
using superficial::lSuperficialFile;
using superficial::testing::Image;
using superficial::testing::InMeshDouble;
using superficial::testing::Mesh;
using superficial::testing::readBytes;
using superficial::testing::writeBytes;
using Source = lSuperficialFile::Source;

constexpr uint32_t kSem = lSuperficialFile::kSemanticKey;
// kA and kB lie side by side and kC lies two squares above kA, so the level bounds are
// (10,16)-(12,19) and the y = 17 row stays empty.
const intpoint kA(10, 16), kB(11, 16), kC(10, 18);

// A grid of n x n unit quads from (x0, z0).
Mesh quads(float x0, float z0, int n) {
  Mesh m;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const Mesh q = quad(x0 + static_cast<float>(i), z0 + static_cast<float>(j));
      // Each quad's face indices are shifted by the vertices already added. The indices are
      // int16_t, so the total vertex count must fit that range.
      const auto base = static_cast<int16_t>(m.verts.size());
      m.verts.insert(m.verts.end(), q.verts.begin(), q.verts.end());
      for (const li3V& f : q.faces) m.faces.push_back({int16_t(f.a + base), int16_t(f.b + base), int16_t(f.c + base)});
    }
  }
  return m;
}

E3::Vector world(intpoint square, float x, float z) {
  // Offsets are taken from the square's position, so the same local x and z hit the same geometry
  // in any square.
  const E3::Vector c = GetSquarePosition(square);
  return E3::Vector(c.x + x, 0, c.z + z);
}

struct SecondGeneration : ::testing::Test {
  platform::testing::TempDir dir;
  std::string path = dir.file("objects.sup2");
  Image in;
  superficial::testing::Items items;
  material::Material* road = makeMaterial(in.w, "asphalt", "Road");
  // road and roadAgain differ only in letter case, in both their names.
  material::Material* roadAgain = makeMaterial(in.w, "ASPHALT", "road");
  material::Material* runway = makeMaterial(in.w, "concrete", "Runway");
  material::Material* grass = makeMaterial(in.w, "grass", "Field");
  material::Material* sea = makeMaterial(in.w, "water", "Sea");
  material::Material* town = makeMaterial(in.w, "houses", "Town");
  material::Material* beach = makeMaterial(in.w, "sand", "Beach");
  // The empty semantic name gives this material no record.
  material::Material* nameless = makeMaterial(in.w, "plain", "");

  Mesh roads = quads(-2, -2, 3);        // 18 triangles over [-2, 1] x [-2, 1]
  Mesh strip = quad(0.5f, 0.25f);       // runway over the roads' corner
  Mesh meadow = quads(3, 3, 2);
  GeometrySource* roadSource = makeSource(in.w, roads);
  GeometrySource* stripSource = makeSource(in.w, strip);
  GeometrySource* meadowSource = makeSource(in.w, meadow);

  // Builds into an image at path and maps it again.
  lSuperficialFile* build(std::list<Source> sources) {
    // The file is a 16 MiB writable one. On nullptr it is released; otherwise it is closed and
    // reopened into file, which must outlive the returned header.
    misc::mmf_write w(1);
    w.Create(path.c_str(), 1 << 24);
    lSuperficialFile* h = lSuperficialFile::BuildFile(sources, w);
    if (h == nullptr) {
      w.Release();
      return nullptr;
    }
    w.Close();
    return lSuperficialFile::Open(path.c_str(), file);
  }
  std::list<Source> standard() {
    GeometryItem* r = items.all(roadSource, road);
    GeometryItem* s = items.all(stripSource, runway);
    GeometryItem* m = items.all(meadowSource, grass);
    // Levels 1 place an item on level 0 only, and levels 3 place it on levels 0 and 1. The
    // meadow's keys lack bit 31, and kC's key of 4 makes kC's object differ. The levels-0 source
    // and the null item reach no level at all.
    return {Source(kA, 1, kSem | 1, r), Source(kA, 3, kSem | 2, s), Source(kA, 1, 3, m),
            Source(kB, 1, kSem | 1, r), Source(kB, 3, kSem | 2, s), Source(kB, 1, 3, m),
            Source(kC, 1, kSem | 1, r), Source(kC, 3, kSem | 2, s), Source(kC, 1, 4, m),  // another key
            Source(kC, 0, kSem, m), Source(kB, 1, kSem, nullptr)};
  }
  misc::mmf file;
};

TEST_F(SecondGeneration, BuildOpenAndAnswer) {
  lSuperficialFile* f = build(standard());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::memcmp(f->magic, "sup2", 4), 0);
  EXPECT_EQ(f->version, 0);
  ASSERT_EQ(f->levelRecords.count(), 2);
  // The first line gives min - max. After it comes one row per x (10, 11) and one character per y
  // (16, 17, 18), so only (10,16), (10,18) and (11,16) are filled. The strip fills the same
  // squares on level 1.
  EXPECT_EQ(f->DumpLevel(0), "10, 16 - 12, 19\n*.*\n*..\n");
  EXPECT_EQ(f->DumpLevel(1), "10, 16 - 12, 19\n*.*\n*..\n");
  // Levels past the last one, and negative levels, dump as empty strings.
  EXPECT_EQ(f->DumpLevel(2), "");
  EXPECT_EQ(f->DumpLevel(-1), "");

  // A and B hold the same items with the same keys: one object. C differs only by a key.
  const lSuperficial* a = f->getObject(0, kA);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(f->getObject(0, kB), a);
  EXPECT_NE(f->getObject(0, kC), a);
  EXPECT_EQ(f->getObject(0, intpoint(10, 17)), nullptr);
  EXPECT_EQ(f->getObject(0, intpoint(9, 16)), nullptr);
  EXPECT_EQ(f->getObject(5, kA), nullptr);
  // By grouping value: the key with the level bits at 16 and up (masked away when stored).
  ASSERT_EQ(a->entries.count(), 3);
  // The meadow's grouping value 3|0x10000 sorts before the road and strip values, which have bit
  // 31 set. Stored keys lose the level bits.
  EXPECT_EQ(a->entries[0].key, 3u);
  EXPECT_EQ(a->entries[1].key, kSem | 1);
  EXPECT_EQ(a->entries[2].key, kSem | 2);
  // Road and strip come from different sources, so they stay as two semantic items.
  EXPECT_EQ(a->semantic.count(), 2);
  // Level 1 holds the runway strip only.
  const lSuperficial* a1 = f->getObject(1, kA);
  ASSERT_NE(a1, nullptr);
  // Only the strip has level bit 1 set.
  EXPECT_EQ(a1->entries.count(), 1);
  EXPECT_EQ(f->getObject(1, kB), a1);

  // Semantic records: upper case, ascending; the meadow (no bit 31) takes no part.
  ASSERT_EQ(f->semantics.count(), 2);
  // Records come from a map of upper-cased names, so ROAD sorts before RUNWAY.
  EXPECT_STREQ(f->semantics[0].name, "ROAD");
  EXPECT_STREQ(f->semantics[1].name, "RUNWAY");
  EXPECT_NE(f->getPointGrids(), nullptr);

  for (intpoint sq : {kA, kB, kC}) {
    // Steps of a quarter run x and z from -3 to 6. That crosses the roads at [-2,1], the strip at
    // [0.5,1.5] x [0.25,1.25], and empty space beyond them.
    for (int i = -12; i <= 24; ++i) {
      for (int j = -12; j <= 24; ++j) {
        const float x = static_cast<float>(i) / 4, z = static_cast<float>(j) / 4;  // quarters: exact
        SCOPED_TRACE(testing::Message() << sq.x << "," << sq.y << ": " << x << ", " << z);
        const E3::Vector p = world(sq, x, z);
        const bool onRoad = InMeshDouble(roads, x, z), onRunway = InMeshDouble(strip, x, z);
        EXPECT_EQ(f->IsSemantic("Road", p), onRoad);
        EXPECT_EQ(f->IsSemantic("RUNWAY", p), onRunway);
        EXPECT_FALSE(f->IsSemantic("Field", p));
        char* names[3] = {nullptr, nullptr, nullptr};
        const int n = f->GetSemantics(p, names, 3);
        ASSERT_EQ(n, int(onRoad) + int(onRunway));
        if (onRoad) {
          EXPECT_STREQ(names[0], "ROAD");
        }
        if (onRunway) {
          // Names follow record order, so RUNWAY is last when both names apply.
          EXPECT_STREQ(names[n - 1], "RUNWAY");
        }
      }
    }
  }
  // Edges, vertices; nothing elsewhere.
  EXPECT_TRUE(f->IsSemantic("road", world(kA, 1, 1)));
  EXPECT_TRUE(f->IsSemantic("road", world(kA, -2, 0.5f)));
  // This point is 0.001 past the edge, the next one lies in a square without an object, and
  // "roads" must match the whole name.
  EXPECT_FALSE(f->IsSemantic("road", world(kA, 1.001f, 1)));
  EXPECT_FALSE(f->IsSemantic("road", world(intpoint(10, 17), 0, 0)));
  EXPECT_FALSE(f->IsSemantic("roads", world(kA, 0, 0)));
  // A null name and NaN coordinates both answer false.
  EXPECT_FALSE(f->IsSemantic(nullptr, world(kA, 0, 0)));
  EXPECT_FALSE(f->IsSemantic("road", E3::Vector(NAN, 0, NAN)));

  // At most max names; none and nothing stored for max <= 0.
  char* names[2] = {nullptr, nullptr};
  // With max 1, one name is written and names[1] keeps its null.
  EXPECT_EQ(f->GetSemantics(world(kA, 0.75f, 0.75f), names, 1), 1);
  EXPECT_STREQ(names[0], "ROAD");
  EXPECT_EQ(names[1], nullptr);
  names[0] = nullptr;
  // A zero or negative max, or a null array, returns 0 and stores nothing.
  EXPECT_EQ(f->GetSemantics(world(kA, 0.75f, 0.75f), names, 0), 0);
  EXPECT_EQ(f->GetSemantics(world(kA, 0.75f, 0.75f), names, -3), 0);
  EXPECT_EQ(f->GetSemantics(world(kA, 0.75f, 0.75f), nullptr, 3), 0);
  EXPECT_EQ(names[0], nullptr);
}

TEST_F(SecondGeneration, NothingOnAnyLevelBuildsNothing) {
  GeometryItem* r = items.all(roadSource, road);
  misc::mmf_write w(1);
  w.Create(nullptr, 1 << 20);
  // levels 0 puts the first source on no level and the second has no item, so highest stays -1.
  std::list<Source> none = {Source(kA, 0, kSem, r), Source(kB, 1, kSem, nullptr)};
  EXPECT_EQ(lSuperficialFile::BuildFile(none, w), nullptr);
  // Nothing was allocated in w.
  EXPECT_EQ(w.getUsed(), 0);
  std::list<Source> empty;
  EXPECT_EQ(lSuperficialFile::BuildFile(empty, w), nullptr);
  w.Release();
}

TEST_F(SecondGeneration, GridsThatCannotBeStoredAreRefused) {
  GeometryItem* r = items.all(roadSource, road);
  struct Case {
    const char* name;
    std::list<Source> sources;
    const char* error;
  };
  // In the first case, 32767 + 1 exceeds INT16_MAX. In the second, the corners span 60001 x 60001
  // = 3600120001 cells. In the third, level 0 spans 6001 x 1 squares, level 1 spans 1 x 6001, and
  // ROAD spans 6001 x 1, all under the cap, so its empty text expects no throw.
  const Case kCases[] = {
      {"last square", {Source(intpoint(32767, 0), 1, kSem, r)},
       "superficial: a level reaches square (32767, 0), beyond the grid's last"},
      {"too many cells", {Source(intpoint(-30000, -30000), 1, 0, r), Source(intpoint(30000, 30000), 1, 0, r)},
       "superficial: a level spans 3600120001 cells ((-30000, -30000) - (30001, 30001)), more than 4194304"},
      {"semantic too wide",
       {Source(intpoint(-3000, 0), 1, kSem, r), Source(intpoint(3000, 0), 1, kSem, r),
        Source(intpoint(0, -3000), 2, 0, r), Source(intpoint(0, 3000), 2, 0, r)},
       ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    misc::mmf_write w(1);
    w.Create(nullptr, 1 << 26);
    std::list<Source> sources = c.sources;
    EXPECT_EQ(errorText([&] { lSuperficialFile::BuildFile(sources, w); }), c.error);
    w.Release();
  }
}

TEST_F(SecondGeneration, SemanticAnswersComeFromLevelZero) {
  // Level 0 holds two semantic roads; level 1 only one of them. Built the other way round, the
  // square's semantic answer would lose the first road.
  Mesh other = quad(3, 3);
  GeometrySource* otherSource = makeSource(in.w, other);
  // The first road is on level 0 only, while the second is on both levels. Level 1's object
  // therefore holds just the second road, and level 0's object holds both.
  std::list<Source> sources = {Source(kA, 1, kSem | 1, items.all(roadSource, road)),
                               Source(kA, 3, kSem | 2, items.all(otherSource, road))};
  lSuperficialFile* f = build(sources);
  ASSERT_NE(f, nullptr);
  EXPECT_NE(f->getObject(0, kA), f->getObject(1, kA));
  // (-1.5,-1.5) lies in the roads and (3.5,3.25) in the other quad. Both come from the level-0
  // object.
  EXPECT_TRUE(f->IsSemantic("Road", world(kA, -1.5f, -1.5f)));
  EXPECT_TRUE(f->IsSemantic("Road", world(kA, 3.5f, 3.25f)));
}

TEST_F(SecondGeneration, SemanticItemsOfOneSourceAreJoined) {
  // One source, four items: road, road (case differs: not joined), road, and a nameless one;
  // the nameless material gives no semantic record.
  Mesh m = quads(0, 0, 4);  // 32 triangles
  GeometrySource* s = makeSource(in.w, m);
  // The source is cut into four runs of 8 faces each.
  std::list<Source> sources = {Source(kA, 1, kSem, items.add(s, road, 0, 8)),
                               Source(kA, 1, kSem, items.add(s, roadAgain, 8, 8)),
                               Source(kA, 1, kSem, items.add(s, road, 16, 8)),
                               Source(kA, 1, kSem, items.add(s, nameless, 24, 8))};
  lSuperficialFile* f = build(sources);
  ASSERT_NE(f, nullptr);
  const lSuperficial* o = f->getObject(0, kA);
  ASSERT_NE(o, nullptr);
  // The merge groups by material value ("asphalt"/"ASPHALT" are one): two merged items.
  ASSERT_EQ(o->entries.count(), 2);
  // The 24 faces are the three road runs; the nameless run forms the other entry.
  EXPECT_EQ(o->entries[0].item.faceCount, 24);
  ASSERT_EQ(f->semantics.count(), 1);
  EXPECT_STREQ(f->semantics[0].name, "ROAD");
  // Quad i*4+j owns faces 8i+2j and the one after it. So (1.5,2.5), with i = 1, lies in the road
  // runs, and (3.5,3.5), at faces 30-31, lies in the nameless run.
  EXPECT_TRUE(f->IsSemantic("road", world(kA, 1.5f, 2.5f)));
  EXPECT_FALSE(f->IsSemantic("road", world(kA, 3.5f, 3.5f)));  // the nameless item
  EXPECT_FALSE(f->IsSemantic("", world(kA, 3.5f, 3.5f)));
}

TEST_F(SecondGeneration, FullLengthSemanticNamesAreComparedWithABound) {
  // full has 31 letters, so adding "s" fills a 32-byte name with no terminator.
  const std::string full = "Runway_with_a_name_of_32_letter";  // 31 letters and a last one below
  material::Material* longName = makeMaterial(in.w, "concrete", (full + "s").c_str());
  ASSERT_EQ(strnlen(longName->sem, 32), 32u);
  std::list<Source> sources = {Source(kA, 1, kSem, items.all(roadSource, longName)),
                               Source(kA, 1, kSem | 1, items.all(stripSource, runway))};
  lSuperficialFile* f = build(sources);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->semantics.count(), 2);
  // "RUNWAY" with its terminator sorts before the longer name.
  EXPECT_EQ(std::memcmp(f->semantics[0].name, "RUNWAY", 7), 0);
  EXPECT_EQ(std::memcmp(f->semantics[1].name, "RUNWAY_WITH_A_NAME_OF_32_LETTERS", 32), 0);
  const E3::Vector p = world(kA, -1.5f, -1.5f);
  EXPECT_TRUE(f->IsSemantic((full + "s").c_str(), p));
  // Letter case is ignored, but a name one letter longer or shorter fails.
  EXPECT_TRUE(f->IsSemantic("runway_with_a_name_of_32_letterS", p));
  EXPECT_FALSE(f->IsSemantic((full + "s2").c_str(), p));
  EXPECT_FALSE(f->IsSemantic(full.c_str(), p));
  char* names[2];
  ASSERT_EQ(f->GetSemantics(p, names, 2), 1);
  // The returned pointer is the record's own field, which has no terminator.
  EXPECT_EQ(names[0], f->semantics[1].name);  // the 32-byte field itself
}

TEST_F(SecondGeneration, DenseSquaresAreSplitNotRefused) {
  // Five items of 9000 vertices each (two triangles use four of them) in one square.
  Mesh wide = quad(0, 0);
  // The source is padded to 9000 vertices, of which the two faces use only four.
  wide.verts.resize(9000, E3::Vector(50, 0, 50));
  GeometrySource* s = makeSource(in.w, wide);
  std::list<Source> sources;
  // Five items of 9000 vertices share one square, and the test expects them to be split into at
  // least two entries.
  for (int i = 0; i < 5; ++i) sources.emplace_back(kA, 1, kSem, items.all(s, i < 4 ? road : runway));
  lSuperficialFile* f = build(sources);
  ASSERT_NE(f, nullptr);
  const lSuperficial* o = f->getObject(0, kA);
  ASSERT_NE(o, nullptr);
  int vertices = 0;
  for (const superficial::SquareEntry& e : o->entries) {
    EXPECT_LE(e.item.source->verts.count(), GeometrySource::kMaxVertices);
    vertices += e.item.vertexCount;
  }
  // The split must keep every vertex, 5 * 9000 in total.
  EXPECT_EQ(vertices, 5 * 9000);
  EXPECT_GE(o->entries.count(), 2);
  EXPECT_TRUE(f->IsSemantic("runway", world(kA, 0.5f, 0.25f)));
  EXPECT_TRUE(f->IsSemantic("road", world(kA, 0.5f, 0.25f)));
  // (1.5, 0.25) lies beyond the quad, which spans x from 0 to 1.
  EXPECT_FALSE(f->IsSemantic("road", world(kA, 1.5f, 0.25f)));
}

TEST_F(SecondGeneration, SemanticBitmapPaintsRowsAlongX) {
  // Sea over [0, 2] x [0, 2], town over [1, 2] x [0, 1] (the later record), beach over
  // [-1, 0] x [0, 1].
  const Mesh water = quads(0, 0, 2), houses = quad(1, 0);
  std::list<Source> sources = {Source(kA, 1, kSem, items.all(makeSource(in.w, water), sea)),
                               Source(kA, 1, kSem | 1, items.all(makeSource(in.w, houses), town)),
                               Source(kA, 1, kSem | 2, items.all(makeSource(in.w, quad(-1, 0)), beach))};
  lSuperficialFile* f = build(sources);
  ASSERT_NE(f, nullptr);

  // 4 rows (x from -1 to 3) by 2 columns (z from 0 to 1), inside guard bytes.
  constexpr int kRows = 4, kColumns = 2, kGuard = 16;
  // Eight pixels of 3 bytes sit between two 16-byte guards, all preset to 0xAB.
  std::vector<unsigned char> memory(kGuard + kRows * kColumns * 3 + kGuard, 0xAB);
  math::matrixMN<math::t_rgb<unsigned char>> image(
      reinterpret_cast<math::t_rgb<unsigned char>*>(memory.data() + kGuard), kRows, kColumns);
  // The area runs x from -1 to 3 and z from 0 to 1, giving 4 rows one unit tall and 2 columns half
  // a unit wide.
  const E3::Vector lo = world(kA, -1, 0), hi = world(kA, 3, 1);
  Box area(lo.x, 0, lo.z, hi.x, 10, hi.z);
  f->BuildSemanticBmp(area, image);
  const math::t_rgb<unsigned char> kBeach{0x80, 0x80, 0x00}, kSea{0x00, 0x00, 0x62}, kTown{0xFF, 0x00, 0x00},
      kKept{0xAB, 0xAB, 0xAB};
  // Row r covers x from r-1 to r. The rows hold beach, then sea, then town painted over sea, and
  // finally a row with no semantic, which is left as it was.
  const math::t_rgb<unsigned char> expected[kRows] = {kBeach, kSea, kTown, kKept};
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      SCOPED_TRACE(testing::Message() << r << ", " << c);
      EXPECT_EQ(image(r, c), expected[r]);
      // The raw bytes are checked as well, with red at offset 0 and blue at offset 2.
      const unsigned char* px = memory.data() + kGuard + (r * kColumns + c) * 3;
      EXPECT_EQ(px[0], expected[r].r);
      EXPECT_EQ(px[2], expected[r].b);
    }
  }
  // The guards show that nothing was written outside the matrix.
  for (int i = 0; i < kGuard; ++i) {
    EXPECT_EQ(memory[static_cast<size_t>(i)], 0xAB);
    EXPECT_EQ(memory[memory.size() - 1 - static_cast<size_t>(i)], 0xAB);
  }
  math::matrixMN<math::t_rgb<unsigned char>> empty;
  // An empty matrix gives nothing to paint and must simply return.
  f->BuildSemanticBmp(area, empty);  // nothing to paint
}

TEST_F(SecondGeneration, DamagedCopiesGiveNullNeverACrash) {
  ASSERT_NE(build(standard()), nullptr);
  // The mapping is closed before the file's bytes are read.
  file.Close();
  superficial::testing::DamagedCopies<lSuperficialFile> copies(readBytes(path));
  EXPECT_NE(copies.check(copies.good(), copies.good().size()), nullptr);
  // No truncated copy of the file may pass the check.
  EXPECT_EQ(copies.cutsPassing(), 0);
  // Every word bent: what passes is safe to query. Only words that are no reference nor count
  // (coordinates, keys, bounds) may take a far value and pass.
  const int farPassed = copies.bendEveryWord(4, [](const lSuperficialFile& f) {
    for (intpoint sq : {kA, kB, kC}) {
      for (float x : {-1.5f, 0.75f, 1.0f, 3.5f}) {
        char* names[4];
        (void)f.GetSemantics(world(sq, x, x), names, 4);
        (void)f.IsSemantic("road", world(sq, x, -x));
      }
    }
    for (int l = 0; l < f.levelRecords.count(); ++l) (void)f.DumpLevel(l);
  });
  EXPECT_LT(farPassed, static_cast<int>(copies.good().size() / 4));
  // The cases replace the word at offset 0 (signature), offset 4 (version) and offset 8 (level
  // count), and each must give the stated fault.
  copies.expectFaults(path, {
                                {"signature", 0, 0x33707573, "signature is not sup2"},
                                {"version", 4, 1, "version 1, expected 0"},
                                {"level count", 8, 1 << 24, "level records: 16777216 elements do not lie inside the file"},
                            });
  // A level whose bounds do not match its cells.
  lSuperficialFile* f = copies.copy();
  // With max.y = 20 the bounds cover 2 x 4 = 8 cells, while 6 are stored.
  f->levelRecords[0].max.y = 20;
  superficial::FileFault fault;
  EXPECT_FALSE(copies.checkCopy(&fault));
  EXPECT_EQ(fault.what, "level 0: 6 cells for bounds of 8");
  // A max.y of 15 is below the min.y of 16.
  f->levelRecords[0].max.y = 15;
  EXPECT_FALSE(copies.checkCopy(&fault));
  EXPECT_EQ(fault.what, "level 0: bounds (10, 16) - (12, 15) are inverted");
  // A point grid triangle moved by one float: no longer one of the square's.
  f = copies.copy();
  const superficial::PointGridTable* t = f->getPointGrids();
  ASSERT_NE(t, nullptr);
  const superficial::PointGrid* g = t->grids[0][0].get();
  ASSERT_NE(g, nullptr);
  ASSERT_GT(g->tris.count(), 0);
  superficial::GridTriangle& moved = g->tris[static_cast<size_t>(g->tris.count() - 1)];
  // nextafter moves cx up by the smallest float step.
  moved.cx = std::nextafter(moved.cx, 1e9f);
  EXPECT_FALSE(copies.checkCopy(&fault));
  EXPECT_EQ(fault.what, "point grid triangle is none of its square's");
  // A 7-byte file ends inside the version word at offset 4, so Open throws.
  writeBytes(path, std::vector<char>(copies.good().begin(), copies.good().begin() + 7));
  EXPECT_EQ(errorText([&] { lSuperficialFile::Open(path.c_str(), file); }),
            "try outside file access on reading superficial file version");
}

}  // namespace

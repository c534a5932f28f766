/*
 * Tests the surface writer's update path. A SurfaceFixture builds squares from a height function
 * and a material-name function, then writes them, optionally merging an older file. Opened maps
 * the result back through lSurfaceFile::Open so the test can inspect it. The cases check that old
 * squares survive a merge and that identical squares and materials share one record. They also
 * check that a file can be rewritten while it is mapped. Failing builds, unwritable paths, and
 * damaged, unreadable or out-of-grid inputs must throw or report failure and leave the old bytes
 * as they were.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "geomesh/landscape/build_messages.h"
#include "geomesh/landscape/surface_file.h"
#include "geomesh/landscape/testing/surface_fixture.h"
#include "misc/error.h"
#include "misc/mmf.h"
#include "platform/testing/temp_dir.h"

namespace landscape {
namespace {

using testing::SurfaceFixture;

// Ground that varies along x and z, so squares built from it differ from one another. At world (0,
// 0) it gives 200.
float hills(float x, float z) { return 200.0f + 50.0f * std::sin(x / 2500.0f) + 0.002f * z; }
// Constant ground at height 10. Any two squares built from it have the same local ground, which
// lets the writer store them as one record.
float flat(float, float) { return 10.0f; }
const char* land(intpoint, int, int) { return "Land"; }
// Index 0 maps to "Town" and every other index to "Field", so the test sees two semantic names
// besides "Land".
const char* fieldAndTown(intpoint, int i, int) { return i == 0 ? "Town" : "Field"; }

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file byte for byte. A file that cannot be opened gives an empty string.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Keeps the mapping open for the object's lifetime. header is null when Open refuses the file, so
// every test asserts on it before using it.
struct Opened {
  misc::mmf file;
  FILETIME time{};
  lSurfaceFile* header = nullptr;
  explicit Opened(const std::string& path) { header = lSurfaceFile::Open(path.c_str(), file, time); }
};

TEST(SurfaceUpdate, KeepsOldSquaresSharesMaterialsAndIdenticalSquares) {
  platform::testing::TempDir dir;
  const std::string a = dir.file("a.bin"), b = dir.file("b.bin");
  {
    SurfaceFixture f;
    // Three hills squares along z = 0 form the first row, x from 0 to 2.
    for (int x = 0; x < 3; ++x) f.build(intpoint(x, 0), 0, 4, hills, fieldAndTown);
    // Two squares whose local ground is the same: stored once.
    f.build(intpoint(0, 1), 0, 4, flat, land);
    f.build(intpoint(1, 1), 0, 4, flat, land);
    f.write(a);
    ASSERT_TRUE(f.failed.empty()) << f.log;
  }
  Opened before(a);
  ASSERT_NE(before.header, nullptr);
  // Pointer equality proves that the two flat squares of row z = 1 share one record in the file.
  EXPECT_EQ(before.header->getSquare(intpoint(0, 1), 0), before.header->getSquare(intpoint(1, 1), 0));

  SurfaceFixture g;
  g.build(intpoint(1, 0), 0, 4, flat, land);  // replaces the middle square of the first row
  // Passing a as the old file merges its squares into b. A square built here replaces the old one
  // at the same key.
  g.write(b, a.c_str());
  ASSERT_TRUE(g.failed.empty()) << g.log;
  Opened after(b);
  ASSERT_NE(after.header, nullptr);
  const lSurfaceFile& h = *after.header;
  // Bounds are half-open and cover old and new squares together: x 0..2 gives maxX 3, and z 0..1
  // gives maxZ 2.
  EXPECT_EQ(h.minX, 0);
  EXPECT_EQ(h.maxX, 3);
  EXPECT_EQ(h.maxZ, 2);

  // Old squares are kept as they were; the new one answers with its own ground.
  for (int x : {0, 2}) {
    // The same key is looked up in the old mapping, which stays open alongside the new one.
    const Square* o = before.header->getSquare(intpoint(x, 0), 0);
    const Square* n = h.getSquare(intpoint(x, 0), 0);
    ASSERT_NE(n, nullptr);
    // Each kept square must match its old record and answer the same height at an arbitrary local
    // point.
    EXPECT_TRUE(n->match(const_cast<Square&>(*o)));
    EXPECT_EQ(n->getHeight(123, -456), o->getHeight(123, -456));
  }
  // The replaced middle square now reads the flat ground, 10, not the hills.
  EXPECT_EQ(h.getSquare(intpoint(1, 0), 0)->getHeight(123, -456), 10.0f);
  // The replacement equals the flat squares of the second row: one record for all three.
  EXPECT_EQ(h.getSquare(intpoint(1, 0), 0), h.getSquare(intpoint(0, 1), 0));
  EXPECT_EQ(h.getSquare(intpoint(1, 1), 0), h.getSquare(intpoint(0, 1), 0));

  // Each distinct material is stored once and shared by every part that uses it.
  std::set<const material::Material*> town, field, landM;
  for (int x = 0; x < 3; ++x) {
    for (int z = 0; z < 2; ++z) {
      const Square* s = h.getSquare(intpoint(x, z), 0);
      if (s == nullptr) continue;  // (2, 1) has no square
      for (int p = 0; p < s->getNumParts(); ++p) {
        // Parts are grouped by their material's sem name. The sets of pointers then count how many
        // distinct records carry each name.
        const material::Material* m = s->getPart(p)->material.get();
        const std::string sem = m->sem;
        (sem == "Town" ? town : sem == "Field" ? field : landM).insert(m);
        // Each part's source must be the very square that holds it.
        EXPECT_EQ(s->getPart(p)->source.get(), static_cast<const geometry::GeometrySource*>(s));
      }
    }
  }
  // One pointer per name means equal materials are written once and shared across squares,
  // including squares taken over from the old file.
  EXPECT_EQ(town.size(), 1u);
  EXPECT_EQ(field.size(), 1u);
  EXPECT_EQ(landM.size(), 1u);
}

TEST(SurfaceUpdate, RewritesTheFileASurfaceStillMaps) {
  platform::testing::TempDir dir;
  const std::string path = dir.file("s.bin");
  {
    SurfaceFixture f;
    f.build(intpoint(3, 4), 0, 4, hills, land);
    f.write(path);
  }
  Opened mapped(path);
  ASSERT_NE(mapped.header, nullptr);
  // Height read before the rewrite, to compare against both the old mapping and a fresh one.
  const float oldHeight = mapped.header->getSquare(intpoint(3, 4), 0)->getHeight(0, 0);

  SurfaceFixture g;
  g.build(intpoint(4, 4), 0, 4, flat, land);
  // Old and new paths are the same: the update reads the still-mapped image and replaces the file.
  g.write(path, path.c_str());
  ASSERT_TRUE(g.failed.empty()) << g.log;

  // The old mapping still reads the old image; the file now holds both squares.
  EXPECT_EQ(mapped.header->maxX, 4);
  EXPECT_EQ(mapped.header->getSquare(intpoint(3, 4), 0)->getHeight(0, 0), oldHeight);
  Opened now(path);
  ASSERT_NE(now.header, nullptr);
  // A fresh mapping sees the added square at x = 4, so maxX becomes 5.
  EXPECT_EQ(now.header->maxX, 5);
  EXPECT_EQ(now.header->getSquare(intpoint(3, 4), 0)->getHeight(0, 0), oldHeight);
  EXPECT_EQ(now.header->getSquare(intpoint(4, 4), 0)->getHeight(0, 0), 10.0f);
}

TEST(SurfaceUpdate, AFailedSquareWritesNothing) {
  platform::testing::TempDir dir;
  const std::string path = dir.file("s.bin");
  {
    SurfaceFixture f;
    f.build(intpoint(0, 0), 0, 2, flat, land);
    f.write(path);
  }
  // Snapshot of the bytes, used to prove that a failed update leaves the file exactly as it was.
  const std::string before = readAll(path);

  // Level-1 squares (no neighbour table, so up to 65536 vertices each) that together outgrow the
  // 32 MiB the update reserves beyond the old file: the copies that no longer fit fail.
  SurfaceFixture g(512 << 20);
  for (int x = 0; x < 34; ++x) {
    // Adding x to the height makes every square distinct, so none can share a record and each
    // takes its own space.
    g.build(intpoint(x, 1), 1, 180, [x](float wx, float wz) { return hills(wx, wz) + x; }, land);
  }
  g.write(path, path.c_str());
  ASSERT_FALSE(g.failed.empty());
  // failed lists the keys that did not fit; here they are level-1 squares.
  EXPECT_EQ(g.failed.front().level, 1);
  EXPECT_NE(g.log.find("Memory overflow"), std::string::npos) << g.log;
  // Because the update writes nothing on any failure, the file still holds the earlier single
  // square byte for byte.
  EXPECT_EQ(readAll(path), before);
}

TEST(SurfaceUpdate, AWriteThatFailsThrowsAndLeavesNothing) {
  platform::testing::TempDir dir;
  SurfaceFixture f;
  f.build(intpoint(0, 0), 0, 2, flat, land);
  const std::string path = dir.file("missing/s.bin");
  // The subdirectory "missing" does not exist, so creating the file fails and write throws
  // misc::error.
  EXPECT_THROW(f.write(path), misc::error);
  EXPECT_FALSE(std::filesystem::exists(path));
  // No temporary or partial file may remain anywhere in the directory.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(SurfaceUpdate, ADamagedOldFileIsRefusedAndKept) {
  platform::testing::TempDir dir;
  const std::string path = dir.file("s.bin");
  {
    SurfaceFixture f;
    f.build(intpoint(0, 0), 0, 2, flat, land);
    f.write(path);
  }
  {
    // The level table's reference (offset 32) pointed far outside the file.
    std::fstream io(path, std::ios::in | std::ios::out | std::ios::binary);
    io.seekp(32);
    // 0x40000000 is 1073741824 bytes, far past the end of a one-square file.
    const int32_t far = 0x40000000;
    io.write(reinterpret_cast<const char*>(&far), 4);
  }
  const std::string before = readAll(path);
  SurfaceFixture g;
  g.build(intpoint(1, 0), 0, 2, flat, land);
  // The update throws on the damaged old file, and the next check proves the file was not
  // replaced.
  EXPECT_THROW(g.write(path, path.c_str()), misc::error);
  EXPECT_EQ(readAll(path), before);
}

TEST(SurfaceUpdate, BuildErrorsAndMessages) {
  SurfaceFixture f;
  std::list<geometry::GeometrySource*> sources;
  std::list<geometry::GeometryItem*> items;
  auto* src = new geometry::GeometrySource();
  sources.push_back(src);
  // One block of scratch storage is reused by both placement-new attempts. Neither attempt
  // completes, so no Square is ever destroyed.
  void* at = f.scratch().AllocateBlock(sizeof(Square));
  try {
    ::new (at) Square(0, sources, items, f.scratch());
    ADD_FAILURE() << "nothing thrown";
  } catch (const char* text) {
    // A source with no vertices and no items is refused as bad input.
    EXPECT_STREQ(text, messages::kBadInput);
  }
  auto* other = new geometry::GeometrySource();
  const E3::Vector v[3] = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}};
  src->setVerts(v, 3, nullptr);
  other->setVerts(v, 3, nullptr);
  // Only other gets normals, so the two sources offered to one square differ in format.
  other->setNorms(v, 3, nullptr);
  sources.push_back(other);
  items.push_back(new geometry::GeometryItem(src, 0, 0, 0, 3, nullptr));
  items.push_back(new geometry::GeometryItem(other, 0, 0, 0, 3, nullptr));
  try {
    ::new (at) Square(0, sources, items, f.scratch());
    ADD_FAILURE() << "nothing thrown";
  } catch (const char* text) {
    EXPECT_STREQ(text, messages::kFormatMismatch);
  }
  // The test owns the items and sources and deletes them by hand once both constructions have
  // thrown.
  for (auto* i : items) delete i;
  delete src;
  delete other;
  // "Вырожденный тр-к #%d см. {%d, %d, %d}" in Windows-1251 begins with these bytes.
  EXPECT_EQ(std::string(messages::kDegenerateTriangle).substr(0, 3), "\xC2\xFB\xF0");
}

TEST(SurfaceUpdate, AnOldFileThatCannotBeReadIsRefusedAndKept) {
  platform::testing::TempDir dir;
  const std::string path = dir.file("s.bin");
  {
    SurfaceFixture f;
    f.build(intpoint(0, 0), 0, 2, flat, land);
    f.write(path);
  }
  {
    // Another version: the file is there, but not one this reader understands.
    std::fstream io(path, std::ios::in | std::ios::out | std::ios::binary);
    // The first 32-bit field is the version; the reader does not accept 2.
    const int32_t version = 2;
    io.write(reinterpret_cast<const char*>(&version), 4);
  }
  const std::string before = readAll(path);
  SurfaceFixture g;
  g.build(intpoint(1, 0), 0, 2, flat, land);
  try {
    g.write(path, path.c_str());
    ADD_FAILURE() << "nothing thrown";
  } catch (const misc::error& e) {
    // The message names both the old path and the version read from the first four bytes.
    EXPECT_EQ(std::string(e.text()), "can't update from surface file " + path + ", cause: version 2");
  }
  EXPECT_EQ(readAll(path), before);
  // A missing old file is no old file.
  g.write(dir.file("new.bin"), dir.file("absent.bin").c_str());
  EXPECT_TRUE(g.failed.empty()) << g.log;
  // With the old file absent, the write proceeds as a fresh file.
  EXPECT_TRUE(std::filesystem::exists(dir.file("new.bin")));
}

TEST(SurfaceUpdate, KeysOutsideTheGridAreRefused) {
  platform::testing::TempDir dir;
  SurfaceFixture f;
  Square* s = f.build(intpoint(0, 0), 0, 2, flat, land);
  struct Case {
    const char* name;
    SquareKey key;
    const char* text;
  };
  // The keys go straight to UpdateFile, past the builder, so the update's own range checks run.
  // The last case is a valid level and scale with an x too large for the grid.
  const Case kCases[] = {
      {"negative level", SquareKey(intpoint(0, 0), -1, 0),
       "surface update: square (0, 0) has level -1, scale 0 outside the grid"},
      {"level past the grid", SquareKey(intpoint(0, 0), 1 << 30, 0),
       "surface update: square (0, 0) has level 1073741824, scale 0 outside the grid"},
      {"shift past int", SquareKey(intpoint(1, 0), 2, 40),
       "surface update: square (1, 0) has level 2, scale 40 outside the grid"},
      {"square past 16 bits", SquareKey(intpoint(2000, 0), 12, 11),
       "surface update: square (2000, 0) of level 12, scale 11 lies outside the grid"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    lSurfaceFile::SquareList list = {{c.key, s}};
    std::string log;
    std::list<SquareKey> failed;
    const std::string path = dir.file("k.bin");
    try {
      // A null old file and one out-of-range entry: the throw must come before any file is
      // created.
      lSurfaceFile::UpdateFile(path.c_str(), nullptr, list, log, failed);
      ADD_FAILURE() << "nothing thrown";
    } catch (const misc::error& e) {
      EXPECT_EQ(std::string(e.text()), c.text);
    }
    // The same path is reused by every case, so this also shows that no earlier case left a file
    // behind.
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

TEST(SurfaceUpdate, CoordinatesThatAreNotFiniteAreRefused) {
  SurfaceFixture f;
  for (float bad : {NAN, INFINITY}) {
    for (int level : {0, 1}) {
      try {
        // Every x above -95000 gets NaN or infinity, so the square has non-finite vertices at both
        // levels.
        f.build(intpoint(0, 0), level, 2, [bad](float x, float) { return x > -95000 ? bad : 1.0f; }, land);
        ADD_FAILURE() << "nothing thrown";
      } catch (const misc::error& e) {
        // Matched by substring because the rest of the message names the square.
        EXPECT_NE(std::string(e.text()).find("has a coordinate that is not finite"), std::string::npos);
      }
    }
  }
}

TEST(SurfaceUpdate, UpperLevelsAreAddressedByRegion) {
  platform::testing::TempDir dir;
  SurfaceFixture f;
  // Squares 0..2 (maxX odd) x 0..1, and level-2 squares for regions (0, 0) and (1, 0).
  for (int x = 0; x < 3; ++x) {
    for (int z = 0; z < 2; ++z) f.build(intpoint(x, z), 0, 2, hills, land);
  }
  f.build(intpoint(0, 0), 2, 2, hills, land);
  f.build(intpoint(1, 0), 2, 2, flat, land);
  f.write(dir.file("s.bin"));
  ASSERT_TRUE(f.failed.empty()) << f.log;
  Opened o(dir.file("s.bin"));
  ASSERT_NE(o.header, nullptr);
  // Levels 0 to 2 are present, since squares were built at levels 0 and 2.
  ASSERT_EQ(o.header->levels.count(), 3);
  // A level's scale is GetLevelSize of its index, which the verifier also requires. For level 2
  // that is 1.
  EXPECT_EQ(o.header->levels[2].scale, 1);
  EXPECT_NE(o.header->getSquare(intpoint(0, 0), 2), nullptr);
  // maxX = 3 is odd: the region column 1 is not written for levels 2 and above.
  EXPECT_EQ(o.header->getSquare(intpoint(1, 0), 2), nullptr);
  // The scale-1 heights take the level-2 square's top too.
  EXPECT_GE(o.header->getSquareHeigth(intpoint(0, 0), 1),
            o.header->getSquare(intpoint(0, 0), 2)->bounds.box.max.y);
}

}  // namespace
}  // namespace landscape

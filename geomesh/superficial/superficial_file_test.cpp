/*
 * Tests first-generation files end to end. A fixture builds files in a temporary directory from
 * objects made in an in-memory image, then opens them. The tests check grouping and order,
 * material sharing, lookup by square and by name, semantic point tests against a double-precision
 * reference, and the splitting of dense squares. They also check the verifier's bound on repeated
 * records and its refusal of damaged copies.
 */
#include "geomesh/superficial/superficial_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "geomesh/frame/semantic.h"
#include "geomesh/superficial/testing/support.h"
#include "misc/error.h"
#include "platform/testing/temp_dir.h"

namespace {

using geometry::testing::errorText;
using geometry::testing::makeMaterial;
using geometry::testing::quad;
using superficial::testing::Image;
using superficial::testing::makeObject;
using superficial::testing::Mesh;
using superficial::testing::readBytes;
using superficial::testing::writeBytes;

// A triangle fan around (cx, cz): n triangles of radius r.
Mesh fan(float cx, float cz, float r, int n) {
  // Centre first, then n + 1 rim points with the last on top of the first, so fan(…, 120) has 122
  // vertices, and triangle i uses the centre and rim points i + 1 and i + 2.
  Mesh m;
  m.verts.push_back({cx, 0, cz});
  for (int i = 0; i <= n; ++i) {
    const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(n);
    m.verts.push_back({cx + r * std::cos(a), 0, cz + r * std::sin(a)});
  }
  for (int i = 0; i < n; ++i) m.faces.push_back({0, static_cast<int16_t>(i + 2), static_cast<int16_t>(i + 1)});
  return m;
}

struct FirstGeneration : ::testing::Test {
  platform::testing::TempDir dir;
  std::string path = dir.file("objects.sup");
  Image in;
  // road and roadAgain differ only in letter case and are expected to become one material.
  material::Material* road = makeMaterial(in.w, "asphalt", "Road", "road.dds");
  material::Material* roadAgain = makeMaterial(in.w, "ASPHALT", "road", "ROAD.dds");
  material::Material* runway = makeMaterial(in.w, "concrete", "Runway");
  material::Material* grass = makeMaterial(in.w, "grass", "Field");

  // Builds a file of the objects at `path`.
  void build(std::list<lSuperficial*> objects) {
    misc::mmf_write w(4);
    // The header is placed first in w, at offset 0 where Open reads it.
    w.Create(path.c_str(), 1 << 24);
    auto* header = ::new (w) lSuperficialFile();
    ASSERT_TRUE(header->BuildFile(objects, w));
    w.Close();
  }
  // Five entries: a null that BuildFile skips and two at (3, 4) level 0, leaving three objects;
  // the (1, 9) object is at level 1, so it sorts last despite its smaller x.
  std::list<lSuperficial*> standard() {
    Mesh line;
    line.verts = {{0, 0, 0}, {3, 0, 0}};
    line.lines = {{0, 1}};
    return {makeObject(in.w, intpoint(3, 4), 0, {{quad(0, 0), {road}}, {line, {grass}}}),
            makeObject(in.w, intpoint(1, 9), 1, {{quad(5, 5), {runway}}}),
            nullptr,
            makeObject(in.w, intpoint(3, 4), 0, {{quad(2, 0), {roadAgain, runway}}}),
            makeObject(in.w, intpoint(-2, 4), 0, {{quad(0, 2), {grass}}})};
  }
};

TEST_F(FirstGeneration, BuildOpenAndFind) {
  build(standard());
  misc::mmf file;
  lSuperficialFile* f = lSuperficialFile::Open(path.c_str(), file);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->version, 2);
  // One object per (square, level), by level then square.
  ASSERT_EQ(f->objects.count(), 3);
  // Level 0 first, (-2, 4) before (3, 4), then (1, 9) at level 1.
  EXPECT_EQ(f->objects[0].pos, intpoint(-2, 4));
  EXPECT_EQ(f->objects[1].pos, intpoint(3, 4));
  EXPECT_EQ(f->objects[2].pos, intpoint(1, 9));
  EXPECT_EQ(f->objects[2].level, 1);
  EXPECT_STREQ(f->objects[1].name, "3_4_0");
  for (int k = 0; k < 3; ++k) EXPECT_EQ(f->index[k].get(), &f->objects[k]);
  // "asphalt"/"ASPHALT" are one material: road, runway and grass.
  EXPECT_EQ(f->materials.count(), 3);

  // The two objects of (3, 4) became one: its triangle sources merged into one source, the
  // line source apart; merged items by material, every one referring to the file's materials.
  const lSuperficial* o = f->FindBySquare(intpoint(3, 4), 0);
  ASSERT_EQ(o, &f->objects[1]);
  ASSERT_EQ(o->sources.count(), 2);
  const geometry::SourceWithItems& tris = o->sources[0];
  // quad(0, 0) gives 2 faces and quad(2, 0) 2 more, split between road and runway.
  EXPECT_EQ(tris.faces.count(), 4);
  EXPECT_EQ(tris.verts.count(), 12);  // each item brings the vertices of its range
  ASSERT_EQ(tris.items.count(), 2);  // road (both quads' road halves), runway
  // Road's 3 faces: both halves of quad(0, 0) and the roadAgain half of quad(2, 0).
  EXPECT_EQ(tris.items[0].faceCount, 3);
  EXPECT_STRCASEEQ(tris.items[0].material->sem, "Road");
  EXPECT_STREQ(tris.items[1].material->sem, "Runway");
  for (const geometry::GeometryItem& it : tris.items) {
    EXPECT_EQ(it.source.get(), &tris);
    const auto* m = it.material.get();
    EXPECT_TRUE(m >= f->materials.begin() && m < f->materials.end());
  }
  EXPECT_TRUE(o->sources[1].hasLines());

  EXPECT_EQ(f->FindBySquare(intpoint(3, 4), 1), nullptr);
  EXPECT_EQ(f->FindBySquare(intpoint(4, 3), 0), nullptr);
  EXPECT_EQ(f->FindBySquare(intpoint(1, 9), 1), &f->objects[2]);
  EXPECT_EQ(f->FindBySquare(intpoint(32767, 32767), 99), nullptr);

  struct Case {
    const char* name;
    int object;  // -1: none
  };
  // "03_4_0" fails the leading-zero rule and matches no stored name; "99999999999" passes
  // INT32_MAX while it is parsed; "1_9_0" is a square with no object.
  const Case kCases[] = {{"3_4_0", 1}, {"-2_4_0", 0}, {"1_9_1", 2},  {"1_9_0", -1}, {"03_4_0", -1},
                         {"3_4", -1},  {"3_4_0_", -1}, {"", -1},     {"x_4_0", -1}, {"99999999999_1_1", -1}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(f->FindByName(c.name), c.object < 0 ? nullptr : &f->objects[c.object]);
  }
  EXPECT_EQ(f->FindByName(nullptr), nullptr);
  // Names compare as text, '-' before '1' before '3', not by square.
  EXPECT_TRUE(lSuperficialFile::SortPredicate(&f->objects[0], &f->objects[2]));   // "-2_4_0" < "1_9_1"
  EXPECT_FALSE(lSuperficialFile::SortPredicate(&f->objects[1], &f->objects[2]));  // "3_4_0" > "1_9_1"
}

TEST_F(FirstGeneration, FindByNameComparesWithABoundAndWithoutCase) {
  build(standard());
  misc::mmf file;
  lSuperficialFile* f = lSuperficialFile::Open(path.c_str(), file);
  ASSERT_NE(f, nullptr);
  // Names that were written otherwise (a renamed object, a full 32-byte name) are found by a
  // bounded search.
  lSuperficial& o = f->objects[2];
  std::vector<char> bytes = readBytes(path);
  // Offset of the name in the file, so the copy read from disk can be patched.
  const size_t at = reinterpret_cast<const char*>(o.name) - reinterpret_cast<const char*>(file.getData());
  // Closed before the file is rewritten.
  file.Close();
  const std::string full(32, 'R');
  // 32 'R' bytes leave no terminator, so the lookup must stop at the field's 32 bytes.
  std::memcpy(bytes.data() + at, full.data(), 32);
  writeBytes(path, bytes);
  f = lSuperficialFile::Open(path.c_str(), file);
  ASSERT_NE(f, nullptr);
  // Letter case is ignored but the length must match exactly: 32 'r' match, while 33 and 31 do
  // not.
  EXPECT_EQ(f->FindByName(std::string(32, 'r').c_str()), &f->objects[2]);
  EXPECT_EQ(f->FindByName(std::string(33, 'r').c_str()), nullptr);
  EXPECT_EQ(f->FindByName(std::string(31, 'r').c_str()), nullptr);
  // The canonical name now finds the object by square, but its stored name differs, and the scan
  // finds no match.
  EXPECT_EQ(f->FindByName("1_9_1"), nullptr);
}

TEST_F(FirstGeneration, SemanticSquareAnswersLikeTheTriangles) {
  // Road: two unit quads and a fan; runway: a quad; grass is not asked for.
  Mesh roads = quad(0, 0);
  const Mesh second = quad(1, 0);
  // The second quad's faces are shifted by the first quad's 4 vertices, so they index its appended
  // vertices.
  for (const li3V& t : second.faces) roads.faces.push_back({int16_t(t.a + 4), int16_t(t.b + 4), int16_t(t.c + 4)});
  roads.verts.insert(roads.verts.end(), second.verts.begin(), second.verts.end());
  const Mesh wheel = fan(-2, -2, 1.5f, 12);
  const Mesh strip = quad(0, 2);
  std::list<lSuperficial*> objects = {
      makeObject(in.w, intpoint(3, 4), 0, {{roads, {road, road}}, {wheel, {roadAgain}}, {strip, {runway}}}),
      makeObject(in.w, intpoint(3, 4), 1, {{quad(-1, -1), {road}}}),  // another level
      makeObject(in.w, intpoint(3, 5), 0, {{quad(-1, -1), {grass}}})};
  build(objects);
  misc::mmf file;
  lSuperficialFile* f = lSuperficialFile::Open(path.c_str(), file);
  ASSERT_NE(f, nullptr);

  // The null file in the list is skipped.
  std::list<lSuperficialFile*> files = {nullptr, f};
  int types[] = {GetSemanticType("Road"), GetSemanticType("Runway")};
  lSemanticSquare sq;
  EXPECT_EQ(sq.Init(intpoint(3, 4), files, types, 2), 0);
  // Road runs: the two items of one merged source continue each other: one run.
  const auto* runs = sq.runs(types[0]);
  ASSERT_NE(runs, nullptr);
  EXPECT_EQ(runs->size(), 1u);
  EXPECT_EQ(sq.runs(GetSemanticType("Field")), nullptr);

  for (int i = -16; i <= 16; ++i) {
    for (int j = -16; j <= 16; ++j) {
      const float x = static_cast<float>(i) / 4, z = static_cast<float>(j) / 4;  // quarters: exact
      SCOPED_TRACE(testing::Message() << x << ", " << z);
      // The reference is a double-precision point-in-mesh test over the same meshes.
      bool expectRoad = superficial::testing::InMeshDouble(roads, x, z);
      expectRoad = expectRoad || superficial::testing::InMeshDouble(wheel, x, z);
      EXPECT_EQ(sq.IsPointOn(types[0], x, z), expectRoad);
      // The y of 7 is ignored; only x and z are tested.
      EXPECT_EQ(sq.IsPointOn(types[1], E3::Vector(x, 7, z)), superficial::testing::InMeshDouble(strip, x, z));
      EXPECT_FALSE(sq.IsPointOn(GetSemanticType("Field"), Vector3(x, 0, z)));
    }
  }
  // Edges and vertices count.
  EXPECT_TRUE(sq.IsPointOn(types[0], 2, 1));
  EXPECT_TRUE(sq.IsPointOn(types[0], 1, 0.5f));
  EXPECT_FALSE(sq.IsPointOn(types[0], 2.0001f, 1));
  EXPECT_FALSE(sq.IsPointOn(types[0], NAN, 0.5f));

  // Nothing asked for, nothing found.
  lSemanticSquare none;
  // With null types, Init returns 0 and makes no runs, so every query is false.
  EXPECT_EQ(none.Init(intpoint(3, 4), files, nullptr, 2), 0);
  EXPECT_FALSE(none.IsPointOn(types[0], 0.5f, 0.5f));
}

TEST_F(FirstGeneration, DenseSquaresAreSplitNotRefused) {
  // 300 fans of 120 vertices: 36300 vertices in one square.
  std::vector<superficial::testing::Part> parts;
  // Fans on a grid 20 wide and 4 apart; fan 299 sits at (19 × 4, 14 × 4) = (76, 56).
  for (int i = 0; i < 300; ++i) parts.push_back({fan(static_cast<float>(i % 20) * 4, static_cast<float>(i / 20) * 4, 1.5f, 120), {road}});
  build({makeObject(in.w, intpoint(0, 0), 0, parts)});
  misc::mmf file;
  lSuperficialFile* f = lSuperficialFile::Open(path.c_str(), file);
  ASSERT_NE(f, nullptr);
  const lSuperficial& o = f->objects[0];
  // The test expects exactly two sources, each within kMaxVertices, holding all 300 × 122
  // vertices.
  ASSERT_EQ(o.sources.count(), 2);
  int vertices = 0;
  for (const geometry::SourceWithItems& s : o.sources) {
    EXPECT_LE(s.verts.count(), geometry::GeometrySource::kMaxVertices);
    vertices += s.verts.count();
  }
  EXPECT_EQ(vertices, 300 * 122);
  std::list<lSuperficialFile*> files = {f};
  int type = GetSemanticType("Road");
  lSemanticSquare sq;
  sq.Init(intpoint(0, 0), files, &type, 1);
  EXPECT_TRUE(sq.IsPointOn(type, 76, 56));   // the last fan's centre
  // (78, 58) is about 2.83 from the last fan's centre, beyond its 1.5 radius, and lies outside the
  // grid of fans.
  EXPECT_FALSE(sq.IsPointOn(type, 78, 58));
}

TEST(FirstGenerationCheck, RecordsSharingOneArrayDoNotMakeItQuadratic) {
  // 3000 objects whose sources all are one array of 3000 sources: sound references, but a
  // check that walked each object's sources would examine 9 million of them.
  constexpr int kObjects = 3000, kSources = 3000;
  // Every object shares holder's one source array, so walking each reference would need 3000 ×
  // 3000 source visits.
  Image out(4, 1 << 24);
  misc::mmf_write& w = out.w;
  auto* h = ::new (w) lSuperficialFile();
  h->objects.allocate(kObjects, w);
  h->index.allocate(kObjects, w);
  auto* holder = ::new (w) lSuperficial();
  holder->sources.allocate(kSources, w);
  for (int k = 0; k < kObjects; ++k) {
    h->objects[k].setSquare(intpoint(k / 100, k % 100), 0);
    h->objects[k].sources = holder->sources;
    h->index[k] = &h->objects[k];
  }
  superficial::FileFault fault;
  EXPECT_FALSE(lSuperficialFile::Verify(w.getBase(), static_cast<size_t>(w.getUsed()), &fault));
  // The fault's text must begin with this message.
  EXPECT_EQ(fault.what.rfind("the file's records cover it over and over", 0), 0u) << fault.what;
  // Twenty objects sharing it: within what a pass may examine, and sound.
  h->objects.assign(h->objects.data(), 20);
  h->index.assign(h->index.data(), 20);
  EXPECT_TRUE(lSuperficialFile::Verify(w.getBase(), static_cast<size_t>(w.getUsed()), &fault)) << fault.what;
}

TEST_F(FirstGeneration, OpenRefusesDamagedFiles) {
  build(standard());
  superficial::testing::DamagedCopies<lSuperficialFile> copies(readBytes(path));
  misc::mmf file;
  // A path with no file gives null without throwing.
  EXPECT_EQ(lSuperficialFile::Open(dir.file("missing").c_str(), file), nullptr);
  EXPECT_NE(copies.check(copies.good(), copies.good().size()), nullptr);
  EXPECT_EQ(copies.cutsPassing(), 0);
  // Every word bent: what passes is safe to query.
  copies.bendEveryWord(52, [](const lSuperficialFile& f) {
    for (const lSuperficial& o : f.objects) {
      EXPECT_EQ(f.FindBySquare(o.pos, o.level), &o);
      char name[33] = {};
      std::memcpy(name, o.name, 32);
      (void)f.FindByName(name);
      for (const geometry::SourceWithItems& s : o.sources) {
        for (const geometry::GeometryItem& it : s.items) (void)s.IsPointInside(0.5f, 0.5f, it.firstFace, it.faceCount);
      }
    }
  });
  // Each case writes one header word: the version at offset 0, the objects' count at 4 and the
  // index's count at 20, matching the header's static_asserts.
  copies.expectFaults(path, {
                                {"version", 0, 3, "version 3, expected 2"},
                                {"object count", 4, 1 << 24, "objects: 16777216 elements do not lie inside the file"},
                                {"index count", 20, 2, "index of 2 entries for 3 objects"},
                            });
  // Objects out of order, and an index entry naming another object.
  lSuperficialFile* f = copies.copy();
  // Swapping the first two positions puts (-2, 4) after (3, 4) at level 0.
  std::swap(f->objects[0].pos, f->objects[1].pos);
  superficial::FileFault fault;
  EXPECT_FALSE(copies.checkCopy(&fault));
  EXPECT_EQ(fault.what, "object 1 (-2, 4) level 0 is not after the one before it");
  f = copies.copy();
  // Entry 1 now names object 0.
  f->index[1] = &f->objects[0];
  EXPECT_FALSE(copies.checkCopy(&fault));
  EXPECT_EQ(fault.what, "index entry 1 does not name object 1");
  // Shorter than the version: the kit's bounds error.
  writeBytes(path, std::vector<char>(copies.good().begin(), copies.good().begin() + 3));
  EXPECT_EQ(errorText([&] { lSuperficialFile::Open(path.c_str(), file); }),
            "try outside file access on reading superficial file version");
}

}  // namespace

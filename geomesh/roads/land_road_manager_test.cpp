/*
 * Tests the land road manager and RoadnetworkFile end to end. Tests write road network files into
 * a temporary folder through the testing writer, sometimes overwriting chosen bytes, then open
 * them with the manager or with a single file. They check the square indexes, the texture runs of
 * RoadSquare, both superficial conversions (read back through their own readers) and scene
 * placement recorded by a fake object manager. The shared network builders fix the geometry whose
 * numbers the expectations trace, and each manager lives inside the Manager guard, which releases
 * it.
 */
#include "geomesh/roads/land_road_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <list>
#include <set>
#include <string>
#include <vector>

#include "geomesh/frame/grid.h"
#include "geomesh/frame/semantic.h"
#include "geomesh/frame/testing/object_manager_fake.h"
#include "geomesh/roads/test_support.h"
#include "geomesh/roads/testing/roadnet_writer.h"
#include "geomesh/superficial/superficial_file.h"
#include "misc/mmf.h"
#include "platform/testing/temp_dir.h"

namespace {

using frame::testing::RecordingObjectManager;
using roads::testing::lineRoad;
using roads::testing::SourceNetwork;
using roads::testing::SourceSquare;
using roads::testing::SourceStrip;
using roads::testing::stripAlong;
using roads::testing::WrittenNetwork;
using roads::testing::writeRoadNetwork;
using Strip = RoadsSection::Road::RoadStripe;

const intpoint kSquare(10, 16);  // centre (5000, 5000)
const E3::Vector kCentre(5000, 0, 5000);

// A strip of quads from a to b whose triangles are wound as the point tests of the superficial
// files expect.
SourceStrip strip(const E3::Vector& a, const E3::Vector& b, int quads, int32_t road, int32_t texture) {
  SourceStrip s = stripAlong(a, b, quads, road, texture);
  // Swapping b and c reverses each triangle's winding, so the point tests of both superficial
  // generations find these strips; without it the semantic checks below would miss them.
  for (li3V& f : s.faces) std::swap(f.b, f.c);
  return s;
}

// Holds a manager for one scope and calls Release on exit, because the interface's destructor is
// protected and non-virtual and cannot be used with delete.
struct Manager {
  lLandRoadManager* m = CreateLandRoadManager();
  ~Manager() { m->Release(); }
  lLandRoadManager* operator->() const { return m; }
};

// A network of one road with strips of the given textures in kSquare, strip k lying across
// x = 100 k + 10 .. 100 k + 60 (square-relative) at depth z0.
SourceNetwork stripNetwork(const std::vector<int32_t>& textures, float z0, int32_t netType = 0) {
  // Each strip is one quad laid from x + 60 back to x + 10, so a strip holds 2 faces and 4
  // vertices. All strips belong to road 0 and are listed in kSquare in the order given; the
  // textures order is therefore load order.
  SourceNetwork n;
  n.netType = netType;
  n.name = "strips";
  n.roads = {lineRoad({E3::Vector(0, 0, z0), E3::Vector(1000, 0, z0)})};
  SourceSquare sq;
  sq.square = kSquare;
  for (size_t k = 0; k < textures.size(); ++k) {
    const float x = 100.0f * static_cast<float>(k);
    n.strips.push_back(strip(E3::Vector(x + 60, 0, z0), E3::Vector(x + 10, 0, z0), 1, 0, textures[k]));
    sq.strips.push_back(static_cast<int>(k));
  }
  n.squares = {sq};
  return n;
}

class LandRoadManagerTest : public ::testing::Test {
 protected:
  // EXPECT rather than ASSERT: a failed write is reported, but the path is still returned so the
  // test goes on and shows what loading does.
  std::string save(const std::string& name, const WrittenNetwork& w) {
    const std::string path = dir_.file(name);
    EXPECT_TRUE(w.save(path));
    return path;
  }
  std::string save(const std::string& name, const SourceNetwork& n) { return save(name, writeRoadNetwork(n)); }

  platform::testing::TempDir dir_;
};

std::vector<int32_t> textures(const lLandRoadManager::RoadSquare* s) {
  std::vector<int32_t> t;
  // A null pointer is shown as -1, so one vector holds both the texture order and the places of
  // null pointers.
  for (int i = 0; i < s->getStripCount(); ++i) t.push_back(s->getStrip(i) != nullptr ? s->getStrip(i)->texture.get() : -1);
  return t;
}

TEST_F(LandRoadManagerTest, LoadsAFolderAndKeepsOutBadFiles) {
  save("a.rn", stripNetwork({2, 0}, 100));
  // Damaged: its second strip's offset points past the end. Its strips have texture 5.
  WrittenNetwork bad = writeRoadNetwork(stripNetwork({5, 5}, 200));
  bad.put32(bad.squareAt[0] + 14 + 4, static_cast<int32_t>(bad.bytes.size() + 100));
  // The mixed-case name sorts by its lower-cased form "b_bad.rn", between a.rn and c.rn. That is
  // why its message comes first in GetError, and that message carries no path. None of its
  // texture-5 strips may appear in the square.
  save("B_bad.RN", bad);
  save("c.rn", stripNetwork({0, 2, 1}, 300));
  save("d.rn", stripNetwork({3}, 400, RoadNetFileHeader::kRailways));
  SourceNetwork old = stripNetwork({4}, 500);
  old.version = 5;
  save("e.rn", old);
  save("f.rn", stripNetwork({4}, 600, RoadNetFileHeader::kAirways));
  std::ofstream(dir_.file("g.rn")).close();  // empty: cannot be mapped
  save("h.rnx", stripNetwork({4}, 700));       // another extension

  Manager m;
  // Open returns true even though four files are refused; the refusals are reported only through
  // GetError.
  EXPECT_TRUE(m->Open(dir_.path().c_str()));
  const std::string d = dir_.path();
  EXPECT_EQ(std::string(m->GetError()), "try outside file access on reading Strip\n"
                                        "Unsupported version of file " + d + "/e.rn\n"
                                        "unloaded roadfile type " + d + "/f.rn\n"
                                        "Cant read file " + d + "/g.rn\n");
  // Both road files in one square, sorted by texture, a's strips before c's among equals.
  lLandRoadManager::RoadSquare* roads = m->GetSquareRoads(kSquare);
  ASSERT_NE(roads, nullptr);
  // Traced: a gives {2, 0}, c gives {0, 2, 1}. The sort yields 0(a), 0(c), 1(c), 2(a), 2(c), and
  // the stable order keeps a's strip before c's among equal textures.
  EXPECT_EQ(textures(roads), (std::vector<int32_t>{0, 0, 1, 2, 2}));
  // The first vertex's z tells the files apart (a was built at depth 100, c at 300), so z 97 marks
  // a's strips and z 297 marks c's.
  EXPECT_EQ(roads->getStrip(0)->vertices()[0].get().z, 97.0f);
  EXPECT_EQ(roads->getStrip(1)->vertices()[0].get().z, 297.0f);
  EXPECT_EQ(roads->getStrip(3)->vertices()[0].get().z, 97.0f);
  // Five strips of one quad each give 5 × 2 = 10 faces and 5 × 4 = 20 vertices.
  EXPECT_EQ(roads->getFaceCount(), 10);
  EXPECT_EQ(roads->getVertCount(), 20);
  lLandRoadManager::RoadSquare* rails = m->GetSquareRails(kSquare);
  ASSERT_NE(rails, nullptr);
  EXPECT_EQ(textures(rails), (std::vector<int32_t>{3}));
  EXPECT_EQ(m->GetSquareRoads(intpoint(10, 17)), nullptr);
  EXPECT_EQ(m->GetSquareRails(intpoint(9, 16)), nullptr);

  // Reopening starts afresh; Close empties.
  EXPECT_TRUE(m->Open(dir_.path().c_str()));
  // Still 5 and not 10: Open closes first, so the strips of the earlier load are not indexed
  // twice.
  EXPECT_EQ(m->GetSquareRoads(kSquare)->getStripCount(), 5);
  m->Close();
  EXPECT_EQ(m->GetSquareRoads(kSquare), nullptr);
  EXPECT_EQ(m->GetSquareRails(kSquare), nullptr);
}

TEST_F(LandRoadManagerTest, EmptyAndMissingFolders) {
  Manager m;
  EXPECT_TRUE(m->Open(dir_.path().c_str()));
  EXPECT_STREQ(m->GetError(), "");
  EXPECT_EQ(m->GetSquareRoads(kSquare), nullptr);
  // A missing folder is reported through GetError, yet Open still returns true.
  EXPECT_TRUE(m->Open(dir_.file("missing").c_str()));
  EXPECT_EQ(std::string(m->GetError()), "Cant read folder " + dir_.file("missing") + "\n");
  EXPECT_TRUE(m->Open(nullptr));
  // With nothing loaded, LoadScene returns 0 without calling the manager it is given, so even null
  // is accepted.
  EXPECT_EQ(m->LoadScene(nullptr), 0);
}

TEST(RoadSquareRuns, TableOfCases) {
  struct Case {
    std::vector<int32_t> textures;  // -1: a null pointer
    std::vector<int32_t> sorted;
    std::vector<int> runs;
  };
  // Case 2 traced: the sort puts the two nulls first, giving -1, -1, 0, 2, 2, 7. The nulls join
  // the first run (length 3), then come 2, 2 (length 2) and 7 (length 1). getAsmStripCount counts
  // only the three textured runs.
  const Case cases[] = {
      {{2, 0, 2, 0}, {0, 0, 2, 2}, {2, 2}},
      {{2, -1, 0, -1, 2, 7}, {-1, -1, 0, 2, 2, 7}, {3, 2, 1}},
      {{-1, -1}, {-1, -1}, {2}},  // a run of nothing to draw, counted by no texture
      {{4}, {4}, {1}},
      {{}, {}, {}},
  };
  for (const Case& c : cases) {
    std::vector<Strip> records(c.textures.size());
    std::vector<Strip*> pointers;
    for (size_t i = 0; i < c.textures.size(); ++i) {
      // Zeroing every byte leaves texture and faceCount as the only set fields, so getFaceCount
      // equals the number of non-null strips.
      std::memset(static_cast<void*>(&records[i]), 0, sizeof(Strip));
      records[i].texture = c.textures[i];
      records[i].faceCount = 1;
      pointers.push_back(c.textures[i] >= 0 ? &records[i] : nullptr);
    }
    lLandRoadManager::RoadSquare s;
    s.add(pointers);
    EXPECT_EQ(textures(&s), c.sorted);
    int drawn = 0;
    for (int t : c.sorted) drawn += t >= 0;
    EXPECT_EQ(s.getFaceCount(), drawn);
    // A square of only null pointers still yields one run from getAsmStrip, but getAsmStripCount
    // counts it as 0 because no texture is drawn.
    EXPECT_EQ(s.getAsmStripCount(), static_cast<int>(c.runs.size()) - (drawn == 0 && !c.runs.empty()));
    int start = 0;
    for (int expected : c.runs) {
      const int before = start;
      Strip** run = nullptr;
      EXPECT_EQ(s.getAsmStrip(start, run), expected);
      // The run's first pointer is the pointer at `before`, which may be null when the run begins
      // with null pointers.
      EXPECT_EQ(run[0], s.getStrip(before));
      EXPECT_EQ(start, before + expected);
    }
    // The run pointer starts as a non-null value so that the end-of-sequence call must actively
    // set it to null for the check below to pass.
    Strip** run = reinterpret_cast<Strip**>(&start);
    EXPECT_EQ(s.getAsmStrip(start, run), 0);  // the end
    EXPECT_EQ(run, nullptr);
    int negative = -1;
    // A negative start is treated like the end: length 0.
    EXPECT_EQ(s.getAsmStrip(negative, run), 0);
    EXPECT_EQ(s.getStrip(-1), nullptr);
    EXPECT_EQ(s.getStrip(s.getStripCount()), nullptr);
  }
}


// Roads in kSquare: two strips drawn (road 0 of width 6, road 1 of width 12), one with a texture
// past the table, one of a missing road; junctions of kind 2, 13 (mirrored, turned a quarter)
// and 20 (no texture) and a junction index past the section; centre lines of 3, 1 and 2 points.
SourceNetwork conversionNetwork() {
  SourceNetwork n;
  n.name = "convert";
  n.roads = {lineRoad({E3::Vector(3000, 0, 4000), E3::Vector(4000, 0, 4000)}),
             lineRoad({E3::Vector(3000, 0, 6000), E3::Vector(4000, 0, 6000)})};
  // Width 12 makes road 1 use the "big" materials and road 0 (width 6) the "small" ones, as the
  // expected material names show.
  n.roads[1].width = 12;
  n.strips = {strip(E3::Vector(-1000, 0, -1000), E3::Vector(-2000, 0, -1000), 2, 0, 0),
              strip(E3::Vector(-1000, 0, 1000), E3::Vector(-2000, 0, 1000), 2, 1, 3),
              strip(E3::Vector(3000, 0, 2000), E3::Vector(2000, 0, 2000), 2, 0, 9),
              strip(E3::Vector(3000, 0, -2000), E3::Vector(2000, 0, -2000), 2, 99, 1)};
  n.centerLines = {{kSquare, {E3::Vector(-2000, 0, -1000), E3::Vector(-1500, 0, -1000), E3::Vector(-1000, 0, -1000)}},
                   {kSquare, {E3::Vector(0, 0, 0)}},
                   {kSquare, {E3::Vector(-2000, 0, 1000), E3::Vector(-1000, 0, 1000)}}};
  n.roads[0].centerLines = {0, 1};
  n.roads[1].centerLines = {2};
  n.crossroads = {roads::testing::junctionAt(kCentre + E3::Vector(1000, 0, 2000)),
                  roads::testing::junctionAt(kCentre + E3::Vector(-3000, 0, 3000)),
                  roads::testing::junctionAt(kCentre + E3::Vector(0, 0, 4000))};
  n.crossroads[0].kind = 2;
  n.crossroads[1].kind = 13;
  n.crossroads[1].position.x = E3::Vector(0, 0, -1);  // turned: local x along world -z
  n.crossroads[1].position.z = E3::Vector(1, 0, 0);
  n.crossroads[2].kind = 20;
  SourceSquare sq;
  sq.square = kSquare;
  sq.strips = {0, 1, 2, 3};
  // Index 50 lies past the three junctions and is skipped; kind 20 lies past the junction texture
  // table and yields no quad.
  sq.crossroads = {0, 1, 2, 50};
  n.squares = {sq};
  return n;
}

// Railway strips in square (11, 16); the texture is not used for railways.
SourceNetwork railNetwork() {
  SourceNetwork n = stripNetwork({9}, 100, RoadNetFileHeader::kRailways);
  n.squares[0].square = intpoint(11, 16);
  return n;
}

std::string text(const material::Material* m) {
  // The text is read with strnlen up to 32 bytes, so a parameter that fills its field without a
  // terminator is still read safely.
  return m != nullptr && !m->params.empty() ? std::string(m->params[0].text, strnlen(m->params[0].text, 32)) : "";
}

TEST_F(LandRoadManagerTest, ConvertsAFileIntoFirstGenerationObjects) {
  RoadnetworkFile f;
  ASSERT_TRUE(f.Open(save("roads.rn", conversionNetwork()).c_str()));
  std::list<lSuperficial*> objects;
  f.ConvertToSuperficial(objects);
  struct Material {
    std::string mat, sem, text;
    int faces, verts;
    bool operator==(const Material&) const = default;
  };
  std::vector<Material> got;
  std::vector<const geometry::SourceWithItems*> quads;
  for (const lSuperficial* o : objects) {
    EXPECT_EQ(o->pos, kSquare);
    EXPECT_EQ(o->level, 0);
    ASSERT_EQ(o->sources.count(), 1);
    ASSERT_EQ(o->sources[0].items.count(), 1);
    const geometry::GeometryItem& item = o->sources[0].items[0];
    const material::Material* m = item.material.get();
    got.push_back({m->mat, m->sem, text(m), item.faceCount, item.vertexCount});
    // Only junction quads have exactly 4 vertices here, so this picks out the two quads in
    // junction order.
    if (item.vertexCount == 4) quads.push_back(&o->sources[0]);
  }
  // The order is strips, then junction quads, then centre-line maps, following the section order
  // of the file. The two-quad strips give 4 faces and 6 vertices.
  const std::vector<Material> expected = {
      {"Road_small", "Road", "R_0.tga", 4, 6},       {"Road_big", "Road", "town_RB_0.tga", 4, 6},
      {"Road_small", "Road", "R001t.tga", 2, 4},     {"Road_small", "Road", "R01t.tga", 2, 4},
      {"Road_small_map", "Road", "", 2, 3},          {"Road_big_map", "Road", "", 1, 2}};
  EXPECT_EQ(got, expected);
  ASSERT_EQ(quads.size(), 2u);
  // The plain quad around its junction, relative to the square's centre; the turned one
  // mirrored in its texture coordinates.
  const geometry::SourceWithItems& q0 = *quads[0];
  const E3::Vector at0(1000, 0, 2000);
  // Junction quads span ±17.5 around the junction's position, taken relative to the square's
  // centre (5000, 5000). That is why kCentre + (1000, 0, 2000) becomes (1000, 0, 2000).
  const E3::Vector corners0[4] = {at0 + E3::Vector(-17.5f, 0, 17.5f), at0 + E3::Vector(17.5f, 0, 17.5f),
                                  at0 + E3::Vector(17.5f, 0, -17.5f), at0 + E3::Vector(-17.5f, 0, -17.5f)};
  for (int k = 0; k < 4; ++k) EXPECT_TRUE(roads::testing::Near(q0.verts[k], corners0[k], 1e-3f)) << k;
  EXPECT_EQ(q0.faces[0].a, 1);
  EXPECT_EQ(q0.faces[0].b, 3);
  EXPECT_EQ(q0.faces[0].c, 0);
  EXPECT_EQ(q0.faces[1].a, 1);
  EXPECT_EQ(q0.faces[1].b, 2);
  EXPECT_EQ(q0.faces[1].c, 3);
  const float plain[4][2] = {{0.15f, 0.15f}, {0.15f, 0.85f}, {0.85f, 0.85f}, {0.85f, 0.15f}};
  const float mirrored[4][2] = {{0.85f, 0.15f}, {0.85f, 0.85f}, {0.15f, 0.85f}, {0.15f, 0.15f}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(q0.tverts[0][k].u, plain[k][0]);
    EXPECT_EQ(q0.tverts[0][k].v, plain[k][1]);
    EXPECT_EQ(quads[1]->tverts[0][k].u, mirrored[k][0]);
    EXPECT_EQ(quads[1]->tverts[0][k].v, mirrored[k][1]);
  }
  // Local (-17.5, 0, 17.5) of the turned junction: x along -z, z along +x.
  EXPECT_TRUE(roads::testing::Near(quads[1]->verts[0], E3::Vector(-3000 + 17.5f, 0, 3000 + 17.5f), 1e-3f));
  roads::FreeSuperficialObjects(objects);
  EXPECT_TRUE(objects.empty());

  // Railway files: strips as "Rail", no quads; airways: nothing.
  RoadnetworkFile r;
  ASSERT_TRUE(r.Open(save("rails.rn", railNetwork()).c_str()));
  r.ConvertToSuperficial(objects);
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_STREQ(objects.front()->sources[0].items[0].material->mat, "Rail");
  // The railway object takes the railroad texture even though the strip's texture is 9, beyond the
  // table.
  EXPECT_EQ(text(objects.front()->sources[0].items[0].material.get()), "railroad2.tga");
  roads::FreeSuperficialObjects(objects);
  RoadnetworkFile a;
  ASSERT_TRUE(a.Open(save("air.rn", stripNetwork({0}, 100, RoadNetFileHeader::kAirways)).c_str()));
  a.ConvertToSuperficial(objects);
  EXPECT_TRUE(objects.empty());
}

// A point of kSquare's strip k of conversionNetwork, relative to the square's centre.
const E3::Vector kStripCentroid[4] = {E3::Vector(-1500, 0, -1000), E3::Vector(-1500, 0, 1000),
                                      E3::Vector(2500, 0, 2000), E3::Vector(2500, 0, -2000)};

TEST_F(LandRoadManagerTest, WritesAFirstGenerationFileReadBackBySemantics) {
  save("roads.rn", conversionNetwork());
  save("rails.rn", railNetwork());
  Manager m;
  ASSERT_TRUE(m->Open(dir_.path().c_str()));
  const std::string out = dir_.file("roads.sup");
  ASSERT_TRUE(m->ConvertToSuperficial(out.c_str()));
  misc::mmf file;
  lSuperficialFile* f = lSuperficialFile::Open(out.c_str(), file);
  ASSERT_NE(f, nullptr);
  // Both semantic types are passed to each square, so a point can be tested against road and rail
  // separately and must match only the right one.
  int types[2] = {GetSemanticType("Road"), GetSemanticType("Rail")};
  std::list<lSuperficialFile*> files{f};
  ::lSemanticSquare roads, rails;
  roads.Init(kSquare, files, types, 2);
  rails.Init(intpoint(11, 16), files, types, 2);
  // Strips 0 and 1 and both junction quads are road; the skipped strips and open ground are not.
  EXPECT_TRUE(roads.IsPointOn(types[0], kStripCentroid[0]));
  EXPECT_TRUE(roads.IsPointOn(types[0], kStripCentroid[1]));
  EXPECT_TRUE(roads.IsPointOn(types[0], E3::Vector(1000, 0, 2000)));
  EXPECT_TRUE(roads.IsPointOn(types[0], E3::Vector(-3000, 0, 3000)));
  EXPECT_FALSE(roads.IsPointOn(types[0], kStripCentroid[2]));
  EXPECT_FALSE(roads.IsPointOn(types[0], kStripCentroid[3]));
  EXPECT_FALSE(roads.IsPointOn(types[0], E3::Vector(0, 0, 4000)));  // kind 20: no quad
  EXPECT_FALSE(roads.IsPointOn(types[0], E3::Vector(0, 0, 0)));
  EXPECT_FALSE(roads.IsPointOn(types[1], kStripCentroid[0]));
  // Rail strip 0 spans x 10..60 at depth 100, so (35, 0, 100) lies on it, while depth 200 lies on
  // no strip.
  EXPECT_TRUE(rails.IsPointOn(types[1], E3::Vector(35, 0, 100)));
  EXPECT_FALSE(rails.IsPointOn(types[0], E3::Vector(35, 0, 100)));
  EXPECT_FALSE(rails.IsPointOn(types[1], E3::Vector(35, 0, 200)));

  // A path that cannot be written: false, nothing left behind.
  EXPECT_FALSE(m->ConvertToSuperficial(dir_.file("missing/roads.sup").c_str()));
  EXPECT_FALSE(m->ConvertToSuperficial(nullptr));
}

TEST_F(LandRoadManagerTest, BuildsASecondGenerationTable) {
  save("roads.rn", conversionNetwork());
  save("rails.rn", railNetwork());
  Manager m;
  ASSERT_TRUE(m->Open(dir_.path().c_str()));
  // The image is given 16 MiB; conversion appends to it, and Verify then checks exactly the used
  // bytes.
  misc::mmf_write out(1);
  out.Create(nullptr, 1 << 24);
  superficial::lSuperficialFile* t = m->ConvertToSuperficial2(out);
  ASSERT_NE(t, nullptr);
  superficial::FileFault fault;
  ASSERT_TRUE(superficial::lSuperficialFile::Verify(out.getBase(), static_cast<size_t>(out.getUsed()), &fault))
      << fault.what;
  std::set<std::string> looks;
  int faces = 0;
  const superficial::lSuperficial* o = t->getObject(0, kSquare);
  ASSERT_NE(o, nullptr);
  for (const superficial::SquareEntry& e : o->entries) {
    looks.insert(std::string(e.item.material->mat) + " " + text(e.item.material.get()));
    faces += e.item.faceCount;
    EXPECT_EQ(e.key, 0u);
  }
  // Only strip and junction materials reach the second generation; the centre-line map objects of
  // the first generation do not. Faces: two strips of 4 plus two quads of 2.
  EXPECT_EQ(looks, (std::set<std::string>{"Road_small R_0.tga", "Road_big town_RB_0.tga", "Road_small R001t.tga",
                                          "Road_small R01t.tga"}));
  EXPECT_EQ(faces, 4 + 4 + 2 + 2);
  const superficial::lSuperficial* r = t->getObject(0, intpoint(11, 16));
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->entries.count(), 1);
  EXPECT_STREQ(r->entries[0].item.material->sem, "Rail");
  EXPECT_EQ(t->getObject(1, kSquare), nullptr);  // level 0 only
  out.Release();

  // An image too full for the table: null, and the image as it was.
  misc::mmf_write full(1);
  full.Create(nullptr, 1 << 16);
  // Only 256 bytes remain free, too few for the table. The conversion must fail and leave getUsed
  // exactly as it found it.
  full.AllocateBlock((1 << 16) - 256);
  const int used = full.getUsed();
  EXPECT_EQ(m->ConvertToSuperficial2(full), nullptr);
  EXPECT_EQ(full.getUsed(), used);
  full.Release();
}


// A railway network for scene placement: scene objects, switching junctions of every kind and
// flag, and electrified tracks (type bit 0) of lengths 0, 49, 50 and 120 along x, one track not
// electrified, one electrified road without segments.
SourceNetwork sceneNetwork() {
  SourceNetwork n;
  n.netType = RoadNetFileHeader::kRailways;
  n.name = "Line-7.rn";
  const float lengths[4] = {0, 49, 50, 120};
  for (int k = 0; k < 4; ++k) {
    // Track k runs along x from 100 at depth 1000 (k + 1), so every pole's z identifies its track.
    const float z = 1000.0f * static_cast<float>(k + 1);
    n.roads.push_back(lineRoad({E3::Vector(100, 0, z), E3::Vector(100 + lengths[k], 0, z)}));
    n.roads.back().type = 1;
  }
  n.roads.push_back(lineRoad({E3::Vector(100, 0, 9000), E3::Vector(220, 0, 9000)}));  // type 0
  roads::testing::SourceRoad bare;
  bare.type = 1;
  n.roads.push_back(bare);
  struct Switch {
    int32_t roads;
    uint32_t kind, flags;
  };
  // Each entry is roads, kind and flags. Only kind 1 or 2 with at least two roads gets a switch,
  // which gives four switches. One road, kind 0, kind 3 and the absent junction get none.
  const Switch switches[] = {{2, 1, 0}, {2, 2, 0}, {2, 1, 1}, {3, 2, 3}, {1, 1, 0}, {2, 0, 0}, {2, 3, 0}};
  for (const Switch& s : switches) {
    n.crossroads.push_back(roads::testing::junctionAt(E3::Vector(10.0f * static_cast<float>(n.crossroads.size()), 0, 7), s.roads));
    n.crossroads.back().kind = s.kind;
    n.crossroads.back().flags = s.flags;
  }
  n.crossroads.push_back(roads::testing::SourceCrossroad());
  n.crossroads.back().present = false;
  roads::testing::SourceObject lamp{"lamp", cPosition()}, refused{"refused", cPosition()}, lost{"lost", cPosition()};
  lamp.position.p = E3::Vector(100, 5, 200);
  refused.position.p = E3::Vector(200, 5, 200);
  lost.position.p = E3::Vector(300, 5, 200);
  n.objects = {lamp, refused, lost};
  return n;
}

struct Placed {
  std::string type;
  float x, z;
  bool operator==(const Placed&) const = default;
};

TEST_F(LandRoadManagerTest, PlacesARailwaySceneThroughTheHost) {
  RoadnetworkFile f;
  ASSERT_TRUE(f.Open(save("line.rn", sceneNetwork()).c_str()));
  RecordingObjectManager host;
  // "refused" fails at creation; "lost" is created but onFind cannot find it again. Each failure
  // yields one error line, printed to stdout as well.
  host.refused = {"refused"};
  host.onFind = [&](const char*, float x, float z) -> viObject* {
    if (x == 300) return nullptr;  // the host cannot find "lost" again
    for (const RecordingObjectManager::Created& c : host.created)
      if (c.result != nullptr && c.position.p.x == x && c.position.p.z == z) return c.result;
    return nullptr;
  };
  std::list<BinarySceneAndTree::LinkDecl> links;
  std::string errors;
  testing::internal::CaptureStdout();
  const int created = f.LoadScene(&host, links, errors);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(errors, "error: refused\nerror: Cant find lost\n");
  EXPECT_EQ(printed, errors);

  std::vector<Placed> placed;
  for (const RecordingObjectManager::Created& c : host.created) {
    placed.push_back({c.type, c.position.p.x, c.position.p.z});
    // A single file's LoadScene creates with flag 1, while the manager's LoadScene passes 0
    // (checked in the last test).
    EXPECT_EQ(c.flag, 1);
    EXPECT_EQ(c.reserved, 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(c.address) % alignof(cPosition), 0u);
  }
  // Gaps fit floor(length / 50) + 1 equal steps: 49 m gives 1 step (2 poles), 50 m gives 2 steps
  // of 25 (3 poles), 120 m gives 3 steps of 40 (4 poles).
  const std::vector<Placed> expected = {
      {"lamp", 100, 200}, {"refused", 200, 200}, {"lost", 300, 200},
      {"RailwaySwitch_m", 0, 7}, {"RailwaySwitch", 10, 7}, {"RailwaySwitchEm", 20, 7}, {"RailwaySwitchE", 30, 7},
      // Length 0: two poles at the start; 49: both ends; 50: every 25 m; 120: every 40 m.
      {"stolb", 100, 1000}, {"stolb", 100, 1000},
      {"stolb", 100, 2000}, {"stolb", 149, 2000},
      {"stolb", 100, 3000}, {"stolb", 125, 3000}, {"stolb", 150, 3000},
      {"stolb", 100, 4000}, {"stolb", 140, 4000}, {"stolb", 180, 4000}, {"stolb", 220, 4000}};
  EXPECT_EQ(placed, expected);
  // Lamp and lost count as created, refused does not. Add 4 switches and 2 + 2 + 3 + 4 = 11 poles.
  EXPECT_EQ(created, 2 + 4 + 11);

  // Poles face along the track, upright; the zero-length track gets +z.
  const cPosition& along = host.created[14].position;
  EXPECT_TRUE(roads::testing::Near(along.z, E3::Vector(1, 0, 0), 1e-6f));
  EXPECT_TRUE(roads::testing::Near(along.y, E3::Vector(0, 1, 0), 0));
  EXPECT_TRUE(roads::testing::Near(along.x, E3::Vector(0, 0, -1), 1e-6f));
  EXPECT_TRUE(roads::testing::Near(host.created[7].position.z, E3::Vector(0, 0, 1), 0));

  // Each placed scene object is linked to the network.
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links.front().first.kind, 0);
  EXPECT_EQ(links.front().first.object, host.linkTarget(host.created[0].result));
  EXPECT_EQ(links.front().second.kind, 1);
  EXPECT_EQ(links.front().second.name, "Line-7.rn");
  EXPECT_EQ(links.front().second.object, nullptr);
  EXPECT_EQ(links.back().first.object, host.linkTarget(host.created[2].result));
  EXPECT_EQ(host.found.size(), 2u);
}

TEST_F(LandRoadManagerTest, PolesOfDamagedLengths) {
  // The railways of sceneNetwork are roads 0..3 (0, 49, 50 and 120 m, along z = 1000 (k + 1));
  // road 4 is no railway and road 5 has no segments: neither ever gets a pole.
  const int kSoundPoles[4] = {2, 2, 3, 4};
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    int road;      // whose only segment's stored length is damaged
    float length;  // the stored length
    int poles;     // the poles that road gets
    bool refused;  // the conversion refuses the file: no pole on any road
  };
  const Case kCases[] = {
      {"not a number", 2, std::numeric_limits<float>::quiet_NaN(), 0, true},
      {"infinite", 2, kInf, 0, true},
      {"minus infinity", 3, -kInf, 0, true},
      {"negative", 1, -5.0f, 0, false},
      {"huge, on a track of length 0", 0, 1e9f, roads::kMaxPolesPerRoad, false},
      {"huge, on a track of 120 m", 3, 1e9f, roads::kMaxPolesPerRoad, false},
      {"largest float, on a track of length 0", 0, std::numeric_limits<float>::max(), roads::kMaxPolesPerRoad, false},
      {"largest float, on a track of 120 m", 3, std::numeric_limits<float>::max(), roads::kMaxPolesPerRoad, false},
  };
  SourceNetwork n = sceneNetwork();
  // Objects and junctions are removed so that every created object is a pole and can be counted
  // per track.
  n.objects.clear();
  n.crossroads.clear();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WrittenNetwork w = writeRoadNetwork(n);
    // The byte offset selects the stored length of the road's only segment. That stored value, not
    // the geometry, decides the pole count.
    w.putFloat(w.roadAt[static_cast<size_t>(c.road)] + 64 + 4, c.length);
    RoadnetworkFile f;
    ASSERT_TRUE(f.Open(save("damaged.rn", w).c_str()));
    RecordingObjectManager host;
    std::list<BinarySceneAndTree::LinkDecl> links;
    std::string errors;
    testing::internal::CaptureStdout();
    const int created = f.LoadScene(&host, links, errors);
    const std::string printed = testing::internal::GetCapturedStdout();
    const std::string refusal = "error: roads: road " + std::to_string(c.road) +
                                ", segment 0: a coordinate, length, radius or angle is not finite\n";
    // A non-finite length makes the whole file's conversion fail, so no track gets poles. A
    // negative length only removes that road's poles, and a huge one is capped at
    // kMaxPolesPerRoad.
    EXPECT_EQ(errors, c.refused ? refusal : "");
    EXPECT_EQ(printed, errors);

    int want[4] = {0, 0, 0, 0};
    if (!c.refused) {
      for (int k = 0; k < 4; ++k) want[k] = k == c.road ? c.poles : kSoundPoles[k];
    }
    int got[4] = {0, 0, 0, 0};
    for (const RecordingObjectManager::Created& made : host.created) {
      EXPECT_EQ(made.type, roads::kPoleModel);
      // Every pole the host gets stands on its track's line, at a finite place, upright.
      const E3::Vector& p = made.position.p;
      ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << p.x << ", " << p.y << ", " << p.z;
      EXPECT_EQ(p.y, 0.0f);
      EXPECT_EQ(made.position.y.y, 1.0f);
      // Dividing the depth recovers the track index; the next check requires the exact depth, so a
      // pole off its line fails.
      const int k = static_cast<int>(p.z / 1000.0f) - 1;
      ASSERT_TRUE(k >= 0 && k < 4 && p.z == 1000.0f * static_cast<float>(k + 1)) << p.z;
      ++got[k];
    }
    for (int k = 0; k < 4; ++k) EXPECT_EQ(got[k], want[k]) << "road " << k;
    EXPECT_EQ(created, want[0] + want[1] + want[2] + want[3]);
    EXPECT_EQ(static_cast<int>(host.created.size()), created);
  }
}

TEST_F(LandRoadManagerTest, ManagerPlacesSceneObjectsWithTerminatedNames) {
  SourceNetwork n = stripNetwork({0}, 100);
  roads::testing::SourceObject full{std::string(32, 'x'), cPosition()};
  full.position.p = E3::Vector(1, 2, 3);
  n.objects = {full, {"refused", cPosition()}, {"house", cPosition()}};
  WrittenNetwork w = writeRoadNetwork(n);
  // All 32 bytes of the first name used: no terminator in the file.
  std::memset(w.bytes.data() + w.sceneSection + 4, 'x', 32);
  save("a.rn", w);
  save("b.rn", sceneNetwork());
  Manager m;
  ASSERT_TRUE(m->Open(dir_.path().c_str()));
  RecordingObjectManager host;
  host.refused = {"refused"};
  // Host.created also records the two refused attempts, one from each file, so it holds 6 entries.
  // Entry 3 is b's first object, because a.rn loads first.
  EXPECT_EQ(m->LoadScene(&host), 2 + 2);  // a: the long name and the house; b: lamp and lost
  ASSERT_EQ(host.created.size(), 6u);
  EXPECT_EQ(host.created[0].type, std::string(32, 'x'));
  EXPECT_EQ(host.created[0].position.p.z, 3.0f);
  EXPECT_EQ(host.created[3].type, "lamp");
  for (const RecordingObjectManager::Created& c : host.created) {
    // Through the manager every creation uses flag 0, and no link reaches the host.
    EXPECT_EQ(c.flag, 0);
    EXPECT_EQ(c.reserved, 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(c.address) % alignof(cPosition), 0u);
  }
  EXPECT_TRUE(host.linked.empty());
}

}  // namespace

/*
 * Tests SharedSources with three images: in holds the input sources and materials, out the written
 * materials and the copied sources, and scratch the merge candidates. The tests cover output
 * order, sharing of equal sources with scratch rollback, Write and Redirect, errors that leave the
 * scratch as it stood, and items without material.
 */
#include "geomesh/geometry/shared_sources.h"

#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <string>
#include <vector>

#include "geomesh/geometry/test_support.h"
#include "misc/error.h"

namespace {

using geometry::GeometryItem;
using geometry::GeometrySource;
using geometry::ItemVector;
using geometry::SharedSources;
using geometry::testing::errorText;
using geometry::testing::Image;
using geometry::testing::makeMaterial;
using geometry::testing::makeSource;
using geometry::testing::Mesh;
using geometry::testing::quad;


// Input sources and materials in one image; materials written to the output image; a scratch
// image for the merges.
struct SharedFixture : ::testing::Test {
  Image in, out, scratch;
  SharedSources shared{scratch.w};
  GeometrySource* plain = nullptr;   // quad, positions only
  GeometrySource* plain2 = nullptr;  // the same quad in another source
  // A quad at (5, 5) with one texture coordinate channel, giving a format of its own (0x102).
  GeometrySource* textured = nullptr;
  GeometrySource* lines = nullptr;  // positions only, like plain
  material::Material* grass = nullptr;
  material::Material* road = nullptr;
  // Maps grass and road to their copies in out; any other material is missing from it.
  material::MaterialMap written;
  std::vector<GeometryItem*> owned;

  void SetUp() override {
    plain = makeSource(in.w, quad(0, 0));
    plain2 = makeSource(in.w, quad(0, 0));
    Mesh t = quad(5, 5);
    t.tverts[0] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    textured = makeSource(in.w, t);
    Mesh l;
    l.verts = {{0, 0, 0}, {1, 0, 0}};
    l.lines = {{0, 1}};
    lines = makeSource(in.w, l);
    grass = makeMaterial(in.w, "Field", "Grass", "grass.dds");
    road = makeMaterial(in.w, "Road", "Road", "asphalt.dds");
    material::MaterialSet set{grass, road};
    material::WriteMaterials(set, out.w, written);
  }
  void TearDown() override {
    for (GeometryItem* i : owned) delete i;
  }
  // The item spans its whole source: its line count for line sources, otherwise its face count.
  // Group -1 unless given.
  GeometryItem* item(GeometrySource* s, material::Material* m, int16_t group = -1) {
    owned.push_back(new GeometryItem(s, 0, 0, s->hasLines() ? s->lines.count() : s->faces.count(),
                                     s->verts.count(), m));
    owned.back()->group = group;
    return owned.back();
  }
};

TEST_F(SharedFixture, GroupsByFormatMaterialAndGroup) {
  // The input order is shuffled; merged comes out by format, then material, then group, whatever
  // the input order.
  std::list<GeometryItem*> items = {item(textured, grass), item(plain, road, 2), item(lines, road),
                                    item(plain, road, 1), item(plain, grass)};
  ItemVector merged;
  shared.Merge(items, written, merged);
  // Formats: 0x2 triangles, 0x102, then 0x2 lines (apart from triangles); within 0x2: grass,
  // road/1, road/2.
  ASSERT_EQ(merged.size(), 5u);
  ASSERT_EQ(shared.count(), 3);
  struct Expect {
    int source;
    material::Material* mat;
    int16_t group;
    int firstFace, faceCount, firstVertex;
  };
  const Expect kExpect[] = {{0, grass, -1, 0, 2, 0},
                            {0, road, 1, 2, 2, 4},
                            {0, road, 2, 4, 2, 8},
                            {1, grass, -1, 0, 2, 0},
                            {2, road, -1, 0, 1, 0}};
  for (size_t i = 0; i < merged.size(); ++i) {
    SCOPED_TRACE(i);
    const GeometryItem& m = merged[i];
    const Expect& e = kExpect[i];
    EXPECT_EQ(m.source.get(), shared.get(e.source));
    EXPECT_EQ(m.material.get(), written.at(e.mat));  // the copy in the output image
    EXPECT_EQ(m.group, e.group);
    EXPECT_EQ(m.firstFace, e.firstFace);
    EXPECT_EQ(m.faceCount, e.faceCount);
    EXPECT_EQ(m.firstVertex, e.firstVertex);
  }
  // Three plain quads of 2 faces and 4 vertices each give 6 faces and 12 vertices.
  const GeometrySource* tri = shared.get(0);
  EXPECT_EQ(tri->faces.count(), 6);
  EXPECT_EQ(tri->verts.count(), 12);
  // The last group starts at vertex 8, so the quad's second face (3, 2, 1) is rebased to (11, 10,
  // 9).
  EXPECT_EQ(tri->faces[5], (li3V{11, 10, 9}));
  EXPECT_EQ(shared.get(1)->getType(), 0x102);
  EXPECT_TRUE(shared.get(2)->hasLines());
  // Bounds are those of the textured quad alone, at x and z 5 to 6.
  EXPECT_EQ(merged[3].bounds.box.min, Vector3(5, 0, 5));
  EXPECT_EQ(merged[3].bounds.box.max, Vector3(6, 0, 6));
}

TEST_F(SharedFixture, EqualSourcesAreKeptOnceAndTheScratchRolledBack) {
  ItemVector first, second, third;
  shared.Merge({item(plain, grass), item(textured, road)}, written, first);
  const int used = scratch.w.getUsed();
  // Other input sources and materials-by-value, the same merged arrays.
  shared.Merge({item(textured, road), item(plain2, grass)}, written, second);
  EXPECT_EQ(scratch.w.getUsed(), used);
  EXPECT_EQ(shared.count(), 2);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0].source.get(), first[0].source.get());
  EXPECT_EQ(second[1].source.get(), first[1].source.get());
  // Different geometry makes a new source.
  shared.Merge({item(plain, grass), item(plain2, grass)}, written, third);
  EXPECT_EQ(shared.count(), 3);
  EXPECT_GT(scratch.w.getUsed(), used);
}

TEST_F(SharedFixture, WriteCopiesTheSourcesAndRedirectsItems) {
  ItemVector merged;
  shared.Merge({item(plain, grass), item(lines, road), item(textured, road)}, written, merged);
  const int before = out.w.getUsed();
  shared.Write(out.w);
  EXPECT_GT(out.w.getUsed(), before);
  for (int i = 0; i < shared.count(); ++i) {
    SCOPED_TRACE(i);
    const GeometrySource* s = shared.get(i);
    const GeometrySource* o = shared.output(s);
    ASSERT_NE(o, nullptr);
    EXPECT_NE(o, s);
    EXPECT_TRUE(*o == *s);
    // Both the copy and its vertex array sit on 4-byte offsets in out.
    EXPECT_EQ(out.w.getOffset(o) % 4, 0);
    EXPECT_EQ(out.w.getOffset(o->verts.data()) % 4, 0);
  }
  for (GeometryItem& m : merged) {
    const GeometrySource* was = m.source.get();
    shared.Redirect(m);
    EXPECT_EQ(m.source.get(), shared.output(was));
  }
  // Written once: a second Write adds nothing.
  const int after = out.w.getUsed();
  shared.Write(out.w);
  EXPECT_EQ(out.w.getUsed(), after);
}

TEST_F(SharedFixture, BadInputLeavesTheScratchAsItWas) {
  material::Material* stray = makeMaterial(in.w, "Stray", "Sea");
  Mesh big;
  big.verts.assign(20000, E3::Vector(0, 0, 0));
  big.faces = {{0, 1, 2}};
  GeometrySource* large = makeSource(in.w, big);
  struct Case {
    const char* name;
    std::list<GeometryItem*> items;
    const char* text;
  };
  // Each case must throw with its text and leave the scratch size, the merged items and the kept
  // sources as they were.
  const Case kCases[] = {
      {"material not written",
       {item(plain, grass), item(plain, stray)},
       "geometry: material Stray (Sea) was not written"},
      {"too many vertices in one format",
       {item(large, grass), item(large, road)},
       "geometry: 40000 vertices in one source exceed the 32768 of 16-bit indices"},
      {"item outside its source",
       {item(plain, grass), new GeometryItem(plain, 1, 0, 2, 4, road)},
       "geometry: item faces 1+2 outside the 2 of its source"},
      {"null item", {nullptr}, "geometry: an item without a source"},
  };
  // The raw item of the third case goes to owned so TearDown deletes it.
  owned.push_back(*std::next(kCases[2].items.begin()));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const int used = scratch.w.getUsed();
    ItemVector merged;
    EXPECT_EQ(errorText([&] { shared.Merge(c.items, written, merged); }), c.text);
    EXPECT_EQ(scratch.w.getUsed(), used);
    EXPECT_TRUE(merged.empty());
    EXPECT_EQ(shared.count(), 0);
  }
  // Two formats of 20000 vertices each are fine: each has a source of its own.
  Mesh big2 = big;
  // A colour array changes the format, so each 20000-vertex item gets a source of its own and
  // stays under the limit.
  big2.colors.assign(20000, 0xFF00FF00u);
  GeometrySource* coloured = makeSource(in.w, big2);
  ItemVector merged;
  shared.Merge({item(large, grass), item(coloured, road)}, written, merged);
  EXPECT_EQ(shared.count(), 2);
}

TEST_F(SharedFixture, ItemsWithoutMaterialsMergeFirst) {
  ItemVector merged;
  // The item without material forms its own group, which sorts before grass although it comes
  // second in the input.
  shared.Merge({item(plain, grass), item(plain2, nullptr)}, written, merged);
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_TRUE(merged[0].material.isNull());
  EXPECT_EQ(merged[1].material.get(), written.at(grass));
  ItemVector none;
  // An empty list gives no items and no error.
  shared.Merge({}, written, none);
  EXPECT_TRUE(none.empty());
}

}  // namespace

/*
 * Tests GeometrySource and GeometryItem through the test_support helpers. It covers the
 * vertex-format type each combination of arrays reports, the triangle point test over face ranges,
 * and where setters place arrays, in an image or the arena's heap. It also covers BuildFromList,
 * which merges items from several sources into one source grouped by material value. Sources and
 * materials mostly live in an image, and the merge fixture owns the items it creates and deletes
 * them in TearDown.
 */
#include "geomesh/geometry/geometry_source.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "geomesh/geometry/test_support.h"
#include "geomesh/material/material.h"
#include "misc/arena.h"
#include "misc/error.h"

namespace {

using geometry::GeometryItem;
using geometry::GeometrySource;
using geometry::ItemVector;
using geometry::testing::errorText;
using geometry::testing::Image;
using geometry::testing::makeMaterial;
using geometry::testing::makeSource;
using geometry::testing::Mesh;
using geometry::testing::quad;


// Each case builds a three-vertex, one-triangle mesh and adds only the arrays it names, so the
// expected type depends on those arrays alone; a default-constructed source reports 0.
TEST(GeometrySource, TypeIsTheVertexFormat) {
  Image image;
  const std::vector<ltv2V> uv(3, ltv2V{0.5f, 0.5f});
  const std::vector<E3::Vector> up(3, E3::Vector(0, 1, 0));
  const std::vector<uint32_t> white(3, 0xFFFFFFFFu);
  struct Case {
    const char* name;
    bool norms, colors;
    std::vector<int> channels;
    int type;
  };
  const Case kCases[] = {
      {"positions", false, false, {}, 0x2},
      {"channels 0 and 1", false, false, {0, 1}, 0x202},
      {"with normals", true, false, {0, 1}, 0x212},
      {"normals, colours, one channel", true, true, {0}, 0x152},
      {"channel 2 alone counts three", false, false, {2}, 0x302},
      {"four channels", false, true, {0, 1, 2, 3}, 0x442},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Mesh m = quad(0, 0);
    // Cutting the quad to three vertices and one triangle lets the three-element normal, colour
    // and texture arrays cover every vertex.
    m.verts.resize(3);
    m.faces.resize(1);
    if (c.norms) m.norms = up;
    if (c.colors) m.colors = white;
    for (int ch : c.channels) m.tverts[ch] = uv;
    EXPECT_EQ(makeSource(image.w, m)->getType(), c.type);
  }
  EXPECT_EQ(GeometrySource().getType(), 0);
}

// The expectations show that a face range is clipped to the source's triangles rather than
// refused. A range starting before 0 or running past the end tests only the triangles it overlaps,
// even when first + count exceeds INT32_MAX. Points on edges and corners count as inside.
TEST(GeometrySource, PointInsideTrianglesEdgesIncluded) {
  Image image;
  GeometrySource* s = makeSource(image.w, quad(0, 0));  // (0,0)..(1,1), two triangles
  struct Case {
    const char* name;
    float x, z;
    int first, count;
    bool inside;
  };
  const Case kCases[] = {
      {"first triangle", 0.2f, 0.2f, 0, 2, true},
      {"second triangle", 0.8f, 0.8f, 0, 2, true},
      {"second only in range", 0.8f, 0.8f, 0, 1, false},
      {"on the shared edge", 0.5f, 0.5f, 0, 1, true},
      {"on an outer edge", 0.0f, 0.5f, 0, 2, true},
      {"at a corner", 1.0f, 1.0f, 1, 1, true},
      {"outside", 1.5f, 0.5f, 0, 2, false},
      {"count 0", 0.2f, 0.2f, 0, 0, false},
      {"range past the array", 0.8f, 0.8f, 1, 1000, true},
      {"range before the array", 0.2f, 0.2f, -5, 3, false},
      {"huge range", 0.8f, 0.8f, 1, INT32_MAX, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(s->IsPointInside(c.x, c.z, c.first, c.count), c.inside);
  }
  // The item form runs over the item's triangles. Items and sources that refer into images
  // live in the arena (a stack record cannot reach an image).
  auto* second = new GeometryItem(s, 1, 0, 1, 4, nullptr);
  EXPECT_TRUE(second->IsPointInside(0.8f, 0.8f));
  EXPECT_FALSE(second->IsPointInside(0.2f, 0.2f));
  delete second;
  // A default item has no source and finds no point inside.
  EXPECT_FALSE(GeometryItem().IsPointInside(0.2f, 0.2f));
}

TEST(GeometrySource, PointTestSkipsIndicesOutsideTheVertices) {
  Image image;
  Mesh m = quad(0, 0);
  // Index 7 lies past the four vertices and -1 before them, so the first two faces are skipped;
  // the third face, {3, 2, 1}, still covers the second triangle, as the second check shows.
  m.faces = {{0, 1, 7}, {-1, 2, 1}, {3, 2, 1}};
  GeometrySource* s = makeSource(image.w, m);
  EXPECT_FALSE(s->IsPointInside(0.2f, 0.2f, 0, 2));
  EXPECT_TRUE(s->IsPointInside(0.8f, 0.8f, 0, 3));
}

TEST(GeometrySource, SettersAllocateOnceInImagesOrTheArena) {
  Image image(1);
  const Mesh m = quad(0, 0);
  auto* held = new GeometrySource();
  GeometrySource& in = *held;
  in.setFaces(m.faces.data(), 1, &image.w);  // 6 bytes: the next array is padded to 4
  in.setVerts(m.verts.data(), 4, &image.w);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(in.verts.data()) % 4, 0u);
  EXPECT_EQ(image.w.getOffset(in.verts.data()), 8);
  EXPECT_EQ(in.verts[3], m.verts[3]);

  // An existing array takes the elements in place; more than it holds is refused.
  const E3::Vector moved[2] = {{9, 9, 9}, {8, 8, 8}};
  // Writes two elements into the existing four-element array, so elements 0 and 1 change while the
  // count and element 2 stay.
  in.setVerts(moved, 2, &image.w);
  EXPECT_EQ(in.verts.count(), 4);
  EXPECT_EQ(in.verts[1], moved[1]);
  EXPECT_EQ(in.verts[2], m.verts[2]);
  // Two faces into a one-face array raise an error and leave the count at 1.
  EXPECT_NE(errorText([&] { in.setFaces(m.faces.data(), 2, &image.w); }), "");
  EXPECT_EQ(in.faces.count(), 1);
  delete held;

  // With no image the arrays come from the arena's heap, and freeHeap gives them back.
  auto* heap = new GeometrySource();
  heap->setVerts(m.verts.data(), 4, nullptr);
  heap->setTVerts(1, std::vector<ltv2V>(4, ltv2V{1, 2}).data(), 4, nullptr);
  heap->setTVerts(4, nullptr, 4, nullptr);  // no such channel
  EXPECT_TRUE(misc::arena::instance().isHeap(heap->verts.data()));
  // Channel 1 alone gives the same type as channels 0 and 1 in the first test; the call for
  // channel 4 leaves it unchanged.
  EXPECT_EQ(heap->getType(), 0x202);
  heap->freeHeap();
  // After freeHeap the source reports no arrays, as a default one does.
  EXPECT_EQ(heap->getType(), 0);
  delete heap;
}

TEST(GeometrySource, SourceWithItemsKeepsItsItemsAt72) {
  geometry::SourceWithItems s;
  // Pins the byte offset of items within SourceWithItems, so any change to the members before it
  // fails here.
  EXPECT_EQ(reinterpret_cast<char*>(&s.items) - reinterpret_cast<char*>(&s), 72);
}

// Items of three sources, two materials equal but for letter case, one without a material.
struct MergeFixture : ::testing::Test {
  // in holds the input sources and materials; out is the image the merges write into.
  Image in, out{1};
  GeometrySource* a = nullptr;
  GeometrySource* b = nullptr;
  material::Material* grass = nullptr;
  material::Material* grassUpper = nullptr;
  material::Material* road = nullptr;
  std::list<GeometryItem*> items;
  std::vector<GeometryItem*> owned;

  void SetUp() override {
    Mesh ma = quad(0, 0);
    ma.norms.assign(4, E3::Vector(0, 1, 0));
    ma.tverts[0] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    // b: 8 vertices, the second quad at vertices 4..7
    Mesh mb = quad(10, 0, 5);
    Mesh q2 = quad(20, 0, 7);
    mb.verts.insert(mb.verts.end(), q2.verts.begin(), q2.verts.end());
    // b's second quad repeats the quad's two triangles with indices raised by 4, so they refer to
    // vertices 4..7.
    mb.faces.push_back({4, 5, 6});
    mb.faces.push_back({7, 6, 5});
    mb.norms.assign(8, E3::Vector(0, 0, 1));
    mb.tverts[0].assign(8, ltv2V{0.25f, 0.75f});
    a = makeSource(in.w, ma);
    b = makeSource(in.w, mb);
    grass = makeMaterial(in.w, "Field", "Grass", "grass.dds");
    // These are the same strings as grass in other letter case, so BuildFromList puts items of
    // both into one result item.
    grassUpper = makeMaterial(in.w, "FIELD", "GRASS", "GRASS.DDS");
    road = makeMaterial(in.w, "Road", "Road", "asphalt.dds");
  }
  void TearDown() override {
    for (GeometryItem* i : owned) delete i;
  }
  // Creates an item with the arguments in the constructor's order and keeps it for TearDown to
  // delete.
  GeometryItem* item(GeometrySource* s, int ff, int fv, int nf, int nv, material::Material* m) {
    owned.push_back(new GeometryItem(s, ff, fv, nf, nv, m));
    return owned.back();
  }
};

TEST_F(MergeFixture, BuildFromListGroupsByMaterialValue) {
  // list: road(a), grass(b second quad), GRASS(a), none(b first quad)
  items = {item(a, 0, 0, 2, 4, road), item(b, 2, 4, 2, 4, grass), item(a, 0, 0, 2, 4, grassUpper),
           item(b, 0, 0, 2, 4, nullptr)};
  // The merged source is placed in the output image, where BuildFromList also writes its arrays
  // and the material copies.
  auto* merged = ::new (out.w) GeometrySource();
  ItemVector result;
  merged->BuildFromList(items, out.w, result);

  ASSERT_EQ(result.size(), 3u);  // none, field (two items), road
  EXPECT_EQ(merged->faces.count(), 8);
  EXPECT_EQ(merged->verts.count(), 16);
  EXPECT_EQ(merged->norms.count(), 16);  // the layout of the last item's source (b)
  EXPECT_EQ(merged->tverts[0].count(), 16);
  EXPECT_TRUE(merged->tverts[1].empty());

  // Result items come in the order none, Field, Road, each placed after the previous: none at
  // faces 0..1 and vertices 0..3, Field at 2..5 and 4..11, Road at 6..7 and 12..15.
  const GeometryItem& none = result[0];
  EXPECT_TRUE(none.material.isNull());
  EXPECT_EQ(none.firstFace, 0);
  EXPECT_EQ(none.faceCount, 2);
  EXPECT_EQ(merged->verts[0], b->verts[0]);

  const GeometryItem& field = result[1];
  EXPECT_EQ(field.source.get(), merged);
  EXPECT_EQ(field.firstFace, 2);
  EXPECT_EQ(field.firstVertex, 4);
  EXPECT_EQ(field.faceCount, 4);
  EXPECT_EQ(field.vertexCount, 8);
  // b's second quad first (list order), its indices moved from 4..7 to 4..7 of the merge, then
  // a's quad at 8..11.
  EXPECT_EQ(merged->faces[2], (li3V{4, 5, 6}));
  EXPECT_EQ(merged->faces[4], (li3V{8, 9, 10}));
  EXPECT_EQ(merged->faces[5], (li3V{11, 10, 9}));
  EXPECT_EQ(merged->verts[4], b->verts[4]);
  EXPECT_EQ(merged->verts[8], a->verts[0]);
  EXPECT_EQ(merged->norms[8], a->norms[0]);
  EXPECT_EQ(merged->tverts[0][9], a->tverts[0][1]);
  // The material is a copy in the output image, equal by value.
  ASSERT_FALSE(field.material.isNull());
  EXPECT_NE(field.material.get(), grass);
  EXPECT_EQ(*field.material, *grass);
  EXPECT_EQ(out.w.getOffset(field.material.get()) % 4, 0);
  // Bounds of the item's vertices: x 0..21, y 0..7, z 0..1.
  EXPECT_EQ(field.bounds.box.min, Vector3(0, 0, 0));
  EXPECT_EQ(field.bounds.box.max, Vector3(21, 7, 1));
  // The radius is half the box diagonal: sqrt(21² + 7² + 1²) / 2 = sqrt(491) / 2, about 11.08.
  EXPECT_FLOAT_EQ(field.bounds.radius, Vector3(21, 7, 1).length() / 2);
  EXPECT_EQ(field.group, -1);

  const GeometryItem& r = result[2];
  EXPECT_EQ(r.firstFace, 6);
  EXPECT_EQ(r.firstVertex, 12);
  EXPECT_EQ(merged->faces[6], (li3V{12, 13, 14}));
  EXPECT_EQ(*r.material, *road);
  // The point test runs over the merged triangles.
  EXPECT_TRUE(r.IsPointInside(0.5f, 0.5f));
  EXPECT_FALSE(none.IsPointInside(0.5f, 0.5f));
}

TEST_F(MergeFixture, BuildFromListOfLines) {
  Mesh m;
  m.verts = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  m.lines = {{0, 1}, {1, 2}};
  GeometrySource* l = makeSource(in.w, m);
  items = {item(l, 1, 1, 1, 2, road), item(l, 0, 0, 2, 3, road)};
  auto* merged = ::new (out.w) GeometrySource();
  ItemVector result;
  merged->BuildFromList(items, out.w, result);
  ASSERT_EQ(result.size(), 1u);
  EXPECT_TRUE(merged->faces.empty());
  ASSERT_EQ(merged->lines.count(), 3);
  EXPECT_EQ(merged->lines[0], (li2V{0, 1}));  // (1, 2) of the first item's vertices 1..2
  EXPECT_EQ(merged->lines[1], (li2V{2, 3}));
  EXPECT_EQ(merged->lines[2], (li2V{3, 4}));
  EXPECT_EQ(merged->verts[0], m.verts[1]);
}

TEST_F(MergeFixture, IndicesAreReadModulo16Bits) {
  // A source of 40000 vertices: its last quad's indices are stored negative.
  Mesh big;
  big.verts.assign(40000, E3::Vector(0, 0, 0));
  for (int i = 0; i < 4; ++i) big.verts[39996 + i] = quad(3, 3).verts[i];
  // 39996 does not fit int16 and is stored as 39996 - 65536 = -25540; the merge reads it as
  // unsigned 39996, minus the item's first vertex 39996, giving index 0.
  const int16_t v0 = static_cast<int16_t>(39996);
  big.faces = {{v0, static_cast<int16_t>(v0 + 1), static_cast<int16_t>(v0 + 2)}};
  GeometrySource* s = makeSource(in.w, big);
  items = {item(s, 0, 39996, 1, 4, nullptr)};
  auto* merged = ::new (out.w) GeometrySource();
  ItemVector result;
  merged->BuildFromList(items, out.w, result);
  EXPECT_EQ(merged->faces[0], (li3V{0, 1, 2}));
  EXPECT_TRUE(merged->IsPointInside(3.2f, 3.2f, 0, 1));
}

TEST_F(MergeFixture, RefusesWhatWouldCorruptIndices) {
  Mesh big;
  // The source holds kMaxVertices vertices, the most one merged source allows, and its second face
  // holds the highest index.
  big.verts.assign(GeometrySource::kMaxVertices, E3::Vector(1, 2, 3));
  big.faces = {{0, 1, 2}, {32765, 32766, 32767}};
  GeometrySource* s = makeSource(in.w, big);
  Mesh lines;
  lines.verts = {{0, 0, 0}, {1, 0, 0}};
  lines.lines = {{0, 1}};
  GeometrySource* l = makeSource(in.w, lines);

  // Exactly kMaxVertices merge, and the highest index reads positive.
  {
    items = {item(s, 0, 0, 2, GeometrySource::kMaxVertices, nullptr)};
    auto* merged = ::new (out.w) GeometrySource();
    ItemVector result;
    merged->BuildFromList(items, out.w, result);
    EXPECT_EQ(merged->faces[1].c, 32767);
  }
  struct Case {
    const char* name;
    std::list<GeometryItem*> items;
    const char* text;
  };
  // In "index outside the item", face 0 of a holds index 0 while the item starts at vertex 1, so 0
  // - 1 read as 16 bits is 65535, not below 3. In "lines after triangles", the last item's source
  // gives a triangle layout, so the line item is refused.
  const Case kCases[] = {
      {"one vertex too many",
       {item(s, 0, 0, 2, GeometrySource::kMaxVertices, nullptr), item(a, 0, 0, 0, 1, nullptr)},
       "geometry: 32769 vertices in one source exceed the 32768 of 16-bit indices"},
      {"index outside the item",
       {item(a, 0, 1, 2, 3, road)},
       "geometry: face 0 refers to a vertex outside its item (1+3)"},
      {"faces outside the source",
       {item(a, 1, 0, 2, 4, road)},
       "geometry: item faces 1+2 outside the 2 of its source"},
      {"vertices outside the source",
       {item(a, 0, 0, 2, 5, road)},
       "geometry: item vertices 0+5 outside the 4 of its source"},
      {"negative count",
       {item(a, 0, 0, -1, 4, road)},
       "geometry: item faces 0+-1 outside the 2 of its source"},
      {"lines after triangles",
       {item(l, 0, 0, 1, 2, road), item(a, 0, 0, 2, 4, road)},
       "geometry: triangles and lines in one merged source"},
      {"no source", {item(nullptr, 0, 0, 0, 0, road)}, "geometry: an item without a source"},
  };
  // Each case must fail before anything is allocated, so the image's used bytes and the merged
  // arrays are checked unchanged after the error.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::list<GeometryItem*> list = c.items;
    auto* merged = ::new (out.w) GeometrySource();
    const int used = out.w.getUsed();
    ItemVector result;
    EXPECT_EQ(errorText([&] { merged->BuildFromList(list, out.w, result); }), c.text);
    EXPECT_EQ(out.w.getUsed(), used);  // nothing allocated
    EXPECT_TRUE(merged->faces.empty() && merged->verts.empty());
  }
}

TEST_F(MergeFixture, EmptyListLeavesTheSourceEmpty) {
  GeometrySource s;
  // result starts with two items, which shows that BuildFromList clears it even for an empty list.
  ItemVector result(2);
  s.BuildFromList(items, out.w, result);
  EXPECT_TRUE(result.empty());
  EXPECT_EQ(s.getType(), 0);
}

TEST_F(MergeFixture, BuildFromListIntoAStandardVectorOfItemsKeptByValue) {
  // The caller's own records: a source on the stack with its arrays in the arena's heap, a
  // material on the stack, items in a standard vector.
  GeometrySource local;
  const Mesh q = quad(5, 5, 2);
  local.setVerts(q.verts.data(), 4, nullptr);
  local.setFaces(q.faces.data(), 2, nullptr);
  material::Material water("River", "River");
  std::vector<GeometryItem> given;
  given.emplace_back(&local, 0, 0, 2, 4, &water);
  given.emplace_back(a, 0, 0, 2, 4, road);
  given.push_back(given[0]);  // a copy designates the same source and material
  EXPECT_EQ(given[2].source.get(), &local);
  EXPECT_EQ(given[2].material.get(), &water);
  items.clear();
  for (GeometryItem& i : given) items.push_back(&i);

  auto* merged = ::new (out.w) GeometrySource();
  std::vector<GeometryItem> result;
  merged->BuildFromList(items, out.w, result);
  ASSERT_EQ(result.size(), 2u);  // River, then Road
  EXPECT_EQ(result[0].source.get(), merged);
  // There are four faces because the local item and its copy both map to River and are merged, the
  // copy's vertices following at 4..7.
  EXPECT_EQ(result[0].faceCount, 4);
  EXPECT_EQ(*result[0].material, water);
  EXPECT_TRUE(result[0].IsPointInside(5.5f, 5.5f));
  EXPECT_EQ(merged->verts[4], q.verts[0]);
  EXPECT_EQ(*result[1].material, *road);
  std::vector<GeometryItem> kept = result;  // copies of the result
  EXPECT_EQ(kept[1].source.get(), merged);
  // local's arrays came from the arena's heap, so they are given back before local leaves scope.
  local.freeHeap();
}

}  // namespace

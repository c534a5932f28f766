#include "geomesh/geometry/model_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <list>
#include <string>
#include <vector>

#include "geomesh/geometry/test_support.h"
#include "misc/error.h"
#include "platform/testing/temp_dir.h"

namespace {

using geometry::GeometryItem;
using geometry::GeometrySource;
using geometry::testing::Image;
using geometry::testing::makeMaterial;
using geometry::testing::makeSource;
using geometry::testing::Mesh;
using geometry::testing::quad;
using models::File;
using models::lModel;

std::vector<char> readBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(f), {});
}

void writeBytes(const std::string& path, const std::vector<char>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Three models written to a file: "House" and "house" (the same geometry, items in another
// order), "Tree" (other geometry and a line), and "Empty" without items.
struct ModelFixture : ::testing::Test {
  platform::testing::TempDir dir;
  std::string path = dir.file("models.lm");
  Image in;
  std::vector<GeometryItem*> owned;
  GeometrySource* walls = nullptr;
  GeometrySource* roof = nullptr;
  material::Material* brick = nullptr;
  material::Material* tiles = nullptr;
  material::Material* brickAgain = nullptr;

  void SetUp() override {
    walls = makeSource(in.w, quad(0, 0));
    Mesh r = quad(0, 0, 3);
    r.norms.assign(4, E3::Vector(0, 1, 0));
    roof = makeSource(in.w, r);
    brick = makeMaterial(in.w, "Wall", "Town", "brick.dds");
    tiles = makeMaterial(in.w, "Roof", "Town", "tiles.dds");
    brickAgain = makeMaterial(in.w, "WALL", "town", "BRICK.dds");
  }
  void TearDown() override {
    for (GeometryItem* i : owned) delete i;
  }
  GeometryItem* item(GeometrySource* s, material::Material* m, int firstFace = 0, int faces = 2) {
    owned.push_back(new GeometryItem(s, firstFace, 0, faces, s->verts.count(), m));
    return owned.back();
  }
  // Builds the file and writes it to path; the header of the built image in built.
  void build(std::list<File::Source> sources) {
    misc::mmf_write image(1);
    image.Create(path.c_str(), 1 << 24);
    built = File::BuildFile(sources, image);
    builtUsed = image.getUsed();
    image.Close();
  }
  std::list<File::Source> standard() {
    Mesh t;
    t.verts = {{0, 0, 0}, {0, 5, 0}};
    t.lines = {{0, 1}};
    GeometrySource* trunk = makeSource(in.w, t);
    return {{"House", {item(walls, brick), item(roof, tiles)}},
            {"house", {item(roof, tiles), item(walls, brickAgain)}},
            {"Tree", {item(walls, tiles, 1, 1), item(trunk, brick, 0, 1)}},
            {"Empty", {}}};
  }
  File* built = nullptr;
  int builtUsed = 0;
};

TEST_F(ModelFixture, BuildAndReadBack) {
  build(standard());
  EXPECT_EQ(static_cast<int>(readBytes(path).size()), builtUsed);

  misc::mmf file;
  File* f = File::Open(path.c_str(), file);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::memcmp(f->magic, "lm  ", 4), 0);
  EXPECT_EQ(f->version, 0);
  ASSERT_EQ(f->getModelCount(), 4);
  EXPECT_STREQ(f->getModelName(2), "Tree");

  // Exact names: "House" and "house" are two models; "HOUSE" is none.
  lModel* upper = f->getModel("House");
  lModel* lower = f->getModel("house");
  ASSERT_NE(upper, nullptr);
  ASSERT_NE(lower, nullptr);
  EXPECT_NE(upper, lower);
  EXPECT_EQ(f->getModel("HOUSE"), nullptr);
  EXPECT_EQ(f->getModel("Hous"), nullptr);
  EXPECT_EQ(f->getModel(nullptr), nullptr);
  EXPECT_EQ(f->getModel(0), upper);
  EXPECT_EQ(f->getModel(4), nullptr);
  EXPECT_EQ(f->getModel(-1), nullptr);

  // Walls (positions only) and roof (with normals) are two formats: two items per house, in
  // format order, and both houses share both sources.
  ASSERT_EQ(upper->items.count(), 2);
  ASSERT_EQ(lower->items.count(), 2);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(upper->items[i].source.get(), lower->items[i].source.get());
    EXPECT_EQ(*upper->items[i].material, *lower->items[i].material);
  }
  const GeometryItem& wall = upper->items[0];
  EXPECT_STREQ(wall.material->mat, "Wall");
  EXPECT_EQ(wall.source->getType(), 0x2);
  EXPECT_EQ(wall.source->verts[3], walls->verts[3]);
  EXPECT_EQ(upper->items[1].source->getType(), 0x12);
  // Equal materials are stored once.
  EXPECT_EQ(wall.material.get(), lower->items[0].material.get());

  // The tree: its half of the walls quad is a source of its own; its trunk a line source.
  lModel* tree = f->getModel("Tree");
  ASSERT_EQ(tree->items.count(), 2);
  EXPECT_NE(tree->items[0].source.get(), wall.source.get());
  EXPECT_EQ(tree->items[0].source->faces[0], (li3V{3, 2, 1}));
  EXPECT_TRUE(tree->items[1].source->hasLines());

  EXPECT_EQ(f->getModel("Empty")->items.count(), 0);
  // Everything points into the mapping.
  const uint8_t* begin = file.getData();
  const auto* p = reinterpret_cast<const uint8_t*>(tree->items[1].source->verts.data());
  EXPECT_TRUE(p >= begin && p < begin + file.getSize());
}

TEST_F(ModelFixture, NamesAreBoundedTo128Bytes) {
  const std::string full(128, 'n');
  build({{full, {item(walls, brick)}}, {full + "tail", {}}});
  misc::mmf file;
  File* f = File::Open(path.c_str(), file);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->getModel(full.c_str()), f->getModel(0));  // the first of the two cut names
  EXPECT_EQ(f->getModel((full + "tail").c_str()), nullptr);
  EXPECT_EQ(std::memcmp(f->getModelName(1), full.data(), 128), 0);
}

TEST_F(ModelFixture, OpenRefusesOtherFiles) {
  build(standard());
  const std::vector<char> good = readBytes(path);
  misc::mmf file;
  EXPECT_EQ(File::Open(dir.file("missing").c_str(), file), nullptr);

  struct Case {
    const char* name;
    size_t at;
    std::vector<char> bytes;
  };
  const Case kCases[] = {
      {"magic", 0, {'l', 'M', ' ', ' '}},
      {"version", 4, {1, 0, 0, 0}},
      {"model count beyond the file", 8, {0x7F, 0x7F, 0, 0}},
      {"negative model count", 8, {-1, -1, -1, -1}},
      {"models before the file", 12, {-100, -1, -1, -1}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<char> bytes = good;
    std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + static_cast<long>(c.at));
    writeBytes(path, bytes);
    EXPECT_EQ(File::Open(path.c_str(), file), nullptr);
  }

  // Shorter than the header: the bounds error of the kit.
  writeBytes(path, std::vector<char>(good.begin(), good.begin() + 15));
  try {
    File::Open(path.c_str(), file);
    ADD_FAILURE() << "no error";
  } catch (const misc::error& e) {
    EXPECT_STREQ(e.text(), "try outside file access on reading model file header");
  }
}

TEST_F(ModelFixture, DamagedFilesGiveNullNeverACrash) {
  build(standard());
  const std::vector<char> good = readBytes(path);
  // The checks Open runs, over copies in memory (page-aligned like a mapping).
  std::vector<uint64_t> buffer((good.size() + 7) / 8);
  auto check = [&](const std::vector<char>& bytes, size_t size) {
    std::memcpy(buffer.data(), bytes.data(), size);
    const auto* f = reinterpret_cast<const File*>(buffer.data());
    if (!File::Verify(f, misc::verifier(buffer.data(), size))) return false;
    // What passes is safe to walk.
    for (int i = 0; i < f->getModelCount(); ++i) {
      const lModel* m = f->getModel(i);
      if (m == nullptr) continue;
      for (const GeometryItem& it : m->items) {
        if (!it.source.isNull())
          (void)it.source->IsPointInside(0.5f, 0.5f, it.firstFace, it.faceCount);
      }
    }
    return true;
  };
  EXPECT_TRUE(check(good, good.size()));
  // Every cut at a 4-byte boundary past the header.
  int passed = 0;
  for (size_t cut = 16; cut < good.size(); cut += 4) passed += check(good, cut);
  EXPECT_EQ(passed, 0);
  // Every 4-byte word set to a value far outside the file.
  for (size_t at = 8; at + 4 <= good.size(); at += 4) {
    std::vector<char> bytes = good;
    const int32_t junk = 0x40000001;
    std::memcpy(bytes.data() + at, &junk, 4);
    check(bytes, bytes.size());
  }
  // A damaged file on disk: Open gives null.
  std::vector<char> cut(good.begin(), good.end() - 4);
  writeBytes(path, cut);
  misc::mmf file;
  EXPECT_EQ(File::Open(path.c_str(), file), nullptr);
}

TEST(ModelFile, RecordsAreAlignedInAnUnalignedImage) {
  Image in, out(1);
  Mesh m = quad(0, 0);
  m.faces.resize(1);  // 6 bytes of faces
  GeometrySource* s = makeSource(in.w, m);
  auto* it = new GeometryItem(s, 0, 0, 1, 3, nullptr);
  std::list<File::Source> sources = {{"odd", {it}}};
  out.w.AllocateBlock(3);  // the header starts at 4
  File* f = File::BuildFile(sources, out.w);
  EXPECT_EQ(out.w.getOffset(f), 4);
  const GeometrySource* written = f->getModel("odd")->items[0].source.get();
  EXPECT_EQ(reinterpret_cast<uintptr_t>(written->verts.data()) % 4, 0u);
  EXPECT_TRUE(File::Verify(f, misc::verifier(out.w.getBase() + 4, out.w.getUsed() - 4)));
  delete it;
}

TEST_F(ModelFixture, ItemListsThatManyModelsShareAreCheckedOnce) {
  // One model of 1000 items, and 1000 entries made to name it: the check's work grows with the
  // file, not with entries times items.
  const int kItems = 1000, kEntries = 1000;
  std::list<File::Source> sources(1);
  sources.front().name = "Big";
  for (int i = 0; i < kItems; ++i) {
    sources.front().items.push_back(item(walls, brick));
    sources.front().items.back()->group = static_cast<int16_t>(i);
  }
  for (int i = 0; i < kEntries; ++i) sources.push_back({"e" + std::to_string(i), {}});
  build(sources);
  std::vector<char> bytes = readBytes(path);
  auto get = [&](size_t at) {
    int32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  const size_t entries = 12 + static_cast<size_t>(get(12));
  const size_t target = entries + 128 + static_cast<size_t>(get(entries + 128));
  for (int i = 1; i <= kEntries; ++i) {
    const size_t field = entries + 132 * static_cast<size_t>(i) + 128;
    const int32_t v = static_cast<int32_t>(static_cast<int64_t>(target) - static_cast<int64_t>(field));
    std::memcpy(bytes.data() + field, &v, 4);
  }
  std::vector<uint64_t> buffer((bytes.size() + 7) / 8);
  std::memcpy(buffer.data(), bytes.data(), bytes.size());
  misc::verifier v(buffer.data(), bytes.size());
  EXPECT_TRUE(File::Verify(reinterpret_cast<const File*>(buffer.data()), v));
  EXPECT_LT(v.checks(), 16u * (kItems + kEntries));

  writeBytes(path, bytes);
  misc::mmf file;
  File* f = File::Open(path.c_str(), file);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->getModel("e999")->items.count(), kItems);
}

}  // namespace

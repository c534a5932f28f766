// The two conversions of lOnLayManager2: the superficial file read back with its own reader,
// and the refusals of both saves, which leave the target as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "geomesh/onlay/complex_file.h"
#include "geomesh/onlay/onlay_manager2.h"
#include "geomesh/onlay/testing/sample.h"
#include "geomesh/superficial/superficial_file.h"
#include "misc/error.h"
#include "platform/testing/temp_dir.h"

namespace {

using namespace onlay::testing;
using platform::testing::TempDir;

// Reads a fixed text field of up to 32 bytes that need not end in a zero, stopping at the first
// zero or after 32 bytes.
std::string text32(const char* p) { return std::string(p, strnlen(p, 32)); }

using Material = std::tuple<std::string, std::string, std::string>;  // name, semantic, parameter
using Triangle = std::vector<float>;                                    // (x, y, z, u, v) per corner

// Saves the sample folder, reads the file back with lSuperficialFile, and compares, per square, a
// multiset of (material, triangle) pairs with one rebuilt from sampleFolder's description.
TEST(OnLayManager2Saves, SuperficialFileHoldsEveryOnlayWithItsMaterial) {
  TempDir dir;
  writeSampleFolder(dir.path());
  lOnLayManager2 m;
  m.Open(dir.path().c_str());
  const std::string path = dir.file("onlays.sup");
  ASSERT_TRUE(m.SaveToSuperficialFile(path.c_str())) << m.GetError();

  misc::mmf file;
  const lSuperficialFile* h = lSuperficialFile::Open(path.c_str(), file);
  ASSERT_NE(h, nullptr);
  // One object per level-0 square is expected, however many onlays the square has; the region and
  // the level-1 square are left out.
  EXPECT_EQ(h->objects.count(), 2);  // the level-0 squares

  // What the file holds: per square, (material, triangle) pairs.
  std::map<intpoint, std::multiset<std::pair<Material, Triangle>>> got;
  for (const intpoint pos : {kP, kQ}) {
    const lSuperficial* o = h->FindBySquare(pos, 0);
    ASSERT_NE(o, nullptr);
    char name[40];
    // The expected object name is built from the square's coordinates and level 0, e.g. (7, -3)
    // gives "7_-3_0".
    std::snprintf(name, sizeof name, "%d_%d_0", pos.x, pos.y);
    EXPECT_EQ(text32(o->name), name);
    for (const geometry::SourceWithItems& s : o->sources) {
      EXPECT_TRUE(s.norms.empty());  // normals are not carried over
      for (const geometry::GeometryItem& item : s.items) {
        const material::Material* mat = item.material.get();
        ASSERT_NE(mat, nullptr);
        ASSERT_EQ(mat->params.count(), 1);
        EXPECT_EQ(mat->params[0].type, 1);
        const Material key{text32(mat->mat), text32(mat->sem), text32(mat->params[0].text)};
        for (int k = 0; k < item.faceCount; ++k) {
          // Each item names its run of faces in the source through firstFace and faceCount; the
          // faces index both the vertex array and the texture-vertex array.
          const li3V& f = s.faces[static_cast<size_t>(item.firstFace + k)];
          Triangle t;
          for (int16_t v : {f.a, f.b, f.c}) {
            const E3::Vector& p = s.verts[static_cast<size_t>(v)];
            // Channel 0 is where the export puts each onlay's texture coordinates.
            const ltv2V& uv = s.tverts[0][static_cast<size_t>(v)];
            t.insert(t.end(), {p.x, p.y, p.z, uv.u, uv.v});
          }
          got[pos].emplace(key, t);
        }
      }
    }
  }

  // Every onlay of the level-0 squares, beaches of both textures included.
  const std::map<int, std::pair<intpoint, Material>> owners = {
      {1, {kP, {"Regular", "ROAD", "asphalt"}}}, {7, {kP, {"Regular", "ROAD", "asphalt"}}},
      {2, {kP, {"Regular", "ROAD", "dirt"}}},    {3, {kP, {"Field", "Field", "grass"}}},
      {4, {kP, {"Beach", "Beach", ""}}},         {5, {kP, {"Beach", "Beach", ""}}},
      {6, {kP, {"Regular", "Swamp", "mud"}}},    {8, {kQ, {"Field", "Field", "grass"}}},
      {9, {kQ, {"River", "River", "water"}}}};
  // The expected side: each onlay whose first-vertex id appears in owners adds its triangles under
  // that owner's square and material, and every other onlay is skipped.
  std::map<intpoint, std::multiset<std::pair<Material, Triangle>>> want;
  for (const auto& [name, squares] : sampleFolder()) {
    for (const Square& sq : squares) {
      for (const Group& g : sq.groups) {
        for (const Onlay& o : g.onlays) {
          auto it = owners.find(idOf(o.verts[0]));
          if (it == owners.end()) continue;  // the region and level 1
          for (const OnLayFace& f : o.faces) {
            Triangle t;
            // The expected texture coordinates are the (x, z) of each vertex, which is what
            // OloBytes writes when an onlay gives none of its own.
            for (uint16_t v : {f.a, f.b, f.c}) t.insert(t.end(), {o.verts[v].x, o.verts[v].y, o.verts[v].z, o.verts[v].x, o.verts[v].z});
            want[it->second.first].emplace(it->second.second, t);
          }
        }
      }
    }
  }
  // The pairs match only if the materials follow BuildSuperficialFile's rules: both beach textures
  // share the material with empty parameter text, and Swamp, with no case in materialName, is
  // named "Regular".
  EXPECT_EQ(got, want);
  // grass is shared by kP and kQ, and both beaches share one material, so the nine onlays need six
  // materials.
  EXPECT_EQ(h->materials.count(), 6);  // each distinct material once
}

// An onlay of n vertices in a fan of `triangles` triangles, the last one naming the last vertex.
Onlay wide(const std::string& texture, int n, int triangles = 1) {
  // Vertex i lies at x = i, z = i % 7. The fan runs from vertex 0, and the last face closes on n -
  // 1: wide("b", 32768, 2) gives (0, 1, 2) and (0, 2, 32767).
  Onlay o;
  o.texture = texture;
  for (int i = 0; i < n; ++i) o.verts.push_back({static_cast<float>(i), 0, static_cast<float>(i % 7)});
  for (int i = 0; i < triangles; ++i)
    o.faces.push_back({0, static_cast<uint16_t>(i + 1), static_cast<uint16_t>(i == triangles - 1 ? n - 1 : i + 2)});
  return o;
}

TEST(OnLayManager2Saves, ComplexFileAddressesAllOf65536Vertices) {
  TempDir dir;
  // Two onlays of 32768 vertices fill the square to exactly 65536, so b's vertices follow a's and
  // b's indices are raised by 32768.
  OloBytes({Square{kP, 0, 0, {{"Road", {wide("a", 32768), wide("b", 32768, 2)}}}}}).write(dir.file("x.olo"));
  lOnLayManager2 m;
  m.Open(dir.path().c_str());
  const std::string path = dir.file("c");
  ASSERT_TRUE(m.SaveToComplexOnLayFile(path.c_str())) << m.GetError();
  onlay2::OnLayFile* r = onlay2::CreateOnLayFile();
  ASSERT_TRUE(r->Open(path.c_str())) << r->GetError();
  const onlay2::OnLayFileHeader::Square* s = r->getSquare(kP, 0);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->vertices.count(), 65536);
  // faces[2] is b's second triangle (0, 2, 32767) after the shift: 32768 + 0 = 32768 and 32768 +
  // 32767 = 65535. The values are read as uint16 because li3V holds them as int16.
  const li3V& last = s->faces[2];
  EXPECT_EQ(static_cast<uint16_t>(last.a), 32768);
  EXPECT_EQ(static_cast<uint16_t>(last.c), 65535);
  // Vertex 65535 is b's last vertex, i = 32767, so its x is 32767.
  EXPECT_EQ(s->vertices[65535].x, 32767.0f);
  r->Release();
}

// What each save refuses: false, the square named in GetError, and the target left as it was.
TEST(OnLayManager2Saves, RefusalsWriteNothing) {
  struct Case {
    const char* name;
    std::vector<Onlay> onlays;
    const char* complexError;  // null: saved
    const char* superficialError;
  };
  // In the cases, an onlay of 32769 vertices is over the limit of a geometry source while 32768 is
  // within it. 65537 vertices in one square exceed the complex file's 16-bit indices. A
  // 32-character texture fits both fields, and 33 characters fit neither.
  const Case cases[] = {
      {"65537 vertices in a square", {wide("a", 32768), wide("b", 32769)}, "65537 vertices, more than the 65536",
       "an onlay of 32769 vertices"},
      {"an onlay past a geometry source", {wide("a", 32769)}, nullptr, "an onlay of 32769 vertices"},
      {"texture of 33 characters", {wide(std::string(33, 't'), 3)}, "longer than the 32 bytes of its field",
       "longer than the 32 characters of a material parameter"},
      {"texture of 32 characters", {wide(std::string(32, 't'), 3)}, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    OloBytes({Square{intpoint(-3, 4), 0, 0, {{"Road", c.onlays}}}}).write(dir.file("x.olo"));
    lOnLayManager2 m;
    m.Open(dir.path().c_str());
    for (bool complex : {true, false}) {
      SCOPED_TRACE(complex ? "complex" : "superficial");
      const std::string path = dir.file(complex ? "old.colo" : "old.sup");
      // The target is filled first, so a refused save can be seen to leave it untouched.
      std::ofstream(path) << "the old file";
      const char* error = complex ? c.complexError : c.superficialError;
      const bool refused = error != nullptr;
      const bool saved = complex ? m.SaveToComplexOnLayFile(path.c_str()) : m.SaveToSuperficialFile(path.c_str());
      EXPECT_EQ(saved, !refused) << m.GetError();
      std::ifstream in(path);
      const std::string now((std::istreambuf_iterator<char>(in)), {});
      if (refused) {
        EXPECT_EQ(now, "the old file");
        EXPECT_NE(std::string(m.GetError()).find("square (-3, 4): "), std::string::npos) << m.GetError();
        EXPECT_NE(std::string(m.GetError()).find(error), std::string::npos) << m.GetError();
      } else {
        EXPECT_NE(now, "the old file");
      }
      std::vector<std::string> left;
      for (const auto& e : std::filesystem::directory_iterator(dir.path())) left.push_back(e.path().filename());
      // The complex pass runs first and leaves x.olo and old.colo; the superficial pass adds
      // old.sup, for three.
      EXPECT_EQ(left.size(), complex ? 2u : 3u);  // x.olo and the targets: no temporary file stays
    }
  }
  lOnLayManager2 m;
  // A null or empty path is refused by SaveImage before any image is made.
  EXPECT_FALSE(m.SaveToComplexOnLayFile(nullptr));
  EXPECT_FALSE(m.SaveToSuperficialFile(""));
}

// A failure of the image writer leaves the save as an exception, with nothing written.
TEST(OnLayManager2Saves, WriterFailuresThrowAndWriteNothing) {
  // The target's folder does not exist, so the image writer cannot make the file and throws; the
  // last check shows that neither save creates the folder.
  TempDir dir;
  writeSampleFolder(dir.path());
  lOnLayManager2 m;
  m.Open(dir.path().c_str());
  const std::string path = dir.file("missing/x");
  EXPECT_THROW(m.SaveToComplexOnLayFile(path.c_str()), misc::error);
  EXPECT_THROW(m.SaveToSuperficialFile(path.c_str()), misc::error);
  EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
}

// With nothing loaded, both builds still produce files that their readers open; the superficial
// one holds no objects.
TEST(OnLayManager2Saves, AnEmptyManagerWritesEmptyFiles) {
  TempDir dir;
  lOnLayManager2 m;
  ASSERT_TRUE(m.SaveToComplexOnLayFile(dir.file("c").c_str()));
  onlay2::OnLayFile* r = onlay2::CreateOnLayFile();
  EXPECT_TRUE(r->Open(dir.file("c").c_str())) << r->GetError();
  r->Release();
  ASSERT_TRUE(m.SaveToSuperficialFile(dir.file("s").c_str()));
  misc::mmf file;
  const lSuperficialFile* h = lSuperficialFile::Open(dir.file("s").c_str(), file);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->objects.count(), 0);
}

}  // namespace

// Writes small files of both generations, made by the builders, for the fuzz corpora and the
// tool's tests: GM_WRITE_SUPERFICIAL_SEEDS=DIR names where. Skipped otherwise.
#include <gtest/gtest.h>

#include <cstdlib>
#include <list>
#include <string>

#include "geomesh/superficial/testing/support.h"

namespace {

using geometry::testing::makeMaterial;
using geometry::testing::makeSource;
using geometry::testing::quad;
using superficial::testing::Image;
using superficial::testing::makeObject;
using superficial::testing::Mesh;

Mesh strip(float x0, float z0, int quads) {
  Mesh m;
  for (int i = 0; i < quads; ++i) {
    const Mesh q = quad(x0 + static_cast<float>(i), z0 + static_cast<float>(i % 3));
    const auto base = static_cast<int16_t>(m.verts.size());
    m.verts.insert(m.verts.end(), q.verts.begin(), q.verts.end());
    for (const li3V& f : q.faces) m.faces.push_back({int16_t(f.a + base), int16_t(f.b + base), int16_t(f.c + base)});
  }
  return m;
}

TEST(SuperficialSeeds, Write) {
  const char* dir = std::getenv("GM_WRITE_SUPERFICIAL_SEEDS");
  if (dir == nullptr) GTEST_SKIP() << "set GM_WRITE_SUPERFICIAL_SEEDS=DIR to write the seed files";
  Image in;
  material::Material* road = makeMaterial(in.w, "asphalt", "Road", "road.dds");
  material::Material* runway = makeMaterial(in.w, "concrete", "Runway");
  material::Material* grass = makeMaterial(in.w, "grass", "Field");

  {  // First generation: two squares at level 0, one at level 1, a line source.
    Mesh line;
    line.verts = {{0, 0, 0}, {3, 0, 0}};
    line.lines = {{0, 1}};
    std::list<lSuperficial*> objects = {
        makeObject(in.w, intpoint(3, 4), 0, {{quad(0, 0), {road, runway}}, {line, {grass}}}),
        makeObject(in.w, intpoint(-2, 4), 0, {{quad(1, 1), {grass}}}),
        makeObject(in.w, intpoint(3, 4), 1, {{quad(5, 5), {runway}}})};
    misc::mmf_write w(1);
    ASSERT_TRUE(w.Create((std::string(dir) + "/objects.sup").c_str(), 1 << 20));
    auto* h = ::new (w) lSuperficialFile();
    ASSERT_TRUE(h->BuildFile(objects, w));
    w.Close();
  }
  {  // Second generation: roads with a point grid, a runway without one, two levels, a
     // shared square object and an item that takes no part in point queries.
    using Source = superficial::lSuperficialFile::Source;
    superficial::testing::Items items;
    const uint32_t kSem = superficial::lSuperficialFile::kSemanticKey;
    geometry::GeometryItem* r = items.all(makeSource(in.w, strip(-4, -2, 8)), road);
    geometry::GeometryItem* s = items.all(makeSource(in.w, quad(2, 2)), runway);
    geometry::GeometryItem* g = items.all(makeSource(in.w, quad(-1, 3)), grass);
    std::list<Source> sources = {Source(intpoint(10, 16), 1, kSem | 1, r), Source(intpoint(10, 16), 3, kSem | 2, s),
                                 Source(intpoint(11, 16), 1, kSem | 1, r), Source(intpoint(11, 16), 3, kSem | 2, s),
                                 Source(intpoint(10, 17), 1, 5, g)};
    misc::mmf_write w(1);
    ASSERT_TRUE(w.Create((std::string(dir) + "/roads.sup2").c_str(), 1 << 20));
    ASSERT_NE(superficial::lSuperficialFile::BuildFile(sources, w), nullptr);
    w.Close();
  }
}

}  // namespace

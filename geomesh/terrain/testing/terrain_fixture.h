// A loaded terrain for the tests of the dispatcher and the point: a surface file of 3 x 3 squares
// (one of them missing) built through the square builder, with sea, river, lake and land parts,
// a runway and a lake in a superficial file, and a built road file with its surface-object
// table, all registered with a dispatcher that is made current. Files live in a temporary
// directory as long as the fixture. One thread builds it.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "geomesh/frame/grid.h"
#include "geomesh/geometry/test_support.h"
#include "geomesh/landscape/surface.h"
#include "geomesh/landscape/testing/surface_fixture.h"
#include "geomesh/roads/road.h"
#include "geomesh/roads/road_file.h"
#include "geomesh/roads/segment.h"
#include "geomesh/superficial/superficial2.h"
#include "geomesh/terrain/terra_dispatch.h"
#include "misc/mmf.h"
#include "misc/mmf_write.h"
#include "platform/testing/temp_dir.h"

namespace landscape::testing {

// Squares (10..12, 16..18); (12, 18) has no record.
inline const intpoint kLow(10, 16), kHigh(13, 19), kMissing(12, 18);
constexpr int kQuads = 16;  // per square side: quads of 625 m

// Flat-ish ground where the roads and the runway lie (row 16: a plane, so that a straight road
// between two ground points lies on the ground), hills elsewhere.
inline float terrainHeight(float x, float z) {
  const float plane = 50.0f + 0.002f * x - 0.001f * z;
  const E3::Vector c = GetSquarePosition(kLow);
  if (z < c.z + 5000) return plane;
  return plane + 40.0f * std::sin(x / 1700.0f) * std::cos(z / 2300.0f);
}

// Per quad: the west two columns of (10, 17) sea, a river column in (11, 17), a lake in
// (10, 18), a channel and an area of type 10 nowhere (the tests make their own when they need).
inline const char* terrainSemantic(intpoint s, int i, int j) {
  if (s == intpoint(10, 17) && i < 2) return "Sea";
  if (s == intpoint(11, 17) && i == 7) return "River";
  if (s == intpoint(10, 18) && i >= 4 && i < 8 && j >= 4 && j < 8) return "Lake";
  if (s == intpoint(11, 18) && j == 3) return "Channel";
  if ((i + j) % 5 == 0) return "Field";
  return "Land";
}

// The world point of local (x, z) in a square.
inline E3::Vector at(intpoint square, float x, float z) {
  const E3::Vector c = GetSquarePosition(square);
  return E3::Vector(c.x + x, 0, c.z + z);
}

class TerrainFixture {
 public:
  explicit TerrainFixture(float (*height)(float, float) = terrainHeight) {
    buildSurface(path("surface.bin"), height);
    dispatch = CreateTerraDispatch();
    surface = dispatch->createSurface();
    surface->Init(nullptr, path("surface.bin").c_str());
    buildSuperficial();
    buildRoads();
    dispatch->addSuperficial(sup);
    dispatch->addRoadFile(roadFile);
    SetTerraDispatch(dispatch);
  }
  ~TerrainFixture() {
    DestroyTerraDispatch(dispatch);
    if (surface != nullptr) surface->Release();
  }
  TerrainFixture(const TerrainFixture&) = delete;
  TerrainFixture& operator=(const TerrainFixture&) = delete;

  std::string path(const char* name) const { return dir.file(name); }

  // A surface file of the grid with the given heights and semantics.
  void buildSurface(const std::string& file, float (*height)(float, float),
                    const SurfaceFixture::Semantic& semantic = terrainSemantic) {
    SurfaceFixture f;
    for (int x = kLow.x; x < kHigh.x; ++x) {
      for (int z = kLow.y; z < kHigh.y; ++z) {
        if (intpoint(x, z) != kMissing) f.build(intpoint(x, z), 0, kQuads, height, semantic);
      }
    }
    f.write(file);
    ASSERT_TRUE(f.failed.empty()) << f.log;
  }

  platform::testing::TempDir dir;
  lTerraDispatch* dispatch = nullptr;
  lSurface* surface = nullptr;
  // The runway (a 3 km x 60 m strip in (11, 16)) and a lake patch in (12, 16).
  superficial::lSuperficialFile* sup = nullptr;
  misc::mmf supMap;
  // Two roads across (10, 16) and (11, 16), width 5.
  roads::lRoadFile* roadFile = nullptr;
  misc::mmf roadMap;
  std::vector<std::unique_ptr<roads::Road>> roadList;

 private:
  void buildSuperficial() {
    geometry::testing::Image in;
    material::Material* runway = geometry::testing::makeMaterial(in.w, "concrete", "Runway");
    material::Material* lake = geometry::testing::makeMaterial(in.w, "water", "Lake");
    geometry::testing::Mesh strip;  // local to (11, 16): x -1500..1500, z 200..260
    strip.verts = {{-1500, 0, 200}, {-1500, 0, 260}, {1500, 0, 200}, {1500, 0, 260}};
    strip.faces = {{0, 1, 2}, {3, 2, 1}};
    geometry::testing::Mesh patch;  // local to (12, 16): a triangle
    patch.verts = {{-2000, 0, -2000}, {-2000, 0, 2000}, {2000, 0, -2000}};
    patch.faces = {{0, 1, 2}};
    geometry::GeometrySource* s1 = geometry::testing::makeSource(in.w, strip);
    geometry::GeometrySource* s2 = geometry::testing::makeSource(in.w, patch);
    geometry::GeometryItem i1(s1, 0, 0, 2, 4, runway), i2(s2, 0, 0, 1, 3, lake);
    const uint32_t sem = superficial::lSuperficialFile::kSemanticKey;
    std::list<superficial::lSuperficialFile::Source> sources = {
        {intpoint(11, 16), 1, sem | 1, &i1}, {intpoint(12, 16), 1, sem | 2, &i2}};
    misc::mmf_write w(1);
    ASSERT_TRUE(w.Create(path("objects.sup2").c_str(), 1 << 22));
    ASSERT_NE(superficial::lSuperficialFile::BuildFile(sources, w), nullptr);
    w.Close();
    sup = superficial::lSuperficialFile::Open(path("objects.sup2").c_str(), supMap);
    ASSERT_NE(sup, nullptr);
  }

  void buildRoads() {
    auto road = [&](std::initializer_list<E3::Vector> pts) {
      std::unique_ptr<roads::Road> r(new roads::Road());
      std::vector<roads::Segment> segs;
      std::vector<E3::Vector> p(pts);
      for (E3::Vector& v : p) v.y = terrainHeight(v.x, v.z);
      for (size_t i = 0; i + 1 < p.size(); ++i) segs.emplace_back(p[i], p[i + 1]);
      r->setSegments(segs.data(), static_cast<int>(segs.size()));
      r->width = 5;
      r->CalcLength();
      r->BuildBox();
      roadList.push_back(std::move(r));
    };
    road({at(kLow, -4000, -1000), at(kLow, 3000, -1000), at(intpoint(11, 16), 2000, 1500)});
    road({at(kLow, 1000, -4500), at(kLow, 1000, 4000)});
    misc::mmf_write out(1);
    ASSERT_TRUE(out.Create(path("roads.rn2").c_str(), 16 << 20));
    auto* h = ::new (out) roads::lRoadFile(roads::lRoadFile::ROADS, "test roads");
    std::list<roads::Road*> list;
    for (auto& r : roadList) list.push_back(r.get());
    h->Build(list, {}, out);
    h->BuildSquares(out);
    h->BuildSuperficial(out);
    out.Close();
    roadFile = roads::lRoadFile::Open(path("roads.rn2").c_str(), roadMap);
    ASSERT_NE(roadFile, nullptr);
  }
};

}  // namespace landscape::testing

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "geomesh/frame/grid.h"
#include "geomesh/landscape/surface.h"
#include "geomesh/landscape_old/surface_impl.h"
#include "geomesh/landscape_old/testing/old_map.h"
#include "misc/error.h"
#include "platform/testing/temp_dir.h"

namespace landscape_old {
namespace {

using testing::OldMap;
constexpr uint32_t kNone = 0xFFFFFFFF;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The slot of a virtual operation, from the Itanium representation of a pointer to a virtual
// member function: its first word is 1 + the byte offset of the slot in the table.
template <class F>
long slotOf(F member) {
  static_assert(sizeof member == 2 * sizeof(uintptr_t));
  uintptr_t word;
  std::memcpy(&word, &member, sizeof word);
  EXPECT_EQ(word & 1, 1u) << "not a virtual operation";
  return static_cast<long>((word - 1) / sizeof(void*));
}

// World position of a local point of a square.
E3::Vector at(intpoint s, float lx, float lz) {
  const E3::Vector c = GetSquarePosition(s);
  return E3::Vector(c.x + lx, 0, c.z + lz);
}

// Objects a host's manager makes, counted while they live; its shapes answer face + 1000 and
// remember every face they were asked about.
struct LiveCount {
  int shapes = 0, squares = 0, regions = 0;
  int all() const { return shapes + squares + regions; }
};
struct HostShape : lSurface::lShape {
  explicit HostShape(LiveCount& c) : live(c) { ++live.shapes; }
  ~HostShape() override { --live.shapes; }
  uint32_t GetFaceType(int face) override {
    asked.push_back(face);
    return static_cast<uint32_t>(face) + 1000;
  }
  LiveCount& live;
  std::vector<int> asked;
};
struct HostSquare : lSurface::lSquare {
  explicit HostSquare(LiveCount& c) : live(c) { ++live.squares; }
  ~HostSquare() override { --live.squares; }
  LiveCount& live;
};
struct HostRegion : lSurface::lRegion {
  explicit HostRegion(LiveCount& c) : live(c) { ++live.regions; }
  ~HostRegion() override { --live.regions; }
  LiveCount& live;
};
struct HostManager : lSurfaceDataManager {
  virtual ~HostManager() = default;
  LiveCount live;
  lSurface::lShape* CreateShape() override { return new HostShape(live); }
  lSurface::lSquare* CreateSquare() override { return new HostSquare(live); }
  lSurface::lRegion* CreateRegion() override { return new HostRegion(live); }
};

class OldSurfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    map.write(dir.path());
    ASSERT_FALSE(map.currentFailed) << map.currentLog;
    surface = CreateLandSurface();
    surface->Init(nullptr, map.areaPath.c_str());
    current = landscape::CreateLandSurface();
    current->Init(nullptr, map.currentPath.c_str());
  }
  void TearDown() override {
    if (surface) surface->Release();
    if (current) current->Release();
  }

  platform::testing::TempDir dir;
  OldMap map;
  lSurface* surface = nullptr;
  landscape::lSurface* current = nullptr;
};

TEST(OldSurfaceSlots, OperationsSitAtTheirSlots) {
  using V = E3::Vector;
  EXPECT_EQ(slotOf(&lSurface::Init), 0);
  EXPECT_EQ(slotOf(&lSurface::Exit), 1);
  EXPECT_EQ(slotOf(&lSurface::Release), 2);
  EXPECT_EQ(slotOf(&lSurface::GetSourceVersion), 3);
  EXPECT_EQ(slotOf(&lSurface::getSquaresBound), 4);
  EXPECT_EQ(slotOf(&lSurface::getRegionsBound), 5);
  EXPECT_EQ(slotOf(&lSurface::GetSquare), 6);
  EXPECT_EQ(slotOf(&lSurface::GetRegion), 7);
  EXPECT_EQ(slotOf(&lSurface::getHeight), 8);
  EXPECT_EQ(slotOf(&lSurface::getDirtyHeight), 9);
  EXPECT_EQ(slotOf(static_cast<void (lSurface::*)(intpoint, uint32_t, V&, V&, V&, V&)>(&lSurface::getFaceSpecs)), 10);
  EXPECT_EQ(slotOf(static_cast<void (lSurface::*)(float, float, V&, V&, V&, V&)>(&lSurface::getFaceSpecs)), 11);
  EXPECT_EQ(slotOf(&lSurface::getFaceId), 12);
  EXPECT_EQ(slotOf(&lSurface::getFaceType), 13);
  EXPECT_EQ(slotOf(&lSurface::segmentIntersect), 14);
  EXPECT_EQ(slotOf(&lSurface::envelopeSurface), 15);
  EXPECT_FALSE(std::has_virtual_destructor_v<lSurface>);
  EXPECT_FALSE(std::is_destructible_v<lSurface>);  // Release destroys a surface
  // After the reference counting's four slots (its destructor two in the Itanium table).
  EXPECT_EQ(slotOf(&lSurface::lShape::Init), 5);
  EXPECT_EQ(slotOf(&lSurface::lShape::GetFaceType), 6);
  EXPECT_EQ(slotOf(&lSurface::lSquare::Init), 5);
  EXPECT_EQ(slotOf(&lSurface::lRegion::Init), 5);
  EXPECT_EQ(slotOf(&lSurfaceDataManager::CreateShape), 0);
  EXPECT_EQ(slotOf(&lSurfaceDataManager::CreateSquare), 1);
  EXPECT_EQ(slotOf(&lSurfaceDataManager::CreateRegion), 2);
}

TEST(OldSurfaceCurrent, SetAndGetAPointerOfItsOwn) {
  EXPECT_EQ(GetLandSurface(), nullptr);
  lSurface* s = CreateLandSurface();
  SetLandSurface(s);
  EXPECT_EQ(GetLandSurface(), s);
  EXPECT_EQ(landscape::GetLandSurface(), nullptr);  // the current generation's stays apart
  SetLandSurface(nullptr);
  s->Release();
}

TEST(OldSurfaceOpen, AFolderThatDoesNotOpenThrowsAndStaysClosed) {
  platform::testing::TempDir dir;
  lSurface* s = CreateLandSurface();
  const std::string path = dir.file("missing.lnd");
  try {
    s->Init(nullptr, path.c_str());
    ADD_FAILURE() << "opened";
  } catch (const misc::error& e) {
    EXPECT_EQ(std::string(e.what()), "can't open SURFACE file " + path + ", cause: File not found\n");
  }
  EXPECT_THROW(s->Init(nullptr, nullptr), misc::error);
  intpoint lo(1, 1), hi(1, 1);
  s->getSquaresBound(lo, hi);
  EXPECT_EQ(lo, intpoint(0, 0));
  EXPECT_EQ(hi, intpoint(0, 0));
  EXPECT_EQ(s->getHeight(0, 0), 0);
  EXPECT_EQ(s->getFaceType(0, 0), 0u);
  uint32_t face = 0;
  intpoint sq;
  s->getFaceId(0, 0, face, sq);
  EXPECT_EQ(face, kNone);
  EXPECT_FALSE(s->segmentIntersect(E3::Vector(0, 100, 0), E3::Vector(0, -100, 0), nullptr));
  EXPECT_EQ(s->GetSquare(intpoint(3, 4)).shapes[0].get(), nullptr);
  s->Release();
}

TEST_F(OldSurfaceTest, BoundsAndVersion) {
  intpoint lo, hi;
  surface->getSquaresBound(lo, hi);
  EXPECT_EQ(lo, intpoint(10, 16));
  EXPECT_EQ(hi, intpoint(12, 18));
  surface->getRegionsBound(lo, hi);
  EXPECT_EQ(lo, intpoint(5, 8));
  EXPECT_EQ(hi, intpoint(6, 9));
  FILETIME v{}, expected{};
  surface->GetSourceVersion(v);
  LandAreaFile area;
  ASSERT_TRUE(area.Open(map.areaPath.c_str(), expected, true));
  EXPECT_EQ(v.dwLowDateTime, expected.dwLowDateTime);
  EXPECT_EQ(v.dwHighDateTime, expected.dwHighDateTime);
  EXPECT_TRUE(v.dwLowDateTime != 0 || v.dwHighDateTime != 0);
  surface->Exit();
  surface->GetSourceVersion(v);
  EXPECT_EQ(v.dwLowDateTime, 0u);
}

TEST_F(OldSurfaceTest, CellsTakeTheirOwnRecordsOrTheirStandardsTemplate) {
  auto& impl = static_cast<lSurfaceImpl&>(*surface);
  LandAreaFile& area = impl.GetLandAreaFile();
  // Own level 0 and level 1: two shapes of their own.
  lSurface::lSquare& a = surface->GetSquare(intpoint(10, 16));
  EXPECT_EQ(a.pos, intpoint(10, 16));
  EXPECT_EQ(a.shapes[0]->square, area.getSquare(0, intpoint(10, 16)));
  EXPECT_EQ(a.shapes[1]->square, area.getSquare(1, intpoint(10, 16)));
  EXPECT_NE(a.shapes[0].get(), a.shapes[1].get());
  // Own level 0 only: one shape at both levels.
  lSurface::lSquare& b = surface->GetSquare(intpoint(11, 16));
  EXPECT_EQ(b.shapes[0].get(), b.shapes[1].get());
  EXPECT_EQ(b.shapes[0]->square, area.getSquare(0, intpoint(11, 16)));
  // Template cells: the template's shape at both levels, shared by the cells of a standard,
  // inside or outside the bounds (the default standard, 0).
  lSurface::lSquare& t1 = surface->GetSquare(intpoint(11, 17));
  EXPECT_EQ(t1.shapes[0]->square, area.getSquareTemplate(1, 0));
  EXPECT_EQ(t1.shapes[0].get(), t1.shapes[1].get());
  const intpoint zeroCells[] = {intpoint(9, 16), intpoint(-300, 2000), intpoint(12, 18), intpoint(32767, -32768)};
  lSurface::lShape* zero = surface->GetSquare(zeroCells[0]).shapes[0].get();
  EXPECT_EQ(zero->square, area.getSquareTemplate(0, 0));
  for (intpoint c : zeroCells) {
    lSurface::lSquare& s = surface->GetSquare(c);
    EXPECT_EQ(s.shapes[0].get(), zero);
    EXPECT_EQ(s.shapes[1].get(), zero);
  }
  EXPECT_EQ(impl.getSquareTemplate(intpoint(11, 17), 0).get(), t1.shapes[0].get());
  // The same object for the same cell.
  EXPECT_EQ(&surface->GetSquare(intpoint(10, 16)), &a);

  // Region (5, 8): its level-2 record, level 3 from the template; region (0, 0): no level-2
  // record, the template at level 3. Its squares are the surface's squares.
  lSurface::lRegion& r = surface->GetRegion(intpoint(5, 8));
  EXPECT_EQ(r.pos, intpoint(5, 8));
  ASSERT_NE(r.shapes[0].get(), nullptr);
  EXPECT_EQ(r.shapes[0]->square, area.getRegion(2, intpoint(5, 8)));
  EXPECT_EQ(r.shapes[1]->square, area.getRegionTemplate(0, 3));
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) EXPECT_EQ(r.squares[i][j].get(), &surface->GetSquare(intpoint(10 + i, 16 + j)));
  lSurface::lRegion& far = surface->GetRegion(intpoint(0, 0));
  EXPECT_EQ(far.shapes[0].get(), nullptr);
  EXPECT_EQ(far.shapes[1].get(), r.shapes[1].get());
  EXPECT_EQ(&surface->GetRegion(intpoint(5, 8)), &r);
}

TEST_F(OldSurfaceTest, AHostsManagerMakesEveryObjectAndExitReleasesThem) {
  HostManager manager;
  surface->Init(&manager, map.areaPath.c_str());
  surface->GetRegion(intpoint(5, 8));
  surface->GetSquare(intpoint(-4, 7));
  // Squares: 4 of the region and (-4, 7); shapes: (10, 16) twice, (11, 16), (10, 17), template 1,
  // template 0, the region's level 2 and its template.
  EXPECT_EQ(manager.live.squares, 5);
  EXPECT_EQ(manager.live.regions, 1);
  EXPECT_EQ(manager.live.shapes, 8);
  // A reference the host keeps outlives Exit.
  misc::pIRefCounter<lSurface::lSquare> kept = &surface->GetSquare(intpoint(10, 16));
  surface->Exit();
  EXPECT_EQ(manager.live.squares, 1);
  kept.reset();
  EXPECT_EQ(manager.live.all(), 0);
}

// A standard without a template: the first query of such a cell throws, leaves no object behind
// and caches nothing, so that the next query throws again.
TEST(OldSurfaceTemplates, AMissingTemplateThrowsAndLeavesNothingBehind) {
  platform::testing::TempDir dir;
  OldMap map;
  map.write(dir.path());
  // Square (11, 17) names standard 5 and region (5, 8) region standard 7: neither exists.
  testing::Bytes area = map.areaBytes;
  auto* h = reinterpret_cast<LandAreaFileHeader*>(area.data());
  h->getSquareStandart(11, 17) = 5;
  h->getRegionStandart(5, 8) = 7;
  testing::writeFile(map.areaPath, area);

  HostManager manager;
  lSurface* s = CreateLandSurface();
  s->Init(&manager, map.areaPath.c_str());
  for (int round = 0; round < 2; ++round) {
    try {
      s->GetSquare(intpoint(11, 17));
      ADD_FAILURE() << "no throw";
    } catch (const misc::error& e) {
      EXPECT_STREQ(e.what(), "can't find template square (11 ,17) type 5");
    }
    EXPECT_EQ(manager.live.all(), 0);
    EXPECT_THROW(s->getHeight(at(intpoint(11, 17), 10, 10).x, at(intpoint(11, 17), 10, 10).z), misc::error);
    EXPECT_EQ(manager.live.all(), 0);
  }
  // The region has its level-2 record; its level-3 template is missing: the region and its
  // level-2 shape go.
  try {
    s->GetRegion(intpoint(5, 8));
    ADD_FAILURE() << "no throw";
  } catch (const misc::error& e) {
    EXPECT_STREQ(e.what(), "can't find template region (5 ,8) type 7");
  }
  EXPECT_EQ(manager.live.regions, 0);
  EXPECT_EQ(manager.live.all(), 0);
  // Cells of other standards still answer.
  const E3::Vector p = at(intpoint(10, 16), 100, 100);
  EXPECT_NEAR(s->getHeight(p.x, p.z), OldMap::ground(p.x, p.z), 1.0f);
  s->Exit();
  EXPECT_EQ(manager.live.all(), 0);
  s->Release();
}

// The old queries answer as the current generation's over a surface file of the same triangles:
// the same triangle, height, plane, and the same hits and crossings of segments.
TEST_F(OldSurfaceTest, AnswersAsTheCurrentGenerationOverTheSameTriangles) {
  std::vector<E3::Vector> points;
  // Named places: centres, vertices, quad edges and diagonals, square sides and the corner where
  // four squares meet, template cells inside and outside the bounds.
  const intpoint cells[] = {intpoint(10, 16), intpoint(11, 16), intpoint(10, 17), intpoint(11, 17),
                            intpoint(9, 15), intpoint(12, 18)};
  const float locals[][2] = {{0, 0},       {1250, 1250}, {625, 0},      {0, 625},     {312.5f, 312.5f},
                             {-5000, 0},   {5000, 0},    {0, -5000},    {0, 5000},    {-5000, -5000},
                             {5000, 5000}, {4999.999f, 1}, {-1234.5f, 4321}, {2500, -2500}, {17, 4983}};
  for (intpoint c : cells)
    for (const auto& l : locals) points.push_back(at(c, l[0], l[1]));
  std::mt19937 rng(29);
  std::uniform_real_distribution<float> ux(at(intpoint(9, 15), -5000, 0).x, at(intpoint(12, 15), 5000, 0).x);
  std::uniform_real_distribution<float> uz(at(intpoint(9, 15), 0, -5000).z, at(intpoint(9, 18), 0, 5000).z);
  for (int i = 0; i < 3000; ++i) points.push_back(E3::Vector(ux(rng), 0, uz(rng)));

  for (const E3::Vector& p : points) {
    SCOPED_TRACE(::testing::Message() << "at " << p.x << ", " << p.z);
    uint32_t face = 0, want = 1;
    intpoint sq, wantSq;
    surface->getFaceId(p.x, p.z, face, sq);
    current->getFaceId(p.x, p.z, want, wantSq);
    EXPECT_EQ(sq, wantSq);
    EXPECT_EQ(face, want);
    EXPECT_NE(face, kNone);
    // The current surface's height takes its square as GetLevelSquare finds it, which may differ
    // from GetAbsoluteSquare's within rounding of a side: then the plane of the triangle found.
    E3::Vector centre;
    GetAbsoluteSquare(p.x, p.z, &centre);
    const landscape::Square* rec = current->getSquare(wantSq, 0);
    ASSERT_NE(rec, nullptr);
    const float h = surface->getHeight(p.x, p.z);
    EXPECT_EQ(h, rec->getHeight(want, p.x - centre.x, p.z - centre.z));
    if (GetLevelSquare(p.x, p.z, 0) == wantSq) {
      EXPECT_EQ(h, current->getHeight(p.x, p.z));
    }
    E3::Vector a, b, c, n, wa, wb, wc, wn;
    surface->getFaceSpecs(p.x, p.z, a, b, c, n);
    current->getFaceSpecs(p.x, p.z, wa, wb, wc, wn);
    EXPECT_TRUE(a == wa && b == wb && c == wc && n == wn);
    surface->getFaceSpecs(sq, face, a, b, c, n);
    EXPECT_TRUE(a == wa && b == wb && c == wc && n == wn);
    EXPECT_EQ(surface->getFaceType(p.x, p.z), 0u);  // the stub's shapes
  }

  // Segments: random ones, along grid lines and square sides, through the corner of four
  // squares, vertical ones, and one longer than the walks take.
  struct Seg {
    E3::Vector from, to;
    bool near = true;  // over the current file's squares all along
  };
  std::vector<Seg> segs;
  const E3::Vector o = at(intpoint(11, 17), -5000, -5000);  // the corner of four squares
  segs.push_back({o + E3::Vector(-7000, 400, -7000), o + E3::Vector(7000, -400, 7000)});
  segs.push_back({o + E3::Vector(-9000, 150, 0), o + E3::Vector(9000, 150, 0)});
  segs.push_back({o + E3::Vector(0, 150, -9000), o + E3::Vector(0, 150, 9000)});
  segs.push_back({o + E3::Vector(-1250, 300, -8000), o + E3::Vector(-1250, 0, 8000)});
  segs.push_back({o + E3::Vector(-12000, 500, -3000), o + E3::Vector(12000, 50, 2000)});
  segs.push_back({o + E3::Vector(100, 1000, 100), o + E3::Vector(100, -1000, 100)});
  segs.push_back({o + E3::Vector(-3000, 400, 2000), o + E3::Vector(3.0e6f, -4.0e6f, 2.5e6f), false});
  segs.push_back({o + E3::Vector(-14000, 2000, -14000), o + E3::Vector(14000, 2000, 14000)});
  std::uniform_real_distribution<float> uy(-50, 350);
  for (int i = 0; i < 600; ++i) {
    segs.push_back({E3::Vector(ux(rng), uy(rng), uz(rng)), E3::Vector(ux(rng), uy(rng), uz(rng))});
  }
  for (const Seg& s : segs) {
    SCOPED_TRACE(::testing::Message() << s.from.x << "," << s.from.y << "," << s.from.z << " -> " << s.to.x
                                      << "," << s.to.y << "," << s.to.z);
    E3::Vector hit(1, 2, 3), want(1, 2, 3);
    const bool got = surface->segmentIntersect(s.from, s.to, &hit);
    EXPECT_EQ(got, current->segmentIntersect(s.from, s.to, &want));
    EXPECT_TRUE(hit == want);
    E3::Vector pts[64], wpts[64];
    if (s.near) {
      const int n = surface->envelopeSurface(s.from, s.to, pts, 64);
      ASSERT_EQ(n, current->envelopeSurface(s.from, s.to, wpts, 64));
      for (int i = 0; i < n; ++i) EXPECT_TRUE(pts[i] == wpts[i]) << i;
    }
    EXPECT_EQ(surface->envelopeSurface(s.from, s.to, pts, 3), current->envelopeSurface(s.from, s.to, wpts, 3));
  }
  // Something was hit and something was crossed.
  E3::Vector hit;
  EXPECT_TRUE(surface->segmentIntersect(segs[0].from, segs[0].to, &hit));
  E3::Vector pts[64];
  EXPECT_GT(surface->envelopeSurface(segs[1].from, segs[1].to, pts, 64), 8);
}

// The folder converted into a surface file: the current surface over it answers as the old one
// over the folder, within the bounds (a converted file has no squares outside them).
TEST_F(OldSurfaceTest, AnswersAsTheCurrentGenerationOverTheConvertedFile) {
  const std::string converted = dir.file("converted.surface");
  {
    LandAreaFile area;
    FILETIME v;
    ASSERT_TRUE(area.Open(map.areaPath.c_str(), v, true)) << area.GetError();
    ASSERT_TRUE(area.ConvertToNewFormat(converted.c_str())) << area.GetError();
  }
  current->Init(nullptr, converted.c_str());
  const E3::Vector lo = at(intpoint(OldMap::kMinX, OldMap::kMinZ), -5000, -5000);
  const E3::Vector hi = at(intpoint(OldMap::kMaxX - 1, OldMap::kMaxZ - 1), 5000, 5000);
  std::vector<E3::Vector> points;
  const float locals[][2] = {{0, 0}, {1250, 1250}, {625, 0}, {0, 625}, {-5000, 0}, {0, -5000},
                             {-5000, -5000}, {4999.5f, 4999.5f}, {-1234.5f, 4321}};
  for (int x = OldMap::kMinX; x < OldMap::kMaxX; ++x)
    for (int z = OldMap::kMinZ; z < OldMap::kMaxZ; ++z)
      for (const auto& l : locals) points.push_back(at(intpoint(x, z), l[0], l[1]));
  std::mt19937 rng(2929);
  std::uniform_real_distribution<float> ux(lo.x + 1, hi.x - 1), uz(lo.z + 1, hi.z - 1), uy(-50, 350);
  for (int i = 0; i < 2000; ++i) points.push_back(E3::Vector(ux(rng), 0, uz(rng)));
  for (const E3::Vector& p : points) {
    SCOPED_TRACE(::testing::Message() << "at " << p.x << ", " << p.z);
    uint32_t face = 0, want = 1;
    intpoint sq, wantSq;
    surface->getFaceId(p.x, p.z, face, sq);
    current->getFaceId(p.x, p.z, want, wantSq);
    EXPECT_EQ(sq, wantSq);
    EXPECT_EQ(face, want);
    EXPECT_NE(face, kNone);
    if (GetLevelSquare(p.x, p.z, 0) == wantSq) {
      EXPECT_EQ(surface->getHeight(p.x, p.z), current->getHeight(p.x, p.z));
    }
    E3::Vector a, b, c, n, wa, wb, wc, wn;
    surface->getFaceSpecs(p.x, p.z, a, b, c, n);
    current->getFaceSpecs(p.x, p.z, wa, wb, wc, wn);
    EXPECT_TRUE(a == wa && b == wb && c == wc && n == wn);
  }
  for (int i = 0; i < 400; ++i) {
    const E3::Vector from(ux(rng), uy(rng), uz(rng)), to(ux(rng), uy(rng), uz(rng));
    SCOPED_TRACE(::testing::Message() << from.x << "," << from.y << "," << from.z << " -> " << to.x << ","
                                      << to.y << "," << to.z);
    E3::Vector hit(1, 2, 3), wantHit(1, 2, 3);
    EXPECT_EQ(surface->segmentIntersect(from, to, &hit), current->segmentIntersect(from, to, &wantHit));
    EXPECT_TRUE(hit == wantHit);
    E3::Vector pts[64], wpts[64];
    const int n = surface->envelopeSurface(from, to, pts, 64);
    ASSERT_EQ(n, current->envelopeSurface(from, to, wpts, 64));
    for (int k = 0; k < n; ++k) EXPECT_TRUE(pts[k] == wpts[k]) << k;
  }
}

// Heights over the brute force of the source triangles: the plane of the grid triangle that
// holds the point, in double.
TEST_F(OldSurfaceTest, HeightsAreThoseOfTheSourceTriangles) {
  struct Case {
    const char* name;
    intpoint cell;
    int n;
    float lx, lz;
    bool own;
  };
  const Case cases[] = {{"centre", intpoint(10, 16), 8, 0, 0, true},
                        {"vertex", intpoint(11, 16), 8, 1250, -2500, true},
                        {"quad edge", intpoint(10, 17), 8, 600, 1250, true},
                        {"diagonal", intpoint(10, 16), 8, 625, 625, true},
                        {"low corner", intpoint(11, 16), 8, -5000, -5000, true},
                        {"template 1", intpoint(11, 17), 8, 123.5f, -777, false},
                        {"template 1 side", intpoint(11, 17), 8, -5000, 1000, false},
                        {"template 0 outside", intpoint(-40, 900), 8, 1000, 2000, false},
                        {"template 0 in bounds gap", intpoint(12, 16), 8, -4000, 3000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const E3::Vector ctr = GetSquarePosition(c.cell);
    auto h = [&](double lx, double lz) -> double {
      if (c.own) return OldMap::ground(static_cast<float>(lx + ctr.x), static_cast<float>(lz + ctr.z));
      return c.cell == intpoint(11, 17) ? OldMap::template1(static_cast<float>(lx), static_cast<float>(lz))
                       : OldMap::template0(static_cast<float>(lx), static_cast<float>(lz));
    };
    const double step = 10000.0 / c.n;
    const double fx = (c.lx + 5000) / step, fz = (c.lz + 5000) / step;
    const int i = std::min(static_cast<int>(std::floor(fx)), c.n - 1);
    const int j = std::min(static_cast<int>(std::floor(fz)), c.n - 1);
    const double u = fx - i, v = fz - j;
    auto g = [&](int a, int b) { return h(-5000 + step * a, -5000 + step * b); };
    const double want = u + v <= 1 ? g(i, j) + u * (g(i + 1, j) - g(i, j)) + v * (g(i, j + 1) - g(i, j))
                                   : g(i + 1, j + 1) + (1 - u) * (g(i, j + 1) - g(i + 1, j + 1)) +
                                         (1 - v) * (g(i + 1, j) - g(i + 1, j + 1));
    const E3::Vector p = at(c.cell, c.lx, c.lz);
    EXPECT_NEAR(surface->getHeight(p.x, p.z), want, 2e-3);
  }
}

TEST_F(OldSurfaceTest, NonFiniteAndHugeInputsAnswerNothingOrSomethingFinite) {
  const float values[] = {kNaN, std::numeric_limits<float>::infinity(), -3e38f, 3e38f, 0, 5000};
  for (float x : values) {
    for (float z : values) {
      // Places on the grid have a finite height. The others may answer NaN or an infinite plane
      // height, as the current surface's queries do: a coordinate past the 16-bit grid wraps to
      // a square far from it.
      const float h = surface->getHeight(x, z);
      if (std::fabs(x) <= 1e6f && std::fabs(z) <= 1e6f) {
        EXPECT_TRUE(std::isfinite(h)) << x << ", " << z;
      }
      surface->getFaceType(x, z);
      surface->getDirtyHeight(x, z, 100);
      E3::Vector a, b, c, n, hit, pts[16];
      surface->getFaceSpecs(x, z, a, b, c, n);
      surface->segmentIntersect(E3::Vector(x, 100, z), E3::Vector(5000, -100, 5000), &hit);
      surface->segmentIntersect(E3::Vector(5000, 100, 5000), E3::Vector(x, -100, z), &hit);
      EXPECT_LE(surface->envelopeSurface(E3::Vector(x, 0, z), E3::Vector(15000, 0, 15000), pts, 16), 16);
    }
  }
}

TEST_F(OldSurfaceTest, DirtyHeightIsTheHighestTopOfTheCornersRecords) {
  auto& area = static_cast<lSurfaceImpl&>(*surface).GetLandAreaFile();
  const float top0 = area.getSquare(0, intpoint(10, 16))->bounds.max.y;
  const float top1 = area.getSquareTemplate(1, 0)->bounds.max.y;
  const float topT0 = area.getSquareTemplate(0, 0)->bounds.max.y;
  const E3::Vector c = at(intpoint(10, 16), 0, 0);
  EXPECT_EQ(surface->getDirtyHeight(c.x, c.z, 10), top0);
  const E3::Vector corner = at(intpoint(11, 17), -5000, -5000);  // (10..11, 16..17) meet here
  const float tops[] = {top0, area.getSquare(0, intpoint(11, 16))->bounds.max.y,
                        area.getSquare(0, intpoint(10, 17))->bounds.max.y, top1};
  EXPECT_EQ(surface->getDirtyHeight(corner.x, corner.z, 100), *std::max_element(std::begin(tops), std::end(tops)));
  const E3::Vector far = at(intpoint(-100, -100), 0, 0);
  EXPECT_EQ(surface->getDirtyHeight(far.x, far.z, 10), std::max(topT0, 0.0f));
}

// The host's face-type hook answers for triangles; where there is no triangle the surface
// answers 0 and does not ask the hook about face 0xFFFFFFFF.
TEST(OldSurfaceFaceType, TheHookIsAskedAboutTrianglesOnly) {
  platform::testing::TempDir dir;
  OldMap map;
  // The records of their own without neighbour tables: no triangle is found in them.
  testing::RecordOptions bare;
  bare.neighbours = false;
  map.write(dir.path(), bare);
  HostManager manager;
  lSurface* s = CreateLandSurface();
  s->Init(&manager, map.areaPath.c_str());
  const E3::Vector own = at(intpoint(10, 16), 100, 100);
  EXPECT_EQ(s->getFaceType(own.x, own.z), 0u);
  EXPECT_EQ(s->getHeight(own.x, own.z), 0.0f);
  auto* shape = static_cast<HostShape*>(s->GetSquare(intpoint(10, 16)).shapes[0].get());
  EXPECT_TRUE(shape->asked.empty());
  // A template cell has triangles: the hook answers.
  const E3::Vector t = at(intpoint(11, 17), 100, 100);
  uint32_t face;
  intpoint sq;
  s->getFaceId(t.x, t.z, face, sq);
  ASSERT_NE(face, kNone);
  EXPECT_EQ(s->getFaceType(t.x, t.z), face + 1000);
  auto* tshape = static_cast<HostShape*>(s->GetSquare(intpoint(11, 17)).shapes[0].get());
  EXPECT_EQ(tshape->asked, std::vector<int>{static_cast<int>(face)});
  s->Release();
}

// Segments over squares whose bound lists are damaged end: the walk stops where a list does not
// lead on (no triangle there, or one the track does not pass through) and answers what it found
// so far, as over a square without ground.
TEST(OldSurfaceDamage, WalksOverDamagedBoundListsEnd) {
  platform::testing::TempDir dir;
  OldMap map;
  map.write(dir.path());
  // In a.ls: (10, 16), (11, 16), (10, 17). Damage (11, 16)'s lists: side 2 (low x, towards
  // (10, 16)) names only its first triangle; side 1 (high z, towards (11, 17)) is cut to one
  // entry; side 0 names its own entries backwards.
  testing::Bytes a;
  {
    std::ifstream in(dir.path() + "/a.ls", std::ios::binary);
    a.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  SquareRecord* r = testing::recordIn(a, 4, 1);
  ASSERT_EQ(r->pos, intpoint(11, 16));
  auto* low = r->getBoundFaces(2);
  for (uint32_t i = 0; i < low->count; ++i) low->faces()[i] = 0;
  r->getBoundFaces(1)->count = 1;
  auto* side0 = r->getBoundFaces(0);
  std::reverse(side0->faces(), side0->faces() + side0->count);
  testing::writeFile(dir.path() + "/a.ls", a);

  lSurface* s = CreateLandSurface();
  s->Init(nullptr, map.areaPath.c_str());
  landscape::lSurface* cur = landscape::CreateLandSurface();
  cur->Init(nullptr, map.currentPath.c_str());
  const E3::Vector c = at(intpoint(11, 16), 0, 0);
  struct Case {
    const char* name;
    E3::Vector from, to;
  };
  const Case cases[] = {
      {"into the damaged square across its low-x side", c + E3::Vector(-9000, 400, 100), c + E3::Vector(4000, 400, 300)},
      {"out across its cut high-z side", c + E3::Vector(100, 400, 0), c + E3::Vector(300, 400, 9000)},
      {"along its low-z side", c + E3::Vector(-4000, 400, -5000), c + E3::Vector(4000, 400, -5000)},
      {"across every side", c + E3::Vector(-14000, 400, -14000), c + E3::Vector(14000, 300, 14000)},
      {"long and shallow", c + E3::Vector(-9e5f, 400, -3e5f), c + E3::Vector(9e5f, 400, 3e5f)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    E3::Vector hit;
    s->segmentIntersect(k.from, k.to, &hit);
    E3::Vector pts[256];
    const int n = s->envelopeSurface(k.from, k.to, pts, 256);
    EXPECT_GE(n, 0);
    EXPECT_LE(n, 256);
  }
  // Inside the damaged square nothing changed.
  const E3::Vector from = c + E3::Vector(-3000, 500, -2000), to = c + E3::Vector(2000, -500, 1000);
  E3::Vector hit, want;
  EXPECT_EQ(s->segmentIntersect(from, to, &hit), cur->segmentIntersect(from, to, &want));
  EXPECT_TRUE(hit == want);
  // Coming from (11, 17) across the cut side, the walk ends at it: no point past it.
  E3::Vector pts[256];
  const int n = s->envelopeSurface(c + E3::Vector(100, 0, 9000), c + E3::Vector(100, 0, 0), pts, 256);
  EXPECT_GT(n, 0);
  for (int i = 0; i < n; ++i) EXPECT_GE(pts[i].z, c.z + 5000);
  EXPECT_GT(cur->envelopeSurface(c + E3::Vector(100, 0, 9000), c + E3::Vector(100, 0, 0), pts, 256), n);
  cur->Release();
  s->Release();
}

}  // namespace
}  // namespace landscape_old

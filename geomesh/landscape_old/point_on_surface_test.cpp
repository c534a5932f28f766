#include "geomesh/landscape_old/point_on_surface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "geomesh/frame/grid.h"
#include "geomesh/landscape_old/surface_impl.h"
#include "geomesh/landscape_old/testing/old_map.h"
#include "platform/testing/temp_dir.h"

namespace landscape_old {
namespace {

using testing::OldMap;
constexpr uint32_t kNone = 0xFFFFFFFF;

E3::Vector at(intpoint s, float lx, float lz) {
  const E3::Vector c = GetSquarePosition(s);
  return E3::Vector(c.x + lx, 0, c.z + lz);
}

// Shapes whose type is a function of the face: face + 1000, or one fixed answer.
struct TypedShape : lSurface::lShape {
  explicit TypedShape(const uint32_t* fixed) : fixed_(fixed) {}
  uint32_t GetFaceType(int face) override {
    asked.push_back(face);
    return *fixed_ != 0 ? *fixed_ : static_cast<uint32_t>(face) + 1000;
  }
  std::vector<int> asked;
  const uint32_t* fixed_;
};
struct TypedManager : lSurfaceDataManager {
  virtual ~TypedManager() = default;
  uint32_t fixed = 0;  // 0: face + 1000
  lSurface::lShape* CreateShape() override { return new TypedShape(&fixed); }
  lSurface::lSquare* CreateSquare() override { return new lSurface::lSquare(); }
  lSurface::lRegion* CreateRegion() override { return new lSurface::lRegion(); }
};

class OldPointTest : public ::testing::Test {
 protected:
  void SetUp() override {
    map.write(dir.path());
    surface = CreateLandSurface();
    surface->Init(&manager, map.areaPath.c_str());
  }
  void TearDown() override { surface->Release(); }

  // The surface's own answers at a place.
  void expectAsSurface(lPointOnSurface& point, const E3::Vector& p) {
    SCOPED_TRACE(::testing::Message() << "at " << p.x << ", " << p.z);
    uint32_t face;
    intpoint sq;
    surface->getFaceId(p.x, p.z, face, sq);
    E3::Vector a, b, c, n;
    surface->getFaceSpecs(p.x, p.z, a, b, c, n);
    EXPECT_EQ(point.getHeight(), surface->getHeight(p.x, p.z));
    E3::Vector got;
    point.getNormal(got);
    EXPECT_TRUE(got == n);
    EXPECT_EQ(point.getTypeSurface(), surface->getFaceType(p.x, p.z));
    EXPECT_EQ(point.getTypeSurface(), face == kNone ? 0u : face + 1000);
    const E3::Vector g = point;
    EXPECT_EQ(g.x, p.x);
    EXPECT_EQ(g.z, p.z);
  }

  platform::testing::TempDir dir;
  OldMap map;
  TypedManager manager;
  lSurface* surface = nullptr;
};

TEST_F(OldPointTest, AnswersAsItsSurfaceAlongATrack) {
  lPointOnSurface point(surface);
  // Small steps along a diagonal through the corner where four squares meet, then along a square
  // side and a grid line, over records of their own and templates.
  const E3::Vector corner = at(intpoint(11, 17), -5000, -5000);
  std::vector<E3::Vector> track;
  for (int i = -40; i <= 40; ++i) track.push_back(corner + E3::Vector(97.0f * i, 0, 97.0f * i));
  for (int i = -40; i <= 40; ++i) track.push_back(corner + E3::Vector(125.0f * i, 0, 0));
  for (int i = -40; i <= 40; ++i) track.push_back(corner + E3::Vector(-1250, 0, 125.0f * i));
  track.push_back(at(intpoint(-200, 300), 10, 20));  // far outside the bounds: template 0
  for (const E3::Vector& p : track) {
    point.set(p.x, p.z);
    expectAsSurface(point, p);
  }
  // Moves by operators.
  point.set(corner.x - 3000, corner.z - 2000);
  point += E3::Vector(10, 999, 20);
  expectAsSurface(point, corner + E3::Vector(-2990, 0, -1980));
  point -= E3::Vector(4000, 0, 4000);
  expectAsSurface(point, corner + E3::Vector(-6990, 0, -5980));
  point = corner + E3::Vector(1, 0, 2);
  expectAsSurface(point, corner + E3::Vector(1, 0, 2));
  const E3::Vector up = point + E3::Vector(0, 10, 0);
  EXPECT_EQ(up.y, point.getHeight() + 10);
  const E3::Vector down = point - E3::Vector(0, 10, 0);
  EXPECT_EQ(down.y, point.getHeight() - 10);
  // A copy answers the same.
  lPointOnSurface copy = point;
  EXPECT_EQ(copy.getHeight(), point.getHeight());
  EXPECT_EQ(copy.getTypeSurface(), point.getTypeSurface());
}

TEST(OldPoint, WithoutASurfaceThereIsNoGround) {
  lPointOnSurface point;
  point.set(1234, 5678);
  EXPECT_EQ(point.getHeight(), 0);
  E3::Vector n;
  point.getNormal(n);
  EXPECT_TRUE(n == E3::Vector(0, 1, 0));
  EXPECT_EQ(point.getTypeSurface(), 0u);
  EXPECT_FALSE(point.IsOnWater());
}

TEST_F(OldPointTest, NonFinitePlacesHaveNoGround) {
  lPointOnSurface point(surface);
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const float places[][2] = {{nan, 0}, {0, nan}, {inf, 5}, {-inf, -inf}};
  for (const auto& p : places) {
    point.set(p[0], p[1]);
    EXPECT_EQ(point.getHeight(), 0);
    E3::Vector n;
    point.getNormal(n);
    EXPECT_TRUE(n == E3::Vector(0, 1, 0));
    EXPECT_EQ(point.getTypeSurface(), 0u);
  }
}

// After a move into a square where no triangle is found, the point has no type: not the type of
// the square it came from.
TEST(OldPointType, AMoveToASquareWithoutATriangleLeavesNoType) {
  platform::testing::TempDir dir;
  OldMap map;
  testing::RecordOptions bare;
  bare.neighbours = false;  // the squares of their own: no triangle is found in them
  map.write(dir.path(), bare);
  TypedManager manager;
  lSurface* s = CreateLandSurface();
  s->Init(&manager, map.areaPath.c_str());
  lPointOnSurface point(s);
  const E3::Vector tmpl = at(intpoint(11, 17), 300, -4900);  // template 1: triangles
  point.set(tmpl.x, tmpl.z);
  EXPECT_GE(point.getTypeSurface(), 1000u);
  const E3::Vector own = at(intpoint(11, 16), 300, 4900);  // 200 units south, a bare record
  point.set(own.x, own.z);
  EXPECT_EQ(point.getTypeSurface(), 0u);
  EXPECT_EQ(point.getHeight(), 0);
  EXPECT_FALSE(point.IsOnWater());
  // Back: the type of the triangle there again.
  point.set(tmpl.x, tmpl.z);
  EXPECT_EQ(point.getTypeSurface(), s->getFaceType(tmpl.x, tmpl.z));
  // The hook was never asked about "no triangle".
  for (intpoint c : {intpoint(11, 17), intpoint(11, 16)}) {
    auto* shape = static_cast<TypedShape*>(s->GetSquare(c).shapes[0].get());
    for (int f : shape->asked) EXPECT_GE(f, 0);
  }
  s->Release();
}

TEST_F(OldPointTest, WaterIsTheTypesOfWater) {
  struct Case {
    uint32_t type;
    bool water;
  };
  const Case cases[] = {{1, true}, {4, true}, {7, true}, {10, true}, {15, true},
                        {2, false}, {5, false}, {33, false}, {1001, false}};
  const E3::Vector p = at(intpoint(10, 16), 100, 200);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    manager.fixed = c.type;
    surface->Init(&manager, map.areaPath.c_str());  // shapes made afresh
    lPointOnSurface point(surface);
    point.set(p.x, p.z);
    EXPECT_EQ(point.getTypeSurface(), c.type);
    EXPECT_EQ(point.IsOnWater(), c.water);
  }
}

// A square whose standard has no template has no ground under the point; the point does not
// throw.
TEST(OldPointTemplates, ACellWithoutTemplateHasNoGround) {
  platform::testing::TempDir dir;
  OldMap map;
  map.write(dir.path());
  testing::Bytes area = map.areaBytes;
  reinterpret_cast<LandAreaFileHeader*>(area.data())->getSquareStandart(11, 17) = 9;
  testing::writeFile(map.areaPath, area);
  lSurface* s = CreateLandSurface();
  s->Init(nullptr, map.areaPath.c_str());
  lPointOnSurface point(s);
  const E3::Vector p = at(intpoint(11, 17), 10, 10);
  point.set(p.x, p.z);
  EXPECT_EQ(point.getHeight(), 0);
  EXPECT_EQ(point.getTypeSurface(), 0u);
  const E3::Vector q = at(intpoint(11, 16), 10, 10);
  point.set(q.x, q.z);
  EXPECT_EQ(point.getHeight(), s->getHeight(q.x, q.z));
  EXPECT_NE(point.getHeight(), 0);
  s->Release();
}

// The point holds a record of the surface only while the surface keeps its folder open: after a
// re-open (here of a folder where (11, 17) takes template 0 instead of 1) or Exit it looks the
// ground up afresh, set again to the same place or not.
TEST_F(OldPointTest, ARecordIsNotKeptAcrossAReopen) {
  platform::testing::TempDir other;
  OldMap map2;
  map2.write(other.path());
  testing::Bytes area = map2.areaBytes;
  reinterpret_cast<LandAreaFileHeader*>(area.data())->getSquareStandart(11, 17) = 0;
  testing::writeFile(map2.areaPath, area);

  const E3::Vector p = at(intpoint(11, 17), 777, -1333);
  lPointOnSurface still(surface), again(surface);
  still.set(p.x, p.z);
  again.set(p.x, p.z);
  const float before = still.getHeight();
  EXPECT_EQ(again.getHeight(), before);
  EXPECT_NEAR(before, OldMap::template1(777, -1333), 0.5f);

  surface->Init(&manager, map2.areaPath.c_str());
  const float after = surface->getHeight(p.x, p.z);
  EXPECT_NEAR(after, OldMap::template0(777, -1333), 0.01f);
  EXPECT_EQ(still.getHeight(), after);
  again.set(p.x, p.z);
  EXPECT_EQ(again.getHeight(), after);
  E3::Vector n, want, a, b, c;
  still.getNormal(n);
  surface->getFaceSpecs(p.x, p.z, a, b, c, want);
  EXPECT_TRUE(n == want);

  surface->Exit();
  EXPECT_EQ(still.getHeight(), 0);
  EXPECT_EQ(still.getTypeSurface(), 0u);
  again.set(p.x, p.z);
  EXPECT_EQ(again.getHeight(), 0);
}

}  // namespace
}  // namespace landscape_old

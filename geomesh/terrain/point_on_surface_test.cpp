#include "geomesh/terrain/point_on_surface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "geomesh/frame/grid.h"
#include "geomesh/frame/semantic.h"
#include "geomesh/landscape/square.h"
#include "geomesh/landscape/surface_file.h"
#include "geomesh/terrain/testing/terrain_fixture.h"

namespace landscape {
namespace {

using testing::at;
using testing::kHigh;
using testing::kLow;
using testing::kMissing;
using testing::kQuads;
using testing::TerrainFixture;

constexpr float kStep = 10000.0f / kQuads;

// What the surface's own queries say about a world point.
struct Expected {
  bool ground = false;
  float height = 0;
  E3::Vector normal{0, 1, 0};
  uint32_t type = 0;
};

Expected ask(lSurface& s, float x, float z) {
  Expected e;
  uint32_t face;
  intpoint sq;
  s.getFaceId(x, z, face, sq);
  if (face == kNoTriangle) return e;
  e.ground = true;
  E3::Vector c;
  EXPECT_EQ(GetAbsoluteSquare(x, z, &c), sq);
  e.height = s.getSquare(sq, 0)->getHeight(face, x - c.x, z - c.z);
  // The surface's height query finds its square in single precision: the same square, and then
  // the same answer, except within rounding of a square's side.
  if (GetLevelSquare(x, z, 0) == sq) {
    EXPECT_EQ(s.getHeight(x, z), e.height) << x << ", " << z;
  }
  E3::Vector a, b, cc;
  s.getFaceSpecs(x, z, a, b, cc, e.normal);
  e.type = s.getFaceType(x, z);
  return e;
}

::testing::AssertionResult Same(const E3::Vector& a, const E3::Vector& b) {
  if (std::memcmp(&a, &b, sizeof a) == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", "
                                       << b.y << ", " << b.z << ")";
}

class PointTest : public ::testing::Test {
 protected:
  TerrainFixture t;
};

// Ten thousand steps from a tenth of a metre to three kilometres, crossing squares, landing on
// vertices, along grid lines and on round coordinates, into the missing square and off the
// surface; the questions asked in varying order.
TEST_F(PointTest, RandomWalkAnswersAsTheSurface) {
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> unit(0, 1);
  const E3::Vector lo = at(kLow, -5000, -5000), hi = at(intpoint(kHigh.x - 1, kHigh.y - 1), 5000, 5000);
  lPointOnSurface point;
  float x = at(kLow, 10, 10).x, z = at(kLow, 10, 10).z;
  int grounds = 0, misses = 0, squareChanges = 0;
  intpoint last = GetAbsoluteSquare(x, z, nullptr);
  for (int i = 0; i < 10000; ++i) {
    const int kind = static_cast<int>(unit(rng) * 10);
    if (kind == 0) {  // a grid vertex, exactly
      const int gi = static_cast<int>(unit(rng) * (3 * kQuads + 1)), gj = static_cast<int>(unit(rng) * (3 * kQuads + 1));
      x = lo.x + kStep * static_cast<float>(gi);
      z = lo.z + kStep * static_cast<float>(gj);
    } else if (kind == 1) {  // along a grid line in x or z
      if (unit(rng) < 0.5) {
        x = lo.x + kStep * static_cast<float>(static_cast<int>(unit(rng) * (3 * kQuads + 1)));
        z += static_cast<float>((unit(rng) - 0.5) * 400);
      } else {
        z = lo.z + kStep * static_cast<float>(static_cast<int>(unit(rng) * (3 * kQuads + 1)));
        x += static_cast<float>((unit(rng) - 0.5) * 400);
      }
    } else if (kind == 2) {  // round coordinates
      x = std::round(x / 100) * 100;
      z = std::round(z / 100) * 100;
    } else {
      const double len = 0.1 * std::pow(30000.0, unit(rng));  // 0.1 m .. 3 km
      const double dir = unit(rng) * 2 * 3.14159265358979;
      x += static_cast<float>(len * std::sin(dir));
      z += static_cast<float>(len * std::cos(dir));
    }
    // Keep near the surface (a margin of one square beyond it).
    if (x < lo.x - 10000 || x > hi.x + 10000) x = at(kLow, 2500, 0).x;
    if (z < lo.z - 10000 || z > hi.z + 10000) z = at(kLow, 0, 2500).z;
    SCOPED_TRACE(::testing::Message() << "step " << i << " at " << x << ", " << z);
    point.set(x, z);
    const Expected e = ask(*t.surface, x, z);
    const int order = i % 3;
    E3::Vector n;
    if (order == 0) {
      EXPECT_EQ(point.getHeight(), e.height);
      point.getNormal(n);
      EXPECT_EQ(point.getTypeSurface(), e.ground ? e.type : 0u);
    } else if (order == 1) {
      EXPECT_EQ(point.getTypeSurface(), e.ground ? e.type : 0u);
      EXPECT_EQ(point.getHeight(), e.height);
      point.getNormal(n);
    } else {
      point.getNormal(n);
      EXPECT_EQ(point.getTypeSurface(), e.ground ? e.type : 0u);
      EXPECT_EQ(point.getHeight(), e.height);
    }
    EXPECT_TRUE(Same(n, e.normal));
    const E3::Vector& g = point;
    EXPECT_TRUE(Same(g, E3::Vector(x, e.height, z)));
    (e.ground ? grounds : misses)++;
    const intpoint now = GetAbsoluteSquare(x, z, nullptr);
    if (now != last) ++squareChanges, last = now;
  }
  // The walk went where it was meant to.
  EXPECT_GT(grounds, 5000);
  EXPECT_GT(misses, 50);
  EXPECT_GT(squareChanges, 500);
}

TEST_F(PointTest, ExactlyOnVerticesEdgesAndCorners) {
  lPointOnSurface point;
  const E3::Vector c = GetSquarePosition(kLow);
  // Square corners shared by four squares, sides, vertices inside, a point on a diagonal.
  const float xs[] = {-5000, -4375, 0, 312.5f, 5000, 4999.999f};
  for (float lx : xs) {
    for (float lz : xs) {
      const float x = c.x + lx, z = c.z + lz;
      SCOPED_TRACE(::testing::Message() << lx << ", " << lz);
      point.set(x, z);
      const Expected e = ask(*t.surface, x, z);
      EXPECT_TRUE(e.ground);
      EXPECT_EQ(point.getHeight(), e.height);
      EXPECT_EQ(point.getTypeSurface(), e.type);
    }
  }
}

// The point kept from move to move (its triangle held, the common case's test taken) around the
// places that test must leave to the walk: float steps on and beside vertices, edges (the grid's
// lines and its quads' diagonals) and the corners and sides of squares; moves within a triangle
// between them; then NaN, infinite and huge coordinates, and back.
TEST_F(PointTest, HeldTriangleAnswersAsTheSurfaceAtEdgesVerticesAndCorners) {
  lPointOnSurface point;
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  std::vector<std::pair<float, float>> places;
  for (const intpoint sq : {kLow, intpoint(11, 17), intpoint(12, 17)}) {
    for (int i : {0, 1, 7, 8, 15, 16}) {
      for (int j : {0, 3, 8, 16}) {
        const E3::Vector v = at(sq, -5000 + kStep * static_cast<float>(i), -5000 + kStep * static_cast<float>(j));
        places.emplace_back(v.x, v.z);                          // a vertex
        places.emplace_back(v.x + kStep / 2, v.z);              // a grid line
        places.emplace_back(v.x + kStep / 2, v.z + kStep / 2);  // a diagonal
        places.emplace_back(v.x + kStep / 3, v.z + kStep / 7);  // inside a triangle
      }
    }
  }
  int checked = 0;
  auto check = [&](float x, float z) {
    SCOPED_TRACE(::testing::Message() << x << ", " << z);
    point.set(x, z);
    const Expected e = ask(*t.surface, x, z);
    ASSERT_EQ(point.getHeight(), e.height);
    ASSERT_EQ(point.getTypeSurface(), e.ground ? e.type : 0u);
    E3::Vector n;
    point.getNormal(n);
    ASSERT_TRUE(Same(n, e.normal));
    ++checked;
  };
  for (const auto& [x, z] : places) {
    for (float dx : {-1.0f, 0.0f, 1.0f}) {
      for (float dz : {-1.0f, 0.0f, 1.0f}) {
        check(dx == 0 ? x : std::nextafter(x, dx * inf), dz == 0 ? z : std::nextafter(z, dz * inf));
        if (::testing::Test::HasFatalFailure()) return;
        check(x + 0.01f * dx + 0.003f, z + 0.01f * dz - 0.002f);  // a small move nearby
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
  const auto& [x0, z0] = places[5];
  for (const auto& [x, z] : std::vector<std::pair<float, float>>{
           {nan, z0}, {x0, z0}, {x0, nan}, {x0, z0}, {inf, inf}, {x0, z0}, {1e30f, 1e30f}, {x0 + 1, z0}, {-1e30f, z0}}) {
    check(x, z);
    if (::testing::Test::HasFatalFailure()) return;
  }
  EXPECT_GT(checked, 3000);
}

TEST_F(PointTest, NoGroundAnswers) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const E3::Vector missing = GetSquarePosition(kMissing), off = GetSquarePosition(intpoint(40, 40));
  struct Case {
    float x, z;
  } cases[] = {{missing.x, missing.z}, {off.x, off.z}, {nan, 0}, {0, nan}, {inf, 100}, {1e30f, -1e30f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << ", " << c.z);
    lPointOnSurface point;
    point.set(at(kLow, 0, 0).x, at(kLow, 0, 0).z);  // on ground first: nothing of it stays
    EXPECT_NE(point.getHeight(), 0.0f);
    point.set(c.x, c.z);
    EXPECT_EQ(point.getHeight(), 0.0f);
    E3::Vector n;
    point.getNormal(n);
    EXPECT_TRUE(Same(n, E3::Vector(0, 1, 0)));
    EXPECT_EQ(point.getTypeSurface(), 0u);
    EXPECT_FALSE(point.isTypeSurfaceWater());
    EXPECT_FALSE(point.IsOnRunway());
    EXPECT_FALSE(point.IsOnWater());
    EXPECT_FALSE(point.IsOnRoad());
  }
}

TEST_F(PointTest, SameSetKeepsAnswersAndOperatorsMove) {
  lPointOnSurface point;
  const E3::Vector p = at(kLow, 123.25f, -777.5f);
  point = p;
  const float h = point.getHeight();
  point.set(p.x, p.z);
  EXPECT_EQ(point.getHeight(), h);
  const E3::Vector d(10, 99, -20);
  point += d;
  EXPECT_EQ(point.getHeight(), ask(*t.surface, p.x + 10, p.z - 20).height);
  point -= d;
  EXPECT_EQ(point.getHeight(), h);
  EXPECT_TRUE(Same(point + d, E3::Vector(p.x, h, p.z) + d));
  EXPECT_TRUE(Same(point - d, E3::Vector(p.x, h, p.z) - d));
  // A copy answers as the original and moves on its own.
  lPointOnSurface copy = point;
  copy.set(p.x + 3000, p.z);
  EXPECT_EQ(copy.getHeight(), ask(*t.surface, p.x + 3000, p.z).height);
  EXPECT_EQ(point.getHeight(), h);
}

TEST_F(PointTest, WaterTypes) {
  lPointOnSurface point;
  const struct {
    E3::Vector p;
    uint32_t type;
    bool water;
  } cases[] = {
      {at(intpoint(10, 17), -4000, 0), 1, true},          // "Sea"
      {at(intpoint(11, 17), 7 * kStep - 5000 + 300, 100), 4, true},  // "River"
      {at(intpoint(10, 18), -1000 + 300, -1000 + 300), 7, true},     // "Lake"
      {at(intpoint(11, 18), 100, 3 * kStep - 5000 + 300), 15, true}, // "Channel"
      {at(intpoint(11, 18), 2000 + 300, 2000 + 100), 0, false},      // "Land"
  };
  for (const auto& c : cases) {
    point.set(c.p.x, c.p.z);
    EXPECT_EQ(point.getTypeSurface(), c.type) << c.p.x << ", " << c.p.z;
    EXPECT_EQ(point.isTypeSurfaceWater(), c.water);
    EXPECT_EQ(point.IsOnWater(), c.water);
  }
}

// The area answers, over a grid of points, against the superficial and road files asked
// directly.
TEST_F(PointTest, AreaAnswersAsTheFiles) {
  lPointOnSurface point;
  int runways = 0, lakes = 0, roadsFound = 0;
  std::vector<superficial::lSuperficialFile*> sups(t.dispatch->getSuperficials().begin(),
                                                  t.dispatch->getSuperficials().end());
  ASSERT_EQ(sups.size(), 2u);  // the file and the road file's table
  const E3::Vector lo = at(kLow, -5000, -5000);
  for (float dx = 3.5f; dx < 30000; dx += 47.25f) {
    for (float dz = -1200.5f; dz < 10000; dz += 131.5f) {
      const float x = lo.x + dx, z = lo.z + dz;
      point.set(x, z);
      bool runway = false, areaWater = false;
      for (auto* f : sups) {
        runway |= f->IsSemantic("Runway", E3::Vector(x, 0, z));
        areaWater |= f->IsSemantic("Sea", E3::Vector(x, 0, z)) || f->IsSemantic("River", E3::Vector(x, 0, z)) ||
                     f->IsSemantic("Lake", E3::Vector(x, 0, z));
      }
      const uint32_t type = point.getTypeSurface();
      const bool typeWater = type == 1 || type == 4 || type == 7 || type == 10 || type == 15;
      // Asked in both orders: the road answer does not depend on whether the height was asked.
      const bool roadFirst = (static_cast<int>(dx) + static_cast<int>(dz)) % 2 == 0;
      bool road = false;
      if (roadFirst) road = point.IsOnRoad();
      const E3::Vector ground(x, point.getHeight(), z);
      if (!roadFirst) road = point.IsOnRoad();
      const bool roadExpected = t.roadFile->IsPointOnRoad(ground, nullptr);
      ASSERT_EQ(point.IsOnRunway(), runway) << x << ", " << z;
      ASSERT_EQ(point.IsOnWater(), typeWater || areaWater) << x << ", " << z;
      ASSERT_EQ(road, roadExpected) << x << ", " << z;
      runways += runway, lakes += areaWater, roadsFound += road;
    }
  }
  EXPECT_GT(runways, 10);
  EXPECT_GT(lakes, 100);
  EXPECT_GT(roadsFound, 10);
}

// Along a road, the answer from the segment of the last answer, and off it at once.
TEST_F(PointTest, DrivingAlongARoad) {
  lPointOnSurface point;
  const roads::Road& r = *t.roadList[0];
  int steps = 0, offRoad = 0;
  for (float s = 0; s < r.getLength(); s += 0.5f, ++steps) {
    roads::PointOnRoad por(const_cast<roads::Road*>(&r), s);
    const E3::Vector p = por.GetPoint();
    const float side = (steps % 7) * 1.0f - 3.0f;  // -3 .. 3 m across (the road: 5 m)
    const E3::Vector tan = por.getTangent();
    const float len = std::sqrt(tan.x * tan.x + tan.z * tan.z);
    const float x = p.x + side * tan.z / len, z = p.z - side * tan.x / len;
    point.set(x, z);
    const bool expected = t.roadFile->IsPointOnRoad(E3::Vector(x, point.getHeight(), z), nullptr);
    ASSERT_EQ(point.IsOnRoad(), expected) << s;
    ASSERT_TRUE(expected) << s;
    point.set(x + 50, z + 50);  // off the road (on the other road only where they cross)
    const bool off = t.roadFile->IsPointOnRoad(E3::Vector(x + 50, point.getHeight(), z + 50), nullptr);
    ASSERT_EQ(point.IsOnRoad(), off) << s;
    offRoad += !off;
  }
  EXPECT_GT(offRoad, steps - 40);
}

// The surface re-opened with another file, closed, the dispatcher changed and gone, under a point
// that does not move.
TEST_F(PointTest, TerrainChangedUnderALivePoint) {
  lPointOnSurface point;
  const E3::Vector p = at(intpoint(11, 17), 1234.5f, -987.25f);
  point.set(p.x, p.z);
  const float before = point.getHeight();
  ASSERT_EQ(before, ask(*t.surface, p.x, p.z).height);

  t.buildSurface(t.path("other.bin"), [](float x, float z) { return 900.0f + 0.01f * x + 0.02f * z; });
  t.surface->Init(nullptr, t.path("other.bin").c_str());
  const float after = point.getHeight();
  EXPECT_EQ(after, ask(*t.surface, p.x, p.z).height);
  EXPECT_GT(after, before + 100);

  t.surface->Exit();
  EXPECT_EQ(point.getHeight(), 0.0f);
  EXPECT_EQ(point.getTypeSurface(), 0u);
  E3::Vector n;
  point.getNormal(n);
  EXPECT_TRUE(Same(n, E3::Vector(0, 1, 0)));

  t.surface->Init(nullptr, t.path("surface.bin").c_str());
  EXPECT_EQ(point.getHeight(), before);

  // Another dispatcher with a surface of its own.
  lTerraDispatch* other = CreateTerraDispatch();
  lSurface* second = other->createSurface();
  second->Init(nullptr, t.path("other.bin").c_str());
  SetTerraDispatch(other);
  EXPECT_EQ(point.getHeight(), after);
  EXPECT_FALSE(point.IsOnRunway());  // that dispatcher has no superficial files
  SetTerraDispatch(nullptr);
  EXPECT_EQ(point.getHeight(), 0.0f);
  SetTerraDispatch(other);
  EXPECT_EQ(point.getHeight(), after);
  DestroyTerraDispatch(other);
  EXPECT_EQ(GetTerraDispatch(), nullptr);
  EXPECT_EQ(point.getHeight(), 0.0f);
  second->Release();
  SetTerraDispatch(t.dispatch);
  EXPECT_EQ(point.getHeight(), before);
}

// A damaged square record answers as if absent, as it does to the surface.
TEST_F(PointTest, DamagedRecordIsNoGround) {
  const std::string bad = t.path("damaged.bin");
  {
    std::vector<char> bytes;
    misc::mmf m;
    FILETIME v;
    lSurfaceFile* h = lSurfaceFile::Open(t.path("surface.bin").c_str(), m, v);
    ASSERT_NE(h, nullptr);
    bytes.assign(m.getData(), m.getData() + m.getSize());
    const Square* s = h->getSquare(intpoint(11, 17), 0);
    ASSERT_NE(s, nullptr);
    // The record's face count beyond the file.
    const size_t at = static_cast<size_t>(reinterpret_cast<const char*>(&s->faces) - reinterpret_cast<const char*>(m.getData()));
    const int32_t huge = 0x7FFFFFF0;
    std::memcpy(bytes.data() + at, &huge, 4);
    FILE* f = std::fopen(bad.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  t.surface->Init(nullptr, bad.c_str());
  lPointOnSurface point;
  const E3::Vector p = at(intpoint(11, 17), 100, 100);
  point.set(p.x, p.z);
  EXPECT_EQ(point.getHeight(), 0.0f);
  EXPECT_EQ(point.getTypeSurface(), 0u);
  EXPECT_FALSE(ask(*t.surface, p.x, p.z).ground);
  const E3::Vector q = at(intpoint(10, 16), 100, 100);
  point.set(q.x, q.z);
  EXPECT_EQ(point.getHeight(), ask(*t.surface, q.x, q.z).height);
}

TEST_F(PointTest, SemanticMapRowsAlongXColumnsAlongZ) {
  // Wider than tall, in a view with guard elements beyond each row: nothing outside is written.
  const int rows = 3, columns = 40, stride = columns + 2;
  std::vector<math::t_rgb<unsigned char>> memory(static_cast<size_t>(rows * stride), {7, 7, 7});
  math::matrixMN<math::t_rgb<unsigned char>> image(memory.data(), rows, columns, stride);
  Box box;
  const E3::Vector lo = at(intpoint(10, 16), -5000, -5000), hi = at(intpoint(12, 16), 5000, 5000);
  box.min = Vector3(lo.x, 0, lo.z);
  box.max = Vector3(hi.x, 0, hi.z);  // 30 km in x over the rows, 10 km in z
  lPointOnSurface::BuildSemanticBmp(box, image);
  auto colour = [](uint32_t c) {
    return math::t_rgb<unsigned char>{static_cast<unsigned char>(c & 0xFF), static_cast<unsigned char>((c >> 8) & 0xFF),
                                     static_cast<unsigned char>((c >> 16) & 0xFF)};
  };
  lPointOnSurface point;
  const float dx = (box.max.x - box.min.x) / rows, dz = (box.max.z - box.min.z) / columns;
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < stride; ++j) {
      const auto& px = memory[static_cast<size_t>(i * stride + j)];
      if (j >= columns) {
        EXPECT_EQ(px, (math::t_rgb<unsigned char>{7, 7, 7}));
        continue;
      }
      point.set(box.min.x + i * dx + dx / 2, box.min.z + j * dz + dz / 2);
      math::t_rgb<unsigned char> want = colour(GetSemanticDecl(static_cast<int>(point.getTypeSurface()))->color);
      if (point.IsOnRunway()) want = colour(0xFFFFFF);
      if (point.IsOnWater()) want = colour(0x0000FF);
      if (point.IsOnRoad()) want = colour(0xFF0000);
      EXPECT_EQ(px, want) << i << ", " << j;
    }
  }
}

}  // namespace
}  // namespace landscape

namespace landscape {
namespace {

// A pixel both on water (a sea area of a superficial file) and on a road ends up road red; the
// pixels beside the road water blue.
TEST_F(PointTest, SemanticMapRoadOverWater) {
  geometry::testing::Image in;
  material::Material* sea = geometry::testing::makeMaterial(in.w, "water", "Sea");
  geometry::testing::Mesh patch;  // local to kLow, around the second road (x = 1000)
  patch.verts = {{900, 0, -100}, {900, 0, 100}, {1100, 0, -100}, {1100, 0, 100}};
  patch.faces = {{0, 1, 2}, {3, 2, 1}};
  geometry::GeometryItem item(geometry::testing::makeSource(in.w, patch), 0, 0, 2, 4, sea);
  std::list<superficial::lSuperficialFile::Source> sources = {
      {kLow, 1, superficial::lSuperficialFile::kSemanticKey | 1, &item}};
  misc::mmf_write w(1);
  ASSERT_TRUE(w.Create(t.path("sea.sup2").c_str(), 1 << 22));
  ASSERT_NE(superficial::lSuperficialFile::BuildFile(sources, w), nullptr);
  w.Close();
  misc::mmf map;
  superficial::lSuperficialFile* file = superficial::lSuperficialFile::Open(t.path("sea.sup2").c_str(), map);
  ASSERT_NE(file, nullptr);
  t.dispatch->addSuperficial(file);

  const E3::Vector lo = at(kLow, 950, -20), hi = at(kLow, 1050, 20);
  Box box;
  box.min = Vector3(lo.x, 0, lo.z);
  box.max = Vector3(hi.x, 0, hi.z);
  math::matrixMN<math::t_rgb<unsigned char>> image(20, 4);  // rows along x: 5 m apart
  lPointOnSurface::BuildSemanticBmp(box, image);
  const math::t_rgb<unsigned char> red{0, 0, 0xFF}, blue{0xFF, 0, 0};  // low byte first
  for (int i = 0; i < 20; ++i) {
    for (int j = 0; j < 4; ++j) {
      const bool road = i == 9 || i == 10;  // x = 997.5 and 1002.5: within the road's 5 m
      EXPECT_EQ(image(i, j), road ? red : blue) << i << ", " << j;
    }
  }
  SetTerraDispatch(nullptr);  // before the file's mapping goes
}

}  // namespace
}  // namespace landscape

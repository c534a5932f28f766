#include "geomesh/landscape/surface_impl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>

#include "geomesh/frame/grid.h"
#include "geomesh/landscape/testing/surface_fixture.h"
#include "misc/error.h"
#include "platform/testing/temp_dir.h"

namespace landscape {
namespace {

using testing::SurfaceFixture;

constexpr int kN = 8;  // quads per square side
float ground(float x, float z) {
  return 120.0f + 0.004f * x - 0.003f * z + 30.0f * std::sin(x / 3000.0f) * std::cos(z / 2000.0f);
}
const char* seaWest(intpoint s, int i, int) { return s == intpoint(10, 16) && i < 2 ? "Sea" : "Land"; }

// The ground of the grid triangulation at a world point, in double, without the library: the
// plane through the three corners of the quad half that holds the point.
double expectedHeight(double x, double z) {
  const intpoint sq = GetAbsoluteSquare(static_cast<float>(x), static_cast<float>(z), nullptr);
  const E3::Vector c = GetSquarePosition(sq);
  const double step = 10000.0 / kN;
  const double fx = (x - c.x + 5000) / step, fz = (z - c.z + 5000) / step;
  const int i = std::min(static_cast<int>(std::floor(fx)), kN - 1);
  const int j = std::min(static_cast<int>(std::floor(fz)), kN - 1);
  const double u = fx - i, v = fz - j;
  auto h = [&](int a, int b) {
    return static_cast<double>(ground(c.x - 5000 + static_cast<float>(step * a),
                                      c.z - 5000 + static_cast<float>(step * b)));
  };
  if (u + v <= 1) return h(i, j) + u * (h(i + 1, j) - h(i, j)) + v * (h(i, j + 1) - h(i, j));
  return h(i + 1, j + 1) + (1 - u) * (h(i, j + 1) - h(i + 1, j + 1)) +
         (1 - v) * (h(i + 1, j) - h(i + 1, j + 1));
}

// Counts the objects a host's manager makes.
struct CountingManager : lSurfaceDataManager {
  virtual ~CountingManager() = default;
  int shapes = 0, squares = 0, regions = 0;
  lSurface::lShape* CreateShape() override { ++shapes; return new lSurface::lShape(); }
  lSurface::lSquare* CreateSquare() override { ++squares; return new lSurface::lSquare(); }
  lSurface::lRegion* CreateRegion() override { ++regions; return new lSurface::lRegion(); }
};

class SurfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int x = 10; x < 12; ++x) {
      for (int z = 16; z < 18; ++z) f.build(intpoint(x, z), 0, kN, ground, seaWest);
    }
    // (12, 16) has a level-0 record without neighbour table: its queries find no triangle.
    Square* bare = f.build(intpoint(12, 17), 1, 2, ground, seaWest);
    f.squares().emplace_back(SquareKey(intpoint(12, 16), 0, 0), bare);
    f.write(path);
    ASSERT_TRUE(f.failed.empty()) << f.log;
    surface = CreateLandSurface();
    surface->Init(nullptr, path.c_str());
    SetGroundCacheAdmission(surface, 0);  // every query over the acceleration data
  }
  void TearDown() override {
    if (surface) surface->Release();
  }

  platform::testing::TempDir dir;
  std::string path = dir.file("surface.bin");
  SurfaceFixture f;
  lSurface* surface = nullptr;
};

TEST_F(SurfaceTest, HeightsFacesAndTypes) {
  const E3::Vector o = GetSquarePosition(intpoint(10, 16));  // centre of the south-west square
  for (float dx = -4990; dx < 15000; dx += 1371.3f) {
    for (float dz = -4990; dz < 15000; dz += 1213.7f) {
      const float x = o.x + dx, z = o.z + dz;
      SCOPED_TRACE(::testing::Message() << x << ", " << z);
      EXPECT_NEAR(surface->getHeight(x, z), expectedHeight(x, z), 2e-3);
      uint32_t face;
      intpoint sq;
      surface->getFaceId(x, z, face, sq);
      EXPECT_EQ(sq, GetAbsoluteSquare(x, z, nullptr));
      ASSERT_NE(face, kNoTriangle);
      const E3::Vector c = GetSquarePosition(sq);
      EXPECT_TRUE(surface->getSquare(sq, 0)->isInTrg(x - c.x, z - c.z, face));
      const bool sea = sq == intpoint(10, 16) && dx < -2500;
      EXPECT_EQ(surface->getFaceType(x, z), sea ? 1u : 0u);

      // The plane of the triangle: its normal is perpendicular to both edges and points up.
      E3::Vector a, b, cc, n;
      surface->getFaceSpecs(x, z, a, b, cc, n);
      EXPECT_NEAR(n * (b - a), 0, 1e-3);
      EXPECT_NEAR(n * (cc - a), 0, 1e-3);
      EXPECT_GT(n.y, 0.9f);
      EXPECT_NEAR(n.norma(), 1, 1e-5);
      EXPECT_NEAR(a.y, expectedHeight(a.x + c.x, a.z + c.z), 1e-3);  // corners are local
    }
  }
}

TEST_F(SurfaceTest, NoGroundGivesTheDefaults) {
  const E3::Vector far = GetSquarePosition(intpoint(30, 30));
  const E3::Vector bare = GetSquarePosition(intpoint(12, 16));
  for (const E3::Vector& p : {far, bare}) {
    EXPECT_EQ(surface->getHeight(p.x, p.z), 0.0f);
    EXPECT_EQ(surface->getFaceType(p.x, p.z), 33u);
    uint32_t face;
    intpoint sq;
    surface->getFaceId(p.x, p.z, face, sq);
    EXPECT_EQ(face, kNoTriangle);
    E3::Vector a(1, 1, 1), b, c, n;
    surface->getFaceSpecs(p.x, p.z, a, b, c, n);
    EXPECT_EQ(a.x, 0.0f);
    EXPECT_EQ(n.y, 1.0f);
    EXPECT_FALSE(surface->segmentIntersect(E3::Vector(p.x, 500, p.z), E3::Vector(p.x, -500, p.z), nullptr));
    E3::Vector pts[4];
    EXPECT_EQ(surface->envelopeSurface(E3::Vector(p.x - 10, 0, p.z), E3::Vector(p.x + 10, 0, p.z), pts, 4), 0);
  }
  E3::Vector a, b, c, n;
  surface->getFaceSpecs(intpoint(10, 16), kNoTriangle, a, b, c, n);
  EXPECT_EQ(n.y, 1.0f);
}

TEST_F(SurfaceTest, SegmentsMeetTheGroundAcrossSquares) {
  const E3::Vector o = GetSquarePosition(intpoint(10, 16));
  // Vertical: the hit is the ground height.
  E3::Vector hit;
  ASSERT_TRUE(surface->segmentIntersect(E3::Vector(o.x + 321, 900, o.z - 654),
                                        E3::Vector(o.x + 321, -900, o.z - 654), &hit));
  EXPECT_NEAR(hit.y, expectedHeight(o.x + 321, o.z - 654), 2e-3);

  // Sloping segments from the south-west square towards the north-east one, across two or three
  // cell sides, at several heights: the hit lies on the segment and on the ground, and the
  // segment is above the ground everywhere before it.
  int hits = 0;
  for (float y0 : {140.0f, 200.0f, 400.0f}) {
    for (float y1 : {60.0f, 100.0f, 160.0f}) {
      const E3::Vector p0(o.x - 3000, y0, o.z - 2000), p1(o.x + 13000, y1, o.z + 11000);
      SCOPED_TRACE(::testing::Message() << y0 << " -> " << y1);
      const bool got = surface->segmentIntersect(p0, p1, &hit);
      double firstBelow = 2;
      for (int i = 0; i <= 4000; ++i) {
        const double t = i / 4000.0;
        const double x = p0.x + t * (p1.x - p0.x), z = p0.z + t * (p1.z - p0.z);
        if (p0.y + t * (p1.y - p0.y) < expectedHeight(x, z)) {
          firstBelow = t;
          break;
        }
      }
      ASSERT_EQ(got, firstBelow <= 1);
      if (!got) continue;
      ++hits;
      const double t = (hit.x - p0.x) / (p1.x - p0.x);
      EXPECT_NEAR(t, firstBelow, 1.0 / 2000);
      EXPECT_NEAR(hit.z, p0.z + t * (p1.z - p0.z), 0.05);
      EXPECT_NEAR(hit.y, p0.y + t * (p1.y - p0.y), 0.05);
      EXPECT_NEAR(hit.y, expectedHeight(hit.x, hit.z), 0.05);
    }
  }
  EXPECT_GE(hits, 3);

  // Longer than 1000000: only the first 1000000 count (a vertical segment from 1.5e6 ends at 5e5).
  EXPECT_FALSE(surface->segmentIntersect(E3::Vector(o.x, 1.5e6f, o.z), E3::Vector(o.x, -1.5e6f, o.z), nullptr));
  EXPECT_TRUE(surface->segmentIntersect(E3::Vector(o.x, 9e5f, o.z), E3::Vector(o.x, -9e5f, o.z), nullptr));
}

// The walk exactly as the square queries define it, square by square from the start triangle:
// the reference for the surface's walk, which skips stretches clear of the ground.
bool referenceWalk(lSurfaceFile* file, const E3::Vector& from, const E3::Vector& to, E3::Vector* hit) {
  intpoint square = GetAbsoluteSquare(from.x, from.z, nullptr);
  FaceNeighbour::faceref ref;
  for (int step = 0; step < 1000; ++step) {
    const E3::Vector c = GetSquarePosition(square);
    const Square* s = file->getSquare(square, 0);
    if (s == nullptr) return false;
    const SquareMesh m = s->view();
    const E3::Vector p = from - c, q = to - c;
    if (ref.side == 0xFFFF) ref = FaceNeighbour::faceref(0, static_cast<uint16_t>(s->findTrg(p.x, p.z)));
    uint32_t face = mesh::getFace(m, ref);
    ref = FaceNeighbour::faceref(0, static_cast<uint16_t>(face));
    for (;;) {
      if (!m.hasFace(face)) return false;
      if (mesh::segmentFaceIntersect(m, p, q, face, hit)) {
        *hit += c;
        return true;
      }
      const int k = mesh::segmentSideOut(m, p, q, face, nullptr);
      if (k == 0) return false;
      ref = m.neighbours[face].refs[k - 1];
      if (ref.side != 0) break;
      face = ref.face;
    }
    if (ref.side > 4) return false;
    const int k = ref.side - 1;
    square = Neighbour(square, static_cast<short>(k));
    ref.side = static_cast<uint16_t>((k ^ 1) + 1);
  }
  return false;
}

TEST_F(SurfaceTest, SkippingClearStretchesAnswersAsTheWalk) {
  const E3::Vector o = GetSquarePosition(intpoint(10, 16));
  uint32_t r = 7;
  auto next = [&r] {
    r = r * 214013u + 2531011u;
    return static_cast<float>((r >> 16) & 0x7FFF) / 32768.0f;
  };
  int hits = 0;
  for (int i = 0; i < 3000; ++i) {
    const float x0 = o.x - 4900 + next() * 19800, z0 = o.z - 4900 + next() * 19800;
    const float len = (i % 3 == 0 ? 300.0f : i % 3 == 1 ? 3000.0f : 12000.0f) * next();
    const float angle = next() * 6.2831853f;
    const float x1 = x0 + len * std::sin(angle), z1 = z0 + len * std::cos(angle);
    const float y0 = static_cast<float>(expectedHeight(x0, z0)) + (i % 2 ? 2.0f : 300.0f * next());
    const float y1 = static_cast<float>(expectedHeight(std::clamp(x1, o.x - 4999, o.x + 14999), std::clamp(z1, o.z - 4999, o.z + 14999))) + 2.0f - 40.0f * next();
    const E3::Vector a(x0, y0, z0), b(x1, y1, z1);
    E3::Vector want, got;
    const bool w = referenceWalk(surface->getSurfaceFile(), a, b, &want);
    const bool g = surface->segmentIntersect(a, b, &got);
    SCOPED_TRACE(::testing::Message() << i << ": " << x0 << "," << y0 << "," << z0 << " -> " << x1 << "," << y1 << "," << z1);
    ASSERT_EQ(g, w);
    if (w) {
      ++hits;
      EXPECT_EQ(got.x, want.x);
      EXPECT_EQ(got.y, want.y);
      EXPECT_EQ(got.z, want.z);
    }
  }
  EXPECT_GT(hits, 300);
}

// Fine triangles (100 m) under blocks of 625 m, long segments from high and low observers.
TEST(SurfaceWalk, SkippingClearStretchesOfFineMeshesAnswersAsTheWalk) {
  platform::testing::TempDir dir;
  SurfaceFixture f;
  auto hills = [](float x, float z) {
    return 400.0f + 250.0f * std::sin(x / 7000.0f) * std::cos(z / 5300.0f) +
           60.0f * std::sin(x / 1300.0f + z / 1700.0f);
  };
  for (int x = 10; x < 12; ++x) {
    for (int z = 16; z < 18; ++z) f.build(intpoint(x, z), 0, 100, hills, seaWest);
  }
  f.write(dir.file("fine.bin"));
  lSurface* surface = CreateLandSurface();
  surface->Init(nullptr, dir.file("fine.bin").c_str());
  SetGroundCacheAdmission(surface, 0);  // every query over the acceleration data
  const E3::Vector o = GetSquarePosition(intpoint(10, 16));
  uint32_t r = 99;
  auto next = [&r] {
    r = r * 214013u + 2531011u;
    return static_cast<float>((r >> 16) & 0x7FFF) / 32768.0f;
  };
  int hits = 0;
  for (int i = 0; i < 4000; ++i) {
    const float len = i % 3 == 0 ? 100.0f : i % 3 == 1 ? 1000.0f : 5000.0f;
    const float x = o.x - 4990 + len + next() * (19980 - 2 * len);
    const float z = o.z - 4990 + len + next() * (19980 - 2 * len);
    const float angle = next() * 6.2831853f;
    const float tx = x + len * std::sin(angle), tz = z + len * std::cos(angle);
    const E3::Vector a(x, surface->getHeight(x, z) + (i & 1 ? 2.0f : 300.0f), z);
    const E3::Vector b(tx, surface->getHeight(tx, tz) + 2.0f, tz);
    E3::Vector want, got;
    const bool w = referenceWalk(surface->getSurfaceFile(), a, b, &want);
    const bool g = surface->segmentIntersect(a, b, &got);
    SCOPED_TRACE(::testing::Message() << i);
    ASSERT_EQ(g, w);
    if (w) {
      ++hits;
      EXPECT_TRUE(got.x == want.x && got.y == want.y && got.z == want.z);
    }
  }
  EXPECT_GT(hits, 200);
  surface->Release();
}

// Segments grazing the ground (a few centimetres to a few metres above it at their ends) on
// gentle hills and on ground with cliffs (slopes up to ~40): the block bounds that let a walk
// skip ground are tight there, and must still skip nothing the walk could hit.
TEST(SurfaceWalk, SkippingNearTheGroundAnswersAsTheWalk) {
  struct Case {
    const char* name;
    float (*height)(float, float);
  };
  const Case cases[] = {
      {"hills",
       [](float x, float z) {
         return 400.0f + 250.0f * std::sin(x / 7000.0f) * std::cos(z / 5300.0f) +
                15.0f * std::cos(x / 430.0f - z / 610.0f);
       }},
      {"cliffs",
       [](float x, float z) {
         // Steps of 4 km one grid cell wide, and a ridge.
         const float step = std::fmod(std::fabs(x + 0.7f * z), 3000.0f) < 100.0f ? 4000.0f : 0.0f;
         return 300.0f + step + 40.0f * std::sin(x / 900.0f) + (std::fabs(z - 1000.0f) < 50.0f ? 800.0f : 0.0f);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::testing::TempDir dir;
    SurfaceFixture f;
    for (int x = 10; x < 12; ++x) f.build(intpoint(x, 16), 0, 100, c.height, seaWest);
    f.write(dir.file("g.bin"));
    ASSERT_TRUE(f.failed.empty()) << f.log;
    lSurface* surface = CreateLandSurface();
    surface->Init(nullptr, dir.file("g.bin").c_str());
    SetGroundCacheAdmission(surface, 0);  // every query over the acceleration data
    const E3::Vector o = GetSquarePosition(intpoint(10, 16));
    uint32_t r = 5;
    auto next = [&r] {
      r = r * 214013u + 2531011u;
      return static_cast<float>((r >> 16) & 0x7FFF) / 32768.0f;
    };
    int hits = 0, misses = 0;
    for (int i = 0; i < 3000; ++i) {
      const float len = i % 3 == 0 ? 150.0f : i % 3 == 1 ? 1500.0f : 6000.0f;
      const float x = o.x - 4990 + next() * 19980, z = o.z - 4990 + next() * 9980;
      const float angle = next() * 6.2831853f;
      const float tx = std::clamp(x + len * std::sin(angle), o.x - 4999, o.x + 14999);
      const float tz = std::clamp(z + len * std::cos(angle), o.z - 4999, o.z + 4999);
      const float lift[] = {0.0f, 0.02f, 0.5f, 4.0f};  // 0: ends on the ground, within rounding
      const E3::Vector a(x, surface->getHeight(x, z) + lift[i & 3], z);
      const E3::Vector b(tx, surface->getHeight(tx, tz) + lift[(i >> 2) & 3], tz);
      E3::Vector want, got;
      const bool w = referenceWalk(surface->getSurfaceFile(), a, b, &want);
      const bool g = surface->segmentIntersect(a, b, &got);
      SCOPED_TRACE(::testing::Message() << i);
      ASSERT_EQ(g, w);
      if (w) {
        ++hits;
        EXPECT_TRUE(got.x == want.x && got.y == want.y && got.z == want.z);
      } else {
        ++misses;
      }
    }
    EXPECT_GT(hits, 300);
    EXPECT_GT(misses, 300);
    surface->Release();
  }
}

TEST_F(SurfaceTest, EnvelopeFollowsTheGroundAcrossSquares) {
  const E3::Vector o = GetSquarePosition(intpoint(10, 16));
  // Along z at a fixed x, from the south squares into the north ones: every quad edge z = const
  // and every diagonal is crossed; the cell side between the squares is not in the result.
  const float x = o.x + 1000.0f + 300.0f;
  const E3::Vector from(x, 0, o.z - 4900), to(x, 0, o.z + 14900);
  E3::Vector pts[64];
  const int n = surface->envelopeSurface(from, to, pts, 64);
  // 16 quads along the way: 15 quad edges less the cell side, and the diagonals of all quads
  // but the last, where the track ends (v = 0.92) before the diagonal (v = 0.96).
  EXPECT_EQ(n, 14 + 15);
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(pts[i].x, x, 1e-2);
    EXPECT_NEAR(pts[i].y, expectedHeight(pts[i].x, pts[i].z), 2e-3);
    if (i > 0) {
      EXPECT_GT(pts[i].z, pts[i - 1].z);
    }
    EXPECT_GT(std::fabs(pts[i].z - (o.z + 5000)), 1.0f);  // not the cell side
  }
  EXPECT_EQ(surface->envelopeSurface(from, to, pts, 5), 5);
}

TEST_F(SurfaceTest, SquaresRegionsAndShapes) {
  lSurface::lSquare& s = surface->GetSquare(intpoint(10, 16));
  EXPECT_EQ(&s, &surface->GetSquare(intpoint(10, 16)));
  EXPECT_EQ(s.pos, intpoint(10, 16));
  ASSERT_NE(s.getShape0(), nullptr);
  EXPECT_EQ(s.shapes[1].get(), s.shapes[0].get());  // no level-1 record: shared
  EXPECT_EQ(s.user, -1);
  // (12, 16) and (12, 17) hold the same record: one shape.
  EXPECT_EQ(surface->GetSquare(intpoint(12, 16)).getShape0(),
            surface->GetSquare(intpoint(12, 17)).shapes[1].get());

  lSurface::lRegion& r = surface->GetRegion(intpoint(5, 8));
  EXPECT_EQ(r.squares[1][0].get(), &surface->GetSquare(intpoint(11, 16)));
  EXPECT_EQ(r.shapes[0].get(), nullptr);
  lSurface::lRegion& empty = surface->GetRegion(intpoint(-7, -7));
  EXPECT_EQ(empty.squares[1][1]->pos, intpoint(-13, -13));
  EXPECT_EQ(empty.squares[1][1]->getShape0(), nullptr);

  intpoint lo, hi;
  surface->getSquaresBound(lo, hi);
  EXPECT_EQ(lo, intpoint(10, 16));
  EXPECT_EQ(hi, intpoint(13, 18));
  surface->getRegionsBound(lo, hi);
  EXPECT_EQ(lo, intpoint(5, 8));
  EXPECT_EQ(hi, intpoint(6, 9));  // the partly covered region column 6 is left out

  const float top = surface->getSquare(intpoint(11, 17), 0)->bounds.box.max.y;
  const E3::Vector c = GetSquarePosition(intpoint(11, 17));
  EXPECT_EQ(surface->getDirtyHeight(c.x, c.z, 10), top);
  EXPECT_EQ(surface->getDirtyHeight(intpoint(11, 17), 0), top);
  EXPECT_GE(surface->getDirtyHeight(intpoint(5, 8), 2), top);

  FILETIME t;
  surface->GetSourceVersion(t);
  EXPECT_NE(t.dwHighDateTime, 0u);
  // Land at the centre itself: the first place the nearest-land search tests.
  E3::Vector found;
  EXPECT_TRUE(surface->findClosest(c, found, false, 100));
  EXPECT_EQ(found.x, c.x);
  EXPECT_EQ(found.z, c.z);
  EXPECT_EQ(found.y, surface->getHeight(c.x, c.z));
}

TEST_F(SurfaceTest, RegionBoundsShiftOddMaxima) {
  SurfaceFixture g;
  g.build(intpoint(-3, 0), 0, 2, ground, seaWest);
  g.build(intpoint(4, 3), 0, 2, ground, seaWest);
  g.write(dir.file("odd.bin"));
  surface->Init(nullptr, dir.file("odd.bin").c_str());
  intpoint lo, hi;
  surface->getRegionsBound(lo, hi);
  EXPECT_EQ(lo, intpoint(-2, 0));
  EXPECT_EQ(hi, intpoint(2, 2));
}

TEST_F(SurfaceTest, InitFailuresLeaveTheSurfaceClosed) {
  const std::string missing = dir.file("missing.bin");
  try {
    surface->Init(nullptr, missing.c_str());
    ADD_FAILURE() << "nothing thrown";
  } catch (const misc::error& e) {
    EXPECT_EQ(std::string(e.text()), "can't open SURFACE file " + missing + ", cause: ???");
  }
  EXPECT_EQ(surface->getSurfaceFile(), nullptr);
  EXPECT_EQ(surface->getHeight(0, 0), 0.0f);
  EXPECT_EQ(surface->getFaceType(0, 0), 33u);
  EXPECT_EQ(surface->getSquare(intpoint(10, 16), 0), nullptr);

  {
    std::ofstream out(dir.file("short.bin"), std::ios::binary);
    out << "short";
  }
  EXPECT_THROW(surface->Init(nullptr, dir.file("short.bin").c_str()), misc::error);

  // A host's manager makes the objects; Exit lets them go, Init opens again.
  CountingManager m;
  surface->Init(&m, path.c_str());
  surface->GetRegion(intpoint(5, 8));
  EXPECT_EQ(m.regions, 1);
  EXPECT_EQ(m.squares, 4);
  EXPECT_EQ(m.shapes, 4);
  surface->Exit();
  surface->Exit();
  EXPECT_EQ(surface->getHeight(0, 0), 0.0f);
}

TEST(LandSurface, CurrentSurfaceIsAPlainPointer) {
  EXPECT_EQ(GetLandSurface(), nullptr);
  lSurface* s = CreateLandSurface();
  SetLandSurface(s);
  EXPECT_EQ(GetLandSurface(), s);
  SetLandSurface(nullptr);
  s->Release();
}

}  // namespace
}  // namespace landscape

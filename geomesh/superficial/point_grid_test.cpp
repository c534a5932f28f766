/*
 * Checks that a PointGrid answers each probe point exactly as the plain lSemanticSquare::Test
 * does. The shapes covered are scattered triangles, slivers, degenerate triangles, round and
 * shared corners, and huge or non-finite corners; a square with too few triangles must get no
 * grid. Each case builds meshes into an Image, turns them into a semantic square with makeSquare
 * and builds the grid. It then compares both answers over probes chosen near corners, edges and
 * cell boundaries. Two further tests hold PointInTriangleBox to the edge test and a double
 * reference, and squareOf to GetLevelSquare and GetLevelSquarePosition bit for bit.
 */
#include "geomesh/superficial/point_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "geomesh/superficial/square_of.h"
#include "geomesh/superficial/superficial2.h"
#include "geomesh/superficial/testing/support.h"
#include "geomesh/superficial/triangle_test.h"

namespace {

using geometry::GeometryItem;
using geometry::GeometrySource;
using geometry::testing::makeSource;
using superficial::lSemanticSquare;
using superficial::PointGrid;
using superficial::testing::Image;
using superficial::testing::Mesh;

// A semantic square of items over the meshes, made in an image.
lSemanticSquare* makeSquare(misc::mmf_write& w, const std::vector<Mesh>& meshes) {
  // Each mesh becomes one source and one item covering all of its faces and vertices, so a square
  // has one item per mesh, in mesh order.
  std::vector<GeometryItem*> items;
  for (const Mesh& m : meshes) {
    GeometrySource* s = makeSource(w, m);
    geometry::AlignImage(w);
    auto* it = ::new (w) GeometryItem();
    it->source = s;
    it->faceCount = s->faces.count();
    it->vertexCount = s->verts.count();
    items.push_back(it);
  }
  // The square is placed after all the items, and its item vector is filled with pointers to them.
  auto* sq = ::new (w) lSemanticSquare();
  sq->items.allocate(static_cast<int>(items.size()), w);
  for (size_t i = 0; i < items.size(); ++i) sq->items[i] = items[i];
  return sq;
}

void addTriangle(Mesh& m, E3::Vector a, E3::Vector b, E3::Vector c) {
  // Faces index vertices as int16_t, so the new corners are base, base + 1 and base + 2, counted
  // from the vertices already in the mesh.
  const auto base = static_cast<int16_t>(m.verts.size());
  m.verts.insert(m.verts.end(), {a, b, c});
  m.faces.push_back({base, int16_t(base + 1), int16_t(base + 2)});
}

// Points built to break a cell index: random ones, the triangles' corners and edge points,
// points a few floats away from every cell boundary, and points outside the domain.
std::vector<std::pair<float, float>> probes(const PointGrid& g, const std::vector<Mesh>& meshes, std::mt19937& rng) {
  std::vector<std::pair<float, float>> p;
  std::uniform_real_distribution<float> any(-5200, 5200);
  for (int i = 0; i < 2000; ++i) p.emplace_back(any(rng), any(rng));
  for (const Mesh& m : meshes) {
    // With 800 faces the step is 800 / 150 + 1 = 6, so triangles 0, 6, …, 798 are probed: 134 of
    // them.
    const size_t step = m.faces.size() / 150 + 1;  // about 150 triangles of each mesh
    for (size_t t = 0; t < m.faces.size(); t += step) {
      const li3V& f = m.faces[t];
      const E3::Vector v[3] = {m.verts[f.a], m.verts[f.b], m.verts[f.c]};
      for (int k = 0; k < 3; ++k) {
        const E3::Vector &a = v[k], &b = v[(k + 1) % 3];
        p.emplace_back(a.x, a.z);
        p.emplace_back((a.x + b.x) / 2, (a.z + b.z) / 2);
        // This point lies on the edge's line, twice the edge's length beyond b: the edge value
        // there is zero although the point is off the segment, which tests degenerate triangles
        // against their box.
        p.emplace_back(a.x + (b.x - a.x) * 3, a.z + (b.z - a.z) * 3);  // along the edge's line
        p.emplace_back(std::nextafter(a.x, 1e9f), std::nextafter(a.z, -1e9f));
      }
    }
  }
  std::uniform_real_distribution<float> along(-5120, 5120);
  // Each cell boundary x0 + i / invX, for i from 0 to nx, is probed at itself and at one to three
  // floats on either side (k from -3 to 3), each at a random z within the domain.
  for (int i = 0; i <= g.nx; ++i) {
    const float x = g.x0 + static_cast<float>(i) / g.invX;
    for (int k = -3; k <= 3; ++k) {
      float xs = x;
      for (int s = 0; s < std::abs(k); ++s) xs = std::nextafter(xs, k < 0 ? -1e9f : 1e9f);
      p.emplace_back(xs, along(rng));
    }
  }
  for (int j = 0; j <= g.nz; ++j) {
    const float z = g.z0 + static_cast<float>(j) / g.invZ;
    for (int k = -3; k <= 3; ++k) {
      float zs = z;
      for (int s = 0; s < std::abs(k); ++s) zs = std::nextafter(zs, k < 0 ? -1e9f : 1e9f);
      p.emplace_back(along(rng), zs);
    }
  }
  // Covers the domain's edge and the float just beyond it, points past the domain, a huge value,
  // infinity and NaN, each in four placements; the grid must hand these to the plain test.
  for (float e : {5120.0f, std::nextafter(5120.0f, 1e9f), 6000.0f, 1e30f, INFINITY, NAN}) {
    p.emplace_back(e, 0.0f), p.emplace_back(-e, 0.0f), p.emplace_back(0.0f, e), p.emplace_back(e, -e);
  }
  return p;
}

// A fresh image per call; the fixed seed 7 makes the probes the same on every run.
void expectSameAnswers(const std::vector<Mesh>& meshes, bool expectGrid = true) {
  Image w;
  lSemanticSquare* sq = makeSquare(w.w, meshes);
  const PointGrid* g = PointGrid::Build(*sq, w.w);
  // Checks that a grid is built exactly when one is expected; with no grid there is nothing to
  // compare.
  ASSERT_EQ(g != nullptr, expectGrid);
  if (g == nullptr) return;
  std::mt19937 rng(7);
  int hits = 0, differ = 0;
  for (auto [x, z] : probes(*g, meshes, rng)) {
    const bool plain = sq->Test(x, z);
    hits += plain;
    if (g->Test(*sq, x, z) != plain) {
      ++differ;
      ADD_FAILURE() << "differs at " << x << ", " << z << ": plain " << plain;
      // At most six differences are reported; returning early also skips the hits check.
      if (differ > 5) return;
    }
  }
  // At least one probe must lie in a triangle, so that agreement is not just both tests answering
  // false everywhere.
  EXPECT_GT(hits, 0);
}

TEST(PointGrid, AnswersLikeThePlainTestOnScatteredTriangles) {
  std::mt19937 rng(1);
  // 800 small triangles, each with corners within 40 units of a random point of the domain.
  std::uniform_real_distribution<float> pos(-5000, 5000), size(-40, 40);
  Mesh m;
  for (int i = 0; i < 800; ++i) {
    const float x = pos(rng), z = pos(rng);
    addTriangle(m, {x, 0, z}, {x + size(rng), 0, z + size(rng)}, {x + size(rng), 0, z + size(rng)});
  }
  expectSameAnswers({m});
}

TEST(PointGrid, AnswersLikeThePlainTestOnSliversAndDegenerateTriangles) {
  std::mt19937 rng(2);
  std::uniform_real_distribution<float> pos(-4000, 4000), unit(0, 1);
  Mesh slivers, degenerate;
  for (int i = 0; i < 300; ++i) {
    // Long, nearly collinear: the middle corner a float or two off the line.
    const float x = pos(rng), z = pos(rng), dx = pos(rng) / 4, dz = pos(rng) / 4;
    const float t = unit(rng);
    E3::Vector mid(x + dx * t, 0, z + dz * t);
    // The middle corner moves one float along x, to alternating sides, so half the slivers bend
    // each way.
    mid.x = std::nextafter(mid.x, i % 2 ? 1e9f : -1e9f);
    addTriangle(slivers, {x, 0, z}, mid, {x + dx, 0, z + dz});
    addTriangle(slivers, {x + dx, 0, z + dz}, mid, {x, 0, z});  // the other orientation
  }
  for (int i = 0; i < 40; ++i) {
    // Offsets are rounded to whole units, so the collinear corners a, a + d and a + 2d are exact
    // in float.
    const float x = pos(rng), z = pos(rng), dx = std::round(pos(rng) / 8), dz = std::round(pos(rng) / 8);
    const E3::Vector a(x, 0, z);
    addTriangle(degenerate, a, a, a);                                                // a point
    addTriangle(degenerate, a, a, {x + dx, 0, z + dz});                              // a segment
    addTriangle(degenerate, a, {x + dx, 0, z + dz}, {x + 2 * dx, 0, z + 2 * dz});   // collinear
    addTriangle(degenerate, {x + 2 * dx, 0, z}, {x, 0, z}, {x + dx, 0, z});          // along x
  }
  expectSameAnswers({slivers, degenerate});
}

TEST(PointGrid, AnswersLikeThePlainTestOnRoundAndSharedCorners) {
  // A road-like strip of unit quads along x at z = 0 and a fan sharing one corner: corners and
  // edges on round coordinates, which may coincide with cell boundaries.
  Mesh strip;
  // 200 unit quads of side 10 from x = -1000 to 1000; each is two triangles sharing the diagonal
  // from (x, 10) to (x + 10, 0).
  for (int i = -100; i < 100; ++i) {
    const float x = static_cast<float>(i) * 10;
    addTriangle(strip, {x, 0, 0}, {x, 0, 10}, {x + 10, 0, 0});
    addTriangle(strip, {x + 10, 0, 10}, {x + 10, 0, 0}, {x, 0, 10});
  }
  Mesh fan;
  for (int i = 0; i < 16; ++i) {
    // Sixteen equal angle steps from the common corner (0, 0), with neighbouring triangles sharing
    // an edge of length 300.
    const float a = 0.39269908f * static_cast<float>(i), b = 0.39269908f * static_cast<float>(i + 1);
    addTriangle(fan, {0, 0, 0}, {300 * std::cos(b), 0, 300 * std::sin(b)}, {300 * std::cos(a), 0, 300 * std::sin(a)});
  }
  expectSameAnswers({strip, fan});
}

TEST(PointGrid, AnswersLikeThePlainTestWithHugeAndNonFiniteCorners) {
  Mesh m;
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> pos(-5000, 5000);
  for (int i = 0; i < 40; ++i) {
    const float x = pos(rng), z = pos(rng);
    addTriangle(m, {x, 0, z}, {x, 0, z + 30}, {x + 30, 0, z});
  }
  addTriangle(m, {-1e30f, 0, -1e30f}, {0, 0, 1e30f}, {1e30f, 0, -1e30f});  // overflows: nothing
  addTriangle(m, {-1e15f, 0, -1e15f}, {0, 0, 1e15f}, {1e15f, 0, -1e15f});  // covers the domain
  // A triangle with an infinite corner and one with a NaN corner must be answered the same by both
  // tests.
  addTriangle(m, {0, 0, 0}, {INFINITY, 0, 0}, {0, 0, 100});
  addTriangle(m, {0, 0, 0}, {NAN, 0, 0}, {0, 0, 100});
  addTriangle(m, {7000, 0, 7000}, {8000, 0, 7000}, {7000, 0, 8000});  // outside the domain
  expectSameAnswers({m});
}

TEST(PointGrid, FewTrianglesAreTestedPlainly) {
  Mesh m;
  // kMinTriangles - 1 triangles: Build must give null, so expectSameAnswers is called expecting no
  // grid.
  for (int i = 0; i < PointGrid::kMinTriangles - 1; ++i) {
    const float x = static_cast<float>(i) * 10;
    addTriangle(m, {x, 0, 0}, {x, 0, 5}, {x + 5, 0, 0});
  }
  expectSameAnswers({m}, false);
}

TEST(PointTest, DegenerateTrianglesKeepToTheirBox) {
  // The edge test alone takes a triangle whose corners coincide for the whole plane, and a
  // collinear one for its whole line; the semantic test keeps both to their extent.
  const E3::Vector p(10, 0, 10), q(20, 0, 20), r(30, 0, 30);
  EXPECT_TRUE(geometry::PointInTriangle(p, p, p, 2000, -3000));
  EXPECT_FALSE(superficial::PointInTriangleBox(p, p, p, 2000, -3000));
  EXPECT_TRUE(superficial::PointInTriangleBox(p, p, p, 10, 10));
  // p, q and r lie on the line x = z; (500, 500) is on that line but beyond r, and (25, 25) is
  // between q and r.
  EXPECT_TRUE(geometry::PointInTriangle(p, q, r, 500, 500));
  EXPECT_FALSE(superficial::PointInTriangleBox(p, q, r, 500, 500));
  EXPECT_TRUE(superficial::PointInTriangleBox(p, q, r, 25, 25));
  // A proper triangle: both agree, edges and corners included.
  const E3::Vector a(0, 0, 0), b(0, 0, 4), c(4, 0, 0);
  // A 13 × 13 lattice of half-unit steps from -1 to 5 around a right triangle with legs of 4, so
  // it takes in corners, edges, inside and outside points.
  for (float x = -1; x <= 5; x += 0.5f) {
    for (float z = -1; z <= 5; z += 0.5f) {
      EXPECT_EQ(superficial::PointInTriangleBox(a, b, c, x, z), geometry::PointInTriangle(a, b, c, x, z));
      EXPECT_EQ(superficial::PointInTriangleBox(a, b, c, x, z), superficial::testing::InTriangleDouble(a, b, c, x, z));
    }
  }
}

}  // namespace

namespace {

// Values include powers of ten, the float limits, NaN, and points one float from multiples of
// 10000.
TEST(SquareOf, MatchesTheGridFunctions) {
  std::vector<float> values = {0, -0.0f, 5000, 10000, -100000, -100001, -99999.99f, 1e9f, -1e9f, 3.2e8f,
                               2.2e13f, -2.2e13f, 1e30f, INFINITY, -INFINITY, NAN, 4999.9995f, 5000.0005f};
  for (int i = -40; i <= 40; ++i) {
    // i from -40 to 40 gives -500000 to 300000 in steps of 10000, each with its float neighbours
    // on both sides.
    const float edge = -100000.0f + 10000.0f * static_cast<float>(i);
    values.insert(values.end(), {edge, std::nextafter(edge, -1e30f), std::nextafter(edge, 1e30f)});
  }
  for (float x : values) {
    for (float z : {0.0f, -160000.0f, std::nextafter(-160000.0f, 0.0f), 7.5f, NAN}) {
      SCOPED_TRACE(testing::Message() << x << ", " << z);
      float rx, rz;
      const intpoint sq = superficial::detail::squareOf(E3::Vector(x, 0, z), rx, rz);
      const intpoint expected = GetLevelSquare(x, z, 0);
      const E3::Vector c = GetLevelSquarePosition(expected, 0);
      EXPECT_EQ(sq, expected);
      const float ex = x - c.x, ez = z - c.z;
      // memcmp compares bit patterns, so -0 and +0 count as different; NaNs pass when both are
      // NaN, whatever their bits.
      EXPECT_TRUE(std::memcmp(&rx, &ex, 4) == 0 || (std::isnan(rx) && std::isnan(ex)));
      EXPECT_TRUE(std::memcmp(&rz, &ez, 4) == 0 || (std::isnan(rz) && std::isnan(ez)));
    }
  }
}

}  // namespace

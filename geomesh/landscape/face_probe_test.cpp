#include "geomesh/landscape/face_probe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "geomesh/landscape/exact_sign.h"
#include "geomesh/landscape/ground_walk.h"
#include "geomesh/landscape/neighbour_info.h"
#include "geomesh/landscape/testing/grid_mesh.h"

namespace landscape {
namespace {

using testing::GridMesh;

// A grid square whose columns i = 8 and 9 stand `width` apart at x = 625 (0: triangles with
// collinear corners; 1e-3 m: slivers) with a 400 m step up between them, the other inner
// vertices moved off the round coordinates by up to 50 m, and its view.
struct Ground {
  static constexpr int kN = 16;
  GridMesh grid;
  std::vector<FaceNeighbour> neighbours;
  std::vector<uint32_t> bound[4];
  SquareMesh view;

  explicit Ground(float width) {
    grid = testing::makeGridMesh(kN, [](float x, float z) { return 50.0f + 0.01f * x + 3.0f * std::sin(z / 700.0f); });
    for (int i = 0; i <= kN; ++i) {
      for (int j = 0; j <= kN; ++j) {
        E3::Vector& v = grid.verts[GridMesh::vertex(kN, i, j)];
        if (i == 9) v.x = 625.0f + width;
        if (i == 8) v.x = 625.0f;
        if (i >= 9) v.y += 400;
        if (i != 0 && i != 8 && i != 9 && i != kN && j != 0 && j != kN) {
          v.x += 50 * std::sin(static_cast<float>(i * 31 + j * 17));
          v.z += 50 * std::cos(static_cast<float>(i * 13 + j * 29));
        }
      }
    }
    neighbours.resize(grid.faces.size());
    buildNeighbourInfo(grid.faces.data(), static_cast<int>(grid.faces.size()), grid.verts.data(),
                       static_cast<int>(grid.verts.size()), 0.0f, neighbours.data(), bound);
    view.faces = grid.faces.data();
    view.faceCount = static_cast<uint32_t>(grid.faces.size());
    view.verts = grid.verts.data();
    view.vertCount = static_cast<uint32_t>(grid.verts.size());
    view.neighbours = neighbours.data();
    for (int s = 0; s < 4; ++s) {
      view.bound[s] = bound[s].data();
      view.boundCount[s] = static_cast<uint32_t>(bound[s].size());
    }
    view.startFace = mesh::findTrg(view, 0, 0, 0);
  }
};

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Points built to sit exactly on what the probe must not be sure about, or a float step beside
// it: every vertex, the midpoints of edges, the cell's corners and sides, with the neighbouring
// floats around each; random points; NaN, infinite and huge values.
std::vector<std::pair<float, float>> points(const SquareMesh& m) {
  std::vector<std::pair<float, float>> out;
  auto around = [&out](float x, float z) {
    for (float dx : {-1.0f, 0.0f, 1.0f}) {
      for (float dz : {-1.0f, 0.0f, 1.0f}) {
        float px = x, pz = z;
        if (dx != 0) px = std::nextafter(x, dx * INFINITY);
        if (dz != 0) pz = std::nextafter(z, dz * INFINITY);
        out.emplace_back(px, pz);
      }
    }
  };
  for (uint32_t f = 0; f < m.faceCount; f += 3) {
    const E3::Vector *a, *b, *c;
    if (!mesh::corners(m, f, a, b, c)) continue;
    around(a->x, a->z);
    around((a->x + b->x) / 2, (a->z + b->z) / 2);
    around((b->x + c->x) / 2, (b->z + c->z) / 2);
    around((a->x + b->x + c->x) / 3, (a->z + b->z + c->z) / 3);
    for (float t : {0.1f, 0.3f, 0.7f}) around(a->x + t * (c->x - a->x), a->z + t * (c->z - a->z));
  }
  for (float x : {-5000.0f, 0.0f, 5000.0f})
    for (float z : {-5000.0f, -312.5f, 5000.0f}) around(x, z);
  uint32_t r = 5;
  auto next = [&r] {
    r = r * 214013u + 2531011u;
    return static_cast<float>((r >> 16) & 0x7FFF) / 32768.0f;
  };
  // Then 2000 random points and 18 of the values below, last (the test counts on this order).
  for (int i = 0; i < 2000; ++i) out.emplace_back(-5000 + next() * 10000, -5000 + next() * 10000);
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  for (float v : {nan, inf, -inf, 1e30f, -5001.5f, 5000.5f}) {
    out.emplace_back(v, 100.0f);
    out.emplace_back(100.0f, v);
    out.emplace_back(v, v);
  }
  return out;
}

// A yes from the probe is the exact answer, the triangle the walk finds; a sure outside edge is
// one the point lies outside of; the height is mesh::getHeight's, bit for bit, anywhere.
void expectProbeAgrees(const SquareMesh& m) {
  int inside = 0, randomSure = 0;
  const std::vector<std::pair<float, float>> all = points(m);
  for (size_t i = 0; i < all.size(); ++i) {
    const auto [x, z] = all[i];
    SCOPED_TRACE(::testing::Message() << x << ", " << z);
    const uint32_t located = std::isfinite(x) && std::isfinite(z) ? mesh::locate(m, kNoTriangle, x, z) : kNoTriangle;
    std::vector<uint32_t> faces = {located, 0, m.faceCount / 2, m.faceCount - 1};
    if (located != kNoTriangle) {
      for (const FaceNeighbour::faceref& n : m.neighbours[located].refs)
        if (n.side == 0) faces.push_back(n.face);
    }
    for (uint32_t f : faces) {
      if (f >= m.faceCount) continue;
      FaceProbe probe;
      ASSERT_TRUE(probe.load(m, f));
      const E3::Vector *v[3];
      ASSERT_TRUE(mesh::corners(m, f, v[0], v[1], v[2]));
      int exact[3];
      for (int k = 0; k < 3; ++k)
        exact[k] = exact::orient(v[k]->x, v[k]->z, v[(k + 1) % 3]->x, v[(k + 1) % 3]->z, x, z);
      const bool strictly = exact[0] > 0 && exact[1] > 0 && exact[2] > 0;
      if (probe.inside(x, z)) {
        ++inside;
        EXPECT_TRUE(strictly) << "face " << f;
        EXPECT_EQ(located, f);
      }
      if (i >= all.size() - 2018 && i < all.size() - 18 && f == located && probe.inside(x, z)) ++randomSure;
      if (std::fabs(x) <= FaceProbe::kReach && std::fabs(z) <= FaceProbe::kReach) {
        EXPECT_EQ(probe.insideNear(x, z), probe.inside(x, z));
        const int k = probe.outsideNear(x, z);
        if (k >= 0) {
          EXPECT_LT(exact[k], 0) << "face " << f << " edge " << k;
        }
      }
      const float want = mesh::getHeight(m, f, x, z), got = probe.height(x, z);
      EXPECT_TRUE(sameBits(want, got) || (std::isnan(want) && std::isnan(got))) << "face " << f << ": " << got << " vs " << want;
    }
  }
  EXPECT_GT(inside, 3000);
  // Only points within rounding of an edge are left to the walk: the random ones are sure.
  EXPECT_GT(randomSure, 1990);
}

TEST(FaceProbe, AgreesWithTheExactWalkAndTheHeightQuery) {
  for (float width : {100.0f, 1.0f, 1e-3f, 0.0f}) {
    SCOPED_TRACE(::testing::Message() << "columns " << width << " m apart");
    Ground g(width);
    expectProbeAgrees(g.view);
  }
}

TEST(FaceProbe, HoldsNothingUntilLoadedAndAfterAFailedLoad) {
  Ground g(10.0f);
  FaceProbe probe;
  EXPECT_FALSE(probe.held());
  EXPECT_FALSE(probe.inside(0, 0));
  EXPECT_EQ(probe.outsideNear(0, 0), -1);
  const uint32_t f = mesh::locate(g.view, kNoTriangle, 10.25f, 20.5f);
  ASSERT_TRUE(probe.load(g.view, f));
  EXPECT_TRUE(probe.inside(10.25f, 20.5f));
  EXPECT_FALSE(probe.load(g.view, g.view.faceCount));
  EXPECT_FALSE(probe.held());
  EXPECT_FALSE(probe.inside(10.25f, 20.5f));
  // A triangle whose index lies outside the vertices is none.
  g.grid.faces[f].b = static_cast<int16_t>(g.grid.verts.size());
  EXPECT_FALSE(probe.load(g.view, f));
}

// Corners far out (a damaged or odd record): the bounds grow with them and stay sound; corners
// beyond the float range are never inside.
TEST(FaceProbe, FarAndNonFiniteCorners) {
  std::vector<E3::Vector> verts = {{-4000, 1, -4000}, {-4000, 2, 4000}, {4000, 3, -4000}};
  std::vector<li3V> faces = {{0, 1, 2}};
  std::vector<FaceNeighbour> links(1);
  SquareMesh m;
  m.faces = faces.data();
  m.faceCount = 1;
  m.verts = verts.data();
  m.vertCount = 3;
  m.neighbours = links.data();
  FaceProbe probe;
  ASSERT_TRUE(probe.load(m, 0));
  EXPECT_TRUE(probe.inside(-3000, -3000));
  EXPECT_FALSE(probe.inside(-4000, 0));  // on the edge
  for (float big : {1e20f, 3e38f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
    verts[2] = E3::Vector(big, 3, -4000);
    ASSERT_TRUE(probe.load(m, 0));
    for (float x : {-3999.0f, -3000.0f, 0.0f, 4000.0f}) {
      for (float z : {-3999.0f, 0.0f, 3999.0f}) {
        const bool strictly = exact::orient(-4000, -4000, -4000, 4000, x, z) > 0 &&
                              exact::orient(-4000, 4000, big, -4000, x, z) > 0 &&
                              exact::orient(big, -4000, -4000, -4000, x, z) > 0;
        if (probe.inside(x, z)) {
          EXPECT_TRUE(strictly) << big << ": " << x << ", " << z;
        }
        if (!std::isfinite(big)) {
          EXPECT_FALSE(probe.inside(x, z));
        }
      }
    }
  }
}

}  // namespace
}  // namespace landscape

#include "geomesh/landscape/square_mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "geomesh/landscape/build_messages.h"
#include "geomesh/landscape/neighbour_info.h"
#include "geomesh/landscape/testing/grid_mesh.h"
#include "misc/error.h"

namespace landscape {
namespace {

using testing::GridMesh;
using testing::makeGridMesh;
using faceref = FaceNeighbour::faceref;

// A grid mesh with its neighbour table, and a view over it.
struct Linked {
  GridMesh grid;
  std::vector<FaceNeighbour> neighbours;
  std::vector<uint32_t> bound[4];
  SquareMesh view;

  template <class Height>
  Linked(int n, Height h) : grid(makeGridMesh(n, h)), neighbours(grid.faces.size()) {
    buildNeighbourInfo(grid.faces.data(), static_cast<int>(grid.faces.size()), grid.verts.data(),
                       static_cast<int>(grid.verts.size()), 1.0f, neighbours.data(), bound);
    view.faces = grid.faces.data();
    view.faceCount = static_cast<uint32_t>(grid.faces.size());
    view.verts = grid.verts.data();
    view.vertCount = static_cast<uint32_t>(grid.verts.size());
    view.neighbours = neighbours.data();
    for (int s = 0; s < 4; ++s) {
      view.bound[s] = bound[s].data();
      view.boundCount[s] = static_cast<uint32_t>(bound[s].size());
    }
    view.startFace = mesh::findTrg(SquareMesh{view.faces, view.faceCount, view.verts,
                                              view.vertCount, view.neighbours, {}, {}, 0},
                                   0, 0, 0);
  }
};

// Heights of a tilted plane and of a bumpy surface, computed in double.
float plane(float x, float z) { return 100.0f + 0.01f * x - 0.02f * z; }
float bumps(float x, float z) { return 50.0f + 40.0f * std::sin(x / 900.0f) * std::cos(z / 700.0f); }

// The plane height of a triangle at (x, z), by barycentric coordinates in double.
double planeHeight(const SquareMesh& m, uint32_t face, double x, double z) {
  const E3::Vector& a = m.verts[m.faces[face].a];
  const E3::Vector& b = m.verts[m.faces[face].b];
  const E3::Vector& c = m.verts[m.faces[face].c];
  const double det = (b.x - a.x) * (c.z - a.z) - (c.x - a.x) * (b.z - a.z);
  const double u = ((x - a.x) * (c.z - a.z) - (c.x - a.x) * (z - a.z)) / det;
  const double v = ((b.x - a.x) * (z - a.z) - (x - a.x) * (b.z - a.z)) / det;
  return a.y + u * (b.y - a.y) + v * (c.y - a.y);
}

TEST(SquareMesh, FindsTheTriangleUnderAPointAndItsHeight) {
  Linked l(10, bumps);  // quads of 1000 x 1000
  struct Case { const char* name; float x, z; int qi, qj, second; };
  constexpr Case kCases[] = {{"centre quad, first", -4800, -4900, 0, 0, 0},
                             {"far corner, second", 4900, 4950, 9, 9, 1},
                             {"middle, second", 250, 300, 5, 5, 0},
                             {"middle, upper", 900, 800, 5, 5, 1},
                             {"near a side", 4999, -3500, 9, 1, 1}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const uint32_t want = static_cast<uint32_t>(GridMesh::face(10, c.qi, c.qj) + c.second);
    for (uint32_t start : {kNoTriangle, 0u, 199u, 57u}) {
      const uint32_t f = mesh::findTrg(l.view, start, c.x, c.z);
      EXPECT_EQ(f, want) << "from " << start;
    }
    EXPECT_TRUE(mesh::isInTrg(l.view, c.x, c.z, want));
    EXPECT_NEAR(mesh::getHeight(l.view, want, c.x, c.z), planeHeight(l.view, want, c.x, c.z),
                1e-3);
  }
}

TEST(SquareMesh, EdgesBelongToBothTrianglesAndOutsidePointsExtrapolate) {
  Linked l(4, plane);
  // The diagonal of quad (1, 1) is shared by its two triangles.
  const uint32_t first = GridMesh::face(4, 1, 1);
  const float x = -2500 + 1250, z = -2500 + 1250;  // midpoint of the diagonal
  EXPECT_TRUE(mesh::isInTrg(l.view, x, z, first));
  EXPECT_TRUE(mesh::isInTrg(l.view, x, z, first + 1));
  const uint32_t found = mesh::findTrg(l.view, kNoTriangle, x, z);
  EXPECT_TRUE(found == first || found == first + 1);
  EXPECT_FALSE(mesh::isInTrg(l.view, NAN, z, first));

  // Beyond the +x side: the walk stops at the last triangle before the side, and the height
  // continues that triangle's plane (here the plane of the whole mesh).
  const uint32_t out = mesh::findTrg(l.view, kNoTriangle, 5600, 100);
  ASSERT_NE(out, kNoTriangle);
  EXPECT_NEAR(mesh::getHeight(l.view, out, 5600, 100), plane(5600, 100), 1e-3);
}

TEST(SquareMesh, MissingTrianglesAreReportedNotRead) {
  Linked l(2, plane);
  EXPECT_EQ(mesh::findTrg(l.view, l.view.faceCount, 0, 0), kNoTriangle);
  EXPECT_EQ(mesh::findTrg(l.view, 0xFFFF, 0, 0), kNoTriangle);
  SquareMesh noTable = l.view;
  noTable.neighbours = nullptr;
  EXPECT_EQ(mesh::findTrg(noTable, kNoTriangle, 0, 0), kNoTriangle);
  EXPECT_EQ(mesh::getHeight(l.view, kNoTriangle, 0, 0), 0.0f);
  E3::Vector a, b, c, n;
  mesh::getFaceSpecs(l.view, 0xFFFF, a, b, c, n);
  EXPECT_EQ(n.y, 1.0f);
  EXPECT_EQ(a.x, 0.0f);

  // A bound position beyond the list designates no triangle; so does a side that is not one.
  const uint32_t count = l.view.boundCount[2];
  EXPECT_EQ(mesh::getFace(l.view, faceref(3, static_cast<uint16_t>(count))), kNoTriangle);
  EXPECT_NE(mesh::getFace(l.view, faceref(3, static_cast<uint16_t>(count - 1))), kNoTriangle);
  EXPECT_EQ(mesh::getFace(l.view, faceref()), kNoTriangle);

  // A walk from a reference to no triangle (0xFFFF in a 16-bit face) ends as not found.
  faceref ref(0, 0xFFFF);
  EXPECT_FALSE(mesh::segmentSquareIntersect(l.view, E3::Vector(0, 500, 0), E3::Vector(0, -500, 0),
                                            ref, nullptr));
  EXPECT_EQ(ref.side, 0);
  E3::Vector pts[4];
  ref = faceref(4, 0x7FFF);
  EXPECT_EQ(mesh::envelopeSquare(l.view, E3::Vector(-100, 0, 0), E3::Vector(100, 0, 0), pts, 4, ref),
            0);
  EXPECT_EQ(ref.side, 0);
}

TEST(SquareMesh, DegenerateTriangleHasTheHeightOfItsFirstCorner) {
  std::vector<E3::Vector> v = {{0, 7, 0}, {10, 8, 10}, {20, 9, 20}};  // collinear in x-z
  std::vector<li3V> f = {{0, 1, 2}};
  SquareMesh m;
  m.faces = f.data(), m.faceCount = 1, m.verts = v.data(), m.vertCount = 3;
  EXPECT_EQ(mesh::getHeight(m, 0, 5, 5), 7.0f);
}

TEST(SquareMesh, SegmentsMeetTheGroundWhereThePlaneSays) {
  Linked l(10, plane);
  // A vertical segment through the plane: the hit is the plane height.
  const uint32_t start = mesh::findTrg(l.view, kNoTriangle, 1234, -2345);
  faceref ref(0, static_cast<uint16_t>(start));
  E3::Vector hit;
  ASSERT_TRUE(mesh::segmentSquareIntersect(l.view, E3::Vector(1234, 500, -2345),
                                           E3::Vector(1234, -500, -2345), ref, &hit));
  EXPECT_NEAR(hit.y, plane(1234, -2345), 1e-3);
  EXPECT_EQ(mesh::getFace(l.view, ref), start);

  // A sloping segment from above the ground at x = -4000 down into it at x = 4000 (z fixed):
  // ground g(x) = 100 + 0.01 x + 0.02 * 1000; the segment y(x) = 300 - 0.05 (x + 4000).
  const float z = -1000;
  const E3::Vector p0(-4000, 300, z), p1(4000, -100, z);
  ref = faceref(0, static_cast<uint16_t>(mesh::findTrg(l.view, kNoTriangle, p0.x, p0.z)));
  ASSERT_TRUE(mesh::segmentSquareIntersect(l.view, p0, p1, ref, &hit));
  // 300 - 0.05 (x + 4000) = 120 + 0.01 x  =>  x = (300 - 200 - 120) / 0.06
  const double x = (300.0 - 200.0 - 120.0) / 0.06;
  EXPECT_NEAR(hit.x, x, 0.05);
  EXPECT_NEAR(hit.y, 120.0 + 0.01 * x, 0.01);
  EXPECT_TRUE(mesh::isInTrg(l.view, hit.x, hit.z, mesh::getFace(l.view, ref)));

  // The same segment lifted far above the ground ends over a triangle of this square (x = 4000
  // lies inside): side 0, no hit.
  ref = faceref(0, static_cast<uint16_t>(mesh::findTrg(l.view, kNoTriangle, p0.x, p0.z)));
  EXPECT_FALSE(mesh::segmentSquareIntersect(l.view, E3::Vector(-4000, 900, z),
                                            E3::Vector(4000, 800, z), ref, nullptr));
  EXPECT_EQ(ref.side, 0);

  // Long enough to leave through the +x side (cell side 3): the reference says where.
  ref = faceref(0, static_cast<uint16_t>(mesh::findTrg(l.view, kNoTriangle, p0.x, p0.z)));
  EXPECT_FALSE(mesh::segmentSquareIntersect(l.view, E3::Vector(-4000, 900, z),
                                            E3::Vector(6000, 800, z), ref, nullptr));
  EXPECT_EQ(ref.side, 4);
  EXPECT_LT(ref.face, l.view.boundCount[3]);
}

TEST(SquareMesh, SegmentInATrianglePlaneIsNoHit) {
  Linked l(2, [](float, float) { return 10.0f; });
  faceref ref(0, static_cast<uint16_t>(mesh::findTrg(l.view, kNoTriangle, -100, -100)));
  EXPECT_FALSE(mesh::segmentFaceIntersect(l.view, E3::Vector(-100, 10, -100),
                                          E3::Vector(-200, 10, -200), mesh::getFace(l.view, ref),
                                          nullptr));
}

TEST(SquareMesh, TrackCrossingsAreExitsOnly) {
  Linked l(2, plane);
  // Quad (0, 0), first triangle: corners (-5000,-5000), (-5000,0), (0,-5000). A segment running
  // towards +x and +z leaves it through B->C, the quad's diagonal.
  const uint32_t f = GridMesh::face(2, 0, 0);
  E3::Vector out;
  const int16_t k = mesh::segmentSideOut(l.view, E3::Vector(-4000, 0, -4000),
                                         E3::Vector(-1000, 0, -1000), f, &out);
  EXPECT_EQ(k, 2);
  EXPECT_NEAR(out.x, -2500, 1e-2);
  EXPECT_NEAR(out.y, plane(-2500, -2500), 1e-3);  // the edge's height there
  // The reverse direction enters through that edge: no exit reported by this triangle.
  EXPECT_EQ(mesh::segmentSideOut(l.view, E3::Vector(-1000, 0, -1000), E3::Vector(-4000, 0, -4000),
                                 f, nullptr),
            0);

  // The envelope along x = -2500 + 1: crossings of the diagonals and of the quad row edge.
  E3::Vector pts[16];
  faceref ref(0, static_cast<uint16_t>(mesh::findTrg(l.view, kNoTriangle, -2499, -4900)));
  const int n = mesh::envelopeSquare(l.view, E3::Vector(-2499, 0, -4900), E3::Vector(-2499, 0, 4900),
                                     pts, 16, ref);
  ASSERT_EQ(n, 3);  // diagonal of (0,0), the edge z = 0, diagonal of (0,1)
  EXPECT_EQ(ref.side, 0);
  for (int i = 0; i < n; ++i) EXPECT_NEAR(pts[i].y, plane(pts[i].x, pts[i].z), 1e-3);
  EXPECT_NEAR(pts[1].z, 0, 1e-3);
}

std::string errorText(const std::function<void()>& f) {
  try {
    f();
  } catch (const misc::error& e) {
    return e.text() ? e.text() : "";
  }
  return "(nothing thrown)";
}

TEST(NeighbourInfo, SnapsWeldsAndLinksSides) {
  Linked l(3, plane);
  // Every quad edge on a side is in that side's list, in ascending order along it.
  for (int s = 0; s < 4; ++s) EXPECT_EQ(l.bound[s].size(), 3u) << s;
  // Side 2 (-x) holds the first triangles of quads (0, j).
  for (int j = 0; j < 3; ++j) EXPECT_EQ(l.bound[2][j], static_cast<uint32_t>(GridMesh::face(3, 0, j)));
  // Interior edges link inside the square, both ways.
  const int f = GridMesh::face(3, 1, 1);
  EXPECT_EQ(l.neighbours[f].refs[1], faceref(0, static_cast<uint16_t>(f + 1)));
  EXPECT_EQ(l.neighbours[f + 1].refs[1], faceref(0, static_cast<uint16_t>(f)));

  GridMesh g = makeGridMesh(2, plane);
  g.verts[GridMesh::vertex(2, 2, 1)].x = 4999.5f;  // snapped back onto the side
  std::vector<FaceNeighbour> nb(g.faces.size());
  std::vector<uint32_t> bound[4];
  buildNeighbourInfo(g.faces.data(), static_cast<int>(g.faces.size()), g.verts.data(),
                     static_cast<int>(g.verts.size()), 1.0f, nb.data(), bound);
  EXPECT_EQ(g.verts[GridMesh::vertex(2, 2, 1)].x, 5000.0f);
  EXPECT_EQ(bound[3].size(), 2u);
}

TEST(NeighbourInfo, ReportsDegenerateAndOpenTriangles) {
  // Two corners 0.5 apart weld into one: the triangle degenerates.
  std::vector<E3::Vector> v = {{0, 1, 0}, {0.5f, 2, 0}, {0, 3, 100}};
  std::vector<li3V> f = {{0, 2, 1}};
  std::vector<FaceNeighbour> nb(1);
  std::vector<uint32_t> bound[4];
  char want[128];
  std::snprintf(want, sizeof want, messages::kDegenerateTriangle, 0, 0, 1, 0);
  EXPECT_EQ(errorText([&] { buildNeighbourInfo(f.data(), 1, v.data(), 3, 1.0f, nb.data(), bound); }),
            want);
  EXPECT_EQ(v[1].x, 0.0f);  // welded onto the first corner

  // An interior edge without a neighbour that lies on no side.
  v = {{0, 0, 0}, {0, 0, 100}, {100, 0, 0}};
  std::snprintf(want, sizeof want, messages::kNoNeighbour, 0, 0, 0, 100, 0);
  EXPECT_EQ(errorText([&] { buildNeighbourInfo(f.data(), 1, v.data(), 3, 1.0f, nb.data(), bound); }),
            std::string(want));
}

TEST(NeighbourInfo, MessagesByteForByteAndInputThatCannotBePlaced) {
  std::vector<FaceNeighbour> nb(1);
  std::vector<uint32_t> bound[4];
  std::vector<li3V> f = {{0, 2, 1}};
  // "Вырожденный тр-к #0 см. {3000000000, 1, -2147483648}" in Windows-1251: corners beyond int's
  // range print saturated.
  std::vector<E3::Vector> v = {{3e9f, 1, -3e10f}, {3e9f, 2, -3e10f}, {0, 3, 100}};
  EXPECT_EQ(errorText([&] { buildNeighbourInfo(f.data(), 1, v.data(), 3, 1.0f, nb.data(), bound); }),
            "\xC2\xFB\xF0\xEE\xE6\xE4\xE5\xED\xED\xFB\xE9 \xF2\xF0-\xEA #0 \xF1\xEC. "
            "{2147483647, 1, -2147483648}");
  // "FaceNeighbour::FindNeighbour() Не найден смежный тр-к 0 (0, 0)-(100, 0)".
  v = {{0, 0, 0}, {0, 0, 100}, {100, 0, 0}};
  EXPECT_EQ(errorText([&] { buildNeighbourInfo(f.data(), 1, v.data(), 3, 1.0f, nb.data(), bound); }),
            "FaceNeighbour::FindNeighbour() \xCD\xE5 \xED\xE0\xE9\xE4\xE5\xED "
            "\xF1\xEC\xE5\xE6\xED\xFB\xE9 \xF2\xF0-\xEA 0 (0, 0)-(100, 0)");
  // A coordinate that is not finite is refused before it reaches a side's map or a message.
  for (float bad : {NAN, INFINITY, -INFINITY}) {
    v = {{0, 0, 0}, {0, 0, 100}, {100, bad, 0}};
    EXPECT_EQ(errorText([&] { buildNeighbourInfo(f.data(), 1, v.data(), 3, 1.0f, nb.data(), bound); }),
              "Square: vertex 2 has a coordinate that is not finite");
  }
  FaceNeighbour::faceref::SideMap maps[4];
  faceref ref;
  v = {{-5000, 0, NAN}, {-5000, 0, 100}, {100, 0, 0}};
  EXPECT_EQ(errorText([&] { ref.FindNeighbour(0, 1, f.data(), 1, 0, v.data(), maps); }),
            "Square: vertex 0 has a coordinate that is not finite");
  EXPECT_TRUE(maps[2].empty());
}

TEST(NeighbourInfo, FindNeighbourScansInTriangleOrder) {
  GridMesh g = makeGridMesh(2, plane);
  FaceNeighbour::faceref::SideMap maps[4];
  faceref ref;
  const li3V& t = g.faces[3];
  ref.FindNeighbour(t.b, t.c, g.faces.data(), static_cast<int>(g.faces.size()), 3, g.verts.data(),
                    maps);
  EXPECT_EQ(ref, faceref(0, 2));
  // An edge on side +z: recorded in the side map, face filled in later.
  const li3V& top = g.faces[GridMesh::face(2, 0, 1)];  // corners (0,1), (0,2), (1,1)
  ref.FindNeighbour(top.a, top.b, g.faces.data(), static_cast<int>(g.faces.size()),
                    GridMesh::face(2, 0, 1), g.verts.data(), maps);
  EXPECT_EQ(ref.side, 3);  // cell side 2 (-x) + 1: (0,1)-(0,2) has x = -5000
  EXPECT_EQ(maps[2].size(), 1u);
}

}  // namespace
}  // namespace landscape

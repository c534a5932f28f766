// Round coordinates, where built meshes put their vertices: tracks along grid lines, along
// triangle diagonals, along square sides, through vertices and through the corner where four
// squares meet, on planar and on built ground. Descending segments must hit, where a brute force
// over every triangle (in double) says; level ones are clear or blocked as it says; profiles
// list every edge the track crosses once. The surface's walks (which pass over clear stretches)
// must also answer exactly as the plain walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "geomesh/frame/grid.h"
#include "geomesh/landscape/ground_walk.h"
#include "geomesh/landscape/surface_impl.h"
#include "geomesh/landscape/testing/surface_fixture.h"
#include "platform/testing/temp_dir.h"

namespace landscape {
namespace {

constexpr int kN = 16;  // quads of 625 m
const char* land(intpoint, int, int) { return "Land"; }

struct Ground {
  const char* name;
  float (*height)(float, float);
};
const Ground kGrounds[] = {
    {"planar", [](float x, float z) { return 100.0f + 0.02f * x - 0.01f * z; }},
    {"built", [](float x, float z) { return 100.0f + 30.0f * std::sin(x / 1100.0f) * std::cos(z / 900.0f) + 0.004f * x; }},
};

// World triangles of the map, for brute force.
struct Tri {
  double x[3], y[3], z[3];
};

std::vector<Tri> triangles(lSurface& s) {
  std::vector<Tri> out;
  for (int x = 10; x < 12; ++x) {
    for (int z = 16; z < 18; ++z) {
      const Square* sq = s.getSquare(intpoint(x, z), 0);
      const E3::Vector c = GetSquarePosition(intpoint(x, z));
      for (int f = 0; f < sq->faces.count(); ++f) {
        Tri t;
        const li3V& face = sq->faces[f];
        const int16_t idx[3] = {face.a, face.b, face.c};
        for (int k = 0; k < 3; ++k) {
          const E3::Vector& v = sq->verts[idx[k]];
          t.x[k] = static_cast<double>(v.x) + c.x;
          t.y[k] = v.y;
          t.z[k] = static_cast<double>(v.z) + c.z;
        }
        out.push_back(t);
      }
    }
  }
  return out;
}

// The first point where the segment meets a (closed) triangle, in double; segments lying in a
// triangle's plane do not meet it. False when there is none.
bool bruteForce(const std::vector<Tri>& tris, const E3::Vector& a, const E3::Vector& b, double& tFirst) {
  tFirst = 2;
  for (const Tri& t : tris) {
    // Height of the plane over (x, z): y = t.y0 + gx (x - x0) + gz (z - z0).
    const double ux = t.x[1] - t.x[0], uz = t.z[1] - t.z[0], uy = t.y[1] - t.y[0];
    const double vx = t.x[2] - t.x[0], vz = t.z[2] - t.z[0], vy = t.y[2] - t.y[0];
    const double det = ux * vz - vx * uz;
    if (det == 0) continue;
    const double gx = (uy * vz - vy * uz) / det, gz = (vy * ux - uy * vx) / det;
    auto above = [&](double x, double y, double z) { return y - (t.y[0] + gx * (x - t.x[0]) + gz * (z - t.z[0])); };
    const double d0 = above(a.x, a.y, a.z), d1 = above(b.x, b.y, b.z);
    if (d0 * d1 > 0 || (d0 == 0 && d1 == 0)) continue;
    const double u = d0 / (d0 - d1);
    const double x = a.x + u * (static_cast<double>(b.x) - a.x), z = a.z + u * (static_cast<double>(b.z) - a.z);
    // Inside, with a rounding allowance of a micrometre.
    bool inside = true;
    for (int k = 0; k < 3; ++k) {
      const int l = (k + 1) % 3;
      const double ex = t.x[l] - t.x[k], ez = t.z[l] - t.z[k];
      const double e = ez * (x - t.x[k]) - (z - t.z[k]) * ex;
      if (e < -1e-6 * std::sqrt(ex * ex + ez * ez)) inside = false;
    }
    if (inside) tFirst = std::min(tFirst, u);
  }
  return tFirst <= 1;
}

// The plain walk of segmentIntersect: square by square, triangle by triangle, over the
// record's own arrays, never passing over a stretch.
bool plainWalk(lSurfaceImpl& s, const E3::Vector& from, const E3::Vector& to, E3::Vector* hit) {
  E3::Vector c0;
  intpoint square = GetAbsoluteSquare(from.x, from.z, &c0);
  // (Starts on square sides are not among these cases.)
  FaceNeighbour::faceref entry;
  int side = 0;
  for (int step = 0; step < 100; ++step) {
    const Square* sq = s.getSquare(square, 0);
    if (sq == nullptr) return false;
    const SquareMesh m = sq->view();
    const E3::Vector c = GetSquarePosition(square);
    const GroundTrack track(from, to, c);
    GroundWalk walk(m, track);
    walk.setLastSide(side);
    if (!(step == 0 ? walk.start(kNoTriangle) : walk.at(mesh::getFace(m, entry)))) return false;
    E3::Vector local;
    const WalkEnd end = walk.segment(&local);
    if (end == WalkEnd::Hit) {
      *hit = local + c;
      return true;
    }
    entry = walk.ref();
    side = walk.lastSide();
    if (end != WalkEnd::Left || entry.side < 1 || entry.side > 4) return false;
    const int k = entry.side - 1;
    square = Neighbour(square, static_cast<short>(k));
    entry.side = static_cast<uint16_t>((k ^ 1) + 1);
  }
  return false;
}

struct Track {
  const char* name;
  float x0, z0, x1, z1;
};
// Square (10, 16) spans world x and z 0..10000; the four squares meet at (10000, 10000).
const Track kTracks[] = {
    {"along grid line z = 5000", 625, 5000, 19375, 5000},
    {"along grid line x = 3125", 3125, 625, 3125, 19375},
    {"along square side x = 10000", 10000, 1250, 10000, 18750},
    {"along square side z = 10000, backwards", 18750, 10000, 1250, 10000},
    {"along triangle diagonals", 1250, 8750, 8750, 1250},
    {"along diagonals through the corner", 8125, 11875, 11875, 8125},
    {"through vertices and the corner", 625, 625, 19375, 19375},
    {"through every other vertex", 625, 625, 19375, 10000},
    {"backwards through the corner", 19375, 19375, 625, 625},
};

class SurfaceRound : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    const Ground& g = kGrounds[GetParam()];
    testing::SurfaceFixture f;
    for (int x = 10; x < 12; ++x)
      for (int z = 16; z < 18; ++z) f.build(intpoint(x, z), 0, kN, g.height, land);
    f.write(path);
    ASSERT_TRUE(f.failed.empty()) << f.log;
    surface.Init(nullptr, path.c_str());
    surface.accel().setAdmission(0);  // every query over the acceleration data
    tris = triangles(surface);
  }

  platform::testing::TempDir dir;
  std::string path = dir.file("round.surface");
  lSurfaceImpl surface;
  std::vector<Tri> tris;
};

TEST_P(SurfaceRound, SegmentsMeetTheGroundWhereBruteForceSays) {
  int hits = 0, clear = 0;
  for (const Track& t : kTracks) {
    // The ground along the track, at its vertices (every 625 m / 4 along it).
    float top = -1e9f, bottom = 1e9f;
    for (int i = 0; i <= 400; ++i) {
      const float u = i / 400.0f;
      const float h = surface.getHeight(t.x0 + u * (t.x1 - t.x0), t.z0 + u * (t.z1 - t.z0));
      top = std::max(top, h), bottom = std::min(bottom, h);
    }
    const float h0 = surface.getHeight(t.x0, t.z0), h1 = surface.getHeight(t.x1, t.z1);
    struct Seg {
      const char* name;
      float y0, y1;
    };
    const Seg kSegs[] = {
        {"descending into the ground", h0 + 200, h1 - 200},
        {"rising out of it", h0 - 150, h1 + 250},
        {"level, clear above", top + 1, top + 1},
        {"level, through the ground", (top + bottom) / 2, (top + bottom) / 2},
        {"level, below", bottom - 1, bottom - 1},
        {"grazing the far end", h0 + 50, h1 + 0.5f},
    };
    for (const Seg& sg : kSegs) {
      SCOPED_TRACE(::testing::Message() << kGrounds[GetParam()].name << ", " << t.name << ", " << sg.name);
      const E3::Vector a(t.x0, sg.y0, t.z0), b(t.x1, sg.y1, t.z1);
      double tFirst;
      const bool want = bruteForce(tris, a, b, tFirst);
      E3::Vector got, plain;
      const bool g = surface.segmentIntersect(a, b, &got);
      ASSERT_EQ(g, want);
      const bool p = plainWalk(surface, a, b, &plain);
      ASSERT_EQ(p, g);
      if (!want) {
        ++clear;
        continue;
      }
      ++hits;
      const double len = std::sqrt(static_cast<double>(t.x1 - t.x0) * (t.x1 - t.x0) + (t.z1 - t.z0) * (t.z1 - t.z0));
      const E3::Vector at = a + (b - a) * static_cast<float>(tFirst);
      EXPECT_NEAR(got.x, at.x, 1e-5 * len + 1e-2);
      EXPECT_NEAR(got.y, at.y, 1e-2);
      EXPECT_NEAR(got.z, at.z, 1e-5 * len + 1e-2);
      EXPECT_TRUE(got.x == plain.x && got.y == plain.y && got.z == plain.z);
    }
  }
  EXPECT_GT(hits, 20);
  EXPECT_GT(clear, 10);
}

TEST_P(SurfaceRound, HitsExactlyOnVerticesAndEdges) {
  // Descending segments through the ground exactly at a vertex, and at the midpoint of an edge,
  // on the track: the hit is that point.
  for (const Track& t : kTracks) {
    for (float u : {0.5f, 0.25f}) {
      const float px = t.x0 + u * (t.x1 - t.x0), pz = t.z0 + u * (t.z1 - t.z0);
      const float py = surface.getHeight(px, pz);
      const E3::Vector p(px, py, pz), d(t.x1 - t.x0, 0, t.z1 - t.z0);
      // Steep enough to meet the ground nowhere before.
      const E3::Vector a = p - d * 0.25f + E3::Vector(0, 400, 0), b = p + d * 0.25f - E3::Vector(0, 400, 0);
      SCOPED_TRACE(::testing::Message() << kGrounds[GetParam()].name << ", " << t.name << ", u " << u);
      E3::Vector got;
      ASSERT_TRUE(surface.segmentIntersect(a, b, &got));
      EXPECT_NEAR(got.x, px, 2e-2);
      EXPECT_NEAR(got.z, pz, 2e-2);
      EXPECT_NEAR(got.y, py, 2e-2);
    }
  }
}

TEST_P(SurfaceRound, ProfilesListEveryEdgeTheTrackCrossesOnce) {
  for (const Track& t : kTracks) {
    SCOPED_TRACE(::testing::Message() << kGrounds[GetParam()].name << ", " << t.name);
    const E3::Vector a(t.x0, 0, t.z0), b(t.x1, 0, t.z1);
    // Brute force: every point where the track meets a triangle edge, once; not the points where
    // it crosses a square side (unless it runs along one).
    const double dx = static_cast<double>(b.x) - a.x, dz = static_cast<double>(b.z) - a.z;
    std::vector<double> want;
    for (const Tri& tr : tris) {
      for (int k = 0; k < 3; ++k) {
        const int l = (k + 1) % 3;
        const double ex = tr.x[l] - tr.x[k], ez = tr.z[l] - tr.z[k];
        const double wx = tr.x[k] - a.x, wz = tr.z[k] - a.z;
        const double den = dx * ez - dz * ex;
        std::vector<double> at;
        if (den == 0) {
          // Along the track: its ends, where they lie on it.
          for (int e : {k, l}) {
            const double px = tr.x[e] - a.x, pz = tr.z[e] - a.z;
            if (dx * pz - dz * px == 0) at.push_back((px * dx + pz * dz) / (dx * dx + dz * dz));
          }
        } else {
          const double s = (wx * ez - wz * ex) / den, r = (wx * dz - wz * dx) / den;
          if (r >= -1e-12 && r <= 1 + 1e-12) at.push_back(s);
        }
        for (double s : at) {
          if (s < -1e-12 || s > 1 + 1e-12) continue;
          const double x = a.x + s * dx, z = a.z + s * dz;
          // On a square side the track goes across (not one it runs along).
          auto onLine = [](double v) { return std::fabs(v - 10000 * std::round(v / 10000)) < 1e-6; };
          if ((onLine(x) && dx != 0) || (onLine(z) && dz != 0)) continue;
          want.push_back(s);
        }
      }
    }
    std::sort(want.begin(), want.end());
    want.erase(std::unique(want.begin(), want.end(), [](double p, double q) { return q - p < 1e-9; }), want.end());
    std::vector<E3::Vector> pts(4096);
    const int n = surface.envelopeSurface(a, b, pts.data(), static_cast<int>(pts.size()));
    ASSERT_EQ(n, static_cast<int>(want.size()));
    for (int i = 0; i < n; ++i) {
      const double s = want[i];
      EXPECT_NEAR(pts[i].x, a.x + s * dx, 1e-2) << i;
      EXPECT_NEAR(pts[i].z, a.z + s * dz, 1e-2) << i;
      EXPECT_NEAR(pts[i].y, surface.getHeight(pts[i].x, pts[i].z), 2e-3) << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Grounds, SurfaceRound, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& i) { return std::string(kGrounds[i.param].name); });

}  // namespace
}  // namespace landscape

#include "geomesh/landscape/square_accel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "geomesh/frame/grid.h"
#include "geomesh/landscape/neighbour_info.h"
#include "geomesh/landscape/surface_impl.h"
#include "geomesh/landscape/testing/grid_mesh.h"
#include "geomesh/landscape/testing/surface_fixture.h"
#include "platform/testing/temp_dir.h"

namespace landscape {
namespace {

using testing::GridMesh;

// A square whose ground steps up by 400 m between two columns of vertices `width` apart (0: an
// upright wall of triangles with collinear corners; 0.1 m: slivers whose normals are nearly
// level), and the view over it.
struct Cliff {
  static constexpr int kN = 16;
  static constexpr float kFoot = 625.0f;  // x of the cliff's foot
  GridMesh grid;
  std::vector<FaceNeighbour> neighbours;
  std::vector<uint32_t> bound[4];
  SquareMesh view;

  explicit Cliff(float width) {
    grid = testing::makeGridMesh(kN, [](float x, float z) { return 50.0f + 0.01f * x + 3.0f * std::sin(z / 700.0f); });
    for (int i = 0; i <= kN; ++i) {
      for (int j = 0; j <= kN; ++j) {
        E3::Vector& v = grid.verts[GridMesh::vertex(kN, i, j)];
        if (i == 9) v.x = kFoot + width;
        if (i == 8) v.x = kFoot;
        if (i >= 9) v.y += 400;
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

// The walk triangle by triangle over the plain arrays, and the accelerated one: same answers.
void expectSameAnswers(const SquareMesh& plain, const SquareAccel& accel, const E3::Vector& a,
                       const E3::Vector& b, int& hits) {
  const GroundTrack track(a, b);
  GroundWalk slow(plain, track), fast(accel.mesh(), track);
  E3::Vector p, q;
  const bool hp = slow.start(kNoTriangle) && slow.segment(&p) == WalkEnd::Hit;
  const WalkEnd e = accel.startSegment(track, fast, &q);
  const bool hq = e == WalkEnd::Hit;
  ASSERT_EQ(hq, hp);
  if (hp) {
    ++hits;
    EXPECT_TRUE(p.x == q.x && p.y == q.y && p.z == q.z) << p.x << " " << q.x;
  }
}

TEST(SquareAccel, PassingOverNeverChangesAnAnswerAtCliffs) {
  for (float width : {0.0f, 0.1f, 2.0f}) {
    SCOPED_TRACE(::testing::Message() << "cliff " << width << " m wide");
    Cliff cliff(width);
    const SquareAccel accel(cliff.view);
    ASSERT_TRUE(accel.tiles());
    uint32_t r = 11;
    auto next = [&r] {
      r = r * 214013u + 2531011u;
      return static_cast<float>((r >> 16) & 0x7FFF) / 32768.0f;
    };
    int hits = 0;
    for (int i = 0; i < 3000; ++i) {
      // From below the cliff towards and over its top: across it, grazing the top edge, along it.
      const float x0 = -4900 + next() * 5000, z0 = -4900 + next() * 9800;
      const float x1 = i % 4 == 0 ? x0 + (next() - 0.5f) * 200 : Cliff::kFoot + width + next() * 4000;
      const float z1 = i % 4 == 0 ? -4900 + next() * 9800 : z0 + (next() - 0.5f) * 6000;
      const float top = 50.0f + 0.01f * Cliff::kFoot + 400;
      const float lift[] = {0.0f, 0.001f, 0.05f, 1.0f, -0.05f, 30.0f};
      const E3::Vector a(x0, top + lift[i % 6] + next() * 2, z0);
      const E3::Vector b(x1, top + lift[(i / 6) % 6] - next() * 2, std::clamp(z1, -4999.0f, 4999.0f));
      SCOPED_TRACE(i);
      expectSameAnswers(cliff.view, accel, a, b, hits);
      if (::testing::Test::HasFatalFailure()) return;
    }
    EXPECT_GT(hits, 300);
  }
}

float hills(float x, float z) { return 200.0f + 80.0f * std::sin(x / 1500.0f) * std::cos(z / 1100.0f); }
const char* land(intpoint, int, int) { return "Land"; }

TEST(AccelCache, MemoryStaysWithinTheBudgetAndAnswersDoNotChange) {
  platform::testing::TempDir dir;
  const std::string path = dir.file("six.surface");
  {
    testing::SurfaceFixture f;
    for (int x = 10; x < 13; ++x)
      for (int z = 16; z < 18; ++z) f.build(intpoint(x, z), 0, 8, hills, land);
    f.write(path);
    ASSERT_TRUE(f.failed.empty()) << f.log;
  }
  lSurfaceImpl roomy, tight;
  roomy.Init(nullptr, path.c_str());
  tight.Init(nullptr, path.c_str());
  // Built on first use, so that every query uses (and evicts) the data.
  roomy.accel().setAdmission(0);
  tight.accel().setAdmission(0);
  const size_t one = SquareAccel(*roomy.getSquare(intpoint(10, 16), 0)).bytes();
  tight.SetAccelBudget(2 * one);
  const E3::Vector o = GetSquarePosition(intpoint(10, 16));
  uint32_t r = 3;
  auto next = [&r] {
    r = r * 214013u + 2531011u;
    return static_cast<float>((r >> 16) & 0x7FFF) / 32768.0f;
  };
  size_t most = 0;
  for (int i = 0; i < 150; ++i) {
    const float x = o.x - 4900 + next() * 29800, z = o.z - 4900 + next() * 19800;
    EXPECT_EQ(tight.getHeight(x, z), roomy.getHeight(x, z));
    const E3::Vector a(x, 400, z), b(o.x - 4900 + next() * 29800, 100, o.z - 4900 + next() * 19800);
    E3::Vector p, q;
    const bool hp = roomy.segmentIntersect(a, b, &p), hq = tight.segmentIntersect(a, b, &q);
    ASSERT_EQ(hp, hq);
    if (hp) {
      EXPECT_TRUE(p.x == q.x && p.y == q.y && p.z == q.z);
    }
    most = std::max(most, tight.accel().used());
  }
  // Never more than the budget (and the entry in use, when that alone passes it).
  EXPECT_LE(most, 2 * one);
  EXPECT_LE(tight.accel().entries(), 2u);
  EXPECT_EQ(roomy.accel().entries(), 6u);
  EXPECT_GT(tight.accel().builds(), 6u);  // evicted squares were built again

  // Data shared out outlives its eviction.
  auto held = tight.accel().share(tight.level0(intpoint(10, 16)));
  tight.SetAccelBudget(0);
  EXPECT_EQ(tight.accel().entries(), 0u);
  EXPECT_EQ(tight.accel().used(), 0u);
  EXPECT_TRUE(held->tiles());
  EXPECT_NE(held->locate(0, 0), kNoTriangle);
  SetGroundCacheBudget(&tight, 0);
  EXPECT_EQ(tight.getHeight(o.x, o.z), roomy.getHeight(o.x, o.z));
  EXPECT_LE(tight.accel().entries(), 1u);
}

// A square is walked plainly until it has been asked about admission() * sqrt(triangles) times,
// then its data is built once; with a budget too small for the squares in use, the queries do
// not rebuild each time. Answers are the same as with data built at once.
TEST(AccelCache, SquaresAreBuiltOnceAskedOftenEnough) {
  platform::testing::TempDir dir;
  const std::string path = dir.file("two.surface");
  {
    testing::SurfaceFixture f;
    for (int x = 10; x < 12; ++x) f.build(intpoint(x, 16), 0, 8, hills, land);
    f.write(path);
    ASSERT_TRUE(f.failed.empty()) << f.log;
  }
  lSurfaceImpl eager, lazy;
  eager.Init(nullptr, path.c_str());
  lazy.Init(nullptr, path.c_str());
  eager.accel().setAdmission(0);
  lazy.accel().setAdmission(2);
  const Square* first = lazy.level0(intpoint(10, 16));
  ASSERT_NE(first, nullptr);
  const int due = static_cast<int>(std::ceil(2 * std::sqrt(static_cast<double>(first->getNumFaces()))));
  const E3::Vector o = GetSquarePosition(intpoint(10, 16));
  uint32_t r = 7;
  auto next = [&r] {
    r = r * 214013u + 2531011u;
    return static_cast<float>((r >> 16) & 0x7FFF) / 32768.0f;
  };
  auto same = [&](float x, float z) {
    EXPECT_EQ(lazy.getHeight(x, z), eager.getHeight(x, z));
    const E3::Vector a(x, 500, z), b(o.x - 4900 + next() * 9800, 50, o.z - 4900 + next() * 9800);
    E3::Vector p, q;
    const bool hp = eager.segmentIntersect(a, b, &p), hq = lazy.segmentIntersect(a, b, &q);
    EXPECT_EQ(hp, hq);
    if (hp && hq) {
      EXPECT_TRUE(p.x == q.x && p.y == q.y && p.z == q.z);
    }
  };
  // Two queries per round (a height, a segment within the square).
  for (int i = 0; 2 * (i + 1) < due; ++i) same(o.x - 4900 + next() * 9800, o.z - 4900 + next() * 9800);
  EXPECT_EQ(lazy.accel().builds(), 0u);
  EXPECT_EQ(lazy.accel().entries(), 0u);
  for (int i = 0; i < 4; ++i) same(o.x - 4900 + next() * 9800, o.z - 4900 + next() * 9800);
  EXPECT_EQ(lazy.accel().builds(), 1u);
  EXPECT_EQ(lazy.accel().entries(), 1u);

  // Hopping between two squares with room for one: the one held answers from its data, the
  // other plainly, and neither is rebuilt on every query.
  lazy.accel().clear();
  lazy.SetAccelBudget(SquareAccel(*first).bytes());
  for (int i = 0; i < 200; ++i) same(o.x - 4900 + next() * 19800, o.z - 4900 + next() * 9800);
  EXPECT_LE(lazy.accel().entries(), 1u);
  EXPECT_LE(lazy.accel().builds(), 600u / static_cast<unsigned>(due) + 1);  // at most 3 squares a round
}

}  // namespace
}  // namespace landscape

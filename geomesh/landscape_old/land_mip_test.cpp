/*
 * Tests GenerateSquareMipLevel against naiveMip, which rescans every edge each round and rewrites
 * plain triangle lists. The cases cover several sizes, ratios and caps, height ties, vertices
 * sharing a position, both stopping conditions, compact renumbering, and a destination outside the
 * image. Mip provides the writable image with the destination record taken from it before the
 * triangles, and expectSame compares the results triangle by triangle and part by part.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "geomesh/landscape_old/land_edit.h"
#include "geomesh/landscape_old/testing/old_folder_fixture.h"
#include "misc/mmf_write.h"

namespace landscape_old {
namespace {

using testing::Bytes;
using testing::OldFolderFixture;

// The reduction step by step over plain lists, as the steps read.
struct NaiveTriangle {
  int16_t v[3];
  int part;
};

// Reads triangles part by part, as Reducer does, so the results can be compared in order.
std::vector<NaiveTriangle> naiveMip(const SquareRecord& r, float ratio, int maxFaces) {
  const E3::Vector* verts = r.getVrts();
  std::vector<NaiveTriangle> list;
  for (int p = 0; p < r.getNumParts(); ++p) {
    const SquareRecord::Part& part = *r.getPart(p);
    for (uint32_t k = 0; k < part.faceCount; ++k) {
      const li3V f = r.getFaces()[part.firstFace + k];
      list.push_back(NaiveTriangle{{f.a, f.b, f.c}, p});
    }
  }
  auto border = [](const E3::Vector& v) { return v.x == -5000 || v.x == 5000 || v.z == -5000 || v.z == 5000; };
  auto corner = [](const E3::Vector& v) { return (v.x == -5000 || v.x == 5000) && (v.z == -5000 || v.z == 5000); };
  auto length = [](const E3::Vector& a, const E3::Vector& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
  };
  // Same target rule: truncate, cap by maxFaces, then at least 2.
  long target = static_cast<long>(static_cast<double>(list.size()) * ratio);
  if (maxFaces < target) target = maxFaces;
  if (target < 2) target = 2;
  const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  while (static_cast<long>(list.size()) > target) {
    // `<=` keeps the last of equal edges, the same choice as Candidate's ordering.
    float best = 1e10f;
    bool found = false;
    E3::Vector P, Q;
    for (const NaiveTriangle& t : list) {
      for (const auto& pr : pairs) {
        const E3::Vector& A = verts[t.v[pr[0]]];
        const E3::Vector& B = verts[t.v[pr[1]]];
        const float l = length(A, B);
        // The negated test skips NaN lengths and anything above 1e10.
        if (!(l <= best)) continue;
        if (border(A) && border(B) && A.x != B.x && A.z != B.z) continue;
        if (corner(A) && corner(B)) continue;
        best = l;
        found = true;
        // Same end choice as Reducer::choose: a border end is kept unless the other end is a
        // corner.
        const bool swap = border(B) && !corner(A);
        P = swap ? B : A;
        Q = swap ? A : B;
      }
    }
    if (!found) break;
    // The set sorts pairs by kept then removed index.
    std::set<std::pair<int16_t, int16_t>> recorded;
    for (const NaiveTriangle& t : list)
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
          if (i != j && verts[t.v[i]] == P && verts[t.v[j]] == Q) recorded.emplace(t.v[i], t.v[j]);
    // Every triangle is scanned, not only those at Q. Each index takes the kept index of the first
    // recorded pair whose removed index matches it.
    for (NaiveTriangle& t : list)
      for (int16_t& v : t.v)
        for (const auto& [first, second] : recorded)
          if (v == second) {
            v = first;
            break;
          }
    const size_t before = list.size();
    // Degenerate triangles are dropped each round. If none were, the reduction stops, as Reducer's
    // collapse does.
    std::erase_if(list, [](const NaiveTriangle& t) { return t.v[0] == t.v[1] || t.v[0] == t.v[2] || t.v[1] == t.v[2]; });
    if (list.size() == before) break;
  }
  return list;
}

// dest is taken from the image before GenerateSquareMipLevel allocates its triangles, so it lies
// below them as required.
struct Mip {
  misc::mmf_write image{8};
  SquareRecord* dest = nullptr;
  explicit Mip(const SquareRecord& source) {
    image.Create(nullptr, 16 << 20);
    // Room for the source's parts, which the caller must provide.
    dest = static_cast<SquareRecord*>(image.AllocateBlock(sizeof(SquareRecord) + sizeof(SquareRecord::Part) * source.partCount));
  }
};

// Checks the triangles in order, then that parts are consecutive: each starts where the previous
// ended and holds the naive count for its index, with the part's semantic copied.
void expectSame(const SquareRecord& source, const SquareRecord& dest, const std::vector<NaiveTriangle>& naive) {
  ASSERT_EQ(dest.faceCount, naive.size());
  for (size_t i = 0; i < naive.size(); ++i) {
    const li3V f = dest.getFaces()[i];
    EXPECT_EQ(f, (li3V{naive[i].v[0], naive[i].v[1], naive[i].v[2]})) << i;
  }
  uint32_t t = 0;
  for (int p = 0; p < source.getNumParts(); ++p) {
    const SquareRecord::Part& part = *dest.getPart(p);
    EXPECT_EQ(part.getSemantic(), source.getPart(p)->getSemantic());
    EXPECT_EQ(part.firstFace, t);
    uint32_t n = 0;
    for (const NaiveTriangle& x : naive) n += x.part == p ? 1 : 0;
    EXPECT_EQ(part.faceCount, n);
    t += n;
  }
}

// Smooth, uneven heights, so edge lengths rarely tie.
float rough(float x, float z) { return 40 * std::sin(x * 0.0013f) + 25 * std::cos(z * 0.0021f) + 0.003f * x * z / 5000; }
// Gives cells different names by their i and j.
const char* patches(intpoint, int i, int j) { return i < 2 ? "Field" : (j < 3 ? "Lake" : "Town"); }

TEST(GenerateSquareMipLevel, MatchesTheStepByStepReduction) {
  OldFolderFixture f;
  struct Case {
    int n;
    float ratio;
    int maxFaces;
  };
  // {6, 0.6, 20} is capped by maxFaces. {6, 0, 1000} reduces to 2. {3, 1.0, 1000} has a target
  // equal to the triangle count, so nothing collapses.
  const Case cases[] = {{4, 0.5f, 1000}, {5, 0.3f, 1000}, {6, 0.6f, 20}, {6, 0.0f, 1000}, {3, 1.0f, 1000}, {7, 0.25f, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n * 1000 + c.maxFaces);
    Bytes b = f.square(intpoint(1, 2), 0, c.n, rough, patches);
    auto* r = reinterpret_cast<SquareRecord*>(b.data());
    // The types array says nothing of parts: the part walked decides.
    for (uint32_t i = 0; i < r->faceCount; ++i) r->getTypes()[i] = 77;
    Mip m(*r);
    GenerateSquareMipLevel(r, m.dest, m.image, c.ratio, c.maxFaces, false, nullptr);
    expectSame(*r, *m.dest, naiveMip(*r, c.ratio, c.maxFaces));
    // The result never exceeds the ratio target, or 2.
    EXPECT_LE(m.dest->faceCount, std::max<uint32_t>(2, static_cast<uint32_t>(r->faceCount * c.ratio)));
  }
}

// Random heights with ties and vertices at shared positions (parts with their own copies).
TEST(GenerateSquareMipLevel, MatchesOnTiesAndSharedPositions) {
  OldFolderFixture f;
  std::mt19937 rng(5);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    std::uniform_int_distribution<int> level(0, 2);
    std::vector<float> table(64);
    // Three height levels over 64 entries give many equal-height vertices and tied edge lengths.
    for (float& h : table) h = static_cast<float>(level(rng) * 100);
    auto height = [&](float x, float z) {  // world position: any sign
      const auto i = static_cast<int64_t>(std::floor(x / 2000)) * 7 + static_cast<int64_t>(std::floor(z / 2000)) * 3;
      // Adding 64 and taking the remainder again keeps the index non-negative: i = -3 gives -3 %
      // 64 = -3, then 61.
      return table[static_cast<size_t>(((i % 64) + 64) % 64)];
    };
    Bytes b = f.square(intpoint(0, 0), 0, 5, height, patches);
    auto* r = reinterpret_cast<SquareRecord*>(b.data());
    // Offset 0 marks the types array as absent.
    r->types = 0;  // absent
    Mip m(*r);
    GenerateSquareMipLevel(r, m.dest, m.image, 0.2f, 1000, false, nullptr);
    expectSame(*r, *m.dest, naiveMip(*r, 0.2f, 1000));
  }
}

// Stops when no edge qualifies (only corner to corner edges) and when a collapse removes nothing
// (two vertices at one position swap places).
TEST(GenerateSquareMipLevel, StopsWhereTheReductionCannotGoOn) {
  OldFolderFixture f;
  Bytes b = f.square(intpoint(0, 0), 0, 1, rough, OldFolderFixture::all("Field"));
  auto* r = reinterpret_cast<SquareRecord*>(b.data());
  ASSERT_EQ(r->faceCount, 2u);
  // The same two corner triangles twice: four triangles, no edge to collapse.
  Bytes twice = b;
  std::vector<li3V> faces(r->getFaces(), r->getFaces() + 2);
  faces.insert(faces.end(), faces.begin(), faces.end());
  // The helper appends the array to the bytes and returns its offset, so the record is re-read
  // from twice.data() afterwards.
  const uint32_t facesAt = testing::detail::append(twice, faces.data(), faces.size());
  auto* t = reinterpret_cast<SquareRecord*>(twice.data());
  t->faces = facesAt;
  t->faceCount = 4;
  t->getPart(0)->faceCount = 4;
  // Neighbours, types and bound lists are sized for the original triangles, so they are marked
  // absent.
  t->neighbours = t->types = 0;
  for (uint32_t& s : t->boundFaces) s = 0;
  Mip m(*t);
  // ratio 0 and maxFaces 0 give the target 2.
  GenerateSquareMipLevel(t, m.dest, m.image, 0, 0, false, nullptr);
  EXPECT_EQ(m.dest->faceCount, 4u);

  // Vertex 4 lies where vertex 0 lies: the triangle (0, 4, 1) collapses into itself.
  Bytes c = f.square(intpoint(0, 0), 0, 2, [](float, float) { return 0.0f; }, OldFolderFixture::all("Field"));
  auto* s = reinterpret_cast<SquareRecord*>(c.data());
  const int nv = s->getNumVrts();
  std::vector<E3::Vector> verts(s->getVrts(), s->getVrts() + nv);
  // Heights are all 0 here; vertex 4 moves inside the cell, and index nv is a second vertex at the
  // same place.
  verts[4] = E3::Vector(100, 0, 100);
  verts.push_back(verts[4]);  // index nv, same position
  std::vector<li3V> g(s->getFaces(), s->getFaces() + s->faceCount);
  // The edge 4–nv has length 0 and is chosen first. Its collapse swaps indices 4 and nv wherever
  // they appear and removes nothing, so the reduction stops.
  g.push_back(li3V{4, static_cast<int16_t>(nv), 1});
  const uint32_t vertsAt = testing::detail::append(c, verts.data(), verts.size());
  const uint32_t gAt = testing::detail::append(c, g.data(), g.size());
  // append may reallocate the bytes, so the record pointer is taken again.
  s = reinterpret_cast<SquareRecord*>(c.data());
  s->vertexCount = static_cast<uint32_t>(nv + 1);
  s->verts = vertsAt;
  s->faces = gAt;
  s->neighbours = s->types = s->sourceNorms = 0;
  for (uint32_t& side : s->boundFaces) side = 0;
  // Normals and texture coordinates of the added vertex.
  const uint32_t normsAt = testing::detail::append(c, verts.data(), verts.size());
  const uint32_t tvAt = testing::detail::append(c, verts.data(), verts.size());
  // Re-read again after the later appends.
  s = reinterpret_cast<SquareRecord*>(c.data());
  s->norms = normsAt;
  s->tverts = tvAt;
  s->faceCount = static_cast<uint32_t>(g.size());
  s->getPart(0)->faceCount = s->faceCount;
  s->getPart(0)->vertexCount = s->vertexCount;
  Mip m2(*s);
  GenerateSquareMipLevel(s, m2.dest, m2.image, 0, 0, false, nullptr);
  expectSame(*s, *m2.dest, naiveMip(*s, 0, 0));
  // No triangle was removed.
  EXPECT_EQ(m2.dest->faceCount, s->faceCount);
}

// Compact numbering: the used vertices in order of first use, moved in source, and both
// records' triangles renumbered.
TEST(GenerateSquareMipLevel, CompactRenumbersVertices) {
  OldFolderFixture f;
  Bytes b = f.square(intpoint(0, 0), 0, 4, rough, patches);
  auto* r = reinterpret_cast<SquareRecord*>(b.data());
  const std::vector<E3::Vector> before(r->getVrts(), r->getVrts() + r->vertexCount);
  // The plain run comes first, while r's vertices are still in their original order; the compact
  // run then moves them.
  Mip plain(*r);
  GenerateSquareMipLevel(r, plain.dest, plain.image, 0.4f, 1000, false, nullptr);
  Mip m(*r);
  GenerateSquareMipLevel(r, m.dest, m.image, 0.4f, 1000, true, nullptr);
  ASSERT_EQ(m.dest->faceCount, plain.dest->faceCount);
  int next = 0;
  for (uint32_t i = 0; i < m.dest->faceCount; ++i) {
    for (int k = 0; k < 3; ++k) {
      const int v = m.dest->getFaces()[i][k];
      // Indices appear in first-use order: each is either an earlier number or the next new one.
      EXPECT_LE(v, next);
      if (v == next) ++next;
      // Each renumbered corner names the position the plain run's corner named before the move.
      EXPECT_EQ(r->getVrts()[v], before[plain.dest->getFaces()[i][k]]);
    }
  }
}

TEST(GenerateSquareMipLevel, DestinationOutsideTheImageThrows) {
  OldFolderFixture f;
  Bytes b = f.square(intpoint(0, 0), 0, 2, rough, patches);
  auto* r = reinterpret_cast<SquareRecord*>(b.data());
  // Ordinary memory outside the image, so the destination check throws.
  Bytes outside(sizeof(SquareRecord) + 4 * sizeof(SquareRecord::Part));
  misc::mmf_write image(8);
  image.Create(nullptr, 1 << 20);
  EXPECT_THROW(GenerateSquareMipLevel(r, reinterpret_cast<SquareRecord*>(outside.data()), image, 0.5f, 100, false, nullptr),
               misc::error);
}

}  // namespace
}  // namespace landscape_old

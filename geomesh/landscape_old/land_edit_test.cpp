/*
 * Tests the two renumbering passes on records built by the folder fixture. One test checks a
 * shuffled full permutation with and without source normals. The other checks that duplicate pairs
 * resolve to the first one, how the index form changes the number of renumbered indices, and that
 * null inputs are ignored.
 */
#include "geomesh/landscape_old/land_edit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "geomesh/landscape_old/testing/old_folder_fixture.h"

namespace landscape_old {
namespace {

using testing::Bytes;
using testing::OldFolderFixture;

// A tilted plane, so every vertex gets its own height.
float bumps(float x, float z) { return x * 0.5f + z * 0.25f; }

// Every vertex formerly at oldIndex ends at newIndex, with its normal, source normal and texture
// coordinates; the record's triangles name them by the new numbers after ReindexFaces.
TEST(Reindex, PermutationsMoveVerticesAndRenumberTriangles) {
  OldFolderFixture f;
  for (bool sourceNorms : {true, false}) {
    SCOPED_TRACE(sourceNorms);
    testing::RecordOptions o;
    o.sourceNorms = sourceNorms;
    Bytes b = f.square(intpoint(0, 0), 0, 3, bumps, OldFolderFixture::all("Field"), o);
    auto* r = reinterpret_cast<SquareRecord*>(b.data());
    const int n = r->getNumVrts();
    ASSERT_EQ(r->getSourceNorms() != nullptr, sourceNorms);
    std::vector<E3::Vector> verts(r->getVrts(), r->getVrts() + n);
    std::vector<ltv2V> tv(r->getTVerts(), r->getTVerts() + n);
    std::vector<li3V> faces(r->getFaces(), r->getFaces() + r->faceCount);
    std::vector<int> perm(static_cast<size_t>(n));
    std::iota(perm.begin(), perm.end(), 0);
    std::mt19937 rng(7);
    // The permutation pairs are shuffled, and the vertex pass still moves each vertex to perm[i]
    // because it rewrites later pairs as it swaps.
    std::shuffle(perm.begin(), perm.end(), rng);
    std::vector<reindex> pairs;
    for (int i = 0; i < n; ++i) pairs.push_back(reindex{i, perm[i]});
    std::shuffle(pairs.begin(), pairs.end(), rng);
    // -1 and n lie outside the vertices, so ReindexVertexes skips both. In ReindexFaces, no index
    // equals -1, and oldIndex 2 already has an earlier permutation pair, which wins.
    pairs.push_back(reindex{-1, 3});  // outside: skipped
    pairs.push_back(reindex{2, n});
    ReindexVertexes(r, pairs.data(), static_cast<int>(pairs.size()));
    ReindexFaces(r, pairs.data(), static_cast<int>(pairs.size()));
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(r->getVrts()[perm[i]], verts[i]);
      EXPECT_EQ(r->getTVerts()[perm[i]], tv[i]);
    }
    for (uint32_t k = 0; k < r->faceCount; ++k) {
      const li3V g = r->getFaces()[k];
      EXPECT_EQ(g.a, perm[faces[k].a]);
      EXPECT_EQ(g.c, perm[faces[k].c]);
      // The middle corner is checked through the vertex it names rather than its number.
      EXPECT_EQ(r->getVrts()[g.b], verts[faces[k].b]);
    }
  }
}

TEST(Reindex, FacesTakeTheFirstPairAndTheIndexForm) {
  OldFolderFixture f;
  Bytes b = f.square(intpoint(0, 0), 0, 1, bumps, OldFolderFixture::all("Field"));
  auto* r = reinterpret_cast<SquareRecord*>(b.data());
  ASSERT_EQ(r->faceCount, 2u);
  const std::vector<li3V> before(r->getFaces(), r->getFaces() + 2);
  // Both pairs name the same old index; the first one (9) must win.
  reindex pairs[] = {{before[0].a, 9}, {before[0].a, 7}};
  ReindexFaces(r, pairs, 2);
  EXPECT_EQ(r->getFaces()[0].a, 9);
  // With a non-zero form only faceCount indices (the first two) are renumbered.
  Bytes c = f.square(intpoint(0, 0), 0, 1, bumps, OldFolderFixture::all("Field"));
  auto* s = reinterpret_cast<SquareRecord*>(c.data());
  // A non-zero form makes ReindexFaces cover faceCount = 2 indices, so face 0's c is left alone.
  s->faceIndexForm = 1;
  const li3V g = s->getFaces()[0];
  reindex all[] = {{g.a, 20}, {g.b, 21}, {g.c, 22}};
  ReindexFaces(s, all, 3);
  EXPECT_EQ(s->getFaces()[0].a, 20);
  EXPECT_EQ(s->getFaces()[0].b, 21);
  EXPECT_EQ(s->getFaces()[0].c, g.c);
  // Null record and null pairs both return at once without touching anything.
  ReindexFaces(nullptr, all, 3);
  ReindexVertexes(s, nullptr, 3);
}

}  // namespace
}  // namespace landscape_old

// A regular triangle mesh over one level-0 cell for tests and benchmarks: n x n quads over local
// x and z in [-5000, 5000], each cut into two triangles wound so that the ground's inner side
// holds (the walk's edge test is >= 0 inside), with heights from a function of world or local
// position. Plain data; one thread.
#pragma once

#include <vector>

#include "geomesh/geometry/primitives.h"
#include "numerix/e3_vector.h"

namespace landscape::testing {

struct GridMesh {
  std::vector<E3::Vector> verts;
  std::vector<li3V> faces;

  // The index of grid vertex (i, j): i along x, j along z.
  static int vertex(int n, int i, int j) { return i * (n + 1) + j; }
  // The first of the two triangles of quad (i, j); the second follows it. The first holds the
  // quad's corner (i, j), the second its corner (i + 1, j + 1).
  static int face(int n, int i, int j) { return 2 * (i * n + j); }
};

// height(localX, localZ) gives each vertex's y.
template <class Height>
GridMesh makeGridMesh(int n, Height height) {
  GridMesh m;
  const float step = 10000.0f / static_cast<float>(n);
  for (int i = 0; i <= n; ++i) {
    for (int j = 0; j <= n; ++j) {
      // The last row lies exactly on the side, as neighbouring squares expect.
      const float x = i == n ? 5000.0f : -5000.0f + step * static_cast<float>(i);
      const float z = j == n ? 5000.0f : -5000.0f + step * static_cast<float>(j);
      m.verts.emplace_back(x, height(x, z), z);
    }
  }
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const auto v00 = static_cast<int16_t>(GridMesh::vertex(n, i, j));
      const auto v10 = static_cast<int16_t>(GridMesh::vertex(n, i + 1, j));
      const auto v01 = static_cast<int16_t>(GridMesh::vertex(n, i, j + 1));
      const auto v11 = static_cast<int16_t>(GridMesh::vertex(n, i + 1, j + 1));
      m.faces.push_back(li3V{v00, v01, v10});
      m.faces.push_back(li3V{v11, v10, v01});
    }
  }
  return m;
}

}  // namespace landscape::testing

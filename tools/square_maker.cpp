/*
 * Builds landscape squares from height grids. Each cell's (n + 1)^2 heights become a vertex grid
 * in cell-local coordinates, with two triangles per quad. Each triangle goes to a part chosen by
 * the classifier from its world centre, height and slope. Each part keeps its own compacted vertex
 * and normal arrays. Everything is placed in scratch_, which make() rolls back and zeroes at its
 * start. Only materials_ keeps its contents, holding one material per semantic for every square.
 */
#include "tools/square_maker.h"

#include <cmath>
#include <cstring>
#include <list>
#include <memory>
#include <vector>

#include "geomesh/frame/grid.h"
#include "geomesh/geometry/geometry_source.h"
#include "geomesh/landscape/square.h"
#include "geomesh/material/material.h"

namespace tool {

namespace {

// A level-0 square of 128 quads takes about 2 MiB while it is built.
constexpr int kScratchBytes = 256 << 20;
constexpr int kMaterialBytes = 1 << 20;

// Vertex normals from central differences over the grid (one-sided at its sides).
std::vector<E3::Vector> vertexNormals(const std::vector<E3::Vector>& v, int n) {
  // Vertex index i * (n + 1) + j, x outer and z inner, as make() lays them out.
  std::vector<E3::Vector> out(v.size());
  for (int i = 0; i <= n; ++i)
    for (int j = 0; j <= n; ++j) {
      auto at = [&](int a, int b) -> const E3::Vector& {
        a = a < 0 ? 0 : (a > n ? n : a);
        b = b < 0 ? 0 : (b > n ? n : b);
        return v[size_t(a * (n + 1) + b)];
      };
      // At a grid side the clamped neighbour is the vertex itself, so the difference there spans
      // one step instead of two.
      const E3::Vector &l = at(i - 1, j), &r = at(i + 1, j), &d = at(i, j - 1), &u = at(i, j + 1);
      float dx = r.x - l.x, dz = u.z - d.z;
      // A zero spacing gives a zero gradient, so coincident neighbours cannot divide by zero.
      float gx = dx != 0 ? (r.y - l.y) / dx : 0, gz = dz != 0 ? (u.y - d.y) / dz : 0;
      float len = std::sqrt(gx * gx + 1 + gz * gz);
      // The upward unit normal of the height field y(x, z) with gradient (gx, gz).
      out[size_t(i * (n + 1) + j)] = E3::Vector(-gx / len, 1 / len, -gz / len);
    }
  return out;
}

}  // namespace

SquareMaker::SquareMaker(Classifier classify)
    : classify_(std::move(classify)), scratch_(8), materials_(8) {
  scratch_.Create(nullptr, kScratchBytes);
  materials_.Create(nullptr, kMaterialBytes);
}

landscape::Square& SquareMaker::make(intpoint cell, int level, int n, const float* heights) {
  // The previous square is done with: its memory is reused, cleared as if new.
  const int used = scratch_.getUsed();
  scratch_.setUsed(0);
  std::memset(scratch_.getBase(), 0, static_cast<size_t>(used));

  const int scale = GetLevelSize(level);
  const E3::Vector centre = GetLevelSquarePosition(cell, scale);
  // Half the cell's side: 5000 m at scale 0, doubling per scale step. With n = 128 at scale 0 the
  // step is 78.125 m.
  const float half = 5000.0f * static_cast<float>(1 << scale);
  const float step = 2 * half / static_cast<float>(n);
  std::vector<E3::Vector> verts;
  verts.reserve(size_t(n + 1) * size_t(n + 1));
  for (int i = 0; i <= n; ++i)
    for (int j = 0; j <= n; ++j) {
      // The last row lies exactly on the cell side, so neighbouring meshes meet edge for edge.
      float x = i == n ? half : -half + step * static_cast<float>(i);
      float z = j == n ? half : -half + step * static_cast<float>(j);
      verts.emplace_back(x, heights[size_t(i) * size_t(n + 1) + size_t(j)], z);
    }
  // Indices are stored as int16_t, so n must keep (n + 1)^2 - 1 within 32767, which means n ≤ 180.
  auto vi = [n](int i, int j) { return static_cast<int16_t>(i * (n + 1) + j); };
  // A std::map keyed by semantic name, so parts come out in name order and the same input gives
  // the same square.
  std::map<std::string, std::vector<li3V>> groups;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      // Two triangles per quad, wound so that the inside of each edge is on its left in x-z.
      const li3V tris[2] = {{vi(i, j), vi(i, j + 1), vi(i + 1, j)},
                            {vi(i + 1, j + 1), vi(i + 1, j), vi(i, j + 1)}};
      for (const li3V& t : tris) {
        const E3::Vector& a = verts[size_t(t.a)];
        const E3::Vector& b = verts[size_t(t.b)];
        const E3::Vector& c = verts[size_t(t.c)];
        float cx = (a.x + b.x + c.x) / 3, cz = (a.z + b.z + c.z) / 3;
        float cy = (a.y + b.y + c.y) / 3;
        E3::Vector u(b.x - a.x, b.y - a.y, b.z - a.z), v(c.x - a.x, c.y - a.y, c.z - a.z);
        E3::Vector nrm(u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x);
        float horiz = std::sqrt(nrm.x * nrm.x + nrm.z * nrm.z);
        // The normal's horizontal length over its vertical part is the rise over run. A vertical
        // triangle counts as slope 1e6.
        float slope = std::fabs(nrm.y) > 1e-6f ? horiz / std::fabs(nrm.y) : 1e6f;
        // Vertices are local to the cell centre, so the classifier gets world x and z by adding
        // the centre back.
        groups[classify_(cx + centre.x, cz + centre.z, cy, slope)].push_back(t);
      }
    }
  std::vector<E3::Vector> normals = vertexNormals(verts, n);

  std::list<geometry::GeometrySource*> sources;
  std::list<geometry::GeometryItem*> items;
  std::vector<std::unique_ptr<geometry::GeometrySource>> ownSources;
  std::vector<std::unique_ptr<geometry::GeometryItem>> ownItems;
  for (auto& [sem, faces] : groups) {
    // Each part keeps only the vertices its faces use, so that its bounds are its own.
    std::vector<int> index(verts.size(), -1);
    std::vector<E3::Vector> pv, pn;
    for (li3V& f : faces)
      for (int16_t* corner : {&f.a, &f.b, &f.c}) {
        int& k = index[size_t(*corner)];
        if (k < 0) {
          k = static_cast<int>(pv.size());
          pv.push_back(verts[size_t(*corner)]);
          pn.push_back(normals[size_t(*corner)]);
        }
        *corner = static_cast<int16_t>(k);
      }
    auto src = std::make_unique<geometry::GeometrySource>();
    src->setVerts(pv.data(), static_cast<int>(pv.size()), &scratch_);
    src->setNorms(pn.data(), static_cast<int>(pn.size()), &scratch_);
    src->setFaces(faces.data(), static_cast<int>(faces.size()), &scratch_);
    // The unique_ptr vectors own the sources and items until make() returns; the lists handed to
    // Square carry the raw pointers.
    auto item = std::make_unique<geometry::GeometryItem>(src.get(), 0, 0, faces.size(), pv.size(),
                                                         material(sem));
    sources.push_back(src.get());
    items.push_back(item.get());
    ownSources.push_back(std::move(src));
    ownItems.push_back(std::move(item));
  }
  // The square record itself is placed in scratch_, after its geometry.
  void* at = scratch_.AllocateBlock(sizeof(landscape::Square));
  return *::new (at) landscape::Square(level, sources, items, scratch_);
}

material::Material* SquareMaker::material(const std::string& semantic) {
  auto it = bySemantic_.find(semantic);
  if (it != bySemantic_.end()) return it->second;
  // Materials go into materials_, which make() never rolls back, so one material per semantic
  // serves every square.
  auto* m = new (materials_) material::Material();
  m->setMat(("ground_" + semantic).c_str());
  m->setSem(semantic.c_str());
  bySemantic_[semantic] = m;
  return m;
}

}  // namespace tool

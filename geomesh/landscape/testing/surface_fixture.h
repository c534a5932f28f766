// Builds surface files for tests and benchmarks: a height function of world position over an
// n x n grid per square becomes level-0 (and optionally level-1) squares through the square
// builder, with a semantic chosen per quad, and UpdateFile writes them. Squares are built in a
// scratch image in memory that lives as long as the fixture. One thread.
#pragma once

#include <functional>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "geomesh/frame/grid.h"
#include "geomesh/geometry/geometry_source.h"
#include "geomesh/landscape/square.h"
#include "geomesh/landscape/surface_file.h"
#include "geomesh/landscape/testing/grid_mesh.h"
#include "geomesh/material/material.h"
#include "misc/mmf_write.h"

namespace landscape::testing {

class SurfaceFixture {
 public:
  using Height = std::function<float(float worldX, float worldZ)>;
  // The semantic name of quad (i, j) of a square (i along x, j along z).
  using Semantic = std::function<const char*(intpoint square, int i, int j)>;

  explicit SurfaceFixture(int scratchBytes = 256 << 20) : scratch_(8) {
    scratch_.Create(nullptr, scratchBytes);
  }
  SurfaceFixture(const SurfaceFixture&) = delete;
  SurfaceFixture& operator=(const SurfaceFixture&) = delete;

  // A square of the grid at level (0 or 1; cell = square index), n x n quads.
  Square* build(intpoint cell, int level, int n, const Height& height, const Semantic& semantic) {
    const E3::Vector c = GetLevelSquarePosition(cell, GetLevelSize(level));
    GridMesh mesh = makeGridMesh(n, [&](float x, float z) { return height(x + c.x, z + c.z); });
    // One source and item per semantic, each with all vertices and the faces of its quads.
    std::map<std::string, std::vector<li3V>> groups;
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        auto& faces = groups[semantic(cell, i, j)];
        const int f = GridMesh::face(n, i, j);
        faces.push_back(mesh.faces[f]);
        faces.push_back(mesh.faces[f + 1]);
      }
    }
    std::list<geometry::GeometrySource*> sources;
    std::list<geometry::GeometryItem*> items;
    for (auto& [sem, faces] : groups) {
      // Only the vertices these faces use, so that each part's bounds are its own.
      std::vector<int> index(mesh.verts.size(), -1);
      std::vector<E3::Vector> verts;
      for (li3V& f : faces) {
        int16_t* corner[3] = {&f.a, &f.b, &f.c};
        for (int16_t* v : corner) {
          if (index[*v] < 0) {
            index[*v] = static_cast<int>(verts.size());
            verts.push_back(mesh.verts[*v]);
          }
          *v = static_cast<int16_t>(index[*v]);
        }
      }
      auto* src = new geometry::GeometrySource();
      src->setVerts(verts.data(), static_cast<int>(verts.size()), &scratch_);
      src->setFaces(faces.data(), static_cast<int>(faces.size()), &scratch_);
      std::vector<E3::Vector> up(verts.size(), E3::Vector(0, 1, 0));
      src->setNorms(up.data(), static_cast<int>(up.size()), &scratch_);
      sources.push_back(src);
      items.push_back(new geometry::GeometryItem(src, 0, 0, faces.size(), verts.size(),
                                                 material(sem.c_str())));
    }
    void* at = scratch_.AllocateBlock(sizeof(Square));
    Square* s = ::new (at) Square(level, sources, items, scratch_);
    for (auto* i : items) delete i;
    for (auto* src : sources) delete src;
    squares_.emplace_back(SquareKey(cell, level, GetLevelSize(level)), s);
    return s;
  }

  // Writes the squares built so far (and those of oldPath) to path; the failed keys and the log
  // are kept for inspection.
  void write(const std::string& path, const char* oldPath = nullptr) {
    failed.clear();
    log.clear();
    lSurfaceFile::UpdateFile(path.c_str(), oldPath, squares_, log, failed);
  }

  lSurfaceFile::SquareList& squares() { return squares_; }
  misc::mmf_write& scratch() { return scratch_; }

  // A material named after its semantic, kept in the scratch image.
  material::Material* material(const char* sem) {
    auto* m = new (scratch_) material::Material();
    m->setMat(sem);
    m->setSem(sem);
    return m;
  }

  std::string log;
  std::list<SquareKey> failed;

 private:
  misc::mmf_write scratch_;
  lSurfaceFile::SquareList squares_;
};

}  // namespace landscape::testing

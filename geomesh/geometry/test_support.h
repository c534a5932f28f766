// Helpers of the geometry tests: images released when they go, and sources and materials made
// from plain lists.
#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "geomesh/geometry/geometry_source.h"
#include "geomesh/material/material.h"
#include "misc/error.h"
#include "misc/mmf_write.h"

namespace geometry::testing {

// An unnamed image, released (not written) at the end of the test.
struct Image {
  misc::mmf_write w;
  explicit Image(int alignment = 1, int bytes = 1 << 24) : w(alignment) {
    w.Create(nullptr, bytes);
  }
  ~Image() { w.Release(); }
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
};

// The arrays of a source; empty lists stay empty arrays.
struct Mesh {
  std::vector<E3::Vector> verts;
  std::vector<li3V> faces;
  std::vector<li2V> lines;
  std::vector<E3::Vector> norms;
  std::vector<ltv2V> tverts[4];
  std::vector<uint32_t> colors;
};

inline GeometrySource* makeSource(misc::mmf_write& image, const Mesh& m) {
  AlignImage(image);
  auto* s = ::new (image) GeometrySource();
  s->setVerts(m.verts.data(), static_cast<int>(m.verts.size()), &image);
  s->setFaces(m.faces.data(), static_cast<int>(m.faces.size()), &image);
  s->setLines(m.lines.data(), static_cast<int>(m.lines.size()), &image);
  s->setNorms(m.norms.data(), static_cast<int>(m.norms.size()), &image);
  for (int c = 0; c < 4; ++c)
    s->setTVerts(c, m.tverts[c].data(), static_cast<int>(m.tverts[c].size()), &image);
  s->setColors(m.colors.data(), static_cast<int>(m.colors.size()), &image);
  return s;
}

// A material with one string parameter (type 1) when text is given.
inline material::Material* makeMaterial(misc::mmf_write& image, const char* mat, const char* sem,
                                        const char* text = nullptr) {
  AlignImage(image);
  auto* m = new (image) material::Material(mat, sem);
  if (text != nullptr) {
    m->params.allocate(1, image);
    m->params[0].type = 1;
    std::strncpy(m->params[0].text, text, sizeof m->params[0].text - 1);
  }
  return m;
}

// A quad of two triangles at (x0, z0) .. (x0 + 1, z0 + 1), vertices 0..3, at height y.
inline Mesh quad(float x0, float z0, float y = 0) {
  Mesh m;
  m.verts = {{x0, y, z0}, {x0, y, z0 + 1}, {x0 + 1, y, z0}, {x0 + 1, y, z0 + 1}};
  m.faces = {{0, 1, 2}, {3, 2, 1}};
  return m;
}

// The text of the misc::error that f throws; empty when it throws none.
inline std::string errorText(const std::function<void()>& f) {
  try {
    f();
  } catch (const misc::error& e) {
    return e.text() != nullptr ? e.text() : "";
  }
  return "";
}

}  // namespace geometry::testing

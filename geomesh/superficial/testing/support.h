// Helpers of the superficial tests and fuzz seeds: input objects of both generations made from
// the geometry test meshes, files written from them, and the brute-force point test.
#pragma once

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <list>
#include <string>
#include <vector>

#include "geomesh/geometry/test_support.h"
#include "geomesh/superficial/superficial2.h"
#include "geomesh/superficial/superficial_file.h"

namespace superficial::testing {

using geometry::testing::Image;
using geometry::testing::Mesh;

// One source of a first-generation object: a mesh and the materials of its items, the faces
// split evenly between the items (one item when one material is given).
struct Part {
  Mesh mesh;
  std::vector<material::Material*> materials;
};

// A first-generation input object, made in `in`.
inline ::lSuperficial* makeObject(misc::mmf_write& in, intpoint pos, int level, const std::vector<Part>& parts) {
  geometry::AlignImage(in);
  auto* o = ::new (in) ::lSuperficial();
  o->pos = pos;
  o->level = level;
  geometry::AlignImage(in);
  o->sources.allocate(static_cast<int>(parts.size()), in);
  for (size_t i = 0; i < parts.size(); ++i) {
    const Part& p = parts[i];
    geometry::SourceWithItems& s = o->sources[i];
    const Mesh& m = p.mesh;
    s.setVerts(m.verts.data(), static_cast<int>(m.verts.size()), &in);
    s.setFaces(m.faces.data(), static_cast<int>(m.faces.size()), &in);
    s.setLines(m.lines.data(), static_cast<int>(m.lines.size()), &in);
    s.setNorms(m.norms.data(), static_cast<int>(m.norms.size()), &in);
    const int items = static_cast<int>(p.materials.size());
    geometry::AlignImage(in);
    s.items.allocate(items, in);
    const int faces = static_cast<int>(m.faces.empty() ? m.lines.size() : m.faces.size());
    for (int k = 0; k < items; ++k) {
      const int first = faces * k / items, last = faces * (k + 1) / items;
      geometry::GeometryItem& it = s.items[k];  // set in place: a temporary could not refer here
      it.source = &s;
      it.material = p.materials[k];
      it.firstFace = first;
      it.faceCount = last - first;
      it.vertexCount = static_cast<int32_t>(m.verts.size());
    }
  }
  return o;
}

// Items of the second generation, owned by the test.
struct Items {
  std::vector<geometry::GeometryItem*> owned;
  ~Items() {
    for (auto* i : owned) delete i;
  }
  geometry::GeometryItem* add(geometry::GeometrySource* s, material::Material* m, int firstFace, int faces) {
    owned.push_back(new geometry::GeometryItem(s, firstFace, 0, faces, s->verts.count(), m));
    return owned.back();
  }
  geometry::GeometryItem* all(geometry::GeometrySource* s, material::Material* m) {
    return add(s, m, 0, s->faces.empty() ? s->lines.count() : s->faces.count());
  }
};

inline std::vector<char> readBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(f), {});
}

inline void writeBytes(const std::string& path, const std::vector<char>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Whether (x, z) lies in the closed triangle, in double precision: the oracle of the tests.
inline bool InTriangleDouble(const E3::Vector& a, const E3::Vector& b, const E3::Vector& c, double x, double z) {
  auto e = [x, z](const E3::Vector& p, const E3::Vector& q) {
    return (double(q.z) - p.z) * (x - p.x) - (z - p.z) * (double(q.x) - p.x);
  };
  return e(a, b) >= 0 && e(b, c) >= 0 && e(c, a) >= 0;
}

// Whether (x, z) lies in one of the mesh's triangles, in double precision.
inline bool InMeshDouble(const Mesh& m, double x, double z) {
  for (const li3V& f : m.faces) {
    if (InTriangleDouble(m.verts[f.a], m.verts[f.b], m.verts[f.c], x, z)) return true;
  }
  return false;
}

}  // namespace superficial::testing

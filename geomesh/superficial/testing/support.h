// Helpers of the superficial tests and seed files: input objects of both generations made from
// the geometry test meshes, files written from them, the brute-force point test, and damaged
// copies of built files.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <cstring>
#include <fstream>
#include <iterator>
#include <list>
#include <string>
#include <utility>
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

// Damaged copies of a good file of a kind File (either generation), checked as Open checks
// them: in memory aligned like a mapping, so that the sanitizers see any read past the copy.
template <class File>
class DamagedCopies {
 public:
  explicit DamagedCopies(std::vector<char> good)
      : good_(std::move(good)), buffer_((good_.size() + 7) / 8 + 1) {}

  const std::vector<char>& good() const { return good_; }

  // The copy's header when the first `size` bytes pass the check; null otherwise.
  const File* check(const std::vector<char>& bytes, size_t size, FileFault* fault = nullptr) {
    std::memcpy(buffer_.data(), bytes.data(), size);
    return File::Verify(buffer_.data(), size, fault) ? reinterpret_cast<const File*>(buffer_.data()) : nullptr;
  }

  // How many cuts at 4-byte steps pass the check.
  int cutsPassing() {
    int passed = 0;
    for (size_t cut = 0; cut < good_.size(); cut += 4) passed += check(good_, cut) != nullptr;
    return passed;
  }

  // Every 4-byte word set far outside the file (0x40000001) and moved by `nudge`; `use` runs on
  // each copy that passes the check. Gives how many far values passed.
  template <class Use>
  int bendEveryWord(int32_t nudge, Use use) {
    int farPassed = 0;
    for (size_t at = 0; at + 4 <= good_.size(); at += 4) {
      for (bool far : {true, false}) {
        std::vector<char> bytes = good_;
        uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        v = far ? 0x40000001u : v + static_cast<uint32_t>(nudge);
        std::memcpy(bytes.data() + at, &v, 4);
        const File* f = check(bytes, bytes.size());
        if (f == nullptr) continue;
        farPassed += far;
        use(*f);
      }
    }
    return farPassed;
  }

  struct Case {
    const char* name;
    size_t at;
    int32_t value;
    const char* fault;
  };
  // Each word set as given: the check names the fault at that offset, and Open (of the copy
  // written to path) gives null.
  void expectFaults(const std::string& path, std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      std::vector<char> bytes = good_;
      std::memcpy(bytes.data() + c.at, &c.value, 4);
      FileFault fault;
      EXPECT_EQ(check(bytes, bytes.size(), &fault), nullptr);
      EXPECT_EQ(fault.what, c.fault);
      EXPECT_EQ(fault.offset, c.at);
      writeBytes(path, bytes);
      misc::mmf file;
      EXPECT_EQ(File::Open(path.c_str(), file), nullptr);
    }
  }

  // A copy of the good file to change in place, then check with checkCopy.
  File* copy() {
    std::memcpy(buffer_.data(), good_.data(), good_.size());
    return reinterpret_cast<File*>(buffer_.data());
  }
  // Checks the copy as changed in place.
  bool checkCopy(FileFault* fault) { return File::Verify(buffer_.data(), good_.size(), fault); }

 private:
  std::vector<char> good_;
  std::vector<uint64_t> buffer_;
};

}  // namespace superficial::testing

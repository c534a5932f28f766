// The bytes of onlay files made from a description, for the tests and the fuzz seeds: records
// laid out one after another without padding, as an offline writer of byte-aligned records
// would, so arrays that follow an odd number of triangles lie at odd addresses. The layout
// records where each record went, so tests can damage one field on purpose.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "geomesh/frame/intpoint.h"
#include "geomesh/geometry/primitives.h"
#include "geomesh/onlay/onlay_file.h"
#include "numerix/e3_vector.h"

namespace onlay::testing {

struct Onlay {
  std::string texture;
  std::vector<E3::Vector> verts;
  std::vector<OnLayFace> faces;
  std::vector<E3::Vector> norms;  // when empty: (0, 1, 0) per vertex
  std::vector<ltv2V> tverts;      // when empty: (x, z) per vertex
  uint16_t high = 0;              // the two bytes after the vertex count
};

struct Group {
  std::string name;
  std::vector<Onlay> onlays;
};

struct Square {
  intpoint pos;
  int32_t level = 0;
  int32_t attribute = 0;
  std::vector<Group> groups;
};

// Where each record went: file offsets, groups and onlays numbered through the whole file.
struct Layout {
  uint32_t section = 0;
  std::vector<uint32_t> squares, groups, onlays;
};

// A triangle fan of n triangles around (x0, z0): n + 2 vertices, distinct per onlay.
inline Onlay fan(const std::string& texture, float x0, float z0, int n) {
  Onlay o;
  o.texture = texture;
  o.verts.push_back({x0, 0, z0});
  for (int i = 0; i <= n; ++i) o.verts.push_back({x0 + 1.0f + static_cast<float>(i), 0.5f, z0 + static_cast<float>(i % 2)});
  for (int i = 0; i < n; ++i) o.faces.push_back({0, static_cast<uint16_t>(i + 1), static_cast<uint16_t>(i + 2)});
  return o;
}

class OloBytes {
 public:
  std::vector<char> bytes;
  Layout layout;

  explicit OloBytes(const std::vector<Square>& squares, int32_t version = OnLayFile::kVersion) {
    put<int32_t>(version);
    put<int32_t>(8);
    layout.section = size();
    put<int32_t>(static_cast<int32_t>(squares.size()));
    const uint32_t table = size();
    bytes.resize(bytes.size() + 4 * squares.size());
    for (size_t i = 0; i < squares.size(); ++i) {
      const Square& s = squares[i];
      const uint32_t at = size();
      layout.squares.push_back(at);
      patch(table + 4 * i, static_cast<int32_t>(at - layout.section));
      put<intpoint>(s.pos);
      put<int32_t>(s.level);
      put<int32_t>(s.attribute);
      put<int32_t>(static_cast<int32_t>(s.groups.size()));
      const uint32_t groups = size();
      bytes.resize(bytes.size() + 4 * s.groups.size());
      for (size_t j = 0; j < s.groups.size(); ++j) {
        patch(groups + 4 * j, static_cast<int32_t>(size() - at));
        group(s.groups[j]);
      }
    }
  }

  uint32_t size() const { return static_cast<uint32_t>(bytes.size()); }
  void patch(uint32_t at, int32_t v) { std::memcpy(bytes.data() + at, &v, 4); }
  void write(const std::string& path) const { writeBytes(path, bytes); }
  static void writeBytes(const std::string& path, const std::vector<char>& data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(data.data(), static_cast<std::streamsize>(data.size()));
  }

 private:
  template <class T>
  void put(const T& v) {
    const size_t at = bytes.size();
    bytes.resize(at + sizeof v);
    std::memcpy(bytes.data() + at, &v, sizeof v);
  }
  void text(const std::string& s, size_t field) {
    const size_t at = bytes.size();
    bytes.resize(at + field, 0);
    std::memcpy(bytes.data() + at, s.data(), s.size() < field ? s.size() : field);
  }

  void group(const Group& g) {
    const uint32_t at = size();
    layout.groups.push_back(at);
    text(g.name, OnLaySquareSection::kNameSize);
    put<int32_t>(static_cast<int32_t>(g.onlays.size()));
    const uint32_t table = size();
    bytes.resize(bytes.size() + 4 * g.onlays.size());
    for (size_t k = 0; k < g.onlays.size(); ++k) {
      patch(table + 4 * k, static_cast<int32_t>(size() - at));
      onlay(g.onlays[k]);
    }
  }

  void onlay(const Onlay& o) {
    const uint32_t at = size();
    layout.onlays.push_back(at);
    const size_t n = o.verts.size();
    text(o.texture, OnLaySquareSection::kTextureSize);
    put<uint16_t>(static_cast<uint16_t>(n));
    put<uint16_t>(o.high);
    put<int32_t>(static_cast<int32_t>(o.faces.size()));
    const uint32_t offsets = size();
    bytes.resize(bytes.size() + 16);
    patch(offsets, static_cast<int32_t>(size() - at));
    for (const OnLayFace& f : o.faces) put(f);
    patch(offsets + 4, static_cast<int32_t>(size() - at));
    for (const E3::Vector& v : o.verts) put(v);
    patch(offsets + 8, static_cast<int32_t>(size() - at));
    for (size_t i = 0; i < n; ++i) put(o.norms.empty() ? E3::Vector(0, 1, 0) : o.norms[i]);
    patch(offsets + 12, static_cast<int32_t>(size() - at));
    for (size_t i = 0; i < n; ++i) put(o.tverts.empty() ? ltv2V{o.verts[i].x, o.verts[i].z} : o.tverts[i]);
  }
};

}  // namespace onlay::testing

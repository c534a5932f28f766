// Writes scene files for tests, fuzz seeds and samples: squares of groups of placements laid out
// as the reader expects (header and its offsets, then each square record with its offsets
// followed by its groups), with the file offset of every record kept so that tests can damage
// them. Plain data; one thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "geomesh/frame/intpoint.h"
#include "geomesh/scene/scene_records.h"
#include "numerix/position.h"

namespace scene::testing {

struct Group {
  std::string name;  // at most 31 characters are kept
  std::vector<cPosition> placements;
};

struct Square {
  intpoint pos;
  std::vector<Group> groups;
};

struct Written {
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> squareAt;             // file offset of each square record
  std::vector<std::vector<uint32_t>> groupAt;  // file offset of each group record, per square

  void put32(uint32_t at, int32_t v) { std::memcpy(bytes.data() + at, &v, 4); }
  int32_t get32(uint32_t at) const {
    int32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  }
  // A plain write: tests write many small files and need no durability.
  bool save(const std::string& path) const { return saveBytes(path, bytes.data(), bytes.size()); }
  static bool saveBytes(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
  }
};

inline Written writeScene(const std::vector<Square>& squares, int32_t reserved = 0) {
  Written w;
  auto grow = [&](size_t n) {
    const uint32_t at = static_cast<uint32_t>(w.bytes.size());
    w.bytes.resize(w.bytes.size() + n, 0);
    return at;
  };
  grow(sizeof(SceneFileHeader) + 4 * squares.size());
  w.put32(0, reserved);
  w.put32(4, static_cast<int32_t>(squares.size()));
  for (size_t i = 0; i < squares.size(); ++i) {
    const Square& s = squares[i];
    const uint32_t at = grow(sizeof(SceneFileHeader::Square) + 4 * s.groups.size());
    w.put32(static_cast<uint32_t>(sizeof(SceneFileHeader) + 4 * i), static_cast<int32_t>(at));
    std::memcpy(w.bytes.data() + at, &s.pos, sizeof s.pos);
    w.put32(at + 4, static_cast<int32_t>(s.groups.size()));
    w.squareAt.push_back(at);
    w.groupAt.emplace_back();
    for (size_t j = 0; j < s.groups.size(); ++j) {
      const Group& g = s.groups[j];
      const uint32_t gat = grow(sizeof(SceneFileHeader::Group) + sizeof(cPosition) * g.placements.size());
      w.put32(static_cast<uint32_t>(at + sizeof(SceneFileHeader::Square) + 4 * j), static_cast<int32_t>(gat - at));
      std::memcpy(w.bytes.data() + gat, g.name.data(), std::min<size_t>(g.name.size(), 31));
      w.put32(gat + 32, static_cast<int32_t>(g.placements.size()));
      if (!g.placements.empty())
        std::memcpy(w.bytes.data() + gat + sizeof(SceneFileHeader::Group), g.placements.data(),
                    sizeof(cPosition) * g.placements.size());
      w.groupAt.back().push_back(gat);
    }
  }
  return w;
}

// A frame with heading a (radians) at (x, y, z).
inline cPosition placement(float x, float y, float z, float a = 0) {
  cPosition p;
  p.rotY(a);
  p.p = E3::Vector(x, y, z);
  return p;
}

}  // namespace scene::testing

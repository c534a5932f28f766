// Writes road network source files (version 6) for tests, fuzz seeds and samples from a compact
// description: roads of line and arc segments (angles in degrees, cumulative lengths computed
// unless given), surface strips, centre lines, junctions, squares and scene objects. Records lie
// one after another: the header, the strips, the centre lines, the roads section and its roads,
// the junctions, the squares, and the scene last. The file offset of every record is kept so
// that tests can damage them. Plain data; one thread.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "geomesh/frame/intpoint.h"
#include "geomesh/geometry/primitives.h"
#include "geomesh/roads/roadnetwork_records.h"
#include "numerix/e3_vector.h"
#include "numerix/position.h"

namespace roads::testing {

// One segment as the writer lays it out in a 64-byte slot: kind at +0, length at +4, then start,
// end and centre at +8, +20 and +32. Radius sits at +44, the two angles at +48 and +52, and flags
// at +56. Only an arc (kind 1) uses radius and angles in the length sum.
struct SourceSeg {
  int32_t kind = 0;  // 0 line, 1 arc
  E3::Vector start, end, center;
  float radius = 0, startDeg = 0, endDeg = 0;
  uint32_t flags = 0;
  float length = -1;  // cumulative; below 0: the writer sums the x-z lengths
};

// A line segment. Its length stays -1, so the writer fills in the cumulative x-z length.
inline SourceSeg lineSeg(const E3::Vector& a, const E3::Vector& b, uint32_t flags = 0) {
  SourceSeg s;
  s.start = a;
  s.end = b;
  s.flags = flags;
  return s;
}

// An arc about c from heading a0 to heading a1 (degrees from +z towards +x, increasing).
inline SourceSeg arcSeg(const E3::Vector& c, float radius, float a0, float a1, uint32_t flags = 0) {
  // Degrees to radians. Start and end take the centre's y and lie at x = c.x + r sin(a), z = c.z +
  // r cos(a); for example a = 90 with r = 2000 about (8000, 10, 7000) gives (10000, 10, 7000).
  const double k = 3.14159265358979323846 / 180;
  SourceSeg s;
  s.kind = 1;
  s.center = c;
  s.radius = radius;
  s.startDeg = a0;
  s.endDeg = a1;
  s.start = E3::Vector(c.x + radius * static_cast<float>(std::sin(a0 * k)), c.y,
                       c.z + radius * static_cast<float>(std::cos(a0 * k)));
  s.end = E3::Vector(c.x + radius * static_cast<float>(std::sin(a1 * k)), c.y,
                     c.z + radius * static_cast<float>(std::cos(a1 * k)));
  s.flags = flags;
  return s;
}

// One surface strip record: a 72-byte head, then 12 bytes per vertex, 8 per texture vertex and 6
// per face. The head stores the three array offsets relative to the record.
struct SourceStrip {
  int32_t texture = 0;
  int32_t road = 0;  // owning road's index
  std::vector<E3::Vector> verts;
  std::vector<ltv2V> tverts;  // one per vertex; zeros when shorter
  std::vector<li3V> faces;
};

// A centre line record: the vertex count at +0, the square at +8, the vertex array offset 56 at
// +48, then 12 bytes per vertex.
struct SourceCenterLine {
  intpoint square;
  std::vector<E3::Vector> verts;
};

// Road fields go into a 64-byte head: the three counts at +0, +4 and +8, the name at +12, and
// width at +44. The two 16-bit junction indices sit at +48 and +50, and type at +52.
struct SourceRoad {
  bool present = true;  // false: offset 0 in the roads section
  std::string name;
  float width = 6;
  uint16_t startCross = 0xFFFF, endCross = 0xFFFF;
  uint32_t type = 0;
  std::vector<SourceSeg> segments;
  std::vector<int> strips;       // indices into SourceNetwork::strips; -1 gives offset 0
  std::vector<int> centerLines;  // indices into SourceNetwork::centerLines; -1 gives offset 0
};

// A road of lines through the points.
inline SourceRoad lineRoad(const std::vector<E3::Vector>& points, uint16_t startCross = 0xFFFF,
                           uint16_t endCross = 0xFFFF, const std::string& name = "road") {
  // n points give n - 1 line segments; fewer than two points give a road with no segments.
  SourceRoad r;
  r.name = name;
  r.startCross = startCross;
  r.endCross = endCross;
  for (size_t i = 0; i + 1 < points.size(); ++i) r.segments.push_back(lineSeg(points[i], points[i + 1]));
  return r;
}

// A 64-byte junction record: road count, kind and flags, then the position from +12 and the scene
// object index at +60.
struct SourceCrossroad {
  bool present = true;
  int32_t roadCount = 0;
  uint32_t kind = 0, flags = 0;
  cPosition position;
  int32_t sceneObject = -1;
};

// Sets only the position's point; the rest of cPosition keeps its default.
inline SourceCrossroad junctionAt(const E3::Vector& p, int32_t roadCount = 2, int32_t sceneObject = -1) {
  SourceCrossroad c;
  c.roadCount = roadCount;
  c.position.p = p;
  c.sceneObject = sceneObject;
  return c;
}

// A square record: the square, three 16-bit counts at +4, +6 and +8, then from +14 the road
// indices, junction indices and strip offsets, 4 bytes each.
struct SourceSquare {
  bool present = true;
  intpoint square;
  std::vector<int32_t> roads, crossroads;
  std::vector<int> strips;  // indices into SourceNetwork::strips; -1 gives offset 0
};

// Written inline in the scene section, 84 bytes per object: the name field at +0 and the position
// at +32.
struct SourceObject {
  std::string name;  // at most 31 characters kept
  cPosition position;
};

// Absent entries (present false) still take their index, so later indices line up with the
// positions in these vectors.
struct SourceNetwork {
  int32_t version = 6;
  int32_t netType = 0;
  std::string name = "test network";
  std::vector<SourceRoad> roads;
  std::vector<SourceCrossroad> crossroads;
  std::vector<SourceSquare> squares;
  std::vector<SourceObject> objects;
  std::vector<SourceStrip> strips;
  std::vector<SourceCenterLine> centerLines;
};

// The file bytes, with the offsets of the four sections and of every record. Tests change fields
// through put32, get32 and putFloat, whose offset plus 4 must lie within bytes.
struct WrittenNetwork {
  std::vector<uint8_t> bytes;
  uint32_t roadsSection = 0, crossroadsSection = 0, squaresSection = 0, sceneSection = 0;
  std::vector<uint32_t> roadAt, crossAt, squareAt, stripAt, centerLineAt;  // 0 where absent

  void put32(uint64_t at, int32_t v) { std::memcpy(bytes.data() + at, &v, 4); }
  int32_t get32(uint64_t at) const {
    int32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  }
  void putFloat(uint64_t at, float v) { std::memcpy(bytes.data() + at, &v, 4); }
  // A plain write: tests write many small files and need no durability.
  bool save(const std::string& path) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // False when the file could not be opened or the write failed.
    return static_cast<bool>(out);
  }
};

namespace detail {

class Bytes {
 public:
  explicit Bytes(std::vector<uint8_t>& b) : b_(b) {}
  // Appends n zero bytes and returns where they start, so any field left unwritten, and the slot
  // of an absent record, reads as 0.
  uint32_t grow(size_t n) {
    const auto at = static_cast<uint32_t>(b_.size());
    b_.resize(b_.size() + n, 0);
    return at;
  }
  template <class T>
  void put(uint64_t at, const T& v) {
    std::memcpy(b_.data() + at, &v, sizeof v);
  }
  // Copies at most room bytes and never a terminator. A name of exactly room characters fills the
  // field with no zero byte after it, as the 32-character corner road name does in sampleNetwork.
  void putText(uint64_t at, const std::string& s, size_t room) {
    std::memcpy(b_.data() + at, s.data(), s.size() < room ? s.size() : room);
  }

 private:
  std::vector<uint8_t>& b_;
};

}  // namespace detail

// Strips and centre lines are written first, so their offsets are known when roads and squares
// refer to them. The section offsets go into the header last, once every record is placed.
inline WrittenNetwork writeRoadNetwork(const SourceNetwork& n) {
  WrittenNetwork w;
  detail::Bytes b(w.bytes);
  b.grow(sizeof(RoadNetFileHeader));
  b.put(0, n.version);
  b.put(4, n.netType);
  // Header layout: version at +0, net type at +4, the four section offsets at +8 to +20 (filled at
  // the end), and the name from +24, with at most 127 bytes copied.
  b.putText(24, n.name, 127);

  for (const SourceStrip& s : n.strips) {
    const int32_t nv = static_cast<int32_t>(s.verts.size()), nf = static_cast<int32_t>(s.faces.size());
    // For a 3-quad strip from stripAlong (8 vertices, 6 faces) this is 72 + 96 + 64 + 36 = 268
    // bytes, with texture vertices at +168 and faces at +232.
    const uint32_t at = b.grow(72 + 20 * s.verts.size() + 6 * s.faces.size());
    w.stripAt.push_back(at);
    b.put(at + 4, s.texture);
    b.put(at + 8, nv);
    b.put(at + 12, nf);
    b.put(at + 16, s.road);
    b.put(at + 56, int32_t{72});
    b.put(at + 60, 72 + 12 * nv);
    b.put(at + 68, 72 + 20 * nv);
    for (int32_t i = 0; i < nv; ++i) {
      b.put(at + 72 + 12 * static_cast<uint32_t>(i), s.verts[static_cast<size_t>(i)]);
      if (static_cast<size_t>(i) < s.tverts.size())
        b.put(at + 72 + 12 * static_cast<uint32_t>(nv) + 8 * static_cast<uint32_t>(i), s.tverts[static_cast<size_t>(i)]);
    }
    for (int32_t i = 0; i < nf; ++i)
      b.put(at + 72 + 20 * static_cast<uint32_t>(nv) + 6 * static_cast<uint32_t>(i), s.faces[static_cast<size_t>(i)]);
  }
  for (const SourceCenterLine& c : n.centerLines) {
    const uint32_t at = b.grow(56 + 12 * c.verts.size());
    w.centerLineAt.push_back(at);
    b.put(at, static_cast<int32_t>(c.verts.size()));
    b.put(at + 8, c.square);
    b.put(at + 48, int32_t{56});
    for (size_t i = 0; i < c.verts.size(); ++i) b.put(at + 56 + 12 * i, c.verts[i]);
  }
  // A negative source index writes offset 0. A non-negative index must name an existing strip or
  // centre line.
  auto stripOffset = [&](int i) { return i >= 0 ? static_cast<int32_t>(w.stripAt[static_cast<size_t>(i)]) : 0; };
  auto lineOffset = [&](int i) { return i >= 0 ? static_cast<int32_t>(w.centerLineAt[static_cast<size_t>(i)]) : 0; };

  // The roads section is a count followed by one 4-byte slot per road, holding that road record's
  // absolute offset.
  w.roadsSection = b.grow(4 + 4 * n.roads.size());
  b.put(w.roadsSection, static_cast<int32_t>(n.roads.size()));
  for (size_t r = 0; r < n.roads.size(); ++r) {
    const SourceRoad& road = n.roads[r];
    // An absent road keeps the zero slot left by grow and gets no record.
    if (!road.present) {
      w.roadAt.push_back(0);
      continue;
    }
    const uint32_t at = b.grow(64 + 64 * road.segments.size() + 4 * (road.strips.size() + road.centerLines.size()));
    w.roadAt.push_back(at);
    b.put(w.roadsSection + 4 + 4 * r, static_cast<int32_t>(at));
    b.put(at, static_cast<int32_t>(road.segments.size()));
    b.put(at + 4, static_cast<int32_t>(road.strips.size()));
    b.put(at + 8, static_cast<int32_t>(road.centerLines.size()));
    b.putText(at + 12, road.name, 32);
    b.put(at + 44, road.width);
    b.put(at + 48, road.startCross);
    b.put(at + 50, road.endCross);
    b.put(at + 52, road.type);
    // sum accumulates the x-z length of every segment so far, so each slot's length is cumulative
    // unless the segment gives its own.
    float sum = 0;
    for (size_t k = 0; k < road.segments.size(); ++k) {
      const SourceSeg& s = road.segments[k];
      const uint32_t sa = at + 64 + 64 * static_cast<uint32_t>(k);
      if (s.kind == 1) {
        float swept = s.endDeg - s.startDeg;
        // The sweep runs in the direction of increasing heading, wrapping past 360. East's arc
        // from 180 to 90 sweeps 270 degrees: 2000 * 270 * pi / 180 ≈ 9424.8.
        if (swept < 0) swept += 360;
        sum += s.radius * swept * 3.14159265f / 180;
      } else {
        sum += std::sqrt((s.end.x - s.start.x) * (s.end.x - s.start.x) + (s.end.z - s.start.z) * (s.end.z - s.start.z));
      }
      b.put(sa, s.kind);
      // A given length replaces only this slot's value; sum still includes the segment, so later
      // computed lengths are unchanged.
      b.put(sa + 4, s.length >= 0 ? s.length : sum);
      b.put(sa + 8, s.start);
      b.put(sa + 20, s.end);
      b.put(sa + 32, s.center);
      b.put(sa + 44, s.radius);
      b.put(sa + 48, s.startDeg);
      b.put(sa + 52, s.endDeg);
      b.put(sa + 56, s.flags);
    }
    // The strip offsets follow the last segment slot, and the centre line offsets follow them.
    const uint32_t offs = at + 64 + 64 * static_cast<uint32_t>(road.segments.size());
    for (size_t k = 0; k < road.strips.size(); ++k) b.put(offs + 4 * k, stripOffset(road.strips[k]));
    for (size_t k = 0; k < road.centerLines.size(); ++k)
      b.put(offs + 4 * (road.strips.size() + k), lineOffset(road.centerLines[k]));
  }

  // Junctions and squares use the same count-plus-slots layout as roads, with 0 in the slot of an
  // absent entry.
  w.crossroadsSection = b.grow(4 + 4 * n.crossroads.size());
  b.put(w.crossroadsSection, static_cast<int32_t>(n.crossroads.size()));
  for (size_t j = 0; j < n.crossroads.size(); ++j) {
    const SourceCrossroad& c = n.crossroads[j];
    if (!c.present) {
      w.crossAt.push_back(0);
      continue;
    }
    const uint32_t at = b.grow(64);
    w.crossAt.push_back(at);
    b.put(w.crossroadsSection + 4 + 4 * j, static_cast<int32_t>(at));
    b.put(at, c.roadCount);
    b.put(at + 4, c.kind);
    b.put(at + 8, c.flags);
    b.put(at + 12, c.position);
    b.put(at + 60, c.sceneObject);
  }

  w.squaresSection = b.grow(4 + 4 * n.squares.size());
  b.put(w.squaresSection, static_cast<int32_t>(n.squares.size()));
  for (size_t q = 0; q < n.squares.size(); ++q) {
    const SourceSquare& s = n.squares[q];
    if (!s.present) {
      w.squareAt.push_back(0);
      continue;
    }
    // The square (10, 16) of sampleNetwork, with 3 roads, 2 junctions and 2 strips, takes 14 + 28
    // = 42 bytes.
    const uint32_t at = b.grow(14 + 4 * (s.roads.size() + s.crossroads.size() + s.strips.size()));
    w.squareAt.push_back(at);
    b.put(w.squaresSection + 4 + 4 * q, static_cast<int32_t>(at));
    b.put(at, s.square);
    b.put(at + 4, static_cast<uint16_t>(s.roads.size()));
    b.put(at + 6, static_cast<uint16_t>(s.crossroads.size()));
    b.put(at + 8, static_cast<uint16_t>(s.strips.size()));
    uint32_t p = at + 14;
    for (int32_t r : s.roads) b.put(p, r), p += 4;
    for (int32_t c : s.crossroads) b.put(p, c), p += 4;
    // Strip entries of a square are file offsets, unlike its road and junction entries, which are
    // indices copied as given.
    for (int i : s.strips) b.put(p, stripOffset(i)), p += 4;
  }

  // Scene objects follow the count inline, with no offset slots, so WrittenNetwork keeps only the
  // section offset for them.
  w.sceneSection = b.grow(4 + 84 * n.objects.size());
  b.put(w.sceneSection, static_cast<int32_t>(n.objects.size()));
  for (size_t k = 0; k < n.objects.size(); ++k) {
    const uint32_t at = w.sceneSection + 4 + 84 * static_cast<uint32_t>(k);
    b.putText(at, n.objects[k].name, 31);
    b.put(at + 32, n.objects[k].position);
  }

  b.put(8, static_cast<int32_t>(w.roadsSection));
  b.put(12, static_cast<int32_t>(w.crossroadsSection));
  b.put(16, static_cast<int32_t>(w.squaresSection));
  b.put(20, static_cast<int32_t>(w.sceneSection));
  return w;
}

// A strip of quads along the line a-b, 6 wide.
inline SourceStrip stripAlong(const E3::Vector& a, const E3::Vector& b, int quads, int32_t road, int32_t texture) {
  SourceStrip s;
  s.road = road;
  s.texture = texture;
  const E3::Vector d = b - a;
  const float len = std::sqrt(d.x * d.x + d.z * d.z);
  // The unit x-z normal of the line scaled by 3, so the two vertex rows lie 6 apart. A line with
  // no x-z extent falls back to the x axis.
  const E3::Vector side = len > 0 ? E3::Vector(-d.z / len * 3, 0, d.x / len * 3) : E3::Vector(3, 0, 0);
  // Builds quads + 1 cross sections, each adding the left vertex then the right, with texture v
  // equal to the section index.
  for (int i = 0; i <= quads; ++i) {
    const E3::Vector p = a + d * (static_cast<float>(i) / static_cast<float>(quads));
    s.verts.push_back(p + side);
    s.verts.push_back(p - side);
    s.tverts.push_back({0, static_cast<float>(i)});
    s.tverts.push_back({1, static_cast<float>(i)});
  }
  for (int i = 0; i < quads; ++i) {
    // Two triangles per quad over vertices k, k+1 (this section) and k+2, k+3 (the next). Indices
    // are 16-bit, so 2 * quads + 3 must stay below 32768.
    const auto k = static_cast<int16_t>(2 * i);
    s.faces.push_back({k, static_cast<int16_t>(k + 1), static_cast<int16_t>(k + 2)});
    s.faces.push_back({static_cast<int16_t>(k + 1), static_cast<int16_t>(k + 3), static_cast<int16_t>(k + 2)});
  }
  return s;
}

// A small network of every record kind: a cross of three roads at a junction in square (10, 16)
// (one of them an arc reaching into (11, 16)), a dead-end road across a square corner, a road
// slot without a record, a junction slot without a record, scene objects (one at a junction),
// strips, centre lines and squares.
inline SourceNetwork sampleNetwork() {
  SourceNetwork n;
  n.name = "Sample-roads.v6";
  const E3::Vector c(4000, 10, 5000);
  // West has two lines of x-z length 1500 and 2000, so its slots hold the cumulative lengths 1500
  // and 3500. Its second strip entry, -1, writes offset 0.
  SourceRoad west = lineRoad({E3::Vector(500, 0, 5000), E3::Vector(2000, 5, 5000), c}, 0xFFFF, 0, "west");
  west.strips = {0, -1};
  west.centerLines = {0};
  west.type = 0x01000000;
  SourceRoad north = lineRoad({c, E3::Vector(4000, 12, 9000)}, 0, 2, "north");
  north.width = 12;
  north.strips = {1};
  SourceRoad east;
  east.name = "east";
  east.startCross = 0;
  east.endCross = 7;  // past the junctions: no junction
  // The line's slot holds 4000 and the arc's holds 4000 + 9424.8 ≈ 13424.8.
  east.segments = {lineSeg(c, E3::Vector(8000, 10, 5000), 0x2), arcSeg(E3::Vector(8000, 10, 7000), 2000, 180, 90)};
  // arcSeg puts the start at heading 180, (8000 + 2000 sin 180°, 10, 7000 + 2000 cos 180°), which
  // is only near (8000, 10, 5000) in float. Setting it here makes the joint with the line exact.
  east.segments[1].start = E3::Vector(8000, 10, 5000);
  // Two lines of x-z length about 1414.2 and 1000, so the slots hold 1414.2 and 2414.2. The name
  // is exactly 32 characters and fills the road name field.
  SourceRoad corner = lineRoad({E3::Vector(9000, 0, 9000), E3::Vector(10000, 0, 10000), E3::Vector(11000, 0, 10000)},
                               0xFFFF, 0xFFFF, "corner-road-with-a-name-of-32-ch");
  SourceRoad missing;
  missing.present = false;
  n.roads = {west, north, east, missing, corner};
  // Junction 1 is made absent below but keeps its slot, so junction 2 keeps index 2, which north
  // names as its end junction.
  n.crossroads = {junctionAt(c, 3, 1), SourceCrossroad(), junctionAt(E3::Vector(4000, 12, 9000), 1, 9)};
  n.crossroads[0].kind = 4;
  n.crossroads[0].flags = 1;
  n.crossroads[1].present = false;
  n.strips = {stripAlong(E3::Vector(500, 0, 5000), c, 3, 0, 0), stripAlong(c, E3::Vector(4000, 12, 9000), 2, 1, 2)};
  // One centre line through west's three points; its index 0 is what west.centerLines names.
  n.centerLines = {{intpoint(10, 16), {E3::Vector(500, 0, 5000), E3::Vector(2000, 5, 5000), c}}};
  SourceSquare sq;
  sq.square = intpoint(10, 16);
  sq.roads = {0, 1, 2};
  sq.crossroads = {0, 2};
  sq.strips = {0, 1};
  SourceSquare empty;
  empty.present = false;
  SourceSquare far;
  far.square = intpoint(11, 16);
  far.roads = {2, 4};
  n.squares = {sq, empty, far};
  // Scene object names are cut to 31 characters; "sign_at_the_junction" has 20 and is kept whole.
  SourceObject lamp{"lamp", cPosition()};
  lamp.position.p = E3::Vector(100, 0, 200);
  SourceObject sign{"sign_at_the_junction", cPosition()};
  sign.position.p = c;
  n.objects = {lamp, sign};
  return n;
}

}  // namespace roads::testing

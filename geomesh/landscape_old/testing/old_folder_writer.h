// Writes previous-generation folders for tests, fuzz seeds and benchmarks: square records laid
// out byte for byte from current squares (as the square builder makes them from the grid meshes
// of the surface tests), sections of records, square files (".ls") and area files. Every
// function gives the bytes, so that a test may damage them before writing. Plain functions; one
// thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "geomesh/landscape/square.h"
#include "geomesh/landscape_old/land_records.h"

namespace landscape_old::testing {

using Bytes = std::vector<uint8_t>;

struct RecordOptions {
  bool neighbours = true;   // the neighbour table and bound lists, when the square has them
  bool sourceNorms = true;  // when the square has them
  bool types = true;        // when the square has them
  float scale = 1;          // vertex positions are multiplied by it (a region record: 2)
  uint16_t faceIndexForm = 0;
};

namespace detail {

inline void pad4(Bytes& b) {
  while (b.size() % 4 != 0) b.push_back(0);
}

// Appends count elements at a 4-byte boundary and gives their offset from the record's start.
template <class T>
uint32_t append(Bytes& b, const T* data, size_t count) {
  pad4(b);
  const auto off = static_cast<uint32_t>(b.size());
  const auto* p = reinterpret_cast<const uint8_t*>(data);
  b.insert(b.end(), p, p + count * sizeof(T));
  return off;
}

inline void copyName(char* field, size_t size, const char* name, size_t nameSize) {
  std::memset(field, 0, size);
  const size_t n = strnlen(name, nameSize);
  std::memcpy(field, name, n < size ? n : size);
}

}  // namespace detail

// The record of a current square at pos and level; size 10000 makes a square record, 20000 a
// region record. Each part takes its material's name as the texture and its semantic name.
inline Bytes makeRecord(const landscape::Square& s, intpoint pos, uint16_t level, uint16_t size,
                        const RecordOptions& o = {}) {
  SquareRecord r{};
  r.pos = pos;
  r.level = level;
  r.faceIndexForm = o.faceIndexForm;
  r.size = size;
  const int nv = s.verts.count(), nf = s.faces.count(), np = s.parts.count();
  r.vertexCount = static_cast<uint32_t>(nv);
  r.faceCount = static_cast<uint32_t>(nf);
  r.partCount = static_cast<uint32_t>(np);
  r.startFace = s.startFace == landscape::kNoTriangle ? 0 : s.startFace;

  std::vector<E3::Vector> verts(s.getVrts(), s.getVrts() + nv);
  for (E3::Vector& v : verts) v = E3::Vector(v.x * o.scale, v.y, v.z * o.scale);
  r.bounds = Box();
  for (const E3::Vector& v : verts) r.bounds.InsertPoint(Vector3(v.x, v.y, v.z));

  Bytes b(sizeof(SquareRecord) + sizeof(SquareRecord::Part) * static_cast<size_t>(np), 0);
  for (int i = 0; i < np; ++i) {
    const landscape::Square::Part& p = s.parts[i];
    SquareRecord::Part q{};
    const material::Material* m = p.material.get();
    if (m != nullptr) {
      detail::copyName(q.texture, sizeof q.texture, m->mat, sizeof m->mat);
      detail::copyName(q.semantic, sizeof q.semantic, m->sem, sizeof m->sem);
    }
    q.vertexCount = static_cast<uint32_t>(p.vertexCount);
    q.faceCount = static_cast<uint32_t>(p.faceCount);
    q.firstFace = static_cast<uint32_t>(p.firstFace);
    q.firstVertex = static_cast<uint32_t>(p.firstVertex);
    std::memcpy(b.data() + sizeof(SquareRecord) + sizeof q * static_cast<size_t>(i), &q, sizeof q);
  }
  r.faces = detail::append(b, s.getFaces(), static_cast<size_t>(nf));
  if (o.neighbours && s.neighbours.count() == nf && nf > 0)
    r.neighbours = detail::append(b, s.getNeighbour(), static_cast<size_t>(nf));
  r.verts = detail::append(b, verts.data(), verts.size());
  r.norms = detail::append(b, s.getNorms(), static_cast<size_t>(nv));
  std::vector<ltv2V> tv(static_cast<size_t>(nv));
  for (int i = 0; i < nv; ++i) {
    if (s.tverts[0].count() == nv) {
      tv[i] = s.tverts[0][i];
    } else {  // the cell's corners at 0 and 1
      tv[i] = ltv2V{(verts[i].x / o.scale + 5000.0f) / 10000.0f, (verts[i].z / o.scale + 5000.0f) / 10000.0f};
    }
  }
  r.tverts = detail::append(b, tv.data(), tv.size());
  if (o.sourceNorms && s.sourceNorms.count() == nv && nv > 0)
    r.sourceNorms = detail::append(b, s.getSourceNorms(), static_cast<size_t>(nv));
  if (o.neighbours) {
    for (int side = 0; side < 4; ++side) {
      const auto& list = s.boundFaces[side];
      if (list.count() <= 0) continue;
      const auto count = static_cast<uint32_t>(list.count());
      r.boundFaces[side] = detail::append(b, &count, 1);
      detail::append(b, list.data(), static_cast<size_t>(list.count()));
    }
  }
  if (o.types && s.types.count() == nf && nf > 0)
    r.types = detail::append(b, s.getTypes(), static_cast<size_t>(nf));
  detail::pad4(b);
  std::memcpy(b.data(), &r, sizeof r);
  return b;
}

// A section at file offset `at` (a multiple of 4) of the records given (an empty one: offset 0).
inline Bytes makeSection(const std::vector<Bytes>& records) {
  Bytes b;
  const auto count = static_cast<uint32_t>(records.size());
  detail::append(b, &count, 1);
  b.resize(4 + 4 * records.size(), 0);
  for (size_t i = 0; i < records.size(); ++i) {
    if (records[i].empty()) continue;
    const uint32_t off = detail::append(b, records[i].data(), records[i].size());
    std::memcpy(b.data() + 4 + 4 * i, &off, 4);
  }
  return b;
}

// A square file: version 4, then the section.
inline Bytes makeSquareFile(const std::vector<Bytes>& records, int32_t version = 4) {
  Bytes b;
  detail::append(b, &version, 1);
  const Bytes s = makeSection(records);
  b.insert(b.end(), s.begin(), s.end());
  return b;
}

struct AreaLayout {
  int32_t version = 4;
  int32_t minX = 0, maxX = 0, minZ = 0, maxZ = 0;
  // x-major, one per square (region) of the bounds; missing entries are 0.
  std::vector<uint32_t> squareStandards, regionStandards;
  uint32_t defaultSquareStandard = 0, defaultRegionStandard = 0;
  std::vector<Bytes> squareTemplates, regionTemplates;
};

// An area file: header, the two standard tables, the two template sections.
inline Bytes makeAreaFile(const AreaLayout& a) {
  LandAreaFileHeader h{};
  h.version = a.version;
  h.minX = a.minX, h.maxX = a.maxX, h.minZ = a.minZ, h.maxZ = a.maxZ;
  h.defaultSquareStandard = a.defaultSquareStandard;
  h.defaultRegionStandard = a.defaultRegionStandard;
  const size_t squares = static_cast<size_t>(a.maxX - a.minX) * static_cast<size_t>(a.maxZ - a.minZ);
  const size_t regions = static_cast<size_t>((a.maxX >> 1) - (a.minX >> 1)) *
                         static_cast<size_t>((a.maxZ >> 1) - (a.minZ >> 1));
  std::vector<uint32_t> st(squares, 0), rt(regions, 0);
  for (size_t i = 0; i < squares && i < a.squareStandards.size(); ++i) st[i] = a.squareStandards[i];
  for (size_t i = 0; i < regions && i < a.regionStandards.size(); ++i) rt[i] = a.regionStandards[i];
  Bytes b(sizeof h, 0);
  h.squareStandardOffset = detail::append(b, st.data(), st.size());
  h.regionStandardOffset = detail::append(b, rt.data(), rt.size());
  const Bytes sq = makeSection(a.squareTemplates), rg = makeSection(a.regionTemplates);
  h.squareTemplateOffset = detail::append(b, sq.data(), sq.size());
  h.regionTemplateOffset = detail::append(b, rg.data(), rg.size());
  std::memcpy(b.data(), &h, sizeof h);
  return b;
}

inline void writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The record at position i of a section inside bytes (at file offset `section`), for damaging.
inline SquareRecord* recordIn(Bytes& bytes, size_t section, uint32_t i) {
  uint32_t off = 0;
  std::memcpy(&off, bytes.data() + section + 4 + 4 * i, 4);
  return reinterpret_cast<SquareRecord*>(bytes.data() + section + off);
}

}  // namespace landscape_old::testing

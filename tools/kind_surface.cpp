// The current surface file as `geomesh info` and `geomesh verify` see it.
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "geomesh/frame/grid.h"
#include "geomesh/landscape/square.h"
#include "geomesh/landscape/surface_file.h"
#include "geomesh/landscape/surface_verify.h"
#include "misc/mmf.h"
#include "tools/build_note.h"
#include "tools/command.h"
#include "tools/file_kind.h"
#include "tools/text.h"

namespace tool {

namespace {

// Copies a fixed 32-byte name field into a string, stopping at the first NUL or after all 32 bytes
// when there is none, so a full field with no terminator is still read within its bounds.
std::string name32(const char (&text)[32]) { return std::string(text, strnlen(text, 32)); }

// Per-level counts for infoSurface: present counts the non-null square slots, unique counts the
// distinct Square objects among them, and triangles and vertices are summed over the unique ones
// only, so a square held by several slots is counted once.
struct LevelStats {
  int index, scale;
  intpoint min, max;
  int present = 0, unique = 0;
  long long triangles = 0, vertices = 0;
};

// Reads the mapped file in place as an lSurfaceFile, gathers per-level statistics and the distinct
// material and semantic pairs, then prints either one JSON object or an aligned text report; both
// paths return 0.
int infoSurface(const std::string& path, const misc::mmf& file, bool json) {
  // The mapped bytes are used directly as the file's structure with no checks here;
  // recogniseSurface has matched only the version word.
  const auto& h = *reinterpret_cast<const landscape::lSurfaceFile*>(file.getData());
  std::vector<LevelStats> levels;
  // A sorted set, so each material and semantic pair is listed once across all levels and the
  // output order is alphabetical.
  std::set<std::pair<std::string, std::string>> materials;
  for (int i = 0; i < h.levels.count(); ++i) {
    const auto& l = h.levels[i];
    LevelStats s{l.index, l.scale, l.min, l.max};
    // Cleared for each level, so a square shared by two levels counts toward the unique total of
    // both.
    std::set<const landscape::Square*> seen;
    for (int k = 0; k < l.squares.count(); ++k) {
      const landscape::Square* sq = l.squares[k].get();
      // A null slot is an empty cell and adds to no count.
      if (!sq) continue;
      ++s.present;
      // A pointer already seen on this level adds to present but not again to triangles, vertices
      // or materials.
      if (!seen.insert(sq).second) continue;
      s.triangles += sq->faces.count();
      s.vertices += sq->verts.count();
      for (int p = 0; p < sq->parts.count(); ++p)
        if (const material::Material* m = sq->parts[p].material.get())
          materials.emplace(name32(m->mat), name32(m->sem));
    }
    s.unique = static_cast<int>(seen.size());
    levels.push_back(s);
  }
  // World extents are the square indices times SQUARE_SIZE from the grid origin, with maxX and
  // maxZ taken as exclusive ends, so wx1 is the far edge of the last square; minX 0 and maxX 4
  // spans four squares from the origin.
  const float wx0 = GRID_ORIGIN_X + h.minX * SQUARE_SIZE, wx1 = GRID_ORIGIN_X + h.maxX * SQUARE_SIZE;
  const float wz0 = GRID_ORIGIN_Z + h.minZ * SQUARE_SIZE, wz1 = GRID_ORIGIN_Z + h.maxZ * SQUARE_SIZE;
  if (json) {
    std::printf("{\"file\": %s, \"format\": \"surface\", \"version\": %d, \"bytes\": %u,\n",
                jsonString(path).c_str(), h.version, file.getSize());
    std::printf(" \"squares\": {\"min\": [%d, %d], \"max\": [%d, %d]},\n", h.minX, h.minZ, h.maxX, h.maxZ);
    std::printf(" \"world\": {\"x\": [%.1f, %.1f], \"z\": [%.1f, %.1f]},\n \"levels\": [", wx0, wx1, wz0, wz1);
    for (size_t i = 0; i < levels.size(); ++i) {
      const LevelStats& s = levels[i];
      // The comma goes before every level but the first, which keeps the array valid JSON.
      std::printf("%s\n  {\"level\": %d, \"scale\": %d, \"min\": [%d, %d], \"max\": [%d, %d], "
                  "\"squares\": %d, \"unique\": %d, \"triangles\": %lld, \"vertices\": %lld}",
                  i ? "," : "", s.index, s.scale, s.min.x, s.min.y, s.max.x, s.max.y, s.present,
                  s.unique, s.triangles, s.vertices);
    }
    std::printf("],\n \"materials\": [");
    bool first = true;
    for (const auto& [mat, sem] : materials) {
      std::printf("%s{\"material\": %s, \"semantic\": %s}", first ? "" : ", ",
                  jsonString(fromCp1251(mat)).c_str(), jsonString(fromCp1251(sem)).c_str());
      first = false;
    }
    std::printf("],\n \"heights\": [");
    for (int i = 0; i < h.heights.count(); ++i) {
      const auto& g = h.heights[i];
      // top starts at 0, so a grid whose values are all negative, or that has none, reports 0.
      float top = 0;
      for (int k = 0; k < g.values.count(); ++k) top = std::max(top, g.values[k]);
      // The printed scale is the grid's position i in h.heights.
      std::printf("%s{\"scale\": %d, \"min\": [%d, %d], \"max\": [%d, %d], \"top\": %.2f}", i ? ", " : "",
                  i, g.min.x, g.min.y, g.max.x, g.max.y, top);
    }
    std::printf("],\n \"source\": ");
    BuildNote note;
    // Only a Valid note becomes an object; both Stale and None give null in JSON, while the text
    // report tells Stale apart.
    if (readBuildNote(path, file.getData(), file.getSize(), note) == NoteState::Valid) {
      std::printf("{");
      for (size_t i = 0; i < note.fields.size(); ++i)
        std::printf("%s%s: %s", i ? ", " : "", jsonString(note.fields[i].first).c_str(),
                    jsonString(note.fields[i].second).c_str());
      std::printf("}");
    } else {
      std::printf("null");
    }
    std::printf("}\n");
    return 0;
  }
  std::printf("%s: surface file, version %d, %u bytes\n", path.c_str(), h.version, file.getSize());
  // Squares are shown as inclusive ranges, hence maxX - 1, with counts maxX - minX; minX 2 and
  // maxX 6 prints 2..5 and a width of 4.
  std::printf("squares   x %d..%d, z %d..%d (%d x %d)\n", h.minX, h.maxX - 1, h.minZ, h.maxZ - 1,
              h.maxX - h.minX, h.maxZ - h.minZ);
  std::printf("world     x %.0f..%.0f m, z %.0f..%.0f m\n", wx0, wx1, wz0, wz1);
  std::printf("levels    %zu\n", levels.size());
  std::printf("  %-5s %-5s %-22s %8s %7s %10s %10s\n", "level", "scale", "cells", "squares", "unique",
              "triangles", "vertices");
  for (const LevelStats& s : levels) {
    char cells[64];
    std::snprintf(cells, sizeof cells, "(%d, %d)-(%d, %d)", s.min.x, s.min.y, s.max.x, s.max.y);
    std::printf("  %-5d %-5d %-22s %8d %7d %10lld %10lld\n", s.index, s.scale, cells, s.present, s.unique,
                s.triangles, s.vertices);
  }
  std::printf("materials %zu\n", materials.size());
  for (const auto& [mat, sem] : materials)
    std::printf("  %-32s %s\n", fromCp1251(mat).c_str(), fromCp1251(sem).c_str());
  BuildNote note;
  // In text, a Valid note prints one line per field with the "source" label on the first line
  // only; Stale names the note file instead; None prints nothing.
  switch (readBuildNote(path, file.getData(), file.getSize(), note)) {
    case NoteState::Valid:
      for (size_t i = 0; i < note.fields.size(); ++i)
        std::printf("%-9s %s: %s\n", i ? "" : "source", note.fields[i].first.c_str(),
                    note.fields[i].second.c_str());
      break;
    case NoteState::Stale:
      std::printf("source    unknown: %s describes another build\n", buildNotePath(path).c_str());
      break;
    case NoteState::None:
      break;
  }
  std::printf("heights   %d grids\n", h.heights.count());
  for (int i = 0; i < h.heights.count(); ++i) {
    const auto& g = h.heights[i];
    float top = 0;
    for (int k = 0; k < g.values.count(); ++k) top = std::max(top, g.values[k]);
    std::printf("  scale %d  cells (%d, %d)-(%d, %d)  highest %.1f m\n", i, g.min.x, g.min.y, g.max.x,
                g.max.y, top);
  }
  return 0;
}

// The version word alone: a short or damaged surface file is still named as one, and verify
// says what is wrong with it.
bool recogniseSurface(const unsigned char* data, size_t size, const std::string&) {
  // version stays -1 unless at least 4 bytes exist; memcpy reads the word without an unaligned
  // access.
  int32_t version = -1;
  if (size >= 4) std::memcpy(&version, data, 4);
  return version == landscape::lSurfaceFile::kVersion;
}

// Runs the full check from VerifySurfaceFile and, on failure, copies its message and byte offset
// into the tool's KindFault.
bool verifySurface(const misc::mmf& file, KindFault& fault) {
  landscape::SurfaceFault f;
  if (landscape::VerifySurfaceFile(file.getData(), file.getSize(), f)) return true;
  fault.what = f.what;
  fault.offset = f.offset;
  return false;
}

// A static registrar that enters this kind at startup with the name "surface", the number 10 and
// its recognise, info and verify callbacks.
const FileKindRegistrar registrar({"surface", 10, recogniseSurface, infoSurface, verifySurface});

}  // namespace

}  // namespace tool

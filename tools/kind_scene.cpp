// Scene files as `geomesh info` and `geomesh verify` see them. They carry no version word, so a
// file is taken for one by its extension (".scn" or ".scene"); its structure is then checked
// by the verifier before anything is printed.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "geomesh/scene/scene_records.h"
#include "geomesh/scene/scene_verify.h"
#include "misc/mmf.h"
#include "tools/file_kind.h"
#include "tools/text.h"

namespace tool {

namespace {

// Only the path's characters are lowered, so tail must be given in lower case. A path ending in
// ".SCENE" matches ".scene".
bool endsWithNoCase(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != tail[i]) return false;
  return true;
}

bool recogniseScene(const unsigned char*, size_t, const std::string& path) {
  // The contents are never looked at here; only the verifier inspects the structure.
  return endsWithNoCase(path, ".scn") || endsWithNoCase(path, ".scene");
}

bool verifyScene(const misc::mmf& file, KindFault& fault) {
  SceneFault f;
  if (VerifySceneFile(file.getData(), file.getSize(), f)) return true;
  fault.what = f.what;
  fault.offset = f.offset;
  return false;
}

// records is the raw count of square records, while squares keeps distinct positions, so repeated
// positions show up as more records than squares.
struct Summary {
  int records = 0;
  std::set<intpoint> squares;
  long long groups = 0, placements = 0;
  std::map<std::string, long long> types;  // placements per type name
  // The bounds start at plus and minus infinity so the first placement sets both. They are printed
  // only when there is at least one placement.
  float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
};

Summary summarise(const SceneFileHeader& h) {
  Summary s;
  s.records = h.count;
  for (int i = 0; i < h.count; ++i) {
    const SceneFileHeader::Square* q = h.square(i);
    s.squares.insert(q->pos);
    s.groups += q->groupCount;
    for (int j = 0; j < q->groupCount; ++j) {
      const SceneFileHeader::Group* g = q->group(j);
      s.placements += g->objectCount;
      // Placements are added by group name, so groups with the same name in different squares
      // merge into one type.
      s.types[g->name] += g->objectCount;
      for (int k = 0; k < g->objectCount; ++k) {
        // Only each placement's position p enters the bounds.
        const E3::Vector& p = g->placements()[k].p;
        const float v[3] = {p.x, p.y, p.z};
        for (int c = 0; c < 3; ++c) {
          s.lo[c] = std::min(s.lo[c], v[c]);
          s.hi[c] = std::max(s.hi[c], v[c]);
        }
      }
    }
  }
  return s;
}

int infoScene(const std::string& path, const misc::mmf& file, bool json) {
  const auto& h = *reinterpret_cast<const SceneFileHeader*>(file.getData());
  const Summary s = summarise(h);
  const bool placed = s.placements > 0;
  if (json) {
    std::printf("{\"file\": %s, \"format\": \"scene\", \"bytes\": %u, \"records\": %d, \"squares\": %zu, "
                "\"groups\": %lld, \"placements\": %lld,\n",
                jsonString(path).c_str(), file.getSize(), s.records, s.squares.size(), s.groups, s.placements);
    // The x bounds come from the set's first and last elements, and the y bounds from scans that
    // compare y alone.
    if (!s.squares.empty())
      std::printf(" \"square_range\": {\"min\": [%d, %d], \"max\": [%d, %d]},\n", s.squares.begin()->x,
                  std::min_element(s.squares.begin(), s.squares.end(),
                                   [](intpoint a, intpoint b) { return a.y < b.y; })->y,
                  s.squares.rbegin()->x,
                  std::max_element(s.squares.begin(), s.squares.end(),
                                   [](intpoint a, intpoint b) { return a.y < b.y; })->y);
    if (placed)
      std::printf(" \"origins\": {\"min\": [%.2f, %.2f, %.2f], \"max\": [%.2f, %.2f, %.2f]},\n", s.lo[0], s.lo[1],
                  s.lo[2], s.hi[0], s.hi[1], s.hi[2]);
    std::printf(" \"types\": [");
    bool first = true;
    // std::map yields the type names in sorted order, here and in the text list.
    for (const auto& [name, n] : s.types) {
      std::printf("%s{\"name\": %s, \"placements\": %lld}", first ? "" : ", ", jsonString(fromCp1251(name)).c_str(),
                  n);
      first = false;
    }
    std::printf("]}\n");
    return 0;
  }
  std::printf("%s: scene file, %u bytes\n", path.c_str(), file.getSize());
  std::printf("records    %d square records, %zu distinct squares\n", s.records, s.squares.size());
  std::printf("groups     %lld\n", s.groups);
  std::printf("placements %lld\n", s.placements);
  if (placed)
    std::printf("origins    x %.1f..%.1f, y %.1f..%.1f, z %.1f..%.1f m\n", s.lo[0], s.hi[0], s.lo[1], s.hi[1],
                s.lo[2], s.hi[2]);
  std::printf("types      %zu\n", s.types.size());
  for (const auto& [name, n] : s.types) std::printf("  %-32s %lld\n", fromCp1251(name).c_str(), n);
  return 0;
}

// Before the kinds recognised by a version word: a scene file has none, and its extension is the
// stronger sign when a damaged scene file happens to begin with another kind's version.
const FileKindRegistrar registrar({"scene", 5, recogniseScene, infoScene, verifyScene});

}  // namespace

}  // namespace tool

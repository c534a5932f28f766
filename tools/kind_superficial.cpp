// Superficial object files of both generations as `geomesh info` and `geomesh verify` see them:
// the first generation (version 2: one object per square and level) and the second ("sup2":
// level grids of shared square objects and semantic grids).
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "geomesh/superficial/point_grid.h"
#include "geomesh/superficial/superficial2.h"
#include "geomesh/superficial/superficial_file.h"
#include "misc/mmf.h"
#include "tools/file_kind.h"
#include "tools/text.h"

namespace tool {

namespace {

// Names are fixed 32-byte fields, and strnlen stops at 32 when there is no terminator.
std::string name32(const char* text) { return fromCp1251(std::string(text, strnlen(text, 32))); }

// Collects geometry totals, counting each geometry source once no matter how many items use it.
struct Geometry {
  std::set<const geometry::GeometrySource*> sources;
  long long triangles = 0, lines = 0, vertices = 0;

  void add(const geometry::GeometryItem& item) {
    const geometry::GeometrySource* s = item.source.get();
    // Items without a source are ignored. insert's second flag is false for a source already seen,
    // so two items on one source add its triangles only once.
    if (s == nullptr || !sources.insert(s).second) return;
    triangles += s->faces.count();
    lines += s->lines.count();
    vertices += s->verts.count();
  }
};

// Shared by both verifiers: success passes straight through, and a failure copies the fault's text
// and offset into the tool's record.
bool fault(bool ok, const superficial::FileFault& f, KindFault& out) {
  if (ok) return true;
  out.what = f.what;
  out.offset = f.offset;
  return false;
}

// First generation.

bool recogniseFirst(const unsigned char* data, size_t size, const std::string&) {
  int32_t version = -1;
  // A file shorter than four bytes keeps version at -1 and is compared with that value.
  if (size >= 4) std::memcpy(&version, data, 4);
  return version == lSuperficialFile::kVersion;
}

bool verifyFirst(const misc::mmf& file, KindFault& out) {
  superficial::FileFault f;
  return fault(lSuperficialFile::Verify(file.getData(), file.getSize(), &f), f, out);
}

int infoFirst(const std::string& path, const misc::mmf& file, bool json) {
  const auto& h = *reinterpret_cast<const lSuperficialFile*>(file.getData());
  std::map<int, int> levels;  // level -> objects
  Geometry g;
  long long items = 0;
  for (const lSuperficial& o : h.objects) {
    ++levels[o.level];
    for (const geometry::SourceWithItems& s : o.sources) {
      for (const geometry::GeometryItem& it : s.items) {
        // items counts every item, even one whose source was already counted.
        ++items;
        g.add(it);
      }
    }
  }
  std::set<std::string> semantics;
  // semantics gathers the distinct semantic names over all materials for the text summary, while
  // JSON lists each material and semantic pair instead.
  for (const material::Material& m : h.materials) semantics.insert(name32(m.sem));
  if (json) {
    std::printf("{\"file\": %s, \"format\": \"superficial\", \"version\": %d, \"bytes\": %u, \"objects\": %d,\n",
                jsonString(path).c_str(), h.version, file.getSize(), h.objects.count());
    std::printf(" \"levels\": [");
    bool first = true;
    for (const auto& [level, count] : levels) {
      std::printf("%s{\"level\": %d, \"objects\": %d}", first ? "" : ", ", level, count);
      first = false;
    }
    std::printf("],\n \"items\": %lld, \"sources\": %zu, \"triangles\": %lld, \"lines\": %lld, \"vertices\": %lld,\n",
                items, g.sources.size(), g.triangles, g.lines, g.vertices);
    std::printf(" \"materials\": [");
    for (int i = 0; i < h.materials.count(); ++i) {
      std::printf("%s{\"material\": %s, \"semantic\": %s}", i ? ", " : "", jsonString(name32(h.materials[i].mat)).c_str(),
                  jsonString(name32(h.materials[i].sem)).c_str());
    }
    std::printf("]}\n");
    return 0;
  }
  std::printf("%s: superficial file (first generation), version %d, %u bytes\n", path.c_str(), h.version,
              file.getSize());
  std::printf("objects   %d\n", h.objects.count());
  for (const auto& [level, count] : levels) std::printf("  level %d: %d squares\n", level, count);
  std::printf("geometry  %lld items, %zu sources, %lld triangles, %lld lines, %lld vertices\n", items,
              g.sources.size(), g.triangles, g.lines, g.vertices);
  std::printf("materials %d\n", h.materials.count());
  for (const material::Material& m : h.materials) std::printf("  %-32s %s\n", name32(m.mat).c_str(), name32(m.sem).c_str());
  std::printf("semantics %zu:", semantics.size());
  for (const std::string& s : semantics) std::printf(" %s", s.c_str());
  std::printf("\n");
  return 0;
}

// Second generation.

bool recogniseSecond(const unsigned char* data, size_t size, const std::string&) {
  // The file is claimed by its four-byte magic at the start.
  return size >= 4 && std::memcmp(data, superficial::lSuperficialFile::kMagic, 4) == 0;
}

bool verifySecond(const misc::mmf& file, KindFault& out) {
  superficial::FileFault f;
  return fault(superficial::lSuperficialFile::Verify(file.getData(), file.getSize(), &f), f, out);
}

// min and max are the grid bounds as stored, and cells is the number of slots. present counts
// non-null slots, and unique counts the distinct objects among them.
struct GridStats {
  intpoint min, max;
  int cells = 0, present = 0, unique = 0;
};

template <class Record>
GridStats gridStats(const Record& r) {
  // Aggregate initialisation fills min, max and cells, while present and unique start at zero.
  GridStats s{r.min, r.max, r.cells.count()};
  std::set<const void*> seen;
  // This works for any record with min, max and a cells table of pointers, here level and semantic
  // records. For example, four cells with three filled, two of which point to one object, give
  // present 3 and unique 2.
  for (const auto& p : r.cells) {
    if (p.isNull()) continue;
    ++s.present;
    seen.insert(p.get());
  }
  s.unique = static_cast<int>(seen.size());
  return s;
}

int infoSecond(const std::string& path, const misc::mmf& file, bool json) {
  const auto& h = *reinterpret_cast<const superficial::lSuperficialFile*>(file.getData());
  std::vector<GridStats> levels, semantics;
  Geometry g;
  long long entries = 0;
  // One set spans all levels, so an object shared by several cells or levels has its entries
  // counted once.
  std::set<const superficial::lSuperficial*> objects;
  for (const superficial::LevelRecord& l : h.levelRecords) {
    levels.push_back(gridStats(l));
    for (const auto& p : l.cells) {
      const superficial::lSuperficial* o = p.get();
      // Empty cells and objects already walked are skipped.
      if (o == nullptr || !objects.insert(o).second) continue;
      for (const superficial::SquareEntry& e : o->entries) {
        ++entries;
        g.add(e.item);
      }
    }
  }
  // semantics is filled in record order, so index i below matches h.semantics[i].
  for (const superficial::SemanticRecord& s : h.semantics) semantics.push_back(gridStats(s));
  // When this returns null, both outputs report that there are no point grids.
  const superficial::PointGridTable* grids = h.getPointGrids();
  if (json) {
    std::printf("{\"file\": %s, \"format\": \"superficial2\", \"version\": %d, \"bytes\": %u,\n",
                jsonString(path).c_str(), h.version, file.getSize());
    std::printf(" \"levels\": [");
    for (size_t i = 0; i < levels.size(); ++i) {
      const GridStats& s = levels[i];
      // Level records carry no name, so each record's position in the table is printed as its
      // level number.
      std::printf("%s\n  {\"level\": %zu, \"min\": [%d, %d], \"max\": [%d, %d], \"squares\": %d, \"objects\": %d}",
                  i ? "," : "", i, s.min.x, s.min.y, s.max.x, s.max.y, s.present, s.unique);
    }
    std::printf("],\n \"objects\": %zu, \"entries\": %lld, \"sources\": %zu, \"triangles\": %lld, \"lines\": %lld, "
                "\"vertices\": %lld,\n \"semantics\": [",
                objects.size(), entries, g.sources.size(), g.triangles, g.lines, g.vertices);
    for (size_t i = 0; i < semantics.size(); ++i) {
      const GridStats& s = semantics[i];
      std::printf("%s\n  {\"name\": %s, \"min\": [%d, %d], \"max\": [%d, %d], \"squares\": %d}", i ? "," : "",
                  jsonString(name32(h.semantics[i].name)).c_str(), s.min.x, s.min.y, s.max.x, s.max.y, s.present);
    }
    std::printf("],\n \"point_grids\": %s}\n", grids != nullptr ? "true" : "false");
    return 0;
  }
  std::printf("%s: superficial file (second generation, sup2), version %d, %u bytes\n", path.c_str(), h.version,
              file.getSize());
  std::printf("levels    %zu\n", levels.size());
  std::printf("  %-5s %-22s %8s %8s\n", "level", "squares", "present", "objects");
  for (size_t i = 0; i < levels.size(); ++i) {
    const GridStats& s = levels[i];
    char cells[64];
    std::snprintf(cells, sizeof cells, "(%d, %d)-(%d, %d)", s.min.x, s.min.y, s.max.x, s.max.y);
    // The bounds are formatted into one string first so the whole range fits a single 22-column
    // field.
    std::printf("  %-5zu %-22s %8d %8d\n", i, cells, s.present, s.unique);
  }
  std::printf("objects   %zu distinct, %lld entries; %zu sources, %lld triangles, %lld lines, %lld vertices\n",
              objects.size(), entries, g.sources.size(), g.triangles, g.lines, g.vertices);
  std::printf("semantics %zu\n", semantics.size());
  for (size_t i = 0; i < semantics.size(); ++i) {
    const GridStats& s = semantics[i];
    std::printf("  %-32s squares (%d, %d)-(%d, %d), %d present\n", name32(h.semantics[i].name).c_str(), s.min.x,
                s.min.y, s.max.x, s.max.y, s.present);
  }
  std::printf("point grids %s\n", grids != nullptr ? "yes" : "no (plain tests)");
  return 0;
}

// This file makes two registrations, one for the first-generation kind and one for the sup2 kind,
// each with its own recogniser, printer and verifier.
const FileKindRegistrar first({"superficial", 30, recogniseFirst, infoFirst, verifyFirst});
const FileKindRegistrar second({"superficial2", 5, recogniseSecond, infoSecond, verifySecond});

}  // namespace

}  // namespace tool

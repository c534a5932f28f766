/*
 * Builds and reads first-generation superficial files. BuildFile groups the input objects by level
 * and square in a std::map, so they are written in the order that FindBySquare's binary search
 * expects. It then copies each distinct material once, merges each group's items by format into
 * sources kept within kMaxVertices, and finally points the items at the copied materials. Open
 * maps the file and runs Verify before it hands out the header. FindByName tries a canonical name
 * through FindBySquare and then scans every object. lSemanticSquare gathers runs of consecutive
 * faces for each semantic type from level-0 objects and answers point tests from them.
 */
#include "geomesh/superficial/superficial_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "geomesh/frame/semantic.h"
#include "geomesh/superficial/name_compare.h"
#include "geomesh/superficial/triangle_test.h"
#include "misc/error.h"

namespace {

// The order of the file's objects: level, then square.
bool before(int levelA, intpoint posA, int levelB, intpoint posB) {
  // Levels compare first, then intpoint's own ordering; GroupKey, the build's grouping and
  // FindBySquare's binary search all use this, so the written order and the search order agree.
  return levelA != levelB ? levelA < levelB : posA < posB;
}

struct GroupKey {
  int level;
  intpoint pos;
  bool operator<(const GroupKey& o) const { return before(level, pos, o.level, o.pos); }
};

// Line sources get a format of their own, so they never share a merged source with triangles.
int formatOf(const geometry::GeometrySource& s) { return s.getType() | (s.lines.empty() ? 0 : 0x8000); }

// Splits the items of one format into runs whose merged vertices fit one source.
std::vector<std::list<geometry::GeometryItem*>> chunks(const std::vector<geometry::GeometryItem*>& items) {
  // out starts with one list, so it is never empty. A new list opens only when the current one is
  // non-empty and the item would pass the cap, so an item larger than kMaxVertices on its own
  // still gets a list. Negative vertex counts count as 0. With a cap of C, items of 0.6C and 0.6C
  // go to two lists.
  std::vector<std::list<geometry::GeometryItem*>> out(1);
  int64_t vertices = 0;
  for (geometry::GeometryItem* item : items) {
    const int64_t n = std::max(item->vertexCount, 0);
    if (!out.back().empty() && vertices + n > geometry::GeometrySource::kMaxVertices) {
      out.emplace_back();
      vertices = 0;
    }
    out.back().push_back(item);
    vertices += n;
  }
  return out;
}

// Parses the canonical name "%d_%d_%d" exactly; false for anything else.
bool parseName(const char* name, int& x, int& y, int& level) {
  int parts[3];
  const char* p = name;
  for (int i = 0; i < 3; ++i) {
    bool negative = *p == '-';
    if (negative) ++p;
    // Leading zeros are refused ("03" fails, "0" passes), so each accepted value has one spelling
    // apart from "-0".
    if (*p < '0' || *p > '9' || (*p == '0' && p[1] >= '0' && p[1] <= '9')) return false;
    int64_t v = 0;
    while (*p >= '0' && *p <= '9') {
      v = v * 10 + (*p++ - '0');
      // Tested after each digit, so the int64 never overflows; this also refuses -2147483648.
      if (v > INT32_MAX) return false;
    }
    parts[i] = static_cast<int>(negative ? -v : v);
    if (i < 2 && *p++ != '_') return false;
  }
  // Any trailing text, such as a fourth part, fails.
  if (*p != 0) return false;
  x = parts[0], y = parts[1], level = parts[2];
  return true;
}

}  // namespace

lSuperficial::lSuperficial() : level(0), reserved(0) { std::memset(name, 0, sizeof name); }

void lSuperficial::setSquare(intpoint p, int l) {
  pos = p;
  level = l;
  char text[40];
  // 40 bytes hold the longest text of three ints. After zeroing, at most 32 bytes are copied, so
  // short names are zero-padded and a 32-byte name has no terminator.
  std::snprintf(text, sizeof text, "%d_%d_%d", p.x, p.y, l);
  std::memset(name, 0, sizeof name);
  std::memcpy(name, text, strnlen(text, sizeof name));
}

lSuperficialFile::lSuperficialFile() : version(kVersion) {}

bool lSuperficialFile::BuildFile(std::list<lSuperficial*>& input, misc::mmf_write& w) {
  material::MaterialSet distinct;
  // A std::map keyed by GroupKey both merges the objects of one square and level and visits them
  // in file order.
  std::map<GroupKey, std::vector<lSuperficial*>> groups;
  for (lSuperficial* o : input) {
    if (o == nullptr) continue;
    groups[GroupKey{o->level, o->pos}].push_back(o);
    for (const geometry::SourceWithItems& s : o->sources) {
      for (geometry::GeometryItem& item : s.items) {
        if (!item.material.isNull()) distinct.insert(item.material.get());
      }
    }
  }

  // Each array is aligned before it is allocated, since the verifier rejects misaligned records.
  geometry::AlignImage(w);
  materials.allocate(static_cast<int>(distinct.size()), w);
  material::MaterialMap written;
  int m = 0;
  for (material::Material* mat : distinct) {
    material::Material& copy = materials[static_cast<size_t>(m++)];
    geometry::AlignImage(w);
    copy.CopyFrom(*mat, w);
    // written is keyed by the input material pointer; the final pass uses it to swap in the copy.
    written[mat] = &copy;
  }

  const int count = static_cast<int>(groups.size());
  geometry::AlignImage(w);
  objects.allocate(count, w);
  geometry::AlignImage(w);
  index.allocate(count, w);
  int k = 0;
  for (const auto& [key, group] : groups) {
    lSuperficial& out = objects[static_cast<size_t>(k)];
    out.setSquare(key.pos, key.level);
    // index[k] must name objects[k].
    index[static_cast<size_t>(k)] = &out;
    ++k;

    // The items of every source of the group, by format (ascending), in input order.
    std::map<int, std::vector<geometry::GeometryItem*>> formats;
    for (lSuperficial* o : group) {
      for (geometry::SourceWithItems& s : o->sources) {
        // Sources of one format from every object of the group share a bucket, in input order.
        std::vector<geometry::GeometryItem*>& bucket = formats[formatOf(s)];
        for (geometry::GeometryItem& item : s.items) {
          if (!item.source.isNull()) bucket.push_back(&item);
        }
      }
    }
    std::vector<std::list<geometry::GeometryItem*>> parts;
    for (auto& [format, items] : formats) {
      for (auto& c : chunks(items)) parts.push_back(std::move(c));
    }
    geometry::AlignImage(w);
    out.sources.allocate(static_cast<int>(parts.size()), w);
    geometry::ItemVector merged;
    for (size_t i = 0; i < parts.size(); ++i) {
      geometry::SourceWithItems& source = out.sources[i];
      source.BuildFromList(parts[i], w, merged);
      // A part whose items produce nothing leaves this source with an empty item array.
      if (merged.empty()) continue;
      geometry::AlignImage(w);
      source.items.allocate(static_cast<int>(merged.size()), w);
      std::copy(merged.begin(), merged.end(), source.items.begin());
    }
  }

  // Items refer to the file's one copy of each material.
  for (lSuperficial& o : objects) {
    for (geometry::SourceWithItems& s : o.sources) {
      for (geometry::GeometryItem& item : s.items) {
        // Merged items still point at the input materials until this pass; an item whose material
        // has no written copy is left with null.
        material::Material* mat = item.material.get();
        if (mat == nullptr) continue;
        auto it = written.find(mat);
        item.material = it == written.end() ? nullptr : it->second;
      }
    }
  }
  return true;
}

lSuperficialFile* lSuperficialFile::Open(const char* path, misc::mmf& file) {
  if (!file.Open(path, true)) return nullptr;
  int32_t* first = nullptr;
  // get throws the kit's bounds error when the file is shorter than the word; the cheap version
  // test rejects other files before the full Verify.
  file.get(0, first, "superficial file version");
  if (*first != kVersion || !Verify(file.getData(), file.getSize())) {
    file.Close();
    return nullptr;
  }
  // The header is the mapping itself, valid while file stays open.
  return reinterpret_cast<lSuperficialFile*>(file.getData());
}

lSuperficial* lSuperficialFile::FindBySquare(intpoint pos, int level) const {
  lSuperficial* first = objects.begin();
  lSuperficial* last = objects.end();
  // The binary search is sound only because Open verified the objects' order; it lands on the
  // first object not before (level, pos).
  lSuperficial* it = std::lower_bound(first, last, GroupKey{level, pos},
                                      [](const lSuperficial& o, const GroupKey& k) {
                                        return before(o.level, o.pos, k.level, k.pos);
                                      });
  return it != last && it->level == level && it->pos == pos ? it : nullptr;
}

lSuperficial* lSuperficialFile::FindByName(const char* name) const {
  if (name == nullptr) return nullptr;
  int x, y, level;
  // The fast path applies only to canonical names with x and y in the int16 range. The name must
  // still match, since an object's stored name may differ from its square's.
  if (parseName(name, x, y, level) && x >= INT16_MIN && x <= INT16_MAX && y >= INT16_MIN &&
      y <= INT16_MAX) {
    lSuperficial* o = FindBySquare(intpoint(x, y), level);
    if (o != nullptr && superficial::SameName(o->name, name)) return o;
  }
  // Names that are not canonical (or objects named otherwise than their square).
  for (lSuperficial& o : objects) {
    if (superficial::SameName(o.name, name)) return &o;
  }
  return nullptr;
}

bool lSuperficialFile::SortPredicate(const lSuperficial* a, const lSuperficial* b) {
  return superficial::CompareNames(a->name, b->name) < 0;
}

int lSemanticSquare::Init(intpoint square, std::list<lSuperficialFile*>& files, int* types,
                          int count) {
  // Cleared first, so a second Init replaces the runs rather than adding to them.
  runs_.clear();
  if (types == nullptr || count <= 0) return 0;
  for (lSuperficialFile* file : files) {
    const lSuperficial* o = file != nullptr ? file->FindBySquare(square, 0) : nullptr;
    if (o == nullptr) continue;
    for (const geometry::SourceWithItems& s : o->sources) {
      for (const geometry::GeometryItem& item : s.items) {
        const material::Material* mat = item.material.get();
        const geometry::GeometrySource* source = item.source.get();
        if (mat == nullptr || source == nullptr) continue;
        // sem is copied into a zero-filled buffer one byte longer, so it is terminated even when
        // the material fills its field.
        char sem[sizeof mat->sem + 1] = {};
        std::memcpy(sem, mat->sem, sizeof mat->sem);
        const int type = GetSemanticType(sem);
        if (std::find(types, types + count, type) == types + count) continue;
        std::vector<Run>& runs = runs_[type];
        // Extends the type's last run when the item continues it in the same source: a run (s, 0,
        // 2) and an item at face 2 with 1 face become (s, 0, 3). Only the last run is tried, and
        // the sum is taken in 64 bits.
        if (!runs.empty() && runs.back().source == source &&
            static_cast<int64_t>(runs.back().first) + runs.back().count == item.firstFace) {
          runs.back().count += item.faceCount;
        } else {
          runs.push_back(Run{source, item.firstFace, item.faceCount});
        }
      }
    }
  }
  return 0;
}

bool lSemanticSquare::IsPointOn(int type, float x, float z) const {
  auto it = runs_.find(type);
  if (it == runs_.end()) return false;
  for (const Run& r : it->second) {
    // True at the first run whose faces hold the point.
    if (superficial::PointInFaces(*r.source, r.first, r.count, x, z)) return true;
  }
  return false;
}

const std::vector<lSemanticSquare::Run>* lSemanticSquare::runs(int type) const {
  auto it = runs_.find(type);
  // The pointer lives in runs_ and stays valid until the next Init.
  return it == runs_.end() ? nullptr : &it->second;
}

// The builder of second-generation superficial files.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "geomesh/geometry/shared_sources.h"
#include "geomesh/material/material.h"
#include "geomesh/superficial/name_compare.h"
#include "geomesh/superficial/point_grid.h"
#include "geomesh/superficial/superficial2.h"
#include "misc/error.h"

namespace superficial {
namespace {

using geometry::GeometryItem;
using Items = std::list<GeometryItem*>;

// Releases the unnamed scratch image however the build ends.
struct ScratchImage {
  // The image is created with a null name and kScratchBytes of room, and the destructor releases
  // it whether BuildFile returns normally or throws.
  misc::mmf_write image{1};
  ScratchImage() { image.Create(nullptr, lSuperficialFile::kScratchBytes); }
  ~ScratchImage() { image.Release(); }
};

// The squares a grid covers, widened one square at a time; min inclusive, max exclusive.
struct Bounds {
  bool empty = true;
  int minX = 0, minY = 0, maxX = 0, maxY = 0;

  // The first square sets a box of exactly one square, and later squares only widen it. For
  // example, squares (10,16), (11,16) and (10,18) give min (10,16) and max (12,19).
  void add(intpoint p) {
    if (empty) {
      minX = p.x, minY = p.y, maxX = p.x + 1, maxY = p.y + 1;
      empty = false;
      return;
    }
    minX = std::min<int>(minX, p.x), minY = std::min<int>(minY, p.y);
    maxX = std::max<int>(maxX, p.x + 1), maxY = std::max<int>(maxY, p.y + 1);
  }
  // The cell count; throws when the grid cannot be stored or passes the cap.
  int cells(const char* what) const {
    // Because max is exclusive, a square at x = 32767 gives maxX = 32768 and is refused. The
    // message subtracts one so that it names the square itself.
    if (maxX > INT16_MAX || maxY > INT16_MAX)
      throw misc::error("superficial: %s reaches square (%d, %d), beyond the grid's last", what, maxX - 1, maxY - 1);
    // The count is computed in 64 bits so that it cannot overflow before the cap check. For
    // example, from (-30000,-30000) to (30001,30001) it is 60001 * 60001 = 3600120001.
    const int64_t n = (int64_t{maxX} - minX) * (int64_t{maxY} - minY);
    if (n > lSuperficialFile::kMaxCells) {
      throw misc::error("superficial: %s spans %lld cells ((%d, %d) - (%d, %d)), more than %lld", what,
                        static_cast<long long>(n), minX, minY, maxX, maxY,
                        static_cast<long long>(lSuperficialFile::kMaxCells));
    }
    return static_cast<int>(n);
  }
  // Cells are stored x-major, with the y extent as the row length. With bounds (10,16)-(12,19),
  // square (10,18) is cell 0*3+2 = 2 and (11,16) is cell 1*3+0 = 3. The result is only meaningful
  // for squares inside the bounds.
  int64_t cellOf(intpoint p) const { return (int64_t{p.x} - minX) * (int64_t{maxY} - minY) + (p.y - minY); }
  void store(intpoint& min, intpoint& max) const {
    min = intpoint(minX, minY);
    max = intpoint(maxX, maxY);
  }
};

// A square's items are ordered by grouping value, and that order fixes the order of the square
// object's entries.
struct Level {
  Bounds bounds;
  std::map<intpoint, std::map<uint32_t, Items>> squares;  // square -> grouping value -> items
};

// Only the first object recorded for a square is kept.
struct Semantic {
  Bounds bounds;
  std::map<intpoint, lSuperficial*> objects;  // the object that answers for each square
};

// The vertex format of SharedSources: line sources apart from triangle sources.
int formatOf(const geometry::GeometrySource& s) { return s.getType() | (s.hasLines() ? 0x8000 : 0); }

// Splits a group into runs whose merged vertices fit one source per format.
std::vector<Items> chunks(const Items& items) {
  // The list starts with one empty run, and vertex totals are kept per format. A new run begins
  // only when the current run is non-empty and the item would push its format past kMaxVertices;
  // at that point every total is reset. An item that is larger than the cap on its own still gets
  // a run, and a negative vertexCount counts as zero.
  std::vector<Items> out(1);
  std::map<int, int64_t> vertices;
  for (GeometryItem* item : items) {
    const int format = formatOf(*item->source);
    const int64_t n = std::max(item->vertexCount, 0);
    if (!out.back().empty() && vertices[format] + n > geometry::GeometrySource::kMaxVertices) {
      out.emplace_back();
      vertices.clear();
    }
    out.back().push_back(item);
    vertices[format] += n;
  }
  return out;
}

// A square's merged items with their keys: what a square object holds.
struct Candidate {
  // The two vectors run in parallel: keys[i] is the stored key of items[i].
  geometry::ItemVector items;
  std::vector<uint32_t> keys;

  // This is a multiply-xor hash over the count and each item's pointers, ranges, group and key. It
  // only narrows the search, and sameAs decides whether two candidates match.
  uint64_t hash() const {
    uint64_t h = 14695981039346656037ull;
    auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    mix(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
      const GeometryItem& it = items[i];
      mix(reinterpret_cast<uintptr_t>(it.source.get()));
      mix(reinterpret_cast<uintptr_t>(it.material.get()));  // one written copy per material value
      mix((uint64_t(uint32_t(it.firstFace)) << 32) | uint32_t(it.firstVertex));
      mix((uint64_t(uint32_t(it.faceCount)) << 32) | uint32_t(it.vertexCount));
      mix((uint64_t(uint16_t(it.group)) << 32) | keys[i]);
    }
    return h;
  }
  // Sources must be the same pointer, but materials are compared by value. A null material matches
  // only another null material.
  bool sameAs(const lSuperficial& o) const {
    if (o.entries.count() != static_cast<int>(items.size())) return false;
    for (size_t i = 0; i < items.size(); ++i) {
      const GeometryItem &a = items[i], &b = o.entries[i].item;
      const material::Material *ma = a.material.get(), *mb = b.material.get();
      if (a.source.get() != b.source.get() || a.firstFace != b.firstFace || a.firstVertex != b.firstVertex ||
          a.faceCount != b.faceCount || a.vertexCount != b.vertexCount || a.group != b.group ||
          keys[i] != o.entries[i].key || (ma == nullptr) != (mb == nullptr) || (ma != nullptr && *ma != *mb))
        return false;
    }
    return true;
  }
};

// The semantic name of an item's material: empty for none.
const char* semanticOf(const GeometryItem& item) {
  const material::Material* m = item.material.get();
  return m != nullptr ? m->sem : "";
}

// The upper-cased semantic name of an item; empty for none.
std::string upperSemantic(const GeometryItem& item) {
  const char* sem = semanticOf(item);
  // strnlen bounds the read to kNameSize, so a name that fills the whole field without a
  // terminator is still kept whole. Upper-casing lets names that differ only in letter case meet
  // under one key.
  std::string name(sem, strnlen(sem, kNameSize));
  for (char& c : name) c = UpperAscii(c);
  return name;
}

// The object's semantic items: its entries with bit 31, neighbours of one source joined when
// they continue each other and have the same semantic (letter case counts).
void mergeSemantic(lSuperficial& o, misc::mmf_write& w) {
  geometry::ItemVector out;  // in the arena: the items refer into the images
  for (const SquareEntry& e : o.entries) {
    // Entries without the semantic bit are skipped, so the joined list can be shorter than
    // entries.
    if ((e.key & lSuperficialFile::kSemanticKey) == 0) continue;
    const GeometryItem& it = e.item;
    if (!out.empty()) {
      GeometryItem& last = out.back();
      // A join needs the same source pointer, faces and vertices that start exactly where the last
      // item's end (checked in 64 bits), and semantic names that are byte-equal up to kNameSize.
      // When these hold, the counts are summed, the box is widened, and the center and radius are
      // rederived from the box.
      if (last.source.get() == it.source.get() &&
          int64_t{last.firstFace} + last.faceCount == it.firstFace &&
          int64_t{last.firstVertex} + last.vertexCount == it.firstVertex &&
          std::strncmp(semanticOf(last), semanticOf(it), kNameSize) == 0) {
        last.faceCount += it.faceCount;
        last.vertexCount += it.vertexCount;
        last.bounds.box.insertBox(it.bounds.box);
        last.bounds.center = last.bounds.box.center();
        last.bounds.radius = last.bounds.box.diameter() / 2;
        continue;
      }
    }
    out.push_back(it);
  }
  // The list is copied into the output image only after joining, so it is allocated at exactly the
  // joined count.
  geometry::AlignImage(w);
  o.semantic.allocate(static_cast<int>(out.size()), w);
  for (size_t i = 0; i < out.size(); ++i) o.semantic[i] = out[i];
}

}  // namespace

lSuperficialFile* lSuperficialFile::BuildFile(std::list<Source>& sources, misc::mmf_write& w) {
  // There is one slot per bit of Source::levels.
  std::vector<Level> levels(32);
  material::MaterialSet distinct;
  int highest = -1;
  for (const Source& s : sources) {
    if (s.item == nullptr || s.item->source.isNull()) continue;
    // Only items of level 0 answer point queries; the level bits group items apart.
    uint32_t key = s.key;
    // Clearing the bit on sources not on level 0 keeps their items out of every semantic list.
    if ((s.levels & 1u) == 0) key &= ~kSemanticKey;
    // The grouping value holds the key in the low bits and the level mask from bit 16 up, with the
    // level bit that would land on bit 31 dropped. For example, key kSemanticKey|1 with levels 1
    // groups as kSemanticKey|0x10001. Items with the same key but different level sets therefore
    // group apart.
    const uint32_t group = key | ((s.levels << 16) & ~kSemanticKey);
    for (int i = 0; i < 32; ++i) {
      if (((s.levels >> i) & 1u) == 0) continue;
      levels[static_cast<size_t>(i)].bounds.add(s.pos);
      levels[static_cast<size_t>(i)].squares[s.pos][group].push_back(s.item);
      highest = std::max(highest, i);
    }
    if (!s.item->material.isNull()) distinct.insert(s.item->material.get());
  }
  // Returning here, before anything is written, leaves w empty when no source lies on any level.
  if (highest < 0) return nullptr;
  // All level cell counts are checked before the header is written, so an oversize grid throws
  // before the file's structure begins.
  std::vector<int> levelCells(static_cast<size_t>(highest) + 1, 0);
  for (int i = 0; i <= highest; ++i) {
    const Level& l = levels[static_cast<size_t>(i)];
    if (!l.bounds.empty) levelCells[static_cast<size_t>(i)] = l.bounds.cells("a level");
  }

  geometry::AlignImage(w);
  // A level with no squares keeps a default record that has no cells.
  auto* header = ::new (w) lSuperficialFile();
  geometry::AlignImage(w);
  header->levelRecords.allocate(highest + 1, w);
  for (int i = 0; i <= highest; ++i) {
    const Level& l = levels[static_cast<size_t>(i)];
    if (l.bounds.empty) continue;
    LevelRecord& r = header->levelRecords[static_cast<size_t>(i)];
    l.bounds.store(r.min, r.max);
    r.cells.allocate(levelCells[static_cast<size_t>(i)], w);
  }
  geometry::AlignImage(w);
  material::MaterialMap written;
  // written maps each collected material to its copy in the output. Merge depends on it, so the
  // materials must be written before any square is assembled.
  material::WriteMaterials(distinct, w, written);

  ScratchImage scratch;
  // Merged source data gathers in the scratch image and is written to the output only once every
  // object exists.
  geometry::SharedSources shared(scratch.image);
  std::printf("Assemble\n");
  std::vector<lSuperficial*> objects;
  std::unordered_multimap<uint64_t, lSuperficial*> byHash;
  std::map<std::string, Semantic> semanticData;
  geometry::ItemVector merged;
  // Levels are visited in ascending order, and the semantic collection below relies on level 0
  // coming first.
  for (int i = 0; i <= highest; ++i) {
    Level& l = levels[static_cast<size_t>(i)];
    for (auto& [pos, groups] : l.squares) {
      Candidate c;
      for (auto& [group, items] : groups) {
        // chunks keeps each merged source within kMaxVertices, so one group may yield several
        // merged items, all of which share the group's key.
        for (const Items& part : chunks(items)) {
          shared.Merge(part, written, merged);
          for (const GeometryItem& m : merged) {
            c.items.push_back(m);
            // The mask clears bits 16-29, where the level mask was placed. For example,
            // kSemanticKey|0x10001 is stored as kSemanticKey|1.
            c.keys.push_back(group & 0xC000FFFFu);
          }
        }
      }
      const uint64_t hash = c.hash();
      lSuperficial* object = nullptr;
      // A hash match is confirmed by sameAs, and the first confirmed object is shared by this
      // square.
      for (auto [it, end] = byHash.equal_range(hash); it != end && object == nullptr; ++it) {
        if (c.sameAs(*it->second)) object = it->second;
      }
      if (object == nullptr) {
        geometry::AlignImage(w);
        object = ::new (w) lSuperficial();
        geometry::AlignImage(w);
        object->entries.allocate(static_cast<int>(c.items.size()), w);
        for (size_t k = 0; k < c.items.size(); ++k) {
          object->entries[k].item = c.items[k];
          object->entries[k].key = c.keys[k];
        }
        mergeSemantic(*object, w);
        objects.push_back(object);
        byHash.emplace(hash, object);
        std::printf(".");
      }
      groups.clear();  // merged; the lists are not needed again
      // The square's cell on this level points at the object, whether it is new or shared.
      header->levelRecords[static_cast<size_t>(i)].cells[static_cast<size_t>(l.bounds.cellOf(pos))] = object;

      // The semantic answers of a square are its level-0 object's: the semantic items of any
      // other level are a part of them (only level-0 items keep bit 31).
      for (const GeometryItem& it : object->semantic) {
        const std::string name = upperSemantic(it);
        // An unnamed item gives no record.
        if (name.empty()) continue;
        Semantic& s = semanticData[name];
        // emplace keeps the first object for each square. Because level 0 is visited first, a
        // higher level's object never replaces it, and the bounds grow only for a square seen for
        // the first time.
        if (s.objects.emplace(pos, object).second) s.bounds.add(pos);
      }
    }
  }

  // The semantic records, and right after them the table of their cells' point grids.
  const int count = static_cast<int>(semanticData.size());
  // Every semantic cell count is checked before the records block is allocated.
  std::vector<int> semanticCells;
  for (const auto& [name, s] : semanticData) semanticCells.push_back(s.bounds.cells("a semantic"));
  PointGridTable* table = nullptr;
  if (count > 0) {
    geometry::AlignImage(w);
    // One block holds count records followed directly by the point grid table. The records are
    // value-initialised, and the table gets its magic and version 0.
    char* block = static_cast<char*>(w.AllocateBlock(sizeof(SemanticRecord) * count + sizeof(PointGridTable)));
    auto* records = reinterpret_cast<SemanticRecord*>(block);
    for (int r = 0; r < count; ++r) ::new (records + r) SemanticRecord();
    table = ::new (block + sizeof(SemanticRecord) * count) PointGridTable();
    std::memcpy(table->magic, PointGridTable::kMagic, sizeof table->magic);
    table->version = 0;
    header->semantics.assign(records, count);
  }
  // The map is keyed by upper-cased name and object, so squares that share an object also share
  // one lSemanticSquare per name.
  std::map<std::pair<std::string, const lSuperficial*>, lSemanticSquare*> squares;
  int r = 0;
  for (auto& [name, s] : semanticData) {
    SemanticRecord& rec = header->semantics[static_cast<size_t>(r)];
    std::memset(rec.name, 0, sizeof rec.name);
    // The field is zero-filled first, so a name exactly as long as the field is stored without a
    // terminator.
    std::memcpy(rec.name, name.data(), std::min(name.size(), sizeof rec.name));
    s.bounds.store(rec.min, rec.max);
    rec.cells.allocate(semanticCells[static_cast<size_t>(r)], w);
    for (const auto& [pos, object] : s.objects) {
      lSemanticSquare*& square = squares[{name, object}];
      if (square == nullptr) {
        std::vector<GeometryItem*> items;
        // The square keeps pointers to the object's joined items whose upper-cased name matches
        // this record's name.
        for (GeometryItem& it : object->semantic) {
          if (upperSemantic(it) == name) items.push_back(&it);
        }
        square = ::new (w) lSemanticSquare();
        square->items.allocate(static_cast<int>(items.size()), w);
        for (size_t k = 0; k < items.size(); ++k) square->items[k] = items[k];
      }
      rec.cells[static_cast<size_t>(s.bounds.cellOf(pos))] = square;
    }
    ++r;
  }

  // The merged sources reach the output only at this point. Redirect then points every entry and
  // semantic item at its written copy, and the lSemanticSquare pointers reach those same items.
  // This must all happen before the scratch image is released on return.
  shared.Write(w);
  for (lSuperficial* o : objects) {
    for (SquareEntry& e : o->entries) shared.Redirect(e.item);
    for (GeometryItem& it : o->semantic) shared.Redirect(it);
  }

  // Grids are built after the redirect, so they see the final items. Each lSemanticSquare gets one
  // grid, which every cell naming it reuses, and empty cells are left unset.
  if (table != nullptr) {
    table->grids.allocate(count, w);
    std::map<const lSemanticSquare*, PointGrid*> grids;
    for (int k = 0; k < count; ++k) {
      const SemanticRecord& rec = header->semantics[static_cast<size_t>(k)];
      misc::vector<misc::ptr<PointGrid>>& cells = table->grids[static_cast<size_t>(k)];
      cells.allocate(rec.cells.count(), w);
      for (int c = 0; c < rec.cells.count(); ++c) {
        const lSemanticSquare* s = rec.cells[static_cast<size_t>(c)].get();
        if (s == nullptr) continue;
        auto [it, fresh] = grids.emplace(s, nullptr);
        if (fresh) it->second = PointGrid::Build(*s, w);
        cells[static_cast<size_t>(c)] = it->second;
      }
    }
  }
  return header;
}

}  // namespace superficial

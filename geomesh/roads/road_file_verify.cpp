// The structural check of built road files and their opening. One pass over the records, no
// recursion: the arrays of roads, junctions and objects first, then every record's references.
// Every array and square record visited is charged to a budget of the file's size, so that
// arrays shared between records cannot make the pass longer than linear in the file's size.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "geomesh/roads/road_file.h"
#include "geomesh/roads/road_file_verify.h"
#include "geomesh/roads/square_cells.h"
#include "geomesh/superficial/superficial2.h"
#include "misc/verify.h"

namespace roads {
namespace {

// Offsets of the two anchors inside a road.
constexpr size_t kStartAt = offsetof(Road, start), kEndAt = offsetof(Road, end);

// Each of the three axes must be finite; a NaN or an infinity in any one of them fails the check.
bool finite(const E3::Vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Walks a road-file image once and stops at the first fault, which fail() records in fault_. Every
// check returns false right after fail(), so each caller can just pass the false upward. Each
// array and square record is charged to budget_ as it is visited.
class Checker {
 public:
  // A null base makes size_ zero, so run() fails at the header-size test before anything is read.
  // The budget starts at the file's size, so the bytes charged in total can never pass it.
  Checker(const uint8_t* base, size_t size, RoadFileFault& fault)
      : base_(base), size_(base != nullptr ? size : 0), image_(base, size_), budget_(size_), fault_(fault) {}

  // The order matters. The three top-level arrays are checked to lie in the file before roads_,
  // cross_ and objects_ are taken from them. Junctions run before roads because road() reads
  // listed_, which junction() fills. The grid and the cell table come last because they look
  // records up in roads_ and cross_.
  bool run() {
    if (size_ < sizeof(lRoadFile)) return fail(base_, "the header needs 188 bytes, the file has %zu", size_);
    const lRoadFile& h = *reinterpret_cast<const lRoadFile*>(base_);
    if (std::memcmp(h.magic, lRoadFile::kMagic, 4) != 0) return fail(h.magic, "the magic is not \"rn2 \"");
    if (h.version.get() != lRoadFile::kVersion) return fail(&h.version, "version %d", h.version.get());
    // These three arrays are charged here, once, so the loops below walk their elements without
    // charging them again.
    if (!array(h.roads, "roads") || !array(h.crossroads, "junctions") || !array(h.objects, "objects")) return false;
    // An empty road array has no data for a count to sit in front of, so the prefix is only read
    // when there are roads.
    if (!h.roads.empty() && !roadPrefix(h.roads)) return false;
    roads_ = h.roads.empty() ? nullptr : h.roads.data();
    roadCount_ = h.roads.empty() ? 0 : h.roads.count();
    cross_ = h.crossroads.empty() ? nullptr : h.crossroads.data();
    crossCount_ = h.crossroads.empty() ? 0 : h.crossroads.count();
    objects_ = h.objects.empty() ? nullptr : h.objects.data();
    objectCount_ = h.objects.empty() ? 0 : h.objects.count();
    // Two flags per road: slot 2i is road i's start and 2i+1 its end. For example, the end of road
    // 3 is slot 7.
    listed_.assign(static_cast<size_t>(roadCount_) * 2, 0);

    for (int j = 0; j < crossCount_; ++j)
      if (!junction(j)) return false;
    for (int i = 0; i < roadCount_; ++i)
      if (!road(i)) return false;
    for (int k = 0; k < objectCount_; ++k) {
      const SceneObject& o = objects_[k];
      // An object's road and junction may each be null; when set, each must point exactly at an
      // element of its array.
      if (!element(o.road, roads_, roadCount_, "object %d: its road is not a road of the file", k) ||
          !element(o.cross, cross_, crossCount_, "object %d: its junction is not a junction of the file", k))
        return false;
    }
    if (!grid(h) || !cellTable(h)) return false;
    return surfaceObjects(h);
  }

 private:
  // Formats the message into a 256-byte buffer, so longer text is cut by vsnprintf. It records
  // where the fault is relative to base_ and always returns false, so callers can write return
  // fail(...).
  bool fail(const void* where, const char* format, ...) __attribute__((format(printf, 3, 4))) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    fault_.what = text;
    const uintptr_t a = reinterpret_cast<uintptr_t>(where), b = reinterpret_cast<uintptr_t>(base_);
    // A location inside [base_, base_ + size_] gives its distance from base_, for example 40 for
    // base_ + 40. Anything before base_ or past the end is recorded as 0.
    fault_.offset = a >= b && a - b <= size_ ? a - b : 0;
    return false;
  }

  // Charges bytes to the budget; false when it is spent.
  bool charge(uint64_t bytes, const void* where) {
    // Comparing before subtracting keeps the unsigned budget from wrapping below zero.
    if (bytes > budget_) return fail(where, "records and arrays shared beyond the file's size");
    budget_ -= bytes;
    return true;
  }

  // The vector and its elements lie inside the file and are charged.
  template <class T>
  bool array(const misc::vector<T>& v, const char* what) {
    // The vector's storage must lie in the file. It is charged count times element size, so an
    // array that two records share is paid for twice; this is how the budget bounds sharing.
    if (!image_.elements(v)) return fail(&v, "%s: %d elements do not fit the file", what, v.count());
    return v.empty() || charge(static_cast<uint64_t>(v.count()) * sizeof(T), &v);
  }

  // An array of roads carries its count in the 4 bytes before it.
  bool roadPrefix(const misc::vector<Road>& v) {
    // The 4 bytes before the array must be inside the file too. memcpy reads them whatever their
    // alignment, which matters because records can sit at odd addresses.
    const uint8_t* prefix = reinterpret_cast<const uint8_t*>(v.data()) - 4;
    int32_t n = 0;
    if (!image_.range(prefix, 4)) return fail(&v, "roads: the count before the array lies outside the file");
    std::memcpy(&n, prefix, 4);
    if (n != v.count()) return fail(prefix, "roads: %d before the array of %d", n, v.count());
    return true;
  }

  // p is null or points at an element of the n records from first.
  template <class T>
  bool element(const misc::ptr<T>& p, const T* first, int n,
               const char* format, int index) {
    // Null is accepted. Otherwise indexOf must find p at the exact start of one of the n records.
    if (p.isNull() || indexOf(p.get(), first, n) >= 0) return true;
    return fail(&p, format, index);
  }

  template <class T>
  static int64_t indexOf(const T* p, const T* first, int n) {
    if (first == nullptr) return -1;
    const uintptr_t a = reinterpret_cast<uintptr_t>(p), b = reinterpret_cast<uintptr_t>(first);
    if (a < b || (a - b) % sizeof(T) != 0 || (a - b) / sizeof(T) >= static_cast<uint64_t>(n)) return -1;
    return static_cast<int64_t>((a - b) / sizeof(T));
  }

  // Charges the link array, then requires every non-null object pointer to be an element of the
  // file's objects. A null link is allowed.
  bool objectLinks(const misc::vector<RoadSceneObject>& v, const char* what, int index) {
    if (!image_.elements(v)) return fail(&v, "%s %d: its %d objects do not fit the file", what, index, v.count());
    if (v.empty()) return true;
    if (!charge(static_cast<uint64_t>(v.count()) * sizeof(RoadSceneObject), &v)) return false;
    for (const RoadSceneObject& o : v)
      if (!o.object.isNull() && indexOf(o.object.get(), objects_, objectCount_) < 0)
        return fail(&o.object, "%s %d: an object link names no object of the file", what, index);
    return true;
  }

  // The checks that depend on the junction's kind are handed to crossTypes_, which supplies the
  // text and the location for the message.
  bool junction(int j) {
    const Crossroad& c = cross_[j];
    std::string what;
    const void* where = nullptr;
    if (!crossTypes_.check(c, what, where)) return fail(where, "junction %d %s", j, what.c_str());
    if (!objectLinks(c.objects, "junction", j)) return false;
    if (!image_.elements(c.anchors))
      return fail(&c.anchors, "junction %d: its %d road ends do not fit the file", j, c.anchors.count());
    if (c.anchors.empty()) return true;
    // Anchor entries are charged at 4 bytes each.
    if (!charge(static_cast<uint64_t>(c.anchors.count()) * 4, &c.anchors)) return false;
    for (const misc::ptr<RoadAnchor>& a : c.anchors) {
      // A road end is the start or the end anchor inside a road of the file.
      const uintptr_t at = reinterpret_cast<uintptr_t>(a.get()), first = reinterpret_cast<uintptr_t>(roads_);
      // A road end must fall inside the roads array at offset kStartAt or kEndAt within one road.
      // If a Road were 100 bytes and kEndAt 60, an anchor at roads_ + 260 would be road 2's end,
      // slot 5.
      const bool inRoads = roads_ != nullptr && !a.isNull() && at >= first &&
                           (at - first) / sizeof(Road) < static_cast<uint64_t>(roadCount_);
      const size_t within = inRoads ? (at - first) % sizeof(Road) : 0;
      if (!inRoads || (within != kStartAt && within != kEndAt))
        return fail(&a, "junction %d: a road end is not the end of a road of the file", j);
      const size_t slot = (at - first) / sizeof(Road) * 2 + (within == kEndAt ? 1 : 0);
      // The road end must name this junction back, so the link holds both ways.
      if (a.get()->cross.get() != &c)
        return fail(&a, "junction %d: lists an end of road %zu that names another junction", j, slot / 2);
      // listed_ catches an end listed twice, whether by this junction or by another one.
      if (listed_[slot]) return fail(&a, "junction %d: lists an end of road %zu twice", j, slot / 2);
      listed_[slot] = 1;
    }
    return true;
  }

  // Both anchors must point back at this road, and each must be on its own side: start as start,
  // end as end.
  bool road(int i) {
    const Road& r = roads_[i];
    if (r.start.road.get() != &r || !r.start.isStart() || r.end.road.get() != &r || !r.end.isEnd())
      return fail(&r.start, "road %d: its ends are not its own", i);
    for (int e = 0; e < 2; ++e) {
      const RoadAnchor& a = e == 0 ? r.start : r.end;
      if (!element(a.cross, cross_, crossCount_, "road %d: an end names no junction of the file", i)) return false;
      // An end that names a junction must have been listed by it in junction(). Together with the
      // back-reference test there, this makes the two relations match exactly.
      if (!a.cross.isNull() && !listed_[static_cast<size_t>(i) * 2 + static_cast<size_t>(e)])
        return fail(&a.cross, "road %d: its junction does not list the end that names it", i);
    }
    if (!objectLinks(r.objects, "road", i)) return false;
    if (!array(r.segments, "segments")) return false;
    for (const Segment& s : r.segments) {
      // Every stored number of a segment, including its centre, radius, angles and length, must be
      // finite.
      if (!finite(s.startPoint) || !finite(s.endPoint) || !finite(s.center) || !std::isfinite(s.radius.get()) ||
          !std::isfinite(s.startAngle.get()) || !std::isfinite(s.endAngle.get()) || !std::isfinite(s.length.get()))
        return fail(&s, "road %d: segment %lld is not finite", i, static_cast<long long>(&s - r.segments.data()));
    }
    return true;
  }

  // Slots are in x-major order: slot k is square (lo.x + k / rows, lo.y + k % rows). With bounds
  // (10, 16)–(11, 18), rows is 2 and slot 1 is (10, 17). The products use 64 bits so bounds far
  // apart cannot overflow. With zero cells the loop never divides by rows.
  bool grid(const lRoadFile& h) {
    const intpoint lo = h.minSquare, hi = h.maxSquare;
    if (hi.x < lo.x || hi.y < lo.y)
      return fail(&h.minSquare, "square bounds (%d, %d) - (%d, %d) are inverted", lo.x, lo.y, hi.x, hi.y);
    const int64_t rows = int64_t{hi.y} - lo.y;
    const int64_t cells = (int64_t{hi.x} - lo.x) * rows;
    // The count is matched against the bounds before array(), so the charge and the element check
    // both cover exactly the expected slots.
    if (h.squares.count() != cells)
      return fail(&h.squares, "%d square slots for bounds of %lld squares", h.squares.count(),
                  static_cast<long long>(cells));
    if (!array(h.squares, "square slots")) return false;
    for (int64_t k = 0; k < cells; ++k) {
      const misc::ptr<Square>& slot = h.squares[static_cast<size_t>(k)];
      if (slot.isNull()) continue;
      const Square* sq = slot.get();
      // The square record itself must lie in the file before any of its fields are read.
      if (!image_.range(sq, sizeof(Square))) return fail(&slot, "square slot %lld: outside the file", static_cast<long long>(k));
      const intpoint want(static_cast<int>(lo.x + k / rows), static_cast<int>(lo.y + k % rows));
      if (sq->square.get() != want)
        return fail(&slot, "square slot %lld holds square (%d, %d), not (%d, %d)", static_cast<long long>(k),
                    sq->square.get().x, sq->square.get().y, want.x, want.y);
      // Each filled slot charges its square, so slots that point at one shared square each pay for
      // it.
      if (!charge(sizeof(Square), sq) || !square(*sq)) return false;
    }
    return true;
  }

  bool square(const Square& sq) {
    const intpoint at = sq.square;
    if (!array(sq.links, "square links") || !array(sq.crossroads, "square junctions")) return false;
    for (const RoadLink& l : sq.links) {
      const int64_t r = indexOf(l.road.get(), roads_, roadCount_);
      if (r < 0) return fail(&l.road, "square (%d, %d): a link names no road of the file", at.x, at.y);
      const int segments = roads_[r].getSegmentCount();
      if (!array(l.segmentIndices, "link indices") || !array(l.segmentBits.words, "link bits")) return false;
      const int bits = l.segmentBits.bitCount;
      const int words = l.segmentBits.words.empty() ? 0 : l.segmentBits.words.count();
      // Each word holds 32 bits, so for example 40 bits need at least 2 words. A negative count is
      // rejected.
      if (bits < 0 || static_cast<int64_t>(bits) > int64_t{32} * words)
        return fail(&l.segmentBits, "square (%d, %d): %d bits in %d words", at.x, at.y, bits, words);
      for (const misc::unaligned<int32_t>& index : l.segmentIndices) {
        const int32_t v = index;
        // An index must be below both the road's segment count and the bit count, so the bitset
        // has a bit for every listed segment.
        if (v < 0 || v >= segments || v >= bits)
          return fail(&index, "square (%d, %d): segment %d of a road of %d segments and %d bits", at.x, at.y, v,
                      segments, bits);
      }
    }
    // Unlike object links, junction entries of a square may not be null.
    for (const misc::ptr<Crossroad>& c : sq.crossroads)
      if (c.isNull() || indexOf(c.get(), cross_, crossCount_) < 0)
        return fail(&c, "square (%d, %d): a junction entry names no junction of the file", at.x, at.y);
    return true;
  }

  // The surface-object table: a superficial file of its own inside the image, which refers only
  // to what follows its header.
  bool surfaceObjects(const lRoadFile& h) {
    if (h.superficial.isNull()) return true;
    const auto* table = reinterpret_cast<const uint8_t*>(h.superficial.get());
    if (!image_.range(table, sizeof(superficial::lSuperficialFile)))
      return fail(&h.superficial, "the surface-object table lies outside the file");
    superficial::FileFault f;
    // The table's own check sees only the bytes from the table to the end of the file. Its fault
    // offset is therefore relative to the table, which is why table + f.offset maps it back into
    // this file.
    const size_t rest = size_ - static_cast<size_t>(table - base_);
    if (superficial::lSuperficialFile::Verify(table, rest, &f)) return true;
    return fail(table + f.offset, "surface-object table: %s", f.what.c_str());
  }

  // The reserved field may hold a cell index: one entry per square slot, in the same order. Only
  // slots that hold a square may have cells.
  bool cellTable(const lRoadFile& h) {
    if (h.reserved.isNull()) return true;
    const SquareCellTable* t = h.reserved.get();
    // record() checks both that the table lies in the file and that it is aligned.
    if (!image_.record(t)) return fail(&h.reserved, "the square cell index lies outside the file or is not aligned");
    if (std::memcmp(t->magic, SquareCellTable::kMagic, 4) != 0 || t->version != SquareCellTable::kVersion)
      return fail(t, "the square cell index has another magic or version");
    if (t->cells.count() != h.squares.count())
      return fail(&t->cells, "%d square cells for %d square slots", t->cells.count(), h.squares.count());
    if (!charge(sizeof *t, t) || !array(t->cells, "square cells")) return false;
    for (int k = 0; k < t->cells.count(); ++k) {
      const misc::ptr<SquareCells>& p = t->cells[static_cast<size_t>(k)];
      if (p.isNull()) continue;
      const Square* sq = h.squares[static_cast<size_t>(k)].get();
      if (sq == nullptr) return fail(&p, "square cells %d: for an empty slot", k);
      if (!image_.record(p.get())) return fail(&p, "square cells %d: outside the file or not aligned", k);
      if (!charge(sizeof(SquareCells), p.get()) || !squareCells(*p.get(), *sq, k)) return false;
    }
    return true;
  }

  bool squareCells(const SquareCells& c, const Square& sq, int k) {
    // Each side must be between 1 and kMaxSide cells.
    if (c.nx < 1 || c.nx > SquareCells::kMaxSide || c.nz < 1 || c.nz > SquareCells::kMaxSide)
      return fail(&c.nx, "square cells %d: %d x %d cells", k, c.nx, c.nz);
    // The tests are written as !(x > 0) and !(a <= b) so that NaN, which fails every comparison,
    // is rejected as well.
    if (!std::isfinite(c.x0) || !std::isfinite(c.z0) || !(c.cell > 0) || !std::isfinite(c.cell) || !(c.inv > 0) ||
        !std::isfinite(c.inv) || !(c.maxLength >= 0) || !std::isfinite(c.maxLength) || !(c.maxWidth >= 0) ||
        !std::isfinite(c.maxWidth) || !(c.bounds.x0 <= c.bounds.x1) || !(c.bounds.z0 <= c.bounds.z1) ||
        !std::isfinite(c.bounds.x0) || !std::isfinite(c.bounds.x1) || !std::isfinite(c.bounds.z0) ||
        !std::isfinite(c.bounds.z1))
      return fail(&c, "square cells %d: placement is not finite", k);
    // The copies of the links and of the listed segments hold what the plain walk reads.
    const int links = sq.links.empty() ? 0 : sq.links.count();
    if (c.links.count() != links)
      return fail(&c.links, "square cells %d: %d link copies for %d links", k, c.links.count(), links);
    if (!array(c.links, "square cell links")) return false;
    uint64_t total = 0;
    for (int l = 0; l < links; ++l) {
      const RoadLink& link = sq.links[static_cast<size_t>(l)];
      const LinkInfo& copy = c.links[static_cast<size_t>(l)];
      const Box box = link.box;
      const float width = link.road->width;
      // memcmp compares bit patterns, so a copy that is equal in value but differs in bits, such
      // as -0 against +0, fails.
      if (std::memcmp(&copy.box, &box, sizeof box) != 0 || std::memcmp(&copy.width, &width, 4) != 0 ||
          copy.road.get() != link.road.get())
        return fail(&copy, "square cells %d: the copy of link %d differs from it", k, l);
      total += static_cast<uint64_t>(link.segmentIndices.empty() ? 0 : link.segmentIndices.count());
    }
    // There is one slot per listed segment across all links, in link order and then in listing
    // order. The loop below walks them with a single running n.
    if (static_cast<uint64_t>(c.slots.count()) != total)
      return fail(&c.slots, "square cells %d: %d segment copies for %llu listed segments", k, c.slots.count(),
                  static_cast<unsigned long long>(total));
    if (!array(c.slots, "square cell segments")) return false;
    size_t n = 0;
    for (int l = 0; l < links; ++l) {
      const RoadLink& link = sq.links[static_cast<size_t>(l)];
      const Road& road = *link.road.get();
      for (const misc::unaligned<int32_t>& listed : link.segmentIndices) {
        const SlotInfo& s = c.slots[n++];
        const int32_t index = listed;
        const Segment* want =
            index >= 0 && index < road.getSegmentCount() ? &road.segments[static_cast<size_t>(index)] : nullptr;
        if (s.link != static_cast<uint32_t>(l) || s.index != index || s.segment.get() != want)
          return fail(&s, "square cells %d: the copy of listed segment %zu differs from it", k, n - 1);
      }
    }
    // starts holds one more entry than there are cells: cell i's references are refs[starts[i]] up
    // to refs[starts[i + 1]]. For 2 x 2 cells that is 5 starts, the first 0 and the last equal to
    // the number of references.
    const int64_t cells = int64_t{c.nx} * c.nz;
    if (c.starts.count() != cells + 1)
      return fail(&c.starts, "square cells %d: %d cell starts for %lld cells", k, c.starts.count(),
                  static_cast<long long>(cells));
    if (!array(c.starts, "square cell starts") || !array(c.refs, "square cell lists")) return false;
    const uint32_t refs = static_cast<uint32_t>(c.refs.empty() ? 0 : c.refs.count());
    if (c.starts[0] != 0 || c.starts[static_cast<size_t>(cells)] != refs)
      return fail(&c.starts, "square cells %d: the cell lists do not cover the %u references", k, refs);
    for (int64_t i = 0; i < cells; ++i) {
      const uint32_t first = c.starts[static_cast<size_t>(i)], last = c.starts[static_cast<size_t>(i) + 1];
      // Starts must not decrease and must not pass the number of references.
      if (last < first || last > refs)
        return fail(&c.starts[static_cast<size_t>(i) + 1], "square cells %d: cell %lld ends before it starts", k,
                    static_cast<long long>(i));
      for (uint32_t r = first; r < last; ++r) {
        const uint32_t slot = c.refs[r].slot;
        // Within one cell, slots must strictly increase, which rules out duplicates, and each must
        // be below total.
        if (slot >= total || (r > first && slot <= c.refs[r - 1].slot))
          return fail(&c.refs[r], "square cells %d: cell %lld lists %u out of order or past %llu segments", k,
                      static_cast<long long>(i), slot, static_cast<unsigned long long>(total));
      }
    }
    return true;
  }

  const uint8_t* base_;
  size_t size_;
  misc::verifier image_;
  // Bytes still allowed to be charged; it only decreases.
  uint64_t budget_;
  RoadFileFault& fault_;
  // Members are built in the order they are declared, so image_ and size_ are ready before this
  // one uses them.
  detail::CrossTypeCheck crossTypes_{image_, size_};
  const Road* roads_ = nullptr;
  const Crossroad* cross_ = nullptr;
  const SceneObject* objects_ = nullptr;
  int roadCount_ = 0, crossCount_ = 0, objectCount_ = 0;
  std::vector<uint8_t> listed_;  // per road end: listed by its junction
};

}  // namespace

// A null fault pointer sends the report into a local that is thrown away, leaving only the result.
bool lRoadFile::Verify(const void* data, size_t size, RoadFileFault* fault) {
  RoadFileFault ignored;
  return Checker(static_cast<const uint8_t*>(data), size, fault != nullptr ? *fault : ignored).run();
}

// Returns the header only when the whole mapping passes Verify; on a failed check or a thrown
// const char* the file is closed and null is returned.
lRoadFile* lRoadFile::Open(const char* path, misc::mmf& file) {
  try {
    if (path == nullptr || !file.Open(path, true)) return nullptr;
    lRoadFile* h = nullptr;
    file.get(0, h, "lRoadFile");
    // The header is taken before the check but is returned only once the whole mapping has passed
    // it.
    if (!Verify(file.getData(), file.getSize())) {
      file.Close();
      return nullptr;
    }
    return h;
  } catch (const char*) {
    file.Close();
    return nullptr;
  }
}

}  // namespace roads

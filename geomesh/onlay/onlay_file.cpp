/*
 * Opens a mapped onlay file and walks its square section once with Walker, in tolerant mode,
 * before any record is handed out. Open keeps the lists Walker built: for each square a slice of
 * the groups that passed, and for each group a slice of the onlays that passed. It also keeps the
 * fault lines as the error text, even when it succeeds. getSquare and getGroups only index these
 * lists, so nothing is read that the walk did not accept. Verify runs the same walk in strict mode
 * over a caller's buffer and reports only the first fault.
 */
#include "geomesh/onlay/onlay_file.h"

#include "geomesh/onlay/fault_log.h"

#include <cstdarg>
#include <cstdio>

namespace {

using Square = OnLaySquareSection::Square;
using Semantic = OnLaySquareSection::Semantic;
using OnLay = OnLaySquareSection::OnLay;

// One pass over a file's bytes: checks every table, record and array once, in 64-bit
// arithmetic, and lists what passed. Strict: stops at the first fault (Verify). Otherwise a bad
// record is left out and the walk goes on; only a bad header or square section (or a file whose
// records refer to its parts over and over) stops it.
class Walker {
 public:
  // A null data pointer is treated as an empty file, so run fails at the header check.
  Walker(const void* data, size_t size, bool strict)
      : log(strict), base_(static_cast<const uint8_t*>(data)), size_(data != nullptr ? size : 0) {}

  bool run() {
    if (size_ < sizeof(OnLayFile::Header))
      return log.fatal(0, "file of %llu bytes is shorter than its 8-byte header", ull(size_));
    auto* h = reinterpret_cast<const OnLayFile::Header*>(base_);
    if (h->version != OnLayFile::kVersion) return log.fatal(0, "unsupported version of file format");
    uint64_t sec;
    // The square section offset counts from the start of the file, and the section record must fit
    // whole before its count is read.
    if (!place(0, h->squareSectionOffset, sizeof(OnLaySquareSection), sec))
      return log.fatal(4, "square section at %d lies outside the file", h->squareSectionOffset);
    auto* section = reinterpret_cast<const OnLaySquareSection*>(base_ + sec);
    if (!table(sec, sizeof *section, section->count))
      return log.fatal(sec, "square section: %d square offsets do not lie inside the file", section->count);
    squares.reserve(static_cast<size_t>(section->count));
    for (int i = 0; i < section->count; ++i) {
      // An entry is pushed before the square is checked, so entry i always matches offset i of the
      // section; a square that is left out keeps a null record and no groups.
      squares.push_back(OnLayFile::SquareEntry{nullptr, static_cast<uint32_t>(groups.size()), 0});
      // The byte offset of this square's slot in the offset table, reported as the place where the
      // fault lies.
      const uint64_t field = sec + sizeof *section + 4ull * i;
      uint64_t at;
      if (!place(sec, section->squareOffset(i), sizeof(Square), at)) {
        if (!log.fault(field, "square %d at offset %d lies outside the file", i, section->squareOffset(i))) return false;
        continue;
      }
      const auto* s = reinterpret_cast<const Square*>(base_ + at);
      if (!square(i, at, *s)) return false;
    }
    // In tolerant mode faults do not stop the walk, so a run with faults still succeeds; Verify
    // tells the two apart by the fault count.
    return !log.stopped();
  }

  // What passed.
  std::vector<OnLayFile::SquareEntry> squares;
  std::vector<OnLayFile::Group> groups;
  std::vector<const OnLay*> onlays;
  onlay::detail::FaultLog log;

 private:
  static unsigned long long ull(uint64_t v) { return v; }

  // at = from + offset when `bytes` bytes fit there.
  bool place(uint64_t from, int32_t offset, uint64_t bytes, uint64_t& at) const {
    // The sum is signed 64-bit, so a negative or huge int32 offset cannot wrap; e.g. from 100 with
    // offset -200 gives -100, which is refused.
    const int64_t t = static_cast<int64_t>(from) + offset;
    // t is checked against size_ first, so size_ - t cannot underflow in the second test.
    if (t < 0 || static_cast<uint64_t>(t) > size_ || bytes > size_ - static_cast<uint64_t>(t)) return false;
    at = static_cast<uint64_t>(t);
    return true;
  }
  // A table of `count` int32 after the record of `size` bytes at `at`; the work of walking it.
  bool table(uint64_t at, uint64_t size, int32_t count) {
    // at + size lies inside the file because the record was placed first, so the subtraction
    // cannot underflow; walking the table is charged to the work budget.
    if (count < 0 || static_cast<uint64_t>(count) > (size_ - at - size) / 4) return false;
    return spend(4ull * static_cast<uint64_t>(count));
  }
  // An array of count elements of `size` bytes, `offset` from the record at `at`.
  bool array(uint64_t at, int32_t offset, int64_t count, uint64_t size) const {
    // An empty array passes whatever its offset holds.
    if (count == 0) return true;
    uint64_t where;
    // Placing zero bytes only checks that the start lies within the file; dividing the room left
    // by the element size avoids multiplying count by size.
    return count > 0 && place(at, offset, 0, where) && static_cast<uint64_t>(count) <= (size_ - where) / size;
  }
  // A sound file has each byte examined about once; records that share their parts cannot
  // make the pass (or the lists built from it) grow faster than the file.
  bool spend(uint64_t bytes) {
    work_ += bytes;
    // The budget is twice the file size plus 65536 bytes, e.g. a 1000-byte file allows 67536 bytes
    // of tables and triangles to be examined before the walk gives up.
    if (work_ <= 2 * size_ + (1u << 16)) return true;
    overspent_ = true;
    return false;
  }

  bool square(int i, uint64_t at, const Square& s) {
    const intpoint pos = s.pos;
    if (!table(at, sizeof s, s.semanticCount)) {
      // A table refused because the budget ran out stops the whole walk as fatal, unlike a table
      // refused for lying outside the file.
      if (overspent_) return overspent(at);
      return log.fault(at + offsetof(Square, semanticCount), "square %d (%d, %d) level %d: %d group offsets do not lie inside the file",
                   i, pos.x, pos.y, int{s.level}, int{s.semanticCount});
    }
    // The record is set only once its group table fits.
    squares.back().record = &s;
    for (int j = 0; j < s.semanticCount; ++j) {
      const uint64_t field = at + sizeof s + 4ull * j;
      uint64_t g;
      if (!place(at, s.semanticOffset(j), sizeof(Semantic), g)) {
        if (!log.fault(field, "square %d (%d, %d) level %d: group %d lies outside the file", i, pos.x, pos.y, int{s.level}, j))
          return false;
        continue;
      }
      if (!group(i, j, g, *reinterpret_cast<const Semantic*>(base_ + g))) return false;
    }
    // The groups that passed were appended after first, so the count is the difference.
    squares.back().count = static_cast<uint32_t>(groups.size() - squares.back().first);
    return true;
  }

  bool group(int i, int j, uint64_t at, const Semantic& g) {
    const std::string name(g.getName());
    if (!table(at, sizeof g, g.onlayCount)) {
      if (overspent_) return overspent(at);
      return log.fault(at + offsetof(Semantic, onlayCount), "square %d group %d \"%s\": %d onlay offsets do not lie inside the file",
                   i, j, name.c_str(), g.onlayCount);
    }
    // The group entry is added before its onlays, which are appended after first.
    groups.push_back(OnLayFile::Group{&g, static_cast<uint32_t>(onlays.size()), 0});
    for (int k = 0; k < g.onlayCount; ++k) {
      const uint64_t field = at + sizeof g + 4ull * k;
      uint64_t o;
      if (!place(at, g.onlayOffset(k), sizeof(OnLay), o)) {
        if (!log.fault(field, "square %d group %d \"%s\": onlay %d lies outside the file", i, j, name.c_str(), k)) return false;
        continue;
      }
      std::string why;
      uint64_t where = o;
      const bool good = onlay(o, *reinterpret_cast<const OnLay*>(base_ + o), why, where);
      // The budget may run out inside onlay, so it is checked whatever onlay returned.
      if (overspent_) return overspent(o);
      if (good) {
        onlays.push_back(reinterpret_cast<const OnLay*>(base_ + o));
      } else if (!log.fault(where, "square %d group %d \"%s\": onlay %d %s", i, j, name.c_str(), k, why.c_str())) {
        return false;
      }
    }
    groups.back().count = static_cast<uint32_t>(onlays.size() - groups.back().first);
    return true;
  }

  // Whether the onlay's arrays lie inside the file and its triangles name its own vertices;
  // else why not, and where.
  bool onlay(uint64_t at, const OnLay& o, std::string& why, uint64_t& where) {
    const int vertices = o.vertexCount;
    char text[128];
    auto no = [&](size_t field, const char* what) {
      std::snprintf(text, sizeof text, "%s (%d triangles, %d vertices)", what, o.faceCount, vertices);
      why = text;
      where = at + field;
      return false;
    };
    // The arrays are checked before any triangle is read, so getFace only touches bytes inside the
    // file.
    if (o.faceCount < 0) return no(offsetof(OnLay, faceCount), "has a negative triangle count");
    if (!array(at, o.facesOffset, o.faceCount, sizeof(OnLayFace)))
      return no(offsetof(OnLay, facesOffset), "triangles do not lie inside the file");
    if (!array(at, o.verticesOffset, vertices, sizeof(E3::Vector)))
      return no(offsetof(OnLay, verticesOffset), "vertices do not lie inside the file");
    if (!array(at, o.normalsOffset, vertices, sizeof(E3::Vector)))
      return no(offsetof(OnLay, normalsOffset), "normals do not lie inside the file");
    if (!array(at, o.tverticesOffset, vertices, sizeof(ltv2V)))
      return no(offsetof(OnLay, tverticesOffset), "texture coordinates do not lie inside the file");
    // The record and its triangles are charged before the loop; if this fails, why is left empty
    // and the caller reports the overspend.
    if (!spend(sizeof o + sizeof(OnLayFace) * static_cast<uint64_t>(o.faceCount))) return false;
    for (int f = 0; f < o.faceCount; ++f) {
      const OnLayFace t = o.getFace(f);
      // Indices are compared with the vertex count, so with no vertices every triangle fails.
      if (t.a >= vertices || t.b >= vertices || t.c >= vertices) {
        std::snprintf(text, sizeof text, "triangle %d (%u, %u, %u) names a vertex past its %d", f, t.a, t.b, t.c,
                      vertices);
        why = text;
        where = at + static_cast<uint64_t>(static_cast<int64_t>(o.facesOffset) + 6ll * f);
        return false;
      }
    }
    return true;
  }

  bool overspent(uint64_t at) {
    return log.fatal(at, "the file's records refer to its parts over and over (more than twice its %llu bytes examined)",
                     ull(size_));
  }

  const uint8_t* base_;
  uint64_t size_;
  bool overspent_ = false;
  uint64_t work_ = 0;
};

}  // namespace

bool OnLayFile::Open(const char* path) {
  // Closes first, so a failed Open leaves no lists behind from an earlier file.
  Close();
  error_.clear();
  if (path == nullptr || !file_.Open(path, true)) {
    error_ = std::string("cannot map the file: ") + (path != nullptr ? file_.GetError() : "no path") + "\n";
    return false;
  }
  Walker w(file_.getData(), file_.getSize(), false);
  const bool ok = w.run();
  // The fault lines become the error text whether or not Open succeeds.
  error_ = std::move(w.log.lines);
  if (!ok) {
    // A refused file is unmapped, and the lists stay empty after the Close above.
    file_.Close();
    return false;
  }
  // The lists are moved in only after a successful walk; they point into the mapping.
  header_ = reinterpret_cast<const Header*>(file_.getData());
  squares_ = std::move(w.squares);
  groups_ = std::move(w.groups);
  onlays_ = std::move(w.onlays);
  return true;
}

void OnLayFile::Close() {
  header_ = nullptr;
  squares_.clear();
  groups_.clear();
  onlays_.clear();
}

const OnLaySquareSection::Square* OnLayFile::getSquare(int i) const {
  // Returns null when no file is open, when i is outside the list, or for a square the walk left
  // out.
  if (header_ == nullptr || i < 0 || static_cast<size_t>(i) >= squares_.size()) return nullptr;
  return squares_[static_cast<size_t>(i)].record;
}

std::span<const OnLayFile::Group> OnLayFile::getGroups(int i) const {
  // A square that was left out gives an empty span.
  if (getSquare(i) == nullptr) return {};
  const SquareEntry& s = squares_[static_cast<size_t>(i)];
  return {groups_.data() + s.first, s.count};
}

bool OnLayFile::Verify(const void* data, size_t size, OnLayFault* fault) {
  Walker w(data, size, true);
  // True only when the strict walk ran to the end and logged nothing; otherwise the first fault
  // and its offset go to fault, when one is given.
  if (w.run() && w.log.count() == 0) return true;
  if (fault != nullptr) *fault = OnLayFault{w.log.firstWhat, w.log.firstAt};
  return false;
}

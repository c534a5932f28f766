/*
 * Checks a mapped complex onlay file in one Walker pass and indexes the squares that pass. Open
 * maps the file, runs a lenient Walker, moves its log lines into error_, and on success files each
 * passing square under its level and position. Verify runs a strict Walker over caller bytes and
 * reports only the first fault. getSquare reads the index Open built; its records point into the
 * mapping, so Close clears the index before unmapping.
 */
#include "geomesh/onlay/complex_file.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "geomesh/onlay/fault_log.h"
#include "misc/verify.h"

namespace onlay2 {

namespace {

using Header = OnLayFileHeader;

// One pass over a file: the header and its two tables must hold (else the file fails); each
// square is checked whole: its arrays inside the file and aligned, as many texture coordinates
// and normals as vertices, every triangle naming a vertex of the square, every group's ranges
// inside the arrays with its triangles naming vertices of its own range, its key an entry of
// the file's table, and every semantic's references groups of the same square. Strict: stops
// at the first fault; otherwise a bad square is left out and the walk goes on.
class Walker {
 public:
  // For null data, size_ becomes 0, so run fails on the header length before reading anything.
  Walker(const void* data, size_t size, bool strict)
      : log(strict), base_(reinterpret_cast<uintptr_t>(data)), size_(data != nullptr ? size : 0), image_(data, size_) {}

  bool run() {
    if (size_ < sizeof(Header))
      return log.fatal(0, "file of %llu bytes is shorter than its 20-byte header", ull(size_));
    h_ = reinterpret_cast<const Header*>(base_);
    if (h_->version != Header::kVersion) return log.fatal(0, "unsupported version of file format");
    // Both tables are checked before any square is read, so h_->squares[i] below lies inside the
    // file.
    if (!image_.elements(h_->squares))
      return log.fatal(offsetof(Header, squares), "%d squares do not lie inside the file", h_->squares.count());
    if (!image_.elements(h_->textures))
      return log.fatal(offsetof(Header, textures), "%d textures do not lie inside the file", h_->textures.count());
    for (int i = 0; i < h_->squares.count(); ++i) {
      const Header::Square& s = h_->squares[static_cast<size_t>(i)];
      const bool good = square(s);
      // Overspending is fatal even in lenient mode. The budget is the file size plus 65,536
      // elements, so a 1,048,576-byte file allows 1,114,112 counted elements in total.
      if (overspent_)
        return log.fatal(at(&s), "the file's squares share their arrays over and over (more than %llu elements examined)",
                     ull(budget()));
      if (good) {
        squares.push_back(&s);
      } else if (!log.fault(where_, "square %d (%d, %d) level %d: %s", i, s.pos.x, s.pos.y, s.level, why_)) {
        return false;
      }
    }
    return !log.stopped();
  }

  std::vector<const Header::Square*> squares;  // what passed, in file order
  onlay::detail::FaultLog log;

 private:
  static unsigned long long ull(uint64_t v) { return v; }
  uint64_t at(const void* p) const { return reinterpret_cast<uintptr_t>(p) - base_; }
  uint64_t budget() const { return size_ + (1u << 16); }
  // The count accumulates over the whole file, not per square.
  bool spend(int64_t elements) {
    work_ += static_cast<uint64_t>(elements);
    if (work_ <= budget()) return true;
    overspent_ = true;
    return false;
  }

  // Records the field's file offset and the reason, and returns false so callers can write return
  // no(...).
  bool no(const void* field, const char* what) {
    where_ = at(field);
    why_ = what;
    return false;
  }

  template <class T>
  bool elements(const misc::vector<T>& v, const char* what) {
    return image_.elements(v) || no(&v, what);
  }

  // Whether p designates an element of the array [first, first + count).
  template <class T>
  static bool member(const T* p, const T* first, int count) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(p), b = reinterpret_cast<uintptr_t>(first);
    // p must lie inside the array on a whole-element boundary. With 64-byte elements, an address
    // 70 bytes past first fails the modulo test. Count 0 and null always fail.
    return p != nullptr && a >= b && (a - b) % sizeof(T) == 0 && (a - b) / sizeof(T) < static_cast<uint64_t>(count);
  }

  bool square(const Header::Square& s) {
    if (!elements(s.semantics, "semantics do not lie inside the file") ||
        !elements(s.groups, "groups do not lie inside the file") ||
        !elements(s.faces, "triangles do not lie inside the file or are not aligned") ||
        !elements(s.vertices, "vertices do not lie inside the file or are not aligned") ||
        !elements(s.tvertices, "texture coordinates do not lie inside the file or are not aligned") ||
        !elements(s.normals, "normals do not lie inside the file or are not aligned"))
      return false;
    const int vertices = s.vertices.count();
    if (s.tvertices.count() != vertices) return no(&s.tvertices, "not one texture coordinate per vertex");
    if (s.normals.count() != vertices) return no(&s.normals, "not one normal per vertex");
    if (!spend(s.faces.count())) return false;
    for (const li3V& f : s.faces) {
      // Indices are read as uint16_t, so a stored -1 becomes 65535 and fails unless the square has
      // more vertices than that.
      if (static_cast<uint16_t>(f.a) >= vertices || static_cast<uint16_t>(f.b) >= vertices ||
          static_cast<uint16_t>(f.c) >= vertices)
        return no(&f, "a triangle names a vertex the square does not have");
    }
    for (const Header::Group& g : s.groups) {
      // The pointer must first lie inside the file, then land exactly on a table entry, not in the
      // middle of one.
      if (!image_.reference(g.textureRef) || !member(g.textureRef.get(), h_->textures.data(), h_->textures.count()))
        return no(&g.textureRef, "a group's key is not an entry of the texture table");
      if (!range(g.firstFace, g.faceCount, s.faces.count()))
        return no(&g.firstFace, "a group's triangles lie outside the square's");
      if (!range(g.firstVertex, g.vertexCount, vertices))
        return no(&g.firstVertex, "a group's vertices lie outside the square's");
      // The extra 1 makes even groups with no faces cost budget, so huge numbers of empty groups
      // still run out.
      if (!spend(g.faceCount + 1)) return false;
      const int64_t low = g.firstVertex, high = low + g.vertexCount;
      for (int k = 0; k < g.faceCount; ++k) {
        const li3V& f = s.faces[static_cast<size_t>(g.firstFace + k)];
        for (int16_t v : {f.a, f.b, f.c}) {
          const int64_t u = static_cast<uint16_t>(v);
          if (u < low || u >= high) return no(&f, "a group's triangle names a vertex outside the group's");
        }
      }
    }
    for (const Header::Semantic& m : s.semantics) {
      if (!elements(m.groupRefs, "a semantic's group references do not lie inside the file")) return false;
      if (!spend(m.groupRefs.count() + 1)) return false;
      for (const misc::ptr<Header::Group>& r : m.groupRefs) {
        if (!member(r.get(), s.groups.data(), s.groups.count()))
          return no(&r, "a semantic refers to something other than a group of its square");
      }
    }
    return true;
  }

  // The sum is taken in 64 bits so it cannot wrap: first 2,147,483,000 with count 1,000 exceeds
  // available instead of turning negative.
  static bool range(int32_t first, int32_t count, int available) {
    return first >= 0 && count >= 0 && static_cast<int64_t>(first) + count <= available;
  }

  uintptr_t base_;
  uint64_t size_;
  misc::verifier image_;
  const Header* h_ = nullptr;
  bool overspent_ = false;
  uint64_t work_ = 0;
  uint64_t where_ = 0;
  const char* why_ = "";
};

}  // namespace

bool OnLayFileImpl::Open(const char* path) {
  // Closes first, so a failed Open leaves no squares from an earlier file.
  Close();
  error_.clear();
  if (path == nullptr || !file_.Open(path, true)) {
    error_ = std::string("cannot map the file: ") + (path != nullptr ? file_.GetError() : "no path") + "\n";
    return false;
  }
  Walker w(file_.getData(), file_.getSize(), false);
  const bool ok = w.run();
  // The lines are moved even on success; they then list the squares that were left out.
  error_ = std::move(w.log.lines);
  if (!ok) {
    Close();
    return false;
  }
  for (const OnLayFileHeader::Square* s : w.squares) {
    // Records at levels outside 0 to 2 pass the check but are not indexed; a later record for the
    // same position and level replaces an earlier one.
    if (s->level >= 0 && s->level <= 2) levels_[s->level][s->pos] = s;
  }
  return true;
}

void OnLayFileImpl::Close() {
  for (auto& level : levels_) level.clear();
  file_.Close();
}

const OnLayFileHeader::Square* OnLayFileImpl::getSquare(intpoint pos, int level) {
  if (level < 0 || level > 2) return nullptr;
  auto it = levels_[level].find(pos);
  return it != levels_[level].end() ? it->second : nullptr;
}

bool OnLayFileImpl::Verify(const void* data, size_t size, ComplexFault* fault) {
  Walker w(data, size, true);
  // In strict mode any logged fault fails, even when run returned true.
  if (w.run() && w.log.count() == 0) return true;
  if (fault != nullptr) *fault = ComplexFault{w.log.firstWhat, w.log.firstAt};
  return false;
}

OnLayFile* CreateOnLayFile() { return new OnLayFileImpl(); }

}  // namespace onlay2

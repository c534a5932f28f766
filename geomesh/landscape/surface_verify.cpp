/*
 * Checks a mapped surface image field by field before anything follows its references.
 * SurfaceChecker first validates the header, level tables and height grids (tables). It then
 * checks every square named by the offside list and the level tables, and finally the links
 * between neighbouring level-0 squares. Every step stops at the first fault. fail formats the
 * message and stores the byte offset of the offending field in the caller's SurfaceFault, which
 * each entry point resets beforehand. Squares already checked are remembered, so a record shared
 * by several entries is walked once.
 */
#include "geomesh/landscape/surface_verify.h"

#include <cstdarg>
#include <cstdio>
#include <set>

#include "geomesh/frame/grid.h"
#include "geomesh/landscape/square.h"
#include "geomesh/landscape/surface_file.h"
#include "misc/mmf.h"
#include "misc/verify.h"

namespace landscape {

namespace {

// One pass over one image. image_ answers whether a vector's elements, a reference or a record
// lies inside base_ and size_.
class SurfaceChecker {
 public:
  SurfaceChecker(const void* data, size_t size, SurfaceFault& fault)
      : base_(static_cast<const uint8_t*>(data)), size_(size), image_(data, size), fault_(fault) {}

  bool run();
  // The header, the level tables and the height grids, not the squares.
  bool tables();
  // The square a table entry (inside the image) names, when it names one.
  bool entry(const misc::ptr<Square>& p, const char* what);

 private:
  bool fail(const void* at, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
  // Byte offset from the image start, used as the fault's offset. A pointer below the base reports
  // 0.
  uint64_t offsetOf(const void* p) const {
    auto a = reinterpret_cast<uintptr_t>(p), b = reinterpret_cast<uintptr_t>(base_);
    return a >= b ? a - b : 0;
  }
  template <class T>
  bool vec(const misc::vector<T>& v, const char* name) {
    // The whole element range must lie inside the image before any element is read. The fault is
    // reported at the vector header.
    if (!image_.elements(v)) return fail(&v, "%s: %d elements do not lie inside the file", name, v.count());
    return true;
  }
  // With squares false, only the table's own fields and extent are checked; with true, every entry
  // is also walked.
  bool levelTable(const lSurfaceFile::Level& level, int i, bool squares);
  bool heightGrid(const lSurfaceFile::Heights& h, int i);
  bool square(const Square* s, const char* where);
  bool neighbourLinks(const lSurfaceFile& file);

  const uint8_t* base_;
  size_t size_;
  misc::verifier image_;
  SurfaceFault& fault_;
  // Squares that passed all checks. A shared record is examined only the first time it is reached.
  std::set<const Square*> checked_;
};

// Always returns false, so callers can write return fail(...). vsnprintf truncates messages longer
// than 255 characters.
bool SurfaceChecker::fail(const void* at, const char* fmt, ...) {
  char buf[256];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, args);
  va_end(args);
  fault_.what = buf;
  fault_.offset = offsetOf(at);
  return false;
}

bool SurfaceChecker::run() {
  // Table shapes are validated before any square is touched, so the later loops can trust each
  // table's count.
  if (!tables()) return false;
  const auto* file = reinterpret_cast<const lSurfaceFile*>(base_);
  // The offside list may hold nulls; each non-null pointer is checked as a full square record.
  for (int i = 0; i < file->offsideSquares.count(); ++i) {
    const misc::ptr<Square>& p = file->offsideSquares[i];
    if (!image_.reference(p)) return fail(&p, "offside square %d lies outside the file", i);
    if (!p.isNull() && !square(p.get(), "offside square")) return false;
  }
  // Second pass over the level tables, now following their entries, after tables() has accepted
  // their shapes.
  for (int i = 0; i < file->levels.count(); ++i)
    if (!levelTable(file->levels[i], i, true)) return false;
  // Cross-square links come last, once every square they can name has been validated.
  return neighbourLinks(*file);
}

bool SurfaceChecker::tables() {
  // The header must fit before any of its fields can be read.
  if (size_ < sizeof(lSurfaceFile))
    return fail(base_, "file of %zu bytes is shorter than the %zu-byte header", size_,
                sizeof(lSurfaceFile));
  const auto* file = reinterpret_cast<const lSurfaceFile*>(base_);
  if (file->version != lSurfaceFile::kVersion)
    return fail(&file->version, "version %d, expected %d", file->version, lSurfaceFile::kVersion);
  if (file->minX > file->maxX || file->minZ > file->maxZ)
    return fail(&file->minX, "square bounds [%d, %d) x [%d, %d) are inverted", file->minX,
                file->maxX, file->minZ, file->maxZ);
  if (!vec(file->offsideSquares, "offside squares")) return false;
  if (!vec(file->levels, "level tables")) return false;
  // Level records are read only after the vector that holds them is known to lie inside the image.
  for (int i = 0; i < file->levels.count(); ++i)
    if (!levelTable(file->levels[i], i, false)) return false;
  if (!vec(file->heights, "height grids")) return false;
  for (int i = 0; i < file->heights.count(); ++i)
    if (!heightGrid(file->heights[i], i)) return false;
  return true;
}

bool SurfaceChecker::entry(const misc::ptr<Square>& p, const char* what) {
  if (!image_.reference(p)) return fail(&p, "%s entry lies outside the file", what);
  // A null entry is sound; otherwise the whole square is checked. Its links across cell sides are
  // not followed.
  return p.isNull() || square(p.get(), what);
}

bool SurfaceChecker::levelTable(const lSurfaceFile::Level& level, int i, bool squares) {
  // Each level must sit at its own index and carry GetLevelSize of that index as its scale.
  if (level.index != i) return fail(&level.index, "level %d is numbered %d", i, level.index);
  if (level.scale != GetLevelSize(i))
    return fail(&level.scale, "level %d has scale %d, expected %d", i, level.scale, GetLevelSize(i));
  // The differences are taken in 64 bits so extreme int bounds cannot overflow. For example, max
  // 2147483647 and min -2147483648 give 4294967295.
  int64_t w = int64_t{level.max.x} - level.min.x, h = int64_t{level.max.y} - level.min.y;
  if (w < 0 || h < 0)
    return fail(&level.min, "level %d has inverted cell bounds (%d, %d)-(%d, %d)", i, level.min.x,
                level.min.y, level.max.x, level.max.y);
  // A table is a dense w x h grid: bounds (0, 0)-(3, 2) need 6 entries.
  if (level.squares.count() != w * h)
    return fail(&level.squares, "level %d table has %d entries, its bounds give %lld", i,
                level.squares.count(), static_cast<long long>(w * h));
  if (!vec(level.squares, "level table")) return false;
  // With squares false the loop never runs, so only the shape is checked.
  for (int k = 0; squares && k < level.squares.count(); ++k) {
    const misc::ptr<Square>& p = level.squares[k];
    if (!image_.reference(p)) return fail(&p, "level %d entry %d lies outside the file", i, k);
    if (!p.isNull() && !square(p.get(), "square")) return false;
  }
  return true;
}

bool SurfaceChecker::heightGrid(const lSurfaceFile::Heights& h, int i) {
  // Same shape rule as the level tables: a dense w x d grid of values, with differences taken in
  // 64 bits.
  int64_t w = int64_t{h.max.x} - h.min.x, d = int64_t{h.max.y} - h.min.y;
  if (w < 0 || d < 0)
    return fail(&h.min, "height grid %d has inverted bounds", i);
  if (h.values.count() != w * d)
    return fail(&h.values, "height grid %d has %d values, its bounds give %lld", i, h.values.count(),
                static_cast<long long>(w * d));
  return vec(h.values, "height grid");
}

bool SurfaceChecker::square(const Square* s, const char* where) {
  if (checked_.count(s)) return true;  // identical squares are stored once and shared
  // The record itself must fit before its vector headers are read.
  if (!image_.record(s)) return fail(s, "%s record lies outside the file", where);
  if (!vec(s->faces, "faces") || !vec(s->lines, "lines") || !vec(s->verts, "vertices") ||
      !vec(s->norms, "normals") || !vec(s->colors, "colours") || !vec(s->parts, "parts") ||
      !vec(s->neighbours, "neighbour table") || !vec(s->sourceNorms, "source normals") ||
      !vec(s->types, "face types"))
    return false;
  // tverts and boundFaces are fixed arrays of vectors, and each vector is checked in turn.
  for (const auto& t : s->tverts)
    if (!vec(t, "texture coordinates")) return false;
  for (const auto& b : s->boundFaces)
    if (!vec(b, "bound list")) return false;

  const int nv = s->verts.count(), nf = s->faces.count();
  // Normals are optional, but when present there is exactly one per vertex.
  if (s->norms.count() != 0 && s->norms.count() != nv)
    return fail(&s->norms, "%d normals for %d vertices", s->norms.count(), nv);
  for (int f = 0; f < nf; ++f) {
    const li3V& t = s->faces[f];
    // Each corner must lie in [0, nv). The fault is reported at the triangle record, not at the
    // corner.
    for (int c = 0; c < 3; ++c)
      if (t[c] < 0 || t[c] >= nv)
        return fail(&t, "triangle %d uses vertex %d of %d", f, t[c], nv);
  }
  for (int l = 0; l < s->lines.count(); ++l) {
    const li2V& line = s->lines[l];
    if (line.a < 0 || line.a >= nv || line.b < 0 || line.b >= nv)
      return fail(&line, "line %d uses a vertex outside the %d vertices", l, nv);
  }
  for (int p = 0; p < s->parts.count(); ++p) {
    const Square::Part& part = s->parts[p];
    // Part references are bounds-checked before the material's params vector is read through them.
    if (!image_.reference(part.source) || !image_.reference(part.material))
      return fail(&part, "part %d refers outside the file", p);
    if (!part.material.isNull() && !vec(part.material->params, "material parameters"))
      return false;
    // Written as faceCount > nf - firstFace so no sum can overflow. With nf 10, firstFace 8 and
    // faceCount 3, the part fails.
    if (part.firstFace < 0 || part.faceCount < 0 || part.firstFace > nf ||
        part.faceCount > nf - part.firstFace)
      return fail(&part.firstFace, "part %d covers faces %d+%d of %d", p, part.firstFace,
                  part.faceCount, nf);
    if (part.firstVertex < 0 || part.vertexCount < 0 || part.firstVertex > nv ||
        part.vertexCount > nv - part.firstVertex)
      return fail(&part.firstVertex, "part %d covers vertices %d+%d of %d", p, part.firstVertex,
                  part.vertexCount, nv);
  }
  // Face types are optional; when present there is one per face, and each must name an existing
  // part.
  if (s->types.count() != 0 && s->types.count() != nf)
    return fail(&s->types, "%d face types for %d faces", s->types.count(), nf);
  for (int f = 0; f < s->types.count(); ++f)
    if (s->types[f] >= static_cast<uint32_t>(s->parts.count()))
      return fail(&s->types[f], "face %d belongs to part %u of %d", f, s->types[f], s->parts.count());
  // The neighbour table is optional; when present it has one entry per face, and startFace must be
  // a face or kNoTriangle.
  if (s->neighbours.count() != 0) {
    if (s->neighbours.count() != nf)
      return fail(&s->neighbours, "%d neighbour entries for %d faces", s->neighbours.count(), nf);
    if (s->startFace != kNoTriangle && s->startFace >= static_cast<uint32_t>(nf))
      return fail(&s->startFace, "start face %u of %d faces", s->startFace, nf);
    for (int f = 0; f < nf; ++f)
      for (const auto& r : s->neighbours[f].refs) {
        // Side 0 names a face of this square, so that face must exist. Sides 1 to 4 name a
        // position on another square and are resolved in neighbourLinks.
        if (r.side == 0 && r.face >= nf)
          return fail(&r, "face %d links to face %u of %d", f, r.face, nf);
        // A side above 4 other than kNoSide is not a side this format uses.
        if (r.side > 4 && r.side != Square::faceref::kNoSide)
          return fail(&r, "face %d links across side %u", f, r.side);
      }
  }
  // Bound lists name faces of this square by index.
  for (int side = 0; side < 4; ++side) {
    const auto& list = s->boundFaces[side];
    for (int k = 0; k < list.count(); ++k)
      if (list[k] >= static_cast<uint32_t>(nf))
        return fail(&list[k], "side %d bound list names face %u of %d", side, list[k], nf);
  }
  // Recorded only after every check has passed, so a failed square is never skipped later.
  checked_.insert(s);
  return true;
}

// A reference across a cell side names a position in the bound list of the opposite side of
// the adjacent level-0 square; that position must exist when the square does.
bool SurfaceChecker::neighbourLinks(const lSurfaceFile& file) {
  // Only the level-0 table is walked for links across cell sides.
  if (file.levels.count() == 0) return true;
  const lSurfaceFile::Level& level = file.levels[0];
  // Entries are laid out column by column: (x, z) sits at (x - min.x) * h + (z - min.y). With min
  // (10, 16) and h = 2, square (11, 17) is entry 3.
  const int h = level.max.y - level.min.y;
  for (int x = level.min.x; x < level.max.x; ++x)
    for (int z = level.min.y; z < level.max.y; ++z) {
      const Square* s = level.squares[(x - level.min.x) * h + (z - level.min.y)].get();
      if (s == nullptr || s->neighbours.count() == 0) continue;
      for (int f = 0; f < s->neighbours.count(); ++f)
        for (const auto& r : s->neighbours[f].refs) {
          // Only sides 1 to 4 cross into another square; 0 and kNoSide stay inside this one.
          if (r.side < 1 || r.side > 4) continue;
          intpoint n = Neighbour(intpoint(x, z), static_cast<short>(r.side - 1));
          // A neighbour outside the table, or one that is absent or has no neighbour table, is not
          // checked.
          if (n.x < level.min.x || n.x >= level.max.x || n.y < level.min.y || n.y >= level.max.y)
            continue;
          const Square* other = level.squares[(n.x - level.min.x) * h + (n.y - level.min.y)].get();
          if (other == nullptr || other->neighbours.count() == 0) continue;
          // (side - 1) ^ 1 gives the opposite side, pairing 0 with 1 and 2 with 3. r.face must
          // index that side's bound list.
          int count = other->boundFaces[(r.side - 1) ^ 1].count();
          if (r.face >= count)
            return fail(&r, "square (%d, %d) face %d links to position %u of %d on side %d of (%d, %d)",
                        x, z, f, r.face, count, (r.side - 1) ^ 1, n.x, n.y);
        }
    }
  return true;
}

}  // namespace

bool VerifySurfaceFile(const void* data, size_t size, SurfaceFault& fault) {
  // Reset first so a fault from an earlier call never survives into this result.
  fault = SurfaceFault{};
  if (data == nullptr) {
    fault.what = "no data";
    return false;
  }
  // A checker is created per call, so nothing is kept between calls.
  return SurfaceChecker(data, size, fault).run();
}

bool VerifySurfaceTables(const void* data, size_t size, SurfaceFault& fault) {
  fault = SurfaceFault{};
  if (data == nullptr) {
    fault.what = "no data";
    return false;
  }
  // Checks tables only and never walks squares, so the cost is O(levels).
  return SurfaceChecker(data, size, fault).tables();
}

bool VerifySquareEntry(const void* data, size_t size, const misc::ptr<Square>& entry,
                       SurfaceFault& fault) {
  fault = SurfaceFault{};
  if (data == nullptr) {
    fault.what = "no data";
    return false;
  }
  // Checks just this entry and the square it names; checked_ starts empty for every call.
  return SurfaceChecker(data, size, fault).entry(entry, "square");
}

bool VerifySurfaceFile(const char* path, SurfaceFault& fault) {
  misc::mmf file;
  // The mapping lives until the function returns, and the checker reads it in place.
  if (!file.Open(path, true)) {
    fault = SurfaceFault{};
    fault.what = std::string("cannot open ") + (path ? path : "(null)") + ": " + file.GetError();
    return false;
  }
  return VerifySurfaceFile(file.getData(), file.getSize(), fault);
}

}  // namespace landscape

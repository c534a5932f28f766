// The structural check of second-generation superficial files.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <unordered_set>
#include <utility>

#include "geomesh/superficial/point_grid.h"
#include "geomesh/superficial/superficial2.h"
#include "geomesh/superficial/verify_detail.h"

namespace superficial {
namespace {

using detail::Checker;

// Grid triangles compared bit for bit (a NaN corner equals itself).
struct SameCorners {
  // memcmp compares every byte, so besides NaN matching NaN, corners of 0.0 and -0.0 count as
  // different; CornersHash reads the same bits, which keeps equal keys in one bucket.
  bool operator()(const GridTriangle& a, const GridTriangle& b) const { return std::memcmp(&a, &b, sizeof a) == 0; }
};
struct CornersHash {
  // Folds the triangle's six 32-bit words, one word at a time, with the 64-bit FNV-1a offset basis
  // and prime, so the hash depends on exactly the bits that SameCorners compares.
  size_t operator()(const GridTriangle& t) const {
    uint32_t w[6];
    std::memcpy(w, &t, sizeof w);
    uint64_t h = 14695981039346656037ull;
    for (uint32_t v : w) h = (h ^ v) * 1099511628211ull;
    return static_cast<size_t>(h);
  }
};

// Walks the image from the header outward: level records and their square objects, semantic
// records and their squares, then the optional point grid table after the semantic records. Each
// step returns false at the first fault, which fail reports.
class Sup2Checker : public Checker {
 public:
  using Checker::Checker;

  bool run();

 private:
  // Shared by level and semantic records: the bounds must not be inverted and cells must hold
  // exactly one entry per unit of the box, counted in 64 bits so wide boxes cannot overflow; min
  // (0, 0) to max (3, 2) needs 3 × 2 = 6 cells. Only then does elements check where the array
  // lies.
  template <class Record>
  bool bounds(const Record& r, const char* what, int index) {
    if (r.min.x > r.max.x || r.min.y > r.max.y)
      return fail(&r.min, "%s %d: bounds (%d, %d) - (%d, %d) are inverted", what, index, r.min.x, r.min.y,
                  r.max.x, r.max.y);
    const int64_t cells = (int64_t{r.max.x} - r.min.x) * (int64_t{r.max.y} - r.min.y);
    if (r.cells.count() != cells)
      return fail(&r.cells, "%s %d: %d cells for bounds of %lld", what, index, r.cells.count(),
                  static_cast<long long>(cells));
    return elements(r.cells, what);
  }
  bool object(const lSuperficial* o);
  bool semanticSquare(const lSemanticSquare* s);
  bool gridTable(const lSuperficialFile& h);
  bool grid(const PointGrid* g, const lSemanticSquare& s);

  // Records already checked; a square object or semantic square named by many cells is examined
  // once, which keeps the walk linear in the file.
  std::set<const lSuperficial*> objects_;
  std::set<const lSemanticSquare*> squares_;
  // Maps each grid to the first square that used it, so grid() can reject a second, different
  // owner.
  std::map<const PointGrid*, const lSemanticSquare*> grids_;  // each grid serves one square
};

bool Sup2Checker::object(const lSuperficial* o) {
  // A repeat reference was fully checked when first seen, so it passes at once.
  if (!objects_.insert(o).second) return true;
  // record checks that the object lies in the file and is aligned; the same test rejects a
  // misaligned grid table below.
  if (!image().record(o)) return fail(o, "square object outside the file");
  if (!elements(o->entries, "square object entries") || !elements(o->semantic, "square object semantic items"))
    return false;
  for (const SquareEntry& e : o->entries) {
    if (!item(&e.item, "square object entry")) return false;
  }
  for (const geometry::GeometryItem& it : o->semantic) {
    if (!item(&it, "square object semantic item")) return false;
  }
  return true;
}

bool Sup2Checker::semanticSquare(const lSemanticSquare* s) {
  if (!squares_.insert(s).second) return true;
  if (!image().record(s)) return fail(s, "semantic square outside the file");
  if (!elements(s->items, "semantic square items")) return false;
  for (const misc::ptr<geometry::GeometryItem>& p : s->items) {
    if (!reference(p, "semantic square item")) return false;
    // Null items are allowed; reference has already checked where a non-null one points before
    // item reads it.
    if (!p.isNull() && !item(p.get(), "semantic square item")) return false;
  }
  return true;
}

bool Sup2Checker::grid(const PointGrid* g, const lSemanticSquare& s) {
  // The first sighting claims the grid for this square; a later sighting passes only from the same
  // square, and the grid is not checked again.
  auto [it, fresh] = grids_.emplace(g, &s);
  if (!fresh) return it->second == &s || fail(g, "point grid shared by two semantic squares");
  if (!image().record(g)) return fail(g, "point grid outside the file");
  if (g->nx < 1 || g->nx > PointGrid::kMaxSide || g->nz < 1 || g->nz > PointGrid::kMaxSide)
    return fail(&g->nx, "point grid of %d x %d cells", g->nx, g->nz);
  // The !(inv > 0) form also rejects NaN, which compares false to everything.
  if (!std::isfinite(g->x0) || !std::isfinite(g->z0) || !(g->invX > 0) || !(g->invZ > 0) ||
      !std::isfinite(g->invX) || !std::isfinite(g->invZ))
    return fail(g, "point grid placement is not finite");
  if (!elements(g->starts, "point grid cells") || !elements(g->tris, "point grid triangles")) return false;
  // One start per cell plus an end mark: a 2 × 3 grid needs 7 starts.
  if (g->starts.count() != g->nx * g->nz + 1)
    return fail(&g->starts, "point grid of %d x %d cells has %d starts", g->nx, g->nz, g->starts.count());
  // Starts must begin at 0 and never fall, and the last must equal the triangle count, so cell c
  // owns tris[starts[c], starts[c + 1]); starts {0, 2, 2, 5} over 5 triangles give cells of 2, 0
  // and 3.
  uint32_t last = 0;
  for (const uint32_t& at : g->starts) {
    if (at < last || (&at == g->starts.data() && at != 0))
      return fail(&at, "point grid cell starts do not ascend from 0");
    last = at;
  }
  if (last != static_cast<uint32_t>(g->tris.count()))
    return fail(&g->starts, "point grid cells end at %u of %d triangles", last, g->tris.count());
  // Every grid triangle has the corners of a triangle the plain test runs over.
  std::unordered_set<GridTriangle, CornersHash, SameCorners> corners;
  for (const misc::ptr<geometry::GeometryItem>& p : s.items) {
    const geometry::GeometryItem* it = p.get();
    const geometry::GeometrySource* src = it != nullptr ? it->source.get() : nullptr;
    if (src == nullptr) continue;
    const int nf = src->faces.count(), nv = src->verts.count();
    // Clamps the item's face range to the source: firstFace -2 with faceCount 5 over 10 faces
    // gives first 0 and end 3. A face with any vertex index out of range is skipped rather than
    // failed.
    const int64_t end = std::min<int64_t>(int64_t{it->firstFace} + it->faceCount, nf);
    const int64_t first = std::max(it->firstFace, 0);
    // spend is given the number of faces about to be read before they are walked; a false result
    // ends the check.
    if (!spend(it, static_cast<uint64_t>(std::max<int64_t>(end - first, 0)))) return false;
    for (int64_t i = first; i < end; ++i) {
      const li3V& f = src->faces[static_cast<size_t>(i)];
      if (f.a < 0 || f.a >= nv || f.b < 0 || f.b >= nv || f.c < 0 || f.c >= nv) continue;
      const E3::Vector* v = src->verts.data();
      // Only x and z are kept, with the corners in face order, so a grid triangle must match in
      // corner order as well as in value.
      const GridTriangle t{v[f.a].x, v[f.a].z, v[f.b].x, v[f.b].z, v[f.c].x, v[f.c].z};
      corners.insert(t);
    }
  }
  for (const GridTriangle& t : g->tris) {
    if (corners.count(t) == 0)
      return fail(&t, "point grid triangle is none of its square's");
  }
  return true;
}

bool Sup2Checker::gridTable(const lSuperficialFile& h) {
  const int n = h.semantics.count();
  // With no semantic records there is nowhere for a table to follow, so none is looked for.
  if (n <= 0) return true;
  // The bytes after the semantic records, read as bytes until they are known to hold an aligned
  // table (the records themselves need no alignment).
  const auto* after = reinterpret_cast<const char*>(h.semantics.data() + n);
  const auto* t = reinterpret_cast<const PointGridTable*>(after);
  // Only the magic's bytes are read first; a magic that does not match means a file without grids,
  // and only a match leads on to the tests of the whole table's size and alignment.
  if (!image().range(after, sizeof t->magic)) return fail(after, "nothing follows the semantic records");
  if (std::memcmp(after, PointGridTable::kMagic, sizeof t->magic) != 0) return true;  // a file without grids
  if (!image().range(after, sizeof *t)) return fail(after, "point grid table outside the file");
  if (!image().record(t)) return fail(after, "point grid table is not aligned");
  if (t->version != 0) return fail(&t->version, "point grid table version %d", t->version);
  if (!elements(t->grids, "point grid table")) return false;
  // One entry per semantic record, and each entry holds one grid slot per cell of that record.
  if (t->grids.count() != n) return fail(&t->grids, "point grid table of %d semantics for %d", t->grids.count(), n);
  for (int r = 0; r < n; ++r) {
    const misc::vector<misc::ptr<PointGrid>>& cells = t->grids[static_cast<size_t>(r)];
    const SemanticRecord& rec = h.semantics[static_cast<size_t>(r)];
    if (!elements(cells, "point grids of a semantic")) return false;
    if (cells.count() != rec.cells.count())
      return fail(&cells, "%d point grids for %d cells", cells.count(), rec.cells.count());
    for (int c = 0; c < cells.count(); ++c) {
      const misc::ptr<PointGrid>& p = cells[static_cast<size_t>(c)];
      if (!reference(p, "point grid")) return false;
      // A null grid is allowed on any cell; a grid on a cell with no square is not.
      if (p.isNull()) continue;
      const lSemanticSquare* s = rec.cells[static_cast<size_t>(c)].get();
      if (s == nullptr) return fail(&p, "point grid for an empty cell");
      if (!grid(p.get(), *s)) return false;
    }
  }
  return true;
}

bool Sup2Checker::run() {
  // h is dereferenced only after the size and alignment tests below.
  const auto* h = reinterpret_cast<const lSuperficialFile*>(base());
  if (base() == nullptr || size() < sizeof *h)
    return fail(base(), "file of %zu bytes is shorter than the %zu-byte header", size(), sizeof *h);
  if (!image().record(h)) return fail(h, "header is not aligned");
  if (std::memcmp(h->magic, lSuperficialFile::kMagic, sizeof h->magic) != 0) return fail(h, "signature is not sup2");
  if (h->version != lSuperficialFile::kVersion)
    return fail(&h->version, "version %d, expected %d", h->version, lSuperficialFile::kVersion);
  if (!elements(h->levelRecords, "level records")) return false;
  for (int i = 0; i < h->levelRecords.count(); ++i) {
    const LevelRecord& l = h->levelRecords[static_cast<size_t>(i)];
    if (!bounds(l, "level", i)) return false;
    for (const misc::ptr<lSuperficial>& p : l.cells) {
      if (!reference(p, "square object")) return false;
      if (!p.isNull() && !object(p.get())) return false;
    }
  }
  if (!elements(h->semantics, "semantic records")) return false;
  for (int i = 0; i < h->semantics.count(); ++i) {
    const SemanticRecord& s = h->semantics[static_cast<size_t>(i)];
    if (!bounds(s, "semantic", i)) return false;
    for (const misc::ptr<lSemanticSquare>& p : s.cells) {
      if (!reference(p, "semantic square")) return false;
      if (!p.isNull() && !semanticSquare(p.get())) return false;
    }
  }
  // Must come last: the table's place is computed from the end of the semantic array that elements
  // has just checked.
  return gridTable(*h);
}

}  // namespace

// Each call runs a fresh checker, so the sets of visited records start empty.
bool lSuperficialFile::Verify(const void* data, size_t size, FileFault* fault) {
  return Sup2Checker(data, size, fault).run();
}

}  // namespace superficial

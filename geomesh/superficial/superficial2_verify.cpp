// The structural check of second-generation superficial files.
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "geomesh/superficial/point_grid.h"
#include "geomesh/superficial/superficial2.h"
#include "geomesh/superficial/verify_detail.h"

namespace superficial {
namespace {

using detail::Checker;

class Sup2Checker : public Checker {
 public:
  using Checker::Checker;

  bool run();

 private:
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

  std::set<const lSuperficial*> objects_;
  std::set<const lSemanticSquare*> squares_;
  std::map<const PointGrid*, const lSemanticSquare*> grids_;  // each grid serves one square
};

bool Sup2Checker::object(const lSuperficial* o) {
  if (!objects_.insert(o).second) return true;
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
    if (!p.isNull() && !item(p.get(), "semantic square item")) return false;
  }
  return true;
}

bool Sup2Checker::grid(const PointGrid* g, const lSemanticSquare& s) {
  auto [it, fresh] = grids_.emplace(g, &s);
  if (!fresh) return it->second == &s || fail(g, "point grid shared by two semantic squares");
  if (!image().record(g)) return fail(g, "point grid outside the file");
  if (g->nx < 1 || g->nx > PointGrid::kMaxSide || g->nz < 1 || g->nz > PointGrid::kMaxSide)
    return fail(&g->nx, "point grid of %d x %d cells", g->nx, g->nz);
  if (!std::isfinite(g->x0) || !std::isfinite(g->z0) || !(g->invX > 0) || !(g->invZ > 0) ||
      !std::isfinite(g->invX) || !std::isfinite(g->invZ))
    return fail(g, "point grid placement is not finite");
  if (!elements(g->starts, "point grid cells") || !elements(g->refs, "point grid references") ||
      !elements(g->tris, "point grid triangles") || !elements(g->origins, "point grid triangle origins"))
    return false;
  if (g->starts.count() != g->nx * g->nz + 1)
    return fail(&g->starts, "point grid of %d x %d cells has %d starts", g->nx, g->nz, g->starts.count());
  uint32_t last = 0;
  for (const uint32_t& at : g->starts) {
    if (at < last || (&at == g->starts.data() && at != 0))
      return fail(&at, "point grid cell starts do not ascend from 0");
    last = at;
  }
  if (last != static_cast<uint32_t>(g->refs.count()))
    return fail(&g->starts, "point grid cells end at %u of %d references", last, g->refs.count());
  for (const uint32_t& r : g->refs) {
    if (r >= static_cast<uint32_t>(g->tris.count())) return fail(&r, "point grid triangle %u of %d", r, g->tris.count());
  }
  // Every triangle is one the plain test runs over, with the same corners.
  if (g->origins.count() != g->tris.count())
    return fail(&g->origins, "%d origins for %d point grid triangles", g->origins.count(), g->tris.count());
  for (int k = 0; k < g->tris.count(); ++k) {
    const PointRef& r = g->origins[static_cast<size_t>(k)];
    if (r.item < 0 || r.item >= s.items.count()) return fail(&r, "point grid item %d of %d", r.item, s.items.count());
    const geometry::GeometryItem* it = s.items[static_cast<size_t>(r.item)].get();
    const geometry::GeometrySource* src = it != nullptr ? it->source.get() : nullptr;
    if (src == nullptr) return fail(&r, "point grid triangle of an item without a source");
    if (r.face < it->firstFace || r.face - int64_t{it->firstFace} >= it->faceCount || r.face >= src->faces.count())
      return fail(&r, "point grid triangle %d outside its item", r.face);
    const li3V& f = src->faces[static_cast<size_t>(r.face)];
    const int nv = src->verts.count();
    if (f.a < 0 || f.a >= nv || f.b < 0 || f.b >= nv || f.c < 0 || f.c >= nv)
      return fail(&r, "point grid triangle %d has no corners", r.face);
    const GridTriangle& t = g->tris[static_cast<size_t>(k)];
    const float corners[6] = {src->verts[f.a].x, src->verts[f.a].z, src->verts[f.b].x,
                              src->verts[f.b].z, src->verts[f.c].x, src->verts[f.c].z};
    if (std::memcmp(corners, &t, sizeof corners) != 0)
      return fail(&t, "point grid triangle %d differs from face %d", k, r.face);
  }
  return true;
}

bool Sup2Checker::gridTable(const lSuperficialFile& h) {
  const int n = h.semantics.count();
  if (n <= 0) return true;
  const auto* t = reinterpret_cast<const PointGridTable*>(h.semantics.data() + n);
  if (!image().range(t, sizeof t->magic)) return fail(t, "nothing follows the semantic records");
  if (std::memcmp(t->magic, PointGridTable::kMagic, sizeof t->magic) != 0) return true;  // a file without grids
  if (!image().record(t)) return fail(t, "point grid table outside the file");
  if (t->version != 0) return fail(&t->version, "point grid table version %d", t->version);
  if (!elements(t->grids, "point grid table")) return false;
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
      if (p.isNull()) continue;
      const lSemanticSquare* s = rec.cells[static_cast<size_t>(c)].get();
      if (s == nullptr) return fail(&p, "point grid for an empty cell");
      if (!grid(p.get(), *s)) return false;
    }
  }
  return true;
}

bool Sup2Checker::run() {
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
  return gridTable(*h);
}

}  // namespace

bool lSuperficialFile::Verify(const void* data, size_t size, FileFault* fault) {
  return Sup2Checker(data, size, fault).run();
}

}  // namespace superficial

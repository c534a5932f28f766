/*
 * Implements ItemVerifier's three checks over an image read from outside. item checks its own
 * record and references, then defers to source and material, and then checks the item's ranges
 * inside its source. source and material remember each record that passed, so shared ones are
 * checked once. Every check stops at the first fault and records it through fail.
 */
#include "geomesh/geometry/item_verify.h"

#include <cstdint>

namespace geometry {
namespace {

// Arrays that hold one element per vertex hold none, or at least as many as there are vertices.
template <class T>
bool perVertex(const misc::verifier& v, const misc::vector<T>& a, int vertices) {
  return v.elements(a) && (a.count() == 0 || a.count() >= vertices);
}

bool inside(int32_t first, int32_t count, int available) {
  // Summing in 64 bits keeps first + count from overflowing, so first 1 with count INT32_MAX is
  // refused instead of wrapping negative.
  return first >= 0 && count >= 0 && static_cast<int64_t>(first) + count <= available;
}

}  // namespace

bool ItemVerifier::material(const material::Material* m) {
  if (m == nullptr || materials_.count(m) != 0) return true;
  if (!image_.record(m)) return fail(m, "material outside the file");
  if (!image_.elements(m->params)) return fail(&m->params, "material parameters outside the file");
  materials_.insert(m);
  return true;
}

bool ItemVerifier::source(const GeometrySource* s) {
  if (s == nullptr || sources_.count(s) != 0) return true;
  if (!image_.record(s)) return fail(s, "geometry source outside the file");
  if (!image_.elements(s->faces)) return fail(&s->faces, "source triangles outside the file");
  if (!image_.elements(s->lines)) return fail(&s->lines, "source lines outside the file");
  if (!image_.elements(s->verts)) return fail(&s->verts, "source vertices outside the file");
  const int n = s->verts.count();
  if (!perVertex(image_, s->norms, n)) return fail(&s->norms, "source normals do not cover its vertices");
  if (!perVertex(image_, s->colors, n)) return fail(&s->colors, "source colours do not cover its vertices");
  for (const auto& t : s->tverts) {
    if (!perVertex(image_, t, n)) return fail(&t, "source texture channel does not cover its vertices");
  }
  // Only a source's first check reaches this, since checked sources return early above; the +1
  // counts the source itself.
  work_ += static_cast<uint64_t>(s->faces.count()) + static_cast<uint64_t>(s->lines.count()) + 1;
  // Indices are read as unsigned 16-bit: -1 becomes 65535 and fails, while 39996 stored as -25540
  // passes when the source has 40000 vertices.
  auto ok = [n](int16_t i) { return static_cast<uint16_t>(i) < static_cast<uint32_t>(n); };
  for (int i = 0; i < s->faces.count(); ++i) {
    const li3V& f = s->faces[i];
    if (!ok(f.a) || !ok(f.b) || !ok(f.c)) return fail(&f, "triangle index beyond the source's vertices");
  }
  for (int i = 0; i < s->lines.count(); ++i) {
    const li2V& l = s->lines[i];
    if (!ok(l.a) || !ok(l.b)) return fail(&l, "line index beyond the source's vertices");
  }
  sources_.insert(s);
  return true;
}

bool ItemVerifier::item(const GeometryItem* it) {
  ++work_;
  if (!image_.record(it)) return fail(it, "geometry item outside the file");
  if (!image_.reference(it->source)) return fail(&it->source, "item source outside the file");
  if (!image_.reference(it->material)) return fail(&it->material, "item material outside the file");
  const GeometrySource* s = it->source.get();
  if (!source(s) || !material(it->material.get())) return false;
  if (s == nullptr) return true;
  // A source with no triangles has its item range measured against its lines.
  const int faces = s->faces.empty() ? s->lines.count() : s->faces.count();
  if (!inside(it->firstFace, it->faceCount, faces))
    return fail(&it->firstFace, "item triangles outside its source");
  if (!inside(it->firstVertex, it->vertexCount, s->verts.count()))
    return fail(&it->firstVertex, "item vertices outside its source");
  return true;
}

}  // namespace geometry

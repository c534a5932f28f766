// The structural check of first-generation superficial files.
#include <cstring>

#include "geomesh/superficial/superficial_file.h"
#include "geomesh/superficial/verify_detail.h"

namespace {

using superficial::detail::Checker;

// Checks one object's sources and their items, then requires each non-null item material to point
// exactly at an element of the header's material array, so a material reached through an item is
// one already checked in Verify.
bool checkObject(Checker& c, const lSuperficialFile& h, const lSuperficial& o) {
  if (!c.elements(o.sources, "object sources")) return false;
  const material::Material* first = h.materials.data();
  const int materials = h.materials.count();
  for (const geometry::SourceWithItems& s : o.sources) {
    if (!c.source(&s, "object source") || !c.elements(s.items, "source items")) return false;
    for (const geometry::GeometryItem& item : s.items) {
      if (!c.item(&item, "source item")) return false;
      const material::Material* m = item.material.get();
      if (m == nullptr) continue;
      // Byte distance from the first material; a pointer below the array wraps to a huge unsigned
      // value, which the count test rejects. Example with an 8-byte element and 3 materials:
      // distance 16 gives index 2 and passes; 20 leaves remainder 4 and fails.
      const uintptr_t at = reinterpret_cast<uintptr_t>(m) - reinterpret_cast<uintptr_t>(first);
      if (at / sizeof *m >= static_cast<uintptr_t>(materials) || at % sizeof *m != 0)
        return c.fail(&item.material, "item material is not one of the file's materials");
    }
  }
  return true;
}

}  // namespace

bool lSuperficialFile::Verify(const void* data, size_t size, superficial::FileFault* fault) {
  Checker c(data, size, fault);
  const auto* h = static_cast<const lSuperficialFile*>(data);
  // The null and size test must come before any header field is read.
  if (data == nullptr || size < sizeof *h)
    return c.fail(data, "file of %zu bytes is shorter than the %zu-byte header", size, sizeof *h);
  if (!c.image().record(h)) return c.fail(data, "header is not aligned");
  if (h->version != kVersion) return c.fail(&h->version, "version %d, expected %d", h->version, kVersion);
  if (!c.elements(h->objects, "objects") || !c.elements(h->materials, "materials") ||
      !c.elements(h->index, "index"))
    return false;
  // The index holds exactly one entry per object.
  if (h->index.count() != h->objects.count())
    return c.fail(&h->index, "index of %d entries for %d objects", h->index.count(), h->objects.count());
  for (const material::Material& m : h->materials) {
    if (!c.material(&m, "material")) return false;
  }
  for (int k = 0; k < h->objects.count(); ++k) {
    const lSuperficial& o = h->objects[k];
    // Entry k must point at object k itself, not merely somewhere inside the file.
    if (h->index[k].get() != &o) return c.fail(&h->index[k], "index entry %d does not name object %d", k, k);
    if (k > 0) {
      const lSuperficial& p = h->objects[k - 1];
      // Objects must be strictly ascending by level, then by pos, so two objects with the same
      // level and pos fail.
      if (!(p.level < o.level || (p.level == o.level && p.pos < o.pos)))
        return c.fail(&o.pos, "object %d (%d, %d) level %d is not after the one before it", k, o.pos.x,
                      o.pos.y, o.level);
    }
    if (!checkObject(c, *h, o)) return false;
  }
  return true;
}

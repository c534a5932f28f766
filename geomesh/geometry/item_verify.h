// Checks of geometry items, sources and materials in an image that came from outside (a file, a
// fuzzer), shared by the readers of every format that stores them: each reference lies inside
// the image with its whole record, each source's arrays lie inside it, its per-vertex arrays
// cover its vertices and every triangle or line index is below the vertex count, each
// material's parameters lie inside it, and each item's triangle and vertex ranges lie inside its
// source. Sources and materials that several items share are checked once.
// One verifier per pass, one thread at a time.
#pragma once

#include <cstdint>
#include <unordered_set>

#include "geomesh/export.h"
#include "geomesh/geometry/geometry_source.h"
#include "geomesh/material/material.h"
#include "misc/verify.h"

namespace geometry {

class GEOMESH_API ItemVerifier {
 public:
  // image: the bytes under check; not owned, kept for the verifier's lifetime.
  explicit ItemVerifier(const misc::verifier& image) : image_(image) {}
  ItemVerifier(const ItemVerifier&) = delete;
  ItemVerifier& operator=(const ItemVerifier&) = delete;

  // The item's own record, its source and material references, the source and the material
  // (null ones are fine), and the item's ranges inside its source.
  bool item(const GeometryItem* item);
  // The record, its arrays and indices; null is fine.
  bool source(const GeometrySource* s);
  // The record and its parameters; null is fine.
  bool material(const material::Material* m);

  // The elements examined so far (triangles, lines, items): what callers bound a pass by, so
  // that a file whose records share or overlap one large array cannot make it quadratic.
  uint64_t work() const { return work_; }

  // After a false: what was wrong, and the address of the field that holds it.
  const char* fault() const { return fault_; }
  const void* at() const { return at_; }

 private:
  bool fail(const void* at, const char* what) {
    at_ = at;
    fault_ = what;
    return false;
  }

  const misc::verifier& image_;
  std::unordered_set<const GeometrySource*> sources_;        // checked and sound
  std::unordered_set<const material::Material*> materials_;  // checked and sound
  uint64_t work_ = 0;
  const char* fault_ = "";
  const void* at_ = nullptr;
};

}  // namespace geometry

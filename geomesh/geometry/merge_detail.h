// What the two merges of geometry items share: the array layout a merged source takes, the
// checks of an item against its source, and the copying of an item into a merged item. Used
// only inside the geometry folder; one thread at a time.
#pragma once

#include <cstdint>

#include "geomesh/geometry/geometry_source.h"
#include "misc/mmf_write.h"

namespace geometry::detail {

// The arrays of a merged source.
struct Layout {
  bool lines = false;  // lines instead of triangles
  bool norms = false;
  bool colors = false;
  int channels = 0;  // texture channels 0 .. channels - 1
};

// The layout of a source: lines when it has no triangles; texture channels counted from 0 up to
// the first empty one.
Layout layoutOf(const GeometrySource& source);

// Throws misc::error unless item has a source, its triangle (or line) and vertex ranges lie
// inside that source, its kind is the layout's, and each of its indices refers to one of its own
// vertices (counted modulo 2^16, as indices are stored).
void checkItem(const GeometryItem& item, const Layout& layout);

// Throws misc::error when a merged source of these totals cannot be addressed with indices
// that read the same signed.
void checkTotals(int64_t faces, int64_t vertices);

// Allocates the arrays of target (empty) for the totals, each at a 4-byte boundary.
void allocateArrays(GeometrySource& target, const Layout& layout, int faces, int vertices,
                    misc::mmf_write& image);

// Appends a checked item to merged, whose source is target with room for it: its triangles (or
// lines) after merged's, each index moved to merged's next vertices, and its vertices with the
// normals, colours and texture channels that target has (zero where the item's source lacks
// them). merged's counts grow by the item's.
void appendItem(GeometrySource& target, GeometryItem& merged, const GeometryItem& item);

}  // namespace geometry::detail

// Geometry sources and items: a mesh of triangles or lines in file-image form (vertices with
// optional normals, colours and up to four texture channels, in the layout of the Direct3D 8
// flexible vertex formats), and a drawable range of a source with a material and its bounds.
// The records, their vertex format, the point test, the setters and the first-generation merge
// of a list of items into one source (the sharing merge is in shared_sources.h).
//
// Vertex indices are 16 bits wide and the point tests read them as signed, so a merged source
// holds at most kMaxVertices vertices: the merges refuse more instead of wrapping indices.
// Records live in file images, in the kit's arena (misc::arena_object), or anywhere a caller
// keeps copies (see misc/ptr.h); one thread at a time.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <list>
#include <vector>

#include "geomesh/export.h"
#include "geomesh/geometry/primitives.h"
#include "misc/arena.h"
#include "misc/mmf_write.h"
#include "misc/ptr.h"
#include "misc/vector.h"
#include "numerix/box.h"
#include "numerix/e3_vector.h"
#include "numerix/vector3.h"

static_assert(std::endian::native == std::endian::little);

namespace material {
struct Material;
}

namespace geometry {

// A bounding volume: the box of the vertices, its centre and radius (half the box diagonal).
struct GEOMESH_API Bounds {
  Box box;
  Vector3 center;
  float radius = 0;

  // The bounds of count vertices; an empty box, centre 0 and radius 0 for none.
  void compute(const E3::Vector* verts, int count);
  bool operator==(const Bounds& o) const {
    return box == o.box && center == o.center && radius == o.radius;
  }
};
static_assert(sizeof(Bounds) == 40);
static_assert(offsetof(Bounds, center) == 24 && offsetof(Bounds, radius) == 36);

struct GeometryItem;
// Items built outside an image, in the kit's arena.
using ItemVector = std::vector<GeometryItem, misc::arena_allocator<GeometryItem>>;

class GEOMESH_API GeometrySource : public misc::arena_object {
 public:
  // Direct3D 8 vertex-format bits.
  static constexpr int kPosition = 0x2, kNormal = 0x10, kDiffuse = 0x40, kTexCount = 0x100;
  // The most vertices a merged source holds: every index then reads the same signed.
  static constexpr int kMaxVertices = 32768;

  misc::vector<li3V> faces;
  misc::vector<li2V> lines;
  misc::vector<E3::Vector> verts;
  misc::vector<E3::Vector> norms;
  misc::vector<ltv2V> tverts[4];
  misc::vector<uint32_t> colors;

  // The vertex format: position, normal and diffuse bits, plus 0x100 per texture channel up to
  // the highest non-empty one.
  int getType() const;

  // Whether (x, z) lies in one of count triangles from first (edges included). Triangles
  // outside the array and indices outside the vertices are skipped.
  bool IsPointInside(float x, float z, int first, int count) const;

  // A source of lines (no triangles).
  bool hasLines() const { return faces.empty() && !lines.empty(); }

  // Each allocates the array (in image, or in the arena when image is null) when it is still
  // empty, and copies count elements into it; an array that exists already takes the elements
  // in place, or throws misc::error when they do not fit it. Allocations in an image start at a
  // 4-byte boundary, whatever the image's alignment.
  void setFaces(const li3V* src, int count, misc::mmf_write* image);
  void setLines(const li2V* src, int count, misc::mmf_write* image);
  void setVerts(const E3::Vector* src, int count, misc::mmf_write* image);
  void setNorms(const E3::Vector* src, int count, misc::mmf_write* image);
  void setTVerts(int channel, const ltv2V* src, int count, misc::mmf_write* image);
  void setColors(const uint32_t* src, int count, misc::mmf_write* image);

  // Fills this (empty) source from items: grouped by material value (list order within a
  // group; items without a material first), one merged item per group in material order, its
  // material copied into image. The layout follows the source of the last item. Throws
  // misc::error, before anything is allocated, when the merged vertices exceed kMaxVertices,
  // when an item's ranges lie outside its source, when a triangle refers to a vertex outside
  // its item, or when triangles and lines are mixed.
  // The merged items may be kept anywhere: in the arena's vector or in a standard one.
  void BuildFromList(std::list<GeometryItem*>& items, misc::mmf_write& image, ItemVector& merged);
  void BuildFromList(std::list<GeometryItem*>& items, misc::mmf_write& image,
                     std::vector<GeometryItem>& merged);

  // Empties every array; arrays in the arena's heap are given back (those in images stay).
  void freeHeap() noexcept;

  // Every array holds the same elements.
  bool operator==(const GeometrySource& o) const;
  bool operator!=(const GeometrySource& o) const { return !(*this == o); }
};
static_assert(sizeof(GeometrySource) == 72);
static_assert(offsetof(GeometrySource, lines) == 8 && offsetof(GeometrySource, verts) == 16);
static_assert(offsetof(GeometrySource, norms) == 24 && offsetof(GeometrySource, tverts) == 32);
static_assert(offsetof(GeometrySource, colors) == 64 && offsetof(GeometrySource, faces) == 0);
static_assert(sizeof(misc::vector<ltv2V>) == 8);  // channels 0..3 at 32, 40, 48, 56

struct GEOMESH_API GeometryItem : misc::arena_object {
  misc::ptr<GeometrySource> source;
  misc::ptr<material::Material> material;
  int32_t firstFace = 0;
  int32_t firstVertex = 0;
  int32_t faceCount = 0;
  int32_t vertexCount = 0;
  Bounds bounds;
  int16_t group = -1;
  int16_t reserved = 0;

  GeometryItem() = default;
  GeometryItem(GeometrySource* src, unsigned long firstFace_, unsigned long firstVertex_,
               unsigned long faceCount_, unsigned long vertexCount_, material::Material* mat);

  // The point test over the item's triangles; false without a source.
  bool IsPointInside(float x, float z) const;
};
static_assert(sizeof(GeometryItem) == 68);
static_assert(offsetof(GeometryItem, source) == 0 && offsetof(GeometryItem, material) == 4);
static_assert(offsetof(GeometryItem, firstFace) == 8 && offsetof(GeometryItem, firstVertex) == 12);
static_assert(offsetof(GeometryItem, faceCount) == 16);
static_assert(offsetof(GeometryItem, vertexCount) == 20 && offsetof(GeometryItem, bounds) == 24);
static_assert(offsetof(GeometryItem, group) == 64 && offsetof(GeometryItem, reserved) == 66);
// Arrays of these records carry no count prefix in file images.
static_assert(!misc::vector<GeometryItem>::kPrefixed && !misc::vector<GeometrySource>::kPrefixed);

// A source followed by the items drawn from it (the element of the superficial files' sources).
struct GEOMESH_API SourceWithItems : GeometrySource {
  misc::vector<GeometryItem> items;
};
// The base fills bytes 0..71, so the 80 bytes leave items exactly at 72 (offsetof does not apply
// to a derived record; a test checks the address).
static_assert(sizeof(SourceWithItems) == 80);

// Pads image to a 4-byte boundary, so that the records allocated next are aligned whatever the
// image's own alignment (the image's base is page-aligned).
GEOMESH_API void AlignImage(misc::mmf_write& image);

}  // namespace geometry

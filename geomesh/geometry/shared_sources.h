// geometry::SharedSources: the merge that packs the items of many objects into few sources and
// stores identical sources once. Each Merge groups a list of items by vertex format (triangle and
// line sources apart), then by material value, then by group number, builds one candidate source
// per format in a scratch image and keeps it only when no equal source is kept already (the
// scratch image is rolled back otherwise). Write then copies the kept sources into the output
// image and Redirect points written items at the copies.
//
// The merged items refer to sources in the scratch image and to materials in the output image:
// both images live in the kit's arena, and the items are kept in arena memory (ItemVector), so
// every reference reaches its target (misc::ptr throws when one cannot).
// One thread at a time; the scratch image must outlive this object's use of it.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <unordered_map>
#include <vector>

#include "geomesh/export.h"
#include "geomesh/geometry/geometry_source.h"
#include "geomesh/material/material.h"
#include "misc/mmf_write.h"

namespace geometry {

class GEOMESH_API SharedSources {
 public:
  // scratch: where candidate sources are built; not owned.
  explicit SharedSources(misc::mmf_write& scratch) : scratch_(scratch) {}
  SharedSources(const SharedSources&) = delete;
  SharedSources& operator=(const SharedSources&) = delete;

  // Merges items into shared sources and gives one merged item per (format, material, group),
  // in ascending format, material and group order, with bounds. materials maps every material
  // of the items to its copy written in the output image. Throws misc::error (the scratch image
  // rolled back to where it stood) when a material is not in the map, an item does not fit its
  // source, or a format's vertices exceed GeometrySource::kMaxVertices.
  void Merge(const std::list<GeometryItem*>& items, const material::MaterialMap& materials,
             ItemVector& merged);

  // The distinct sources kept so far, in the order they were first made.
  int count() const { return static_cast<int>(shared_.size()); }
  GeometrySource* get(int i) const { return shared_[static_cast<size_t>(i)]; }

  // Copies every kept source not yet written into image: faces, lines and vertices, then
  // normals, texture coordinates and colours.
  void Write(misc::mmf_write& image);
  // The written copy of a kept source; null when it has none (yet).
  GeometrySource* output(const GeometrySource* shared) const;
  // Points item at the written copy of its source; items of other sources are left.
  void Redirect(GeometryItem& item) const;

 private:
  // The kept source equal to candidate, or null; the candidate's hash in hash.
  GeometrySource* find(const GeometrySource& candidate, uint64_t& hash) const;

  misc::mmf_write& scratch_;
  std::vector<GeometrySource*> shared_;                        // in the scratch image
  std::unordered_multimap<uint64_t, GeometrySource*> byHash_;  // content hash -> kept source
  std::map<const GeometrySource*, GeometrySource*> written_;   // kept source -> its copy
};

}  // namespace geometry

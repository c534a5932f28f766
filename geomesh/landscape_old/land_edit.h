// Editing operations on records of the previous generation for the host's tools: renumbering
// vertices and the indices of triangles. They write into the record (a mapping opened for
// writing, or an image); one thread per record.
#pragma once

#include "geomesh/export.h"
#include "geomesh/landscape_old/land_records.h"

namespace landscape_old {

// Moves vertices: for each pair in order the elements oldIndex and newIndex of the vertices,
// normals, source normals (when the record has them) and texture coordinates swap places, and
// later pairs that name this pair's newIndex as their old one follow the vertex that moved there;
// the vertex formerly at each oldIndex ends at its newIndex. Pairs naming an index outside the
// vertices are skipped. Prints "%d<>%d  " per pair.
GEOMESH_API void ReindexVertexes(SquareRecord* record, reindex* pairs, int count);

// Replaces every triangle index by the newIndex of the first pair whose oldIndex equals it
// (others stay): three per triangle when the record's faceIndexForm is 0, one per triangle
// otherwise.
GEOMESH_API void ReindexFaces(SquareRecord* record, reindex* pairs, int count);

}  // namespace landscape_old

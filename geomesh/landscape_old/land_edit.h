// Editing operations on records of the previous generation for the host's tools: renumbering
// vertices and the indices of triangles. They write into the record (a mapping opened for
// writing, or an image); one thread per record.
#pragma once

#include <cstdio>

#include "geomesh/export.h"
#include "geomesh/landscape_old/land_records.h"
#include "misc/mmf_write.h"

namespace landscape_old {

// Moves vertices: for each pair in order the elements oldIndex and newIndex of the vertices,
// normals, source normals (when the record has them) and texture coordinates swap places, and
// later pairs that name this pair's newIndex as their old one follow the vertex that moved there;
// the vertex formerly at each oldIndex ends at its newIndex. Pairs naming an index outside the
// vertices are skipped. Prints "%d<>%d  " per pair.
GEOMESH_API void ReindexVertexes(SquareRecord* record, reindex* pairs, int count);
// The same, printing on `out` (null: nothing).
GEOMESH_API void ReindexVertexes(SquareRecord* record, reindex* pairs, int count, std::FILE* out);

// Replaces every triangle index by the newIndex of the first pair whose oldIndex equals it
// (others stay): three per triangle when the record's faceIndexForm is 0, one per triangle
// otherwise.
GEOMESH_API void ReindexFaces(SquareRecord* record, reindex* pairs, int count);

// Writes into destination a reduced set of source's triangles: the shortest edge is collapsed
// (its removed end's index replaced by its kept end's in every triangle, triangles that lose a
// corner removed) until at most max(2, min(faceCount x ratio, maxFaces)) triangles remain, or
// no edge qualifies, or a collapse removes nothing. Vertex positions are compared exactly; the
// cell's border (x or z exactly -5000 or 5000) stays: a border vertex is kept against an inner
// one, border vertices collapse only along their common side, corners never together. Each part
// keeps its own triangles (the part being walked, whatever the types array says).
// destination receives faceCount, the triangles (one array of 6-byte triangles taken from
// image, its offset counted from destination, which must lie in image below it) and the part
// records (room for source's parts is the caller's); its other fields are the caller's. With
// compact the used vertices are renumbered in order of first use in source (vertices moved,
// triangles of both records renumbered). Prints a dot per collapse and the final count on
// `out` (null: nothing). Throws misc::error when image is full or destination lies outside it.
GEOMESH_API void GenerateSquareMipLevel(SquareRecord* source, SquareRecord* destination,
                                        misc::mmf_write& image, float ratio, int maxFaces,
                                        bool compact, std::FILE* out);
// The same, printing on the standard output.
GEOMESH_API void GenerateSquareMipLevel(SquareRecord* source, SquareRecord* destination,
                                        misc::mmf_write& image, float ratio, int maxFaces,
                                        bool compact);

}  // namespace landscape_old

/*
 * Renumbers a record's vertices and triangle indices in place. ReindexVertexes applies the pairs
 * one after another as swaps across every per-vertex array, and rewrites later pairs so that each
 * still names the vertex it meant. ReindexFaces maps each triangle index through the first pair
 * naming it. GenerateSquareMipLevel runs both with the same pairs, vertices first.
 */
#include "geomesh/landscape_old/land_edit.h"

#include <cstdio>
#include <unordered_map>
#include <utility>
#include <vector>

namespace landscape_old {
namespace {

// A null array is skipped, so records without source normals still swap their other arrays.
template <class T>
void swapIn(T* array, int a, int b) {
  if (array != nullptr) std::swap(array[a], array[b]);
}

}  // namespace

void ReindexVertexes(SquareRecord* record, reindex* pairs, int count) {
  ReindexVertexes(record, pairs, count, stdout);
}

void ReindexVertexes(SquareRecord* record, reindex* pairs, int count, std::FILE* out) {
  if (record == nullptr || pairs == nullptr || count <= 0) return;
  // Works on a copy, because later pairs are rewritten as swaps move vertices and the caller's
  // array must stay as given.
  std::vector<reindex> work(pairs, pairs + count);
  const auto n = static_cast<int64_t>(record->vertexCount);
  for (size_t i = 0; i < work.size(); ++i) {
    const int from = work[i].oldIndex, to = work[i].newIndex;
    if (from < 0 || from >= n || to < 0 || to >= n) continue;
    swapIn(record->getVrts(), from, to);
    swapIn(record->getNorms(), from, to);
    swapIn(record->getSourceNorms(), from, to);
    swapIn(record->getTVerts(), from, to);
    if (out != nullptr) std::fprintf(out, "%d<>%d  ", from, to);
    // The vertex that was at `to` now sits at `from`. For pairs (0→2), (2→5), the first swap turns
    // the second pair into (0→5), so the vertex formerly at 2 ends at 5.
    for (size_t k = i + 1; k < work.size(); ++k) {
      if (work[k].oldIndex == to) work[k].oldIndex = from;
    }
  }
}

void ReindexFaces(SquareRecord* record, reindex* pairs, int count) {
  if (record == nullptr || pairs == nullptr || count <= 0) return;
  std::unordered_map<int32_t, int32_t> first;
  // try_emplace keeps the first pair for a repeated oldIndex.
  for (int i = 0; i < count; ++i) first.try_emplace(pairs[i].oldIndex, pairs[i].newIndex);
  auto* index = reinterpret_cast<int16_t*>(record->getFaces());
  if (index == nullptr) return;
  // Three indices per triangle for form 0, otherwise faceCount indices; with 2 triangles and form
  // 1, only the first triangle's a and b are touched.
  const uint64_t total = uint64_t{record->faceCount} * (record->faceIndexForm == 0 ? 3 : 1);
  for (uint64_t i = 0; i < total; ++i) {
    auto it = first.find(index[i]);
    if (it != first.end()) index[i] = static_cast<int16_t>(it->second);
  }
}

}  // namespace landscape_old

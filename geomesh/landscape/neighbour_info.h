// Building the neighbour table of a level-0 square: corners near the cell's sides are snapped onto
// them, corners closer than the tolerance are welded, and every triangle edge is linked to the
// triangle across it or, on a side of the cell, to a position in that side's bound list. Two
// squares whose meshes meet edge for edge get their side edges in the same order, so position k
// on one side and position k on the opposite side of the neighbour denote the same edge.
// Works on plain arrays; one call per thread.
#pragma once

#include <cstdint>
#include <vector>

#include "geomesh/landscape/face_neighbour.h"

namespace landscape {

// Half the side of a level-0 cell in local coordinates.
inline constexpr float kHalfSquare = 5000.0f;

// Links the edge (a, b) of triangle self to the cell side it lies on, or throws misc::error.
void linkEdgeToSide(FaceNeighbour::faceref& ref, int16_t a, int16_t b, int self,
                    const E3::Vector* vertices, FaceNeighbour::faceref::SideMap sideMaps[4]);

// Snaps and welds verts in place, then fills neighbours (faceCount entries) and the four bound
// lists. Throws misc::error for a degenerate triangle or an open edge on no cell side.
void buildNeighbourInfo(const li3V* faces, int faceCount, E3::Vector* verts, int vertCount,
                        float tolerance, FaceNeighbour* neighbours,
                        std::vector<uint32_t> bound[4]);

}  // namespace landscape

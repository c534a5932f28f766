// How a segment's walk goes from square to square over the grid: the segment as the walks take
// it (clipped to its first kMaxSegment units), the square it starts in, and the step across the
// cell side it left through. Shared by the surfaces of both file generations, so that their
// walks cross squares alike. Pure functions; any thread.
#pragma once

#include "geomesh/export.h"
#include "geomesh/frame/intpoint.h"
#include "geomesh/landscape/face_neighbour.h"
#include "numerix/e3_vector.h"

namespace landscape {

// A segment longer than this is taken as its first kMaxSegment units.
inline constexpr float kMaxSegment = 1000000.0f;
// A clipped segment crosses at most ~200 squares; the bound only guards damaged tables and bound
// lists (a walk that would go round in circles ends here).
inline constexpr int kMaxSquareSteps = 4096;

// The end of the segment from -> to as the walks take it.
GEOMESH_API E3::Vector ClipSegmentEnd(const E3::Vector& from, const E3::Vector& to);

// The square a segment's walk starts in. A start exactly on a square's side belongs to the square
// its track goes into, as the walks take it: moved an infinitely small step to the track's inner
// side (dz, -dx), then along it.
GEOMESH_API intpoint SegmentStartSquare(const E3::Vector& from, const E3::Vector& to);

// The square across the side a walk left through (ref side 1..4), and ref made the same edge
// seen from there. False when the walk ended in this square or left by an open mesh edge.
GEOMESH_API bool StepAcrossSide(intpoint& square, FaceNeighbour::faceref& ref);

}  // namespace landscape

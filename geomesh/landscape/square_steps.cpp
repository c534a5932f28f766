/*
 * Moves a segment's walk across the square grid: the end is clipped first, SegmentStartSquare
 * picks the first square, and after each square's walk StepAcrossSide moves into the neighbour and
 * turns the side reference to face back.
 */
#include "geomesh/landscape/square_steps.h"

#include "geomesh/frame/grid.h"

namespace landscape {
namespace {

int signOf(double v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

}  // namespace

E3::Vector ClipSegmentEnd(const E3::Vector& from, const E3::Vector& to) {
  const E3::Vector d = to - from;
  const float len = d.norma();
  // A zero or not-a-number length fails the test, so the end comes back unchanged.
  if (len > kMaxSegment) return from + d * (kMaxSegment / len);
  return to;
}

intpoint SegmentStartSquare(const E3::Vector& from, const E3::Vector& to) {
  E3::Vector c;
  intpoint square = GetAbsoluteSquare(from.x, from.z, &c);
  const double dx = static_cast<double>(to.x) - from.x, dz = static_cast<double>(to.z) - from.z;
  if (dx == 0 && dz == 0) return square;
  const double lx = static_cast<double>(from.x) - c.x, lz = static_cast<double>(from.z) - c.z;
  // sx, sz are the signs of the nudge (dz, -dx), falling back to the track's own direction when
  // that component is zero; e.g. a start at lx = -5000 moving towards -z gives sx = -1 and moves
  // to the low-x neighbour.
  const int sx = dz != 0 ? signOf(dz) : signOf(dx);
  const int sz = dx != 0 ? -signOf(dx) : signOf(dz);
  if (lx == -5000 && sx < 0) square = Neighbour(square, kSideLowX);
  if (lx == 5000 && sx > 0) square = Neighbour(square, kSideHighX);
  if (lz == -5000 && sz < 0) square = Neighbour(square, kSideLowZ);
  if (lz == 5000 && sz > 0) square = Neighbour(square, kSideHighZ);
  return square;
}

bool StepAcrossSide(intpoint& square, FaceNeighbour::faceref& ref) {
  if (ref.side < 1 || ref.side > 4) return false;  // ended here, or an open mesh edge
  const int k = ref.side - 1;
  square = Neighbour(square, static_cast<short>(k));
  // k ^ 1 pairs opposite cell sides, so a walk leaving through side 4 (cell side 3) arrives
  // through side 3 (cell side 2).
  ref.side = static_cast<uint16_t>((k ^ 1) + 1);
  return true;
}

}  // namespace landscape

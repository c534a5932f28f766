#include "geomesh/superficial/point_grid.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "geomesh/superficial/superficial2.h"
#include "geomesh/superficial/triangle_test.h"

namespace superficial {
namespace {

constexpr double kReach = PointGrid::kDomain;
// How far a point may lie outside the cell its float arithmetic puts it in: the cell coordinate
// (x - x0) * invX carries at most about 2 units of rounding in its last place, which over a
// domain of 2 x 5120 comes to under 0.002; the slack takes twenty times that.
constexpr double kSlack = 0.05;
// Grids with more refs than this per triangle are not worth their bytes.
constexpr int64_t kMaxRefsPerTriangle = 16;

struct Triangle {
  E3::Vector a, b, c;
  double lo[2], hi[2];  // the bounding box in x and z
};

struct Range {
  double lo, hi;
};

// The smallest float at or above v, and the largest at or below.
float floatAbove(double v) {
  float f = static_cast<float>(v);
  if (static_cast<double>(f) < v) f = std::nextafter(f, INFINITY);
  return f;
}
float floatBelow(double v) {
  float f = static_cast<float>(v);
  if (static_cast<double>(f) > v) f = std::nextafter(f, -INFINITY);
  return f;
}

// Bounds of the float difference x - p over the floats x in [lo, hi]: the float subtraction
// is monotonic, and one step outward covers the double rounding of this computation.
Range differenceRange(Range x, float p) {
  const float lo = floatAbove(x.lo), hi = floatBelow(x.hi);
  return {std::nextafter(static_cast<float>(static_cast<double>(lo) - p), -INFINITY),
          std::nextafter(static_cast<float>(static_cast<double>(hi) - p), INFINITY)};
}

// The products k * v for v in r: exact in double, as k and v are floats.
Range productRange(float k, Range r) {
  const double a = static_cast<double>(k) * r.lo, b = static_cast<double>(k) * r.hi;
  return {std::min(a, b), std::max(a, b)};
}

// Whether the edge value of (p, q) is negative, whatever the rounding, for every point of the
// box: the value is fl(fl(A) - fl(B)) (or a fused form) with A = dz * X, B = Z * dx; when
// min B - max A exceeds the rounding of both products, fl(A) < fl(B) and the difference of two
// different floats is negative.
bool edgeNegative(const E3::Vector& p, const E3::Vector& q, Range x, Range z) {
  const float dz = q.z - p.z, dx = q.x - p.x;  // as the point test computes them
  const Range X = differenceRange(x, p.x), Z = differenceRange(z, p.z);
  if (!std::isfinite(dz) || !std::isfinite(dx) || !std::isfinite(X.lo) || !std::isfinite(X.hi) ||
      !std::isfinite(Z.lo) || !std::isfinite(Z.hi))
    return false;
  const Range A = productRange(dz, X), B = productRange(dx, Z);
  const double magnitude = std::max(std::fabs(A.lo), std::fabs(A.hi)) +
                           std::max(std::fabs(B.lo), std::fabs(B.hi));
  // 2^-22 is four times the unit roundoff of a float; 1e-40 keeps the difference above the
  // smallest subnormal.
  return B.lo - A.hi > 0x1p-22 * magnitude + 1e-40;
}

// Whether no point of the box can pass the test: the triangle's box misses it, or an edge is
// negative all over it.
bool outside(const Triangle& t, Range x, Range z) {
  if (x.hi < t.lo[0] || x.lo > t.hi[0] || z.hi < t.lo[1] || z.lo > t.hi[1]) return true;
  return edgeNegative(t.a, t.b, x, z) || edgeNegative(t.b, t.c, x, z) || edgeNegative(t.c, t.a, x, z);
}

// The cells of one axis.
struct Axis {
  float origin, inv;
  int n;

  int cell(float v) const {
    const float f = (v - origin) * inv;  // as PointGrid::cellOf computes it
    return f >= static_cast<float>(n) ? n - 1 : (f >= 0 ? static_cast<int>(f) : 0);
  }
  // Every coordinate that cellOf puts in cell i lies in this range.
  Range range(int i) const {
    const double lo = i == 0 ? -kReach : origin + i / static_cast<double>(inv) - kSlack;
    const double hi = i == n - 1 ? kReach : origin + (i + 1) / static_cast<double>(inv) + kSlack;
    return {lo, hi};
  }
  // The cells [first, last] as one range.
  Range range(int first, int last) const { return {range(first).lo, range(last).hi}; }
};

Axis makeAxis(double lo, double hi, int n) {
  lo = std::clamp(lo, -kReach, kReach);
  hi = std::clamp(hi, -kReach, kReach);
  if (!(hi - lo >= 1.0)) {  // a line of triangles (or none inside): a metre around it
    const double mid = std::clamp((lo + hi) / 2, -kReach + 0.5, kReach - 0.5);
    lo = mid - 0.5, hi = mid + 0.5;
  }
  Axis a{static_cast<float>(lo), 0, n};
  a.inv = static_cast<float>(n / (hi - static_cast<double>(a.origin)));
  return a;
}

// Adds t to every cell of [i0, i1] x [j0, j1] that it cannot be ruled out of, halving the block
// while it cannot be ruled out whole. False when the refs pass the budget.
bool addTriangle(const Triangle& t, uint32_t index, const Axis& ax, const Axis& az, int i0, int i1, int j0,
                 int j1, std::vector<std::vector<uint32_t>>& lists, int64_t& total, int64_t budget) {
  if (outside(t, ax.range(i0, i1), az.range(j0, j1))) return true;
  if (i0 == i1 && j0 == j1) {
    lists[static_cast<size_t>(i0) * az.n + j0].push_back(index);
    return ++total <= budget;
  }
  if (i1 - i0 >= j1 - j0) {
    const int m = i0 + (i1 - i0) / 2;
    return addTriangle(t, index, ax, az, i0, m, j0, j1, lists, total, budget) &&
           addTriangle(t, index, ax, az, m + 1, i1, j0, j1, lists, total, budget);
  }
  const int m = j0 + (j1 - j0) / 2;
  return addTriangle(t, index, ax, az, i0, i1, j0, m, lists, total, budget) &&
         addTriangle(t, index, ax, az, i0, i1, m + 1, j1, lists, total, budget);
}

// The cells whose ranges meet [lo, hi].
void cellSpan(const Axis& a, double lo, double hi, int& first, int& last) {
  first = std::isfinite(lo) ? a.cell(static_cast<float>(lo)) : 0;
  last = std::isfinite(hi) ? a.cell(static_cast<float>(hi)) : a.n - 1;
  while (first > 0 && a.range(first - 1).hi >= lo) --first;
  while (last < a.n - 1 && a.range(last + 1).lo <= hi) ++last;
}

}  // namespace

bool PointGrid::Test(const lSemanticSquare& square, float x, float z) const {
  if (!(x >= -kDomain && x <= kDomain && z >= -kDomain && z <= kDomain)) return square.Test(x, z);
  const int cell = cellOf(x, z);
  const uint32_t* start = starts.data();
  const GridTriangle* t = tris.data();
  for (uint32_t k = start[cell], end = start[cell + 1]; k < end; ++k) {
    const GridTriangle& g = t[k];
    if (PointInTriangleBox(E3::Vector(g.ax, 0, g.az), E3::Vector(g.bx, 0, g.bz), E3::Vector(g.cx, 0, g.cz), x, z))
      return true;
  }
  return false;
}

PointGrid* PointGrid::Build(const lSemanticSquare& square, misc::mmf_write& w) {
  // The triangles the plain test runs over; those with a NaN coordinate never pass it.
  std::vector<Triangle> tris;
  double lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
  for (int k = 0; k < square.items.count(); ++k) {
    const geometry::GeometryItem* item = square.items[static_cast<size_t>(k)].get();
    const geometry::GeometrySource* s = item != nullptr ? item->source.get() : nullptr;
    if (s == nullptr) continue;
    const int nf = s->faces.count(), nv = s->verts.count();
    const int64_t end = std::min<int64_t>(static_cast<int64_t>(item->firstFace) + item->faceCount, nf);
    for (int64_t i = std::max(item->firstFace, 0); i < end; ++i) {
      const li3V& f = s->faces[static_cast<size_t>(i)];
      if (f.a < 0 || f.a >= nv || f.b < 0 || f.b >= nv || f.c < 0 || f.c >= nv) continue;
      Triangle t{s->verts[f.a], s->verts[f.b], s->verts[f.c], {}, {}};
      bool nan = false;
      for (int axis = 0; axis < 2; ++axis) {
        const float v[3] = {axis == 0 ? t.a.x : t.a.z, axis == 0 ? t.b.x : t.b.z, axis == 0 ? t.c.x : t.c.z};
        nan = nan || std::isnan(v[0]) || std::isnan(v[1]) || std::isnan(v[2]);
        t.lo[axis] = std::min({v[0], v[1], v[2]});
        t.hi[axis] = std::max({v[0], v[1], v[2]});
      }
      if (nan) continue;
      for (int axis = 0; axis < 2; ++axis) {
        lo[axis] = std::min(lo[axis], t.lo[axis]);
        hi[axis] = std::max(hi[axis], t.hi[axis]);
      }
      tris.push_back(t);
    }
  }
  const int64_t n = static_cast<int64_t>(tris.size());
  if (n < kMinTriangles) return nullptr;

  // About three cells per triangle (a handful of triangles to test in a cell that holds any),
  // shaped like the triangles' bounds.
  const double width = std::max(std::min(hi[0], kReach) - std::max(lo[0], -kReach), 1.0);
  const double depth = std::max(std::min(hi[1], kReach) - std::max(lo[1], -kReach), 1.0);
  const double cells = std::min<double>(3.0 * static_cast<double>(n), 65536.0);
  const int nx = std::clamp(static_cast<int>(std::lround(std::sqrt(cells * width / depth))), 1, kMaxSide);
  const int nz = std::clamp(static_cast<int>(std::lround(cells / nx)), 1, kMaxSide);
  const Axis ax = makeAxis(lo[0], hi[0], nx), az = makeAxis(lo[1], hi[1], nz);

  std::vector<std::vector<uint32_t>> lists(static_cast<size_t>(nx) * nz);
  int64_t total = 0;
  const int64_t budget = kMaxRefsPerTriangle * n + 4096;
  for (size_t k = 0; k < tris.size(); ++k) {
    const Triangle& t = tris[k];
    int i0, i1, j0, j1;
    cellSpan(ax, t.lo[0], t.hi[0], i0, i1);
    cellSpan(az, t.lo[1], t.hi[1], j0, j1);
    if (!addTriangle(t, static_cast<uint32_t>(k), ax, az, i0, i1, j0, j1, lists, total, budget)) return nullptr;
  }

  geometry::AlignImage(w);
  auto* grid = ::new (w) PointGrid();
  grid->x0 = ax.origin, grid->z0 = az.origin;
  grid->invX = ax.inv, grid->invZ = az.inv;
  grid->nx = nx, grid->nz = nz;
  geometry::AlignImage(w);
  grid->starts.allocate(static_cast<int>(lists.size()) + 1, w);
  geometry::AlignImage(w);
  grid->tris.allocate(static_cast<int>(total), w);
  uint32_t at = 0;
  for (size_t k = 0; k < lists.size(); ++k) {
    grid->starts[k] = at;
    for (uint32_t r : lists[k]) {
      const Triangle& t = tris[r];
      grid->tris[at++] = GridTriangle{t.a.x, t.a.z, t.b.x, t.b.z, t.c.x, t.c.z};
    }
  }
  grid->starts[lists.size()] = at;
  return grid;
}

}  // namespace superficial

// Queries over a built network: the square grid, a point on a road, the closest road, the
// crossings of a line. With a cell index (square_cells.h) each query tests only the listed
// segments of the cells it reaches, in the square's order and with the tests of the plain walk;
// the comments below prove that the segments it skips cannot change the answer.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "geomesh/frame/grid.h"
#include "geomesh/roads/road_file.h"
#include "geomesh/roads/square_cells.h"
#include "geomesh/roads/square_span.h"

namespace roads {
namespace {

using detail::insideGrown;

// The listed segment of slot number n of a square (numbers count the listed segments in the
// square's order), its road and index; null for an index its road lacks.
const Segment* slotSegment(const SquareCells& c, uint32_t n, Road*& road, int& index) {
  const SlotInfo& slot = c.slots[n];
  road = c.links[slot.link].road.get();
  index = slot.index;
  return slot.segment.get();
}

// Slot numbers seen by a query: a mark per number and thread, so a query writes nothing shared
// and tests each segment once.
class Seen {
 public:
  explicit Seen(uint32_t slots) : s_(state()) {
    if (s_.marks.size() < slots) s_.marks.resize(slots, 0);
    if (++s_.epoch == 0) {  // wrapped: forget every old mark
      std::fill(s_.marks.begin(), s_.marks.end(), 0);
      s_.epoch = 1;
    }
  }
  // True the first time n is seen by this query.
  bool first(uint32_t n) {
    if (s_.marks[n] == s_.epoch) return false;
    s_.marks[n] = s_.epoch;
    return true;
  }

 private:
  struct State {
    std::vector<uint32_t> marks;
    uint32_t epoch = 0;
  };
  static State& state() {
    thread_local State s;
    return s;
  }
  State& s_;
};

uint32_t slotCount(const SquareCells& c) { return static_cast<uint32_t>(c.slots.count()); }

// The cell of a coordinate's cell units, clamped to [0, n).
int clampedCell(double f, int n) {
  f = std::floor(f);
  return f < 0 ? 0 : (f >= n ? n - 1 : static_cast<int>(f));
}

// The x-z distance from p to a slot's box (a lower bound of the distance to its segment), and
// the box's larger side; infinite for an inverted box.
double boxDistance(const SlotBox& b, const E3::Vector& p, double& side) {
  if (!(b.x0 <= b.x1)) return INFINITY;
  side = std::max(b.x1 - b.x0, b.z1 - b.z0);
  const double dx = p.x < b.x0 ? b.x0 - p.x : (p.x > b.x1 ? p.x - b.x1 : 0.0f);
  const double dz = p.z < b.z0 ? b.z0 - p.z : (p.z > b.z1 ? p.z - b.z1 : 0.0f);
  return std::sqrt(dx * dx + dz * dz);
}

// Beyond this many cells a query walks the square plainly.
constexpr int64_t kMaxQueryCells = 1024;

}  // namespace

lRoadFile::lRoadFile(road_type type, const char* n) : version(kVersion), roadType(type) {
  std::memcpy(magic, kMagic, sizeof magic);
  std::memset(name, 0, sizeof name);
  if (n != nullptr) std::memcpy(name, n, strnlen(n, sizeof name));
}

misc::ptr<Square>* lRoadFile::getSquare(intpoint sq) const {
  const intpoint lo = minSquare, hi = maxSquare;
  if (sq.x < lo.x || sq.x >= hi.x || sq.y < lo.y || sq.y >= hi.y) return nullptr;
  const int64_t rows = static_cast<int64_t>(hi.y) - lo.y;
  const int64_t index = (static_cast<int64_t>(sq.x) - lo.x) * rows + (static_cast<int64_t>(sq.y) - lo.y);
  if (squares.empty() || index >= squares.count()) return nullptr;
  return squares.data() + index;
}

namespace {

const SquareCells* cellsOf(const lRoadFile& f, const misc::ptr<Square>* slot) {
  const SquareCellTable* t = f.getSquareCells();
  return t != nullptr ? t->cells[static_cast<size_t>(slot - f.squares.data())].get() : nullptr;
}

}  // namespace

// A point on a road. The plain walk takes the first listed segment, in the square's order, of a
// link whose box grown by the road's width w holds p, that holds p within w (3D). Such a
// segment's projection of p lies on the segment (up to rounding: some 1e-7 of the coordinates,
// centimetres at most), so p lies within w + 0.05 m of the segment's extent in x and z, and
// p's cell lists it. The cell's list keeps the square's order, and the same link and segment
// tests run on it (on the link's box and width copied beside the cells): the first hit is the
// same. Segments whose boxes lie farther than the widest road's width (and the rounding) from p
// are passed over unread.
bool lRoadFile::IsPointOnRoad(const E3::Vector& p, PointOnRoad* por) const {
  const misc::ptr<Square>* slot = getSquare(GetAbsoluteSquare(p.x, p.z, nullptr));
  const Square* sq = slot != nullptr ? slot->get() : nullptr;
  if (sq == nullptr) return false;
  const SquareCells* c = cellsOf(*this, slot);
  int i0, j0, i1, j1;
  if (c == nullptr || !c->cellRange(p.x, p.z, p.x, p.z, i0, j0, i1, j1)) return sq->IsPointOnRoad(p, por);  // NaN
  const size_t cell = static_cast<size_t>(i0) * static_cast<size_t>(c->nz) + static_cast<size_t>(j0);
  const CellEntry* refs = c->refs.data();
  const double near = static_cast<double>(c->maxWidth) * (1 + 1e-5) + 0.05;
  for (uint32_t k = c->starts[cell], end = c->starts[cell + 1]; k < end; ++k) {
    double side;
    if (boxDistance(refs[k].box, p, side) > near) continue;
    const SlotInfo& info = c->slots[refs[k].slot];  // ascending numbers: the square's order
    const Segment* s = info.segment.get();
    if (s == nullptr) continue;
    const LinkInfo& link = c->links[info.link];
    const float w = link.width;
    if (!insideGrown(link.box, p, w) || !s->IsPointOnRoad(p, w)) continue;
    Road* road = link.road.get();
    const int index = info.index;
    if (por != nullptr) {
      por->road = road;
      por->segment = static_cast<uint16_t>(index);
      por->param = 0.5f;
    }
    return true;
  }
  return false;
}

namespace {

// The closest road in one square, as Square::FindClosestRoad answers.
//
// The plain walk ends with the last segment, in the square's order, whose distance d equals the
// least distance d* of the accepted segments, when d* <= dist. So the answer needs only every
// accepted segment whose computed distance is at most some b >= d*, tested in any order: the
// least distance, and among its segments the last in the square's order, win. A line's distance
// is computed as sqrt(d2 - p^2) in float; the rounding of d2 and p^2 (both at most D^2, D the
// distance from the segment's start, at most t + L for true distance t and length L) moves the
// root by at most sqrt(10 eps) D < 7.7e-4 (t + L). So a computed d <= b means t <= 1.001 b +
// 1.1e-3 L, and L is at most 1.5 times the larger side of the segment's box; an arc's distance
// and the end-point distances round far less. Every such segment has a point within reach(b) =
// 1.001 b + 2e-3 maxLength + 0.01 of p, so a cell of the box p +- reach lists it, and its box
// lies within reach of p. b starts at dist and falls to each distance found: first in p's cell,
// then over the box of the reach of the best distance so far.
struct Best {
  float dist;
  int64_t slot = -1;  // the slot of the best segment, -1 for none yet
  Road* road = nullptr;
  int index = 0;

  void offer(float d, uint32_t n, Road* r, int i) {
    if (d < dist || (d == dist && static_cast<int64_t>(n) > slot)) {
      dist = d;
      slot = n;
      road = r;
      index = i;
    }
  }
};

double reachOf(double b, const SquareCells& c) { return 1.001 * b + 2e-3 * static_cast<double>(c.maxLength) + 0.01; }

void offerCells(const SquareCells& c, const E3::Vector& p, SegmentFilter filter, int i0, int j0,
                int i1, int j1, Seen& seen, Best& best) {
  const uint32_t* starts = c.starts.data();
  const CellEntry* refs = c.refs.data();
  for (int i = i0; i <= i1; ++i) {
    for (int j = j0; j <= j1; ++j) {
      const size_t cell = static_cast<size_t>(i) * static_cast<size_t>(c.nz) + static_cast<size_t>(j);
      for (uint32_t k = starts[cell], end = starts[cell + 1]; k < end; ++k) {
        const uint32_t n = refs[k].slot;
        double side = 0;
        // Farther than any distance that could still win, and seen or not: passed over.
        if (boxDistance(refs[k].box, p, side) > 1.001 * best.dist + 3e-3 * side + 0.01 || !seen.first(n)) continue;
        Road* road;
        int index;
        const Segment* s = slotSegment(c, n, road, index);
        if (s == nullptr || (filter != nullptr && !filter(*s))) continue;
        best.offer(s->DistanceFromPoint(p), n, road, index);
      }
    }
  }
}

Road* closestInSquare(const Square& sq, const SquareCells& c, const E3::Vector& p, int& segIndex, float& dist,
                      SegmentFilter filter) {
  Best best{dist};
  Seen seen(slotCount(c));
  const int ci = clampedCell((p.x - c.x0) * static_cast<double>(c.inv), c.nx);
  const int cj = clampedCell((p.z - c.z0) * static_cast<double>(c.inv), c.nz);
  offerCells(c, p, filter, ci, cj, ci, cj, seen, best);
  const double reach = reachOf(best.dist, c);
  int i0, j0, i1, j1;
  c.cellRange(p.x - reach, p.z - reach, p.x + reach, p.z + reach, i0, j0, i1, j1);
  if (int64_t{i1 - i0 + 1} * (j1 - j0 + 1) > kMaxQueryCells) return sq.FindClosestRoad(p, segIndex, dist, filter);
  offerCells(c, p, filter, i0, j0, i1, j1, seen, best);
  if (best.road == nullptr) return nullptr;
  dist = best.dist;
  segIndex = best.index;
  return best.road;
}

}  // namespace

Road* lRoadFile::FindClosestRoad(const E3::Vector& p, int& segIndex, float& dist, SegmentFilter filter) const {
  if (std::isnan(p.x) || std::isnan(p.z) || !(dist >= 0)) return nullptr;
  detail::SquareRect r;
  if (!detail::spannedSquares(E3::Vector(p.x - dist, 0, p.z - dist), E3::Vector(p.x + dist, 0, p.z + dist), r))
    return nullptr;
  const intpoint lo = minSquare, hi = maxSquare;
  const int64_t x0 = std::max<int64_t>(r.x0, lo.x), x1 = std::min<int64_t>(r.x1, hi.x - 1);
  const int64_t y0 = std::max<int64_t>(r.y0, lo.y), y1 = std::min<int64_t>(r.y1, hi.y - 1);
  Road* found = nullptr;
  for (int64_t x = x0; x <= x1; ++x) {
    for (int64_t y = y0; y <= y1; ++y) {
      const misc::ptr<Square>* slot = getSquare(intpoint(static_cast<int>(x), static_cast<int>(y)));
      const Square* sq = slot != nullptr ? slot->get() : nullptr;
      if (sq == nullptr) continue;
      const SquareCells* c = cellsOf(*this, slot);
      Road* road = c != nullptr ? closestInSquare(*sq, *c, p, segIndex, dist, filter)
                                : sq->FindClosestRoad(p, segIndex, dist, filter);
      if (road != nullptr) found = road;
    }
  }
  return found;
}

namespace {

// Calls f(i, j0, j1) for the cells within the margin of the line a-b: for each column of cells
// the line's x reaches, the rows of the z the line takes over that column's x (a superset of
// the cells that hold a point of the line, as the map to cells is monotone).
// Only the stretch of the line within the bounds of the listed extents (and the margin) is
// walked: no crossing lies outside them.
template <class F>
void lineCells(const SquareCells& c, const E3::Vector& a, const E3::Vector& b, F&& f) {
  const double m = SquareCells::kMargin;
  double ax = a.x, az = a.z, dx = static_cast<double>(b.x) - ax, dz = static_cast<double>(b.z) - az;
  double t0 = 0, t1 = 1;
  auto clip = [&](double p, double d, double lo, double hi) {  // p + t d within [lo, hi]
    if (d == 0) {
      if (p < lo || p > hi) t1 = -1;
      return;
    }
    double ta = (lo - p) / d, tb = (hi - p) / d;
    if (ta > tb) std::swap(ta, tb);
    t0 = std::max(t0, ta);
    t1 = std::min(t1, tb);
  };
  clip(ax, dx, static_cast<double>(c.bounds.x0) - m, static_cast<double>(c.bounds.x1) + m);
  clip(az, dz, static_cast<double>(c.bounds.z0) - m, static_cast<double>(c.bounds.z1) + m);
  if (!(t0 <= t1)) return;
  ax += t0 * dx;
  az += t0 * dz;
  dx *= t1 - t0;
  dz *= t1 - t0;
  int i0, j0, i1, j1;
  if (!c.cellRange(std::min(ax, ax + dx) - m, std::min(az, az + dz) - m, std::max(ax, ax + dx) + m,
                   std::max(az, az + dz) + m, i0, j0, i1, j1))
    return;
  for (int i = i0; i <= i1; ++i) {
    double zlo = std::min(az, az + dz), zhi = std::max(az, az + dz);
    if (dx != 0) {
      // The column's x, the outer columns reaching on to infinity.
      const double xa = i == 0 ? -INFINITY : c.x0 + static_cast<double>(i) * c.cell - m;
      const double xb = i == c.nx - 1 ? INFINITY : c.x0 + static_cast<double>(i + 1) * c.cell + m;
      double ta = (xa - ax) / dx, tb = (xb - ax) / dx;
      if (ta > tb) std::swap(ta, tb);
      ta = std::max(ta, 0.0);
      tb = std::min(tb, 1.0);
      if (ta > tb) continue;
      zlo = std::min(az + ta * dz, az + tb * dz);
      zhi = std::max(az + ta * dz, az + tb * dz);
    }
    const double mid = c.x0 + (static_cast<double>(i) + 0.5) * c.cell;
    int ci0, cj0, ci1, cj1;
    if (c.cellRange(mid, zlo - m, mid, zhi + m, ci0, cj0, ci1, cj1)) f(i, cj0, cj1);
  }
}

// The line a-b and the boxes it could cross. A crossing that the segment tests report lies on
// the line and in the segment's box up to rounding (the tests work in double from float
// coordinates: far below a millimetre), so a box that lies more than a margin beside the line's
// box, or wholly to one side of the line, holds no crossing.
class LineFilter {
 public:
  LineFilter(const E3::Vector& a, const E3::Vector& b)
      : ax_(a.x), az_(a.z), lox_(std::min(a.x, b.x)), hix_(std::max(a.x, b.x)), loz_(std::min(a.z, b.z)),
        hiz_(std::max(a.z, b.z)) {
    const double ex = static_cast<double>(b.x) - a.x, ez = static_cast<double>(b.z) - a.z;
    const double len = std::sqrt(ex * ex + ez * ez);
    if (len > 0 && std::isfinite(len)) {
      nx_ = -ez / len;
      nz_ = ex / len;
    }
    g_ = 0.05 + 1e-6 * std::max({std::fabs(lox_), std::fabs(hix_), std::fabs(loz_), std::fabs(hiz_)});
  }

  bool apart(const SlotBox& b) const {
    if (!(b.x0 <= hix_ + g_) || !(b.x1 >= lox_ - g_) || !(b.z0 <= hiz_ + g_) || !(b.z1 >= loz_ - g_)) return true;
    // The box's signed distances from the line: its centre's, plus or minus its half extent.
    const double cx = 0.5 * (static_cast<double>(b.x0) + b.x1) - ax_, cz = 0.5 * (static_cast<double>(b.z0) + b.z1) - az_;
    const double mid = cx * nx_ + cz * nz_;
    const double half = 0.5 * ((static_cast<double>(b.x1) - b.x0) * std::fabs(nx_) + (static_cast<double>(b.z1) - b.z0) * std::fabs(nz_));
    return mid - half > g_ || mid + half < -g_;
  }

 private:
  double ax_, az_, lox_, hix_, loz_, hiz_;
  double nx_ = 0, nz_ = 0;  // the line's unit normal; 0 for a point (then only its box counts)
  double g_;
};

struct Hit {
  uint32_t slot;
  PointOnRoad por;
};

std::vector<Hit>& hitScratch() {
  thread_local std::vector<Hit> hits;
  return hits;
}

}  // namespace

// Crossings of a line. A listed segment that crosses a-b in the plain walk meets it at a point of
// its extent (up to rounding, far below the margins), which lies on a-b: the cell of that point
// lies within the margin of the line, and lists the segment. Each gathered segment is tested
// once; the crossings are then put in the order of their segments in the square, as the plain
// walk gives them (the two crossings of one segment keep their order).
int lRoadFile::SegmentIntersection(const E3::Vector& a, const E3::Vector& b, std::vector<PointOnRoad>& out) const {
  out.clear();
  out.reserve(100);
  detail::SquareRect r;
  if (!detail::spannedSquares(a, b, r)) return 0;  // a NaN line meets nothing
  const intpoint lo = minSquare, hi = maxSquare;
  // Squares outside the grid hold nothing: the walk keeps to the grid.
  const int64_t x0 = std::max<int64_t>(r.x0, lo.x), x1 = std::min<int64_t>(r.x1, hi.x - 1);
  const int64_t y0 = std::max<int64_t>(r.y0, lo.y), y1 = std::min<int64_t>(r.y1, hi.y - 1);
  const LineFilter filter(a, b);
  std::vector<Hit>& hits = hitScratch();
  for (int64_t x = x0; x <= x1; ++x) {
    for (int64_t y = y0; y <= y1; ++y) {
      const misc::ptr<Square>* slot = getSquare(intpoint(static_cast<int>(x), static_cast<int>(y)));
      const Square* sq = slot != nullptr ? slot->get() : nullptr;
      if (sq == nullptr) continue;
      const SquareCells* c = cellsOf(*this, slot);
      if (c == nullptr) {
        for (const RoadLink& link : sq->links) {
          detail::forListed(link, [&](Road* road, int i, const Segment& s) {
            PointOnRoad found[2];
            const int n = s.SegmentIntersection(a, b, found);
            for (int k = 0; k < n; ++k) {
              found[k].road = road;
              found[k].segment = static_cast<uint16_t>(i);
              out.push_back(found[k]);
            }
          });
        }
        continue;
      }
      hits.clear();
      Seen seen(slotCount(*c));
      const uint32_t* starts = c->starts.data();
      const CellEntry* refs = c->refs.data();
      lineCells(*c, a, b, [&](int i, int j0, int j1) {
        // The cells of a column are consecutive.
        const size_t first = static_cast<size_t>(i) * static_cast<size_t>(c->nz);
        for (uint32_t k = starts[first + static_cast<size_t>(j0)], end = starts[first + static_cast<size_t>(j1) + 1]; k < end;
             ++k) {
          const uint32_t n = refs[k].slot;
          if (filter.apart(refs[k].box) || !seen.first(n)) continue;
          Road* road;
          int index;
          const Segment* s = slotSegment(*c, n, road, index);
          if (s == nullptr) continue;
          PointOnRoad found[2];
          const int count = s->SegmentIntersection(a, b, found);
          for (int h = 0; h < count; ++h) {
            found[h].road = road;
            found[h].segment = static_cast<uint16_t>(index);
            hits.push_back({n, found[h]});
          }
        }
      });
      std::stable_sort(hits.begin(), hits.end(), [](const Hit& u, const Hit& v) { return u.slot < v.slot; });
      for (const Hit& h : hits) out.push_back(h.por);
    }
  }
  return static_cast<int>(out.size());
}

}  // namespace roads

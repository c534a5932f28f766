#include "geomesh/landscape/block_bounds.h"

#include <algorithm>
#include <cmath>

namespace landscape {
namespace {

constexpr double kHalf = 5000.0;

double length(double x, double z) { return std::sqrt(x * x + z * z); }

// The Morton index of block (i, j) (6 bits each): the bits of i and j interleaved, i's above.
inline uint32_t spread(uint32_t v) {
  v = (v | (v << 4)) & 0x0F0Fu;
  v = (v | (v << 2)) & 0x3333u;
  return (v | (v << 1)) & 0x5555u;
}
inline uint32_t morton(uint32_t i, uint32_t j) { return spread(i) << 1 | spread(j); }

// v rounded to float, away from the inside of the range it bounds.
float down(double v) {
  float f = static_cast<float>(v);
  if (static_cast<double>(f) > v) f = std::nextafter(f, -INFINITY);
  return f;
}
float up(double v) {
  float f = static_cast<float>(v);
  if (static_cast<double>(f) < v) f = std::nextafter(f, INFINITY);
  return f;
}

// What one triangle brings to the bounds of the blocks it touches.
struct Contribution {
  bool never = false;    // its blocks are never skipped
  bool plane = false;    // the plane test can answer yes for it
  double gx = 0, gz = 0;  // the slope of the plane test's plane (with a plane)
  bool ground = false;   // not upright: the ground over it has a slope
  double tx = 0, tz = 0;  // the slope of the plane through its corners
  double pad = 0;        // dev + Xi(a) / |n.y|, in height
  double rho = 0;        // how far outside it the float point-in-triangle test may accept
  double perScale = 0;   // 5e-7 / |n.y|
};

Contribution contribution(const SquareMesh& m, uint32_t f, const E3::Vector& a,
                          const E3::Vector& b, const E3::Vector& c) {
  Contribution t;
  {
    const double bx = static_cast<double>(b.x) - a.x, bz = static_cast<double>(b.z) - a.z;
    const double by = static_cast<double>(b.y) - a.y;
    const double cx = static_cast<double>(c.x) - a.x, cz = static_cast<double>(c.z) - a.z;
    const double cy = static_cast<double>(c.y) - a.y;
    const double det = bx * cz - cx * bz;
    if (det != 0) {
      t.ground = true;
      t.tx = (by * cz - cy * bz) / det;
      t.tz = (cy * bx - by * cx) / det;
    }
  }
  E3::Vector ca, cb, cc, n;
  mesh::getFaceSpecs(m, f, ca, cb, cc, n);
  const bool flat = m.packed != nullptr ? (m.packed[f].flags & PackedFace::kFlat) != 0 : false;
  if (flat || !(n.x == n.x && n.y == n.y && n.z == n.z)) return t;  // never met by a plane test
  const double ny = std::fabs(static_cast<double>(n.y));
  if (!(ny >= 1e-6)) {
    t.never = true;
    return t;
  }
  t.plane = true;
  t.gx = -n.x / static_cast<double>(n.y);
  t.gz = -n.z / static_cast<double>(n.y);
  auto off = [&](const E3::Vector& q) {
    return std::fabs(static_cast<double>(n.x) * (static_cast<double>(q.x) - a.x) +
                     static_cast<double>(n.y) * (static_cast<double>(q.y) - a.y) +
                     static_cast<double>(n.z) * (static_cast<double>(q.z) - a.z));
  };
  const double dev = std::max(off(b), off(c)) / ny;
  const double xi = 4.3e-7 * (std::fabs(a.x) + std::fabs(a.y) + std::fabs(a.z)) / ny;
  const double ab = length(static_cast<double>(b.x) - a.x, static_cast<double>(b.z) - a.z);
  const double bc = length(static_cast<double>(c.x) - b.x, static_cast<double>(c.z) - b.z);
  const double ca2 = length(static_cast<double>(a.x) - c.x, static_cast<double>(a.z) - c.z);
  const double area2 = std::fabs((static_cast<double>(b.x) - a.x) * (static_cast<double>(c.z) - a.z) -
                                 (static_cast<double>(b.z) - a.z) * (static_cast<double>(c.x) - a.x));
  const double longest = std::max(ab, std::max(bc, ca2));
  const double k = area2 > 0 ? longest * (ab + bc + ca2) / area2 : INFINITY;
  t.rho = k * 3e-7 * (longest + 1);
  if (!(t.rho <= 0.25)) {
    t.never = true;
    return t;
  }
  t.pad = dev + xi;
  t.perScale = 5e-7 / ny;
  return t;
}

}  // namespace

void BlockBounds::build(const SquareMesh& m, const std::vector<float>& heights) {
  const int total = offset(kLevels);
  // Built row by row (block (i, j) of level L at offset(L) + i * 2^L + j), stored in Morton order.
  std::vector<Node> grid(static_cast<size_t>(total), Node{0, 0, INFINITY, -INFINITY});
  std::vector<float> steep(static_cast<size_t>(total), 0.0f);
  fine_.clear();
  coarse_.clear();
  steepMax_ = 0;
  clearPad_ = INFINITY;
  clearSteep_ = 0;
  const int corners = kFinest + 1;
  if (heights.size() != static_cast<size_t>(corners * corners)) return;
  for (int level = 0; level < kLevels; ++level) {
    const int n = 1 << level, step = kFinest / n;
    const double size = 2 * kHalf / n;
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        auto h = [&](int a, int b) { return static_cast<double>(heights[(a * step) * corners + b * step]); };
        const double h00 = h(i, j), h10 = h(i + 1, j), h01 = h(i, j + 1), h11 = h(i + 1, j + 1);
        Node& node = grid[offset(level) + i * n + j];
        const double gx = ((h10 + h11) - (h00 + h01)) / (2 * size);
        const double gz = ((h01 + h11) - (h00 + h10)) / (2 * size);
        node.gx = std::isfinite(gx) ? static_cast<float>(gx) : 0.0f;
        node.gz = std::isfinite(gz) ? static_cast<float>(gz) : 0.0f;
        if (level == kLevels - 1) {
          // The fine slopes are kept in steps of 1/128: the bounds are of the slope kept.
          auto step = [](float g) {
            return static_cast<float>(std::clamp(std::round(g / kSlopeStep), -127.0, 127.0) * kSlopeStep);
          };
          node.gx = step(node.gx);
          node.gz = step(node.gz);
        }
      }
    }
  }

  // The finest blocks, from the triangles whose boxes (grown by a metre) touch them.
  const int finest = offset(kLevels - 1);
  const double size = 2 * kHalf / kFinest;
  std::vector<double> lo(kFinest * kFinest, INFINITY), hi(kFinest * kFinest, -INFINITY);
  std::vector<float> triSteep(static_cast<size_t>(total), 0.0f);
  double pad = 1e-4, steepAll = 0;
  auto block = [size](double v) { return std::clamp(static_cast<int>(std::floor((v + kHalf) / size)), 0, kFinest - 1); };
  for (uint32_t f = 0; f < m.faceCount; ++f) {
    const E3::Vector *a, *b, *c;
    if (!mesh::corners(m, f, a, b, c)) continue;
    const Contribution t = contribution(m, f, *a, *b, *c);
    if (t.never) {
      pad = INFINITY;
    } else if (t.plane) {
      const double slope = length(t.gx, t.gz);
      pad = std::max(pad, 2 * (t.pad + slope * t.rho) + 1e-4);
      steepAll = std::max(steepAll, 2 * (slope * 1e-6 + t.perScale));
    }
    const int i0 = block(std::min(a->x, std::min(b->x, c->x)) - 1.0);
    const int i1 = block(std::max(a->x, std::max(b->x, c->x)) + 1.0);
    const int j0 = block(std::min(a->z, std::min(b->z, c->z)) - 1.0);
    const int j1 = block(std::max(a->z, std::max(b->z, c->z)) + 1.0);
    for (int i = i0; i <= i1; ++i) {
      for (int j = j0; j <= j1; ++j) {
        const int k = i * kFinest + j;
        if (t.never) {
          triSteep[finest + k] = INFINITY;
          continue;
        }
        const Node& node = grid[finest + k];
        const double cx = -kHalf + (i + 0.5) * size, cz = -kHalf + (j + 0.5) * size;
        // Heights above the block plane that count: of the ground over the triangle (for the sign
        // change), and of the plane test's plane where a test could answer (within rho of the
        // triangle). Both over the triangle, bounded by its corners; both, as linear functions,
        // also bounded by their values at the corners of the rectangle where the triangle's box
        // and the block's square, each grown by the metre, overlap: the track points a test in
        // this block can answer at lie there.
        double omin = INFINITY, omax = -INFINITY;
        for (const E3::Vector* q : {a, b, c}) {
          const double o = q->y - node.gx * (q->x - cx) - node.gz * (q->z - cz);
          omin = std::min(omin, o);
          omax = std::max(omax, o);
        }
        const double rx0 = std::max(static_cast<double>(std::min(a->x, std::min(b->x, c->x))), cx - size / 2) - 1;
        const double rx1 = std::min(static_cast<double>(std::max(a->x, std::max(b->x, c->x))), cx + size / 2) + 1;
        const double rz0 = std::max(static_cast<double>(std::min(a->z, std::min(b->z, c->z))), cz - size / 2) - 1;
        const double rz1 = std::min(static_cast<double>(std::max(a->z, std::max(b->z, c->z))), cz + size / 2) + 1;
        // The range of a plane through a with slope (px, pz), above the block plane, over the
        // rectangle.
        auto over = [&](double px, double pz, double& lo2, double& hi2) {
          lo2 = INFINITY, hi2 = -INFINITY;
          for (double x : {rx0, rx1}) {
            for (double z : {rz0, rz1}) {
              const double o = a->y + px * (x - a->x) + pz * (z - a->z) - node.gx * (x - cx) - node.gz * (z - cz);
              lo2 = std::min(lo2, o);
              hi2 = std::max(hi2, o);
            }
          }
        };
        double glo = omin, ghi = omax;  // the ground
        if (t.ground) {
          double l2, h2;
          over(t.tx, t.tz, l2, h2);
          glo = std::max(glo, l2 - 1e-6 * (1 + std::fabs(l2)));
          ghi = std::min(ghi, h2 + 1e-6 * (1 + std::fabs(h2)));
        }
        double slack = 1e-4, steep = 0;
        double plo = glo, phi = ghi;  // the plane test's plane, widened
        if (t.plane) {
          const double gd = length(t.gx - node.gx, t.gz - node.gz);
          const double wide = 2 * (t.pad + gd * t.rho);
          double l2, h2;
          over(t.gx, t.gz, l2, h2);
          plo = std::max(omin - wide, l2 - 2 * t.pad - 1e-6 * (1 + std::fabs(l2)));
          phi = std::min(omax + wide, h2 + 2 * t.pad + 1e-6 * (1 + std::fabs(h2)));
          steep = 2 * (std::max(gd, length(t.gx, t.gz)) * 1e-6 + t.perScale);
        }
        omin = std::min(glo, plo);
        omax = std::max(ghi, phi);
        lo[k] = std::min(lo[k], omin - slack);
        hi[k] = std::max(hi[k], omax + slack);
        triSteep[finest + k] = std::max(triSteep[finest + k], static_cast<float>(steep * 1.0001));
      }
    }
  }
  for (int k = 0; k < kFinest * kFinest; ++k) {
    grid[finest + k].lo = down(lo[k]);
    grid[finest + k].hi = up(hi[k]);
  }

  // Coarser blocks from their four children: a child's bounds hold over its own square (grown by
  // the metre), where the difference of the two planes is a linear function with a known range.
  for (int level = kLevels - 2; level >= 0; --level) {
    const int n = 1 << level;
    const double psize = 2 * kHalf / n, csize = psize / 2;
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        const int pk = offset(level) + i * n + j;
        Node& p = grid[pk];
        const double pcx = -kHalf + (i + 0.5) * psize, pcz = -kHalf + (j + 0.5) * psize;
        double plo = INFINITY, phi = -INFINITY;
        float steep = 0;
        for (int a = 0; a < 2; ++a) {
          for (int b = 0; b < 2; ++b) {
            const int ci = 2 * i + a, cj = 2 * j + b;
            const int ck = offset(level + 1) + ci * 2 * n + cj;
            const Node& ch = grid[ck];
            steep = std::max(steep, triSteep[ck]);
            if (!(ch.lo <= ch.hi)) continue;
            const double ccx = -kHalf + (ci + 0.5) * csize, ccz = -kHalf + (cj + 0.5) * csize;
            double dmin = INFINITY, dmax = -INFINITY;
            for (double x : {ccx - csize / 2 - 1, ccx + csize / 2 + 1}) {
              for (double z : {ccz - csize / 2 - 1, ccz + csize / 2 + 1}) {
                const double d = ch.gx * (x - ccx) + ch.gz * (z - ccz) - p.gx * (x - pcx) - p.gz * (z - pcz);
                dmin = std::min(dmin, d);
                dmax = std::max(dmax, d);
              }
            }
            plo = std::min(plo, ch.lo + dmin - 1e-6 * (1 + std::fabs(ch.lo)));
            phi = std::max(phi, ch.hi + dmax + 1e-6 * (1 + std::fabs(ch.hi)));
          }
        }
        p.lo = down(plo);
        p.hi = up(phi);
        triSteep[pk] = steep;
      }
    }
  }
  for (int k = 0; k < total; ++k) {
    steep[k] = triSteep[k] + 2e-6f * (1 + std::fabs(grid[k].gx) + std::fabs(grid[k].gz));
    if (steep[k] < INFINITY) steepMax_ = std::max(steepMax_, steep[k]);
  }
  auto widened = [&](int k) {
    Node node = grid[k];
    const double widen = static_cast<double>(steep[k]) * kRefScale;
    if (widen < INFINITY) {
      node.lo = down(node.lo - widen);
      node.hi = up(node.hi + widen);
    } else {
      node.lo = -INFINITY;  // never passed over
      node.hi = INFINITY;
    }
    return node;
  };
  coarse_.resize(static_cast<size_t>(kCoarseSide * kCoarseSide));
  for (int k = 0; k < kCoarseSide * kCoarseSide; ++k) {
    Coarse& c = coarse_[k];
    c.node = widened(offset(kCoarse) + k);
    c.base = std::isfinite(c.node.lo) && std::isfinite(c.node.hi) ? std::round((c.node.lo + c.node.hi) / 2) : 0.0f;
  }
  fine_.resize(static_cast<size_t>(kFinest * kFinest));
  const int ratio = kFinest / kCoarseSide;
  for (int i = 0; i < kFinest; ++i) {
    for (int j = 0; j < kFinest; ++j) {
      const Node node = widened(finest + i * kFinest + j);
      const double base = coarse_[(i / ratio) * kCoarseSide + j / ratio].base;
      Fine& f = fine_[morton(static_cast<uint32_t>(i), static_cast<uint32_t>(j))];
      f.gx = static_cast<int8_t>(std::lround(node.gx / kSlopeStep));
      f.gz = static_cast<int8_t>(std::lround(node.gz / kSlopeStep));
      f.pad_ = 0;
      const double lo = std::floor((node.lo - base) / kHeightStep);
      const double hi = std::ceil((node.hi - base) / kHeightStep);
      if (lo > INT16_MIN && hi < INT16_MAX) {
        f.lo = static_cast<int16_t>(lo);
        f.hi = static_cast<int16_t>(hi);
      } else if (node.lo > node.hi) {
        f.lo = INT16_MAX;  // no ground here: always clear
        f.hi = INT16_MIN + 1;
      } else {
        f.lo = kNever;
        f.hi = INT16_MAX;
      }
    }
  }
  // The walk's own test rounds its heights (float) and clips its box in float (within the metre).
  clearPad_ = up(pad);
  clearSteep_ = up(steepAll * 1.0001 + 2e-6);
}

namespace {

// A track's walk over the blocks of one grid (n x n over the cell), in track order from the block
// holding track position u: the block, and the stretch [u, next] of the track over it.
struct BlockSteps {
  int i, j, si, sj, n;
  double tx, tz, stepX, stepZ;  // track positions of the next x and z lines; per block

  BlockSteps(double px, double pz, double dx, double dz, double invX, double invZ, int n_, double u) : n(n_) {
    const double size = 2 * kHalf / n, scale = n / (2 * kHalf);
    auto cell = [&](double v) {
      const double c = (v + kHalf) * scale;  // truncation is floor here (non-negative)
      return c > 0 ? (c < n ? static_cast<int>(c) : n - 1) : 0;
    };
    i = cell(px + dx * u);
    j = cell(pz + dz * u);
    si = dx > 0 ? 1 : -1;
    sj = dz > 0 ? 1 : -1;
    tx = dx != 0 ? (-kHalf + (i + (si > 0)) * size - px) * invX : INFINITY;
    tz = dz != 0 ? (-kHalf + (j + (sj > 0)) * size - pz) * invZ : INFINITY;
    stepX = dx != 0 ? size * std::fabs(invX) : INFINITY;
    stepZ = dz != 0 ? size * std::fabs(invZ) : INFINITY;
  }
  // The end of the current block's stretch (at most end).
  double next(double u, double end) const { return std::max(u, std::min(std::min(tx, tz), end)); }
  // On to the next block; false past the grid.
  bool step() {
    const bool x = tx <= tz, z = tz <= tx;
    if (x) i += si, tx += stepX;
    if (z) j += sj, tz += stepZ;
    return i >= 0 && i < n && j >= 0 && j < n;
  }
};

}  // namespace

bool BlockBounds::nextRun(const GroundTrack& track, double t, double tout, double& ta,
                          double& tb) const {
  ta = t;
  tb = tout;
  if (fine_.empty() || !(track.scale <= kMaxScale) || !(t < tout)) return t < tout;
  // Beyond the folded widening: the contact tolerance, and the rest for larger segments.
  const double extra = track.contact + std::max(0.0, track.scale - kRefScale) * steepMax_;
  const double px = track.p0.x, pz = track.p0.z, py = track.p0.y;
  const double dx = static_cast<double>(track.p1.x) - px, dz = static_cast<double>(track.p1.z) - pz;
  const double dy = static_cast<double>(track.p1.y) - py;
  const double invX = dx != 0 ? 1 / dx : 0, invZ = dz != 0 ? 1 / dz : 0;
  // Whether the segment passes clear of a block over [u0, u1]; g0, g1: its heights above the
  // block plane (slope gx, gz, through the block's centre cx, cz) at the ends.
  auto test = [&](double gx, double gz, double lo, double hi, double cx, double cz, double u0,
                  double u1, double& g0, double& g1) {
    const double alpha = py - gx * (px - cx) - gz * (pz - cz);
    const double beta = dy - gx * dx - gz * dz;
    g0 = alpha + beta * u0;
    g1 = alpha + beta * u1;
    return std::min(g0, g1) > hi + extra || std::max(g0, g1) < lo - extra;
  };
  // The part [s0, s1] of [u0, u1] where the segment's height, g0 at u0 to g1 at u1, lies within
  // [below, above] (by 1% of the stretch more each way, for rounding).
  auto within = [](double g0, double g1, double below, double above, double u0, double u1,
                   double& s0, double& s1) {
    double a = 0, b = 1;
    if (g0 != g1) {
      const double fa = (above - g0) / (g1 - g0), fb = (below - g0) / (g1 - g0);
      a = std::max(0.0, std::min(fa, fb));
      b = std::min(1.0, std::max(fa, fb));
    }
    a = std::max(0.0, a - 0.01);
    b = std::min(1.0, b + 0.01);
    s0 = u0 + (u1 - u0) * a;
    s1 = u0 + (u1 - u0) * b;
  };
  constexpr double kCoarseSize = 2 * kHalf / kCoarseSide, kFineSize = 2 * kHalf / kFinest;
  bool found = false;
  BlockSteps coarse(px, pz, dx, dz, invX, invZ, kCoarseSide, t);
  double u = t;
  for (int guard = 0; guard < 2 * kCoarseSide + 4 && u < tout; ++guard) {
    const double end = coarse.next(u, tout);
    double g0, g1;
    const Node& c = coarse_[coarse.i * kCoarseSide + coarse.j].node;
    if (test(c.gx, c.gz, c.lo, c.hi, -kHalf + (coarse.i + 0.5) * kCoarseSize,
             -kHalf + (coarse.j + 0.5) * kCoarseSize, u, end, g0, g1)) {
      if (found) {
        tb = u;
        return true;
      }
    } else {
      // Only where the segment is within the coarse block's bounds, block by block.
      double s0, s1;
      within(g0, g1, c.lo - extra, c.hi + extra, u, end, s0, s1);
      if (found && s0 > u) {
        tb = u;
        return true;
      }
      BlockSteps fine(px, pz, dx, dz, invX, invZ, kFinest, s0);
      double v = s0;
      for (int inner = 0; inner < 2 * kFinest + 4 && v < s1; ++inner) {
        const double vend = fine.next(v, s1);
        const Fine& f = fine_[morton(static_cast<uint32_t>(fine.i), static_cast<uint32_t>(fine.j))];
        // The base of the fine block's own coarse block (the steps may stray across by rounding).
        const double base = coarse_[(fine.i >> 3) * kCoarseSide + (fine.j >> 3)].base;
        const double flo = base + f.lo * kHeightStep, fhi = base + f.hi * kHeightStep;
        double h0, h1;
        double w0 = v, w1 = vend;
        if (f.lo != kNever) {
          if (test(f.gx * kSlopeStep, f.gz * kSlopeStep, flo, fhi, -kHalf + (fine.i + 0.5) * kFineSize,
                   -kHalf + (fine.j + 0.5) * kFineSize, v, vend, h0, h1)) {
            if (found) {
              tb = v;
              return true;
            }
            v = vend;
            if (!fine.step()) break;
            continue;
          }
          within(h0, h1, flo - extra, fhi + extra, v, vend, w0, w1);
        }
        if (!found) {
          found = true;
          ta = w0;
        } else if (w0 > v) {
          tb = v;
          return true;
        }
        if (w1 < vend) {
          tb = w1;
          return true;
        }
        v = vend;
        if (!fine.step()) break;
      }
      if (found && s1 < end) {
        tb = s1;
        return true;
      }
    }
    u = end;
    if (!coarse.step()) break;
  }
  tb = tout;
  return found;
}

}  // namespace landscape

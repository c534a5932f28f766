#include "geomesh/landscape/block_bounds.h"

#include <algorithm>
#include <cmath>

namespace landscape {
namespace {

constexpr double kHalf = 5000.0;


// The Morton index of block (i, j) (6 bits each): the bits of i and j interleaved, i's above.
constexpr uint32_t spread(uint32_t v) {
  v = (v | (v << 4)) & 0x0F0Fu;
  v = (v | (v << 2)) & 0x3333u;
  return (v | (v << 1)) & 0x5555u;
}
struct Spread {
  uint16_t v[64];
  constexpr Spread() : v() {
    for (uint32_t i = 0; i < 64; ++i) v[i] = static_cast<uint16_t>(spread(i));
  }
};
constexpr Spread kSpread;
inline uint32_t morton(uint32_t i, uint32_t j) { return (kSpread.v[i & 63] << 1) | kSpread.v[j & 63]; }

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
  double x0, x1, z0, z1;  // its box
  double slope = 0;       // |(gx, gz)|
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
  t.x0 = std::min(a.x, std::min(b.x, c.x)), t.x1 = std::max(a.x, std::max(b.x, c.x));
  t.z0 = std::min(a.z, std::min(b.z, c.z)), t.z1 = std::max(a.z, std::max(b.z, c.z));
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
  E3::Vector n;
  if (m.packed != nullptr) {
    n = m.packed[f].normal;
  } else {
    E3::Vector ca, cb, cc;
    mesh::getFaceSpecs(m, f, ca, cb, cc, n);
  }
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
  t.slope = std::fabs(t.gx) + std::fabs(t.gz);  // no less than the slope
  auto off = [&](const E3::Vector& q) {
    return std::fabs(static_cast<double>(n.x) * (static_cast<double>(q.x) - a.x) +
                     static_cast<double>(n.y) * (static_cast<double>(q.y) - a.y) +
                     static_cast<double>(n.z) * (static_cast<double>(q.z) - a.z));
  };
  const double inv = 1 / ny;
  const double dev = std::max(off(b), off(c)) * inv;
  const double xi = 4.3e-7 * (std::fabs(a.x) + std::fabs(a.y) + std::fabs(a.z)) * inv;
  // Lengths as sums of the components' magnitudes: no shorter than the lengths, so K and rho
  // only grow.
  auto l1 = [](const E3::Vector& p, const E3::Vector& q) {
    return std::fabs(static_cast<double>(p.x) - q.x) + std::fabs(static_cast<double>(p.z) - q.z);
  };
  const double ab = l1(a, b), bc = l1(b, c), ca2 = l1(c, a);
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
  t.perScale = 5e-7 * inv;
  return t;
}


// The slack and the widening per unit of scale a triangle brings to a block with plane slope
// (gx, gz) over the block's square [x0, x1] x [z0, z1] (grown by the metre), and the range of
// heights above the block plane (through cx, cz) it can be met at: see the header.
void accumulate(const Contribution& t, const E3::Vector* const v[3], double cx, double cz,
                double gx, double gz, double x0, double x1, double z0, double z1, double& lo,
                double& hi, float& steep) {
  if (t.never) {
    steep = INFINITY;
    return;
  }
  double omin = INFINITY, omax = -INFINITY;
  for (int k = 0; k < 3; ++k) {
    const double o = v[k]->y - gx * (v[k]->x - cx) - gz * (v[k]->z - cz);
    omin = std::min(omin, o);
    omax = std::max(omax, o);
  }
  // A triangle inside the block's grown square: its corners bound it best. Otherwise the planes'
  // ranges over the rectangle where its box and the square overlap bound them too.
  const bool inside = t.x0 >= x0 && t.x1 <= x1 && t.z0 >= z0 && t.z1 <= z1;
  const double rx0 = std::max(t.x0 - 1, x0), rx1 = std::min(t.x1 + 1, x1);
  const double rz0 = std::max(t.z0 - 1, z0), rz1 = std::min(t.z1 + 1, z1);
  const E3::Vector& a = *v[0];
  auto over = [&](double px, double pz, double& lo2, double& hi2) {
    const double o = a.y + px * (rx0 - a.x) + pz * (rz0 - a.z) - gx * (rx0 - cx) - gz * (rz0 - cz);
    const double ex = (px - gx) * (rx1 - rx0), ez = (pz - gz) * (rz1 - rz0);
    lo2 = o + std::min(ex, 0.0) + std::min(ez, 0.0);
    hi2 = o + std::max(ex, 0.0) + std::max(ez, 0.0);
  };
  double glo = omin, ghi = omax;  // the ground over the triangle
  if (t.ground && !inside) {
    double l2, h2;
    over(t.tx, t.tz, l2, h2);
    glo = std::max(glo, l2 - 1e-6 * (1 + std::fabs(l2)));
    ghi = std::min(ghi, h2 + 1e-6 * (1 + std::fabs(h2)));
  }
  double plo = glo, phi = ghi, perScale = 0;  // the plane test's plane
  if (t.plane) {
    // |slope difference| (an upper bound of it: the sum of the components').
    const double gd = std::fabs(t.gx - gx) + std::fabs(t.gz - gz);
    const double wide = 2 * (t.pad + gd * t.rho);
    plo = omin - wide;
    phi = omax + wide;
    if (!inside) {
      double l2, h2;
      over(t.gx, t.gz, l2, h2);
      plo = std::max(plo, l2 - 2 * t.pad - 1e-6 * (1 + std::fabs(l2)));
      phi = std::min(phi, h2 + 2 * t.pad + 1e-6 * (1 + std::fabs(h2)));
    }
    perScale = 2 * (std::max(gd, t.slope) * 1e-6 + t.perScale);
  }
  lo = std::min(lo, std::min(glo, plo) - 1e-4);
  hi = std::max(hi, std::max(ghi, phi) + 1e-4);
  steep = std::max(steep, static_cast<float>(perScale * 1.0001));
}

// Block index of a local coordinate on an n-block grid, clamped (truncation is floor here).
int blockOf(double v, int n) {
  const double b = (v + kHalf) * (n / (2 * kHalf));
  return b > 0 ? (b < n ? static_cast<int>(b) : n - 1) : 0;
}

}  // namespace

void BlockBounds::build(const SquareMesh& m, const std::vector<float>& heights) {
  mesh_ = &m;
  fine_.clear();
  coarse_.clear();
  filled_.clear();
  faces_.clear();
  first_.clear();
  const int corners = kFinest + 1;
  if (heights.size() != static_cast<size_t>(corners * corners)) return;
  // Planes: slopes from the ground's heights at the block corners.
  auto slope = [&](int n, int i, int j, float& gx, float& gz) {
    const int step = kFinest / n;
    const double size = 2 * kHalf / n;
    auto h = [&](int a, int b) { return static_cast<double>(heights[(a * step) * corners + b * step]); };
    const double h00 = h(i, j), h10 = h(i + 1, j), h01 = h(i, j + 1), h11 = h(i + 1, j + 1);
    const double x = ((h10 + h11) - (h00 + h01)) / (2 * size), z = ((h01 + h11) - (h00 + h10)) / (2 * size);
    gx = std::isfinite(x) ? static_cast<float>(x) : 0.0f;
    gz = std::isfinite(z) ? static_cast<float>(z) : 0.0f;
  };
  coarse_.assign(static_cast<size_t>(kCoarseSide * kCoarseSide), Coarse{});
  for (int i = 0; i < kCoarseSide; ++i)
    for (int j = 0; j < kCoarseSide; ++j) slope(kCoarseSide, i, j, coarse_[i * kCoarseSide + j].node.gx, coarse_[i * kCoarseSide + j].node.gz);
  fine_.assign(static_cast<size_t>(kFinest * kFinest), Fine{});
  for (int i = 0; i < kFinest; ++i) {
    for (int j = 0; j < kFinest; ++j) {
      // The fine slopes are kept in steps of 1/128: the bounds are of the slope kept.
      float gx, gz;
      slope(kFinest, i, j, gx, gz);
      Fine& f = fine_[morton(static_cast<uint32_t>(i), static_cast<uint32_t>(j))];
      auto step = [](float g) { return static_cast<int8_t>(std::clamp(g / kSlopeStep, -127.0, 127.0) + (g >= 0 ? 0.5 : -0.5)); };
      f.gx = step(gx);
      f.gz = step(gz);
    }
  }
  // The triangles whose boxes (grown by a metre) touch each coarse block, block by block.
  std::vector<uint32_t> count(coarse_.size() + 1, 0);
  for (int pass = 0; pass < 2; ++pass) {
    for (uint32_t f = 0; f < m.faceCount; ++f) {
      const E3::Vector* v[3];
      if (!mesh::corners(m, f, v[0], v[1], v[2])) continue;
      const double x0 = std::min(v[0]->x, std::min(v[1]->x, v[2]->x)), x1 = std::max(v[0]->x, std::max(v[1]->x, v[2]->x));
      const double z0 = std::min(v[0]->z, std::min(v[1]->z, v[2]->z)), z1 = std::max(v[0]->z, std::max(v[1]->z, v[2]->z));
      const int i0 = blockOf(x0 - 1, kCoarseSide), i1 = blockOf(x1 + 1, kCoarseSide);
      const int j0 = blockOf(z0 - 1, kCoarseSide), j1 = blockOf(z1 + 1, kCoarseSide);
      for (int i = i0; i <= i1; ++i) {
        for (int j = j0; j <= j1; ++j) {
          const int k = i * kCoarseSide + j;
          if (pass == 0) {
            ++count[k + 1];
          } else {
            faces_[first_[k] + count[k]++] = static_cast<uint16_t>(f);
          }
        }
      }
    }
    if (pass == 0) {
      first_.assign(coarse_.size() + 1, 0);
      for (size_t k = 1; k <= coarse_.size(); ++k) first_[k] = first_[k - 1] + count[k];
      faces_.resize(first_.back());
      std::fill(count.begin(), count.end(), 0);
    }
  }
  filled_.assign(coarse_.size(), 0);
}

void BlockBounds::fill(int k) const {
  filled_[k] = 1;
  const SquareMesh& m = *mesh_;
  constexpr int ratio = kFinest / kCoarseSide;
  const int ci = k / kCoarseSide, cj = k % kCoarseSide;
  const double fsize = 2 * kHalf / kFinest, csize = 2 * kHalf / kCoarseSide;
  Coarse& c = coarse_[k];
  const double ccx = -kHalf + (ci + 0.5) * csize, ccz = -kHalf + (cj + 0.5) * csize;
  double clo = INFINITY, chi = -INFINITY;
  float csteep = 0;
  double lo[ratio * ratio], hi[ratio * ratio];
  float steep[ratio * ratio];
  std::fill(lo, lo + ratio * ratio, INFINITY);
  std::fill(hi, hi + ratio * ratio, -INFINITY);
  std::fill(steep, steep + ratio * ratio, 0.0f);
  for (uint32_t n = first_[k]; n < first_[k + 1]; ++n) {
    const uint32_t f = faces_[n];
    const E3::Vector* v[3];
    if (!mesh::corners(m, f, v[0], v[1], v[2])) continue;
    const Contribution t = contribution(m, f, *v[0], *v[1], *v[2]);
    accumulate(t, v, ccx, ccz, c.node.gx, c.node.gz, ccx - csize / 2 - 1, ccx + csize / 2 + 1,
               ccz - csize / 2 - 1, ccz + csize / 2 + 1, clo, chi, csteep);
    const int i0 = std::max(blockOf(t.x0 - 1, kFinest), ci * ratio), i1 = std::min(blockOf(t.x1 + 1, kFinest), ci * ratio + ratio - 1);
    const int j0 = std::max(blockOf(t.z0 - 1, kFinest), cj * ratio), j1 = std::min(blockOf(t.z1 + 1, kFinest), cj * ratio + ratio - 1);
    for (int i = i0; i <= i1; ++i) {
      for (int j = j0; j <= j1; ++j) {
        const Fine& fb = fine_[morton(static_cast<uint32_t>(i), static_cast<uint32_t>(j))];
        const double cx = -kHalf + (i + 0.5) * fsize, cz = -kHalf + (j + 0.5) * fsize;
        const int local = (i - ci * ratio) * ratio + (j - cj * ratio);
        accumulate(t, v, cx, cz, fb.gx * kSlopeStep, fb.gz * kSlopeStep, cx - fsize / 2 - 1,
                   cx + fsize / 2 + 1, cz - fsize / 2 - 1, cz + fsize / 2 + 1, lo[local], hi[local], steep[local]);
      }
    }
  }
  // The coarse block: its range widened for segments of scale up to kRefScale, and the widening
  // per unit of scale of every block in it (its own test's rounding included) for larger ones.
  float most = csteep + static_cast<float>(2e-6 * (1 + std::fabs(c.node.gx) + std::fabs(c.node.gz)));
  const double widen = static_cast<double>(most) * kRefScale;
  if (!(widen < INFINITY)) {
    c.node.lo = -INFINITY;  // never passed over
    c.node.hi = INFINITY;
  } else if (!(clo <= chi)) {
    c.node.lo = INFINITY;  // no ground here: always clear
    c.node.hi = -INFINITY;
  } else {
    c.node.lo = down(clo - widen);
    c.node.hi = up(chi + widen);
    c.base = std::round(static_cast<float>((clo + chi) / 2));
  }
  for (int a = 0; a < ratio; ++a) {
    for (int b = 0; b < ratio; ++b) {
      const int i = ci * ratio + a, j = cj * ratio + b, local = a * ratio + b;
      Fine& f = fine_[morton(static_cast<uint32_t>(i), static_cast<uint32_t>(j))];
      const float fsteep = steep[local] + static_cast<float>(2e-6 * (1 + (std::fabs(f.gx) + std::fabs(f.gz)) * kSlopeStep));
      most = std::max(most, fsteep);
      const double fwiden = static_cast<double>(fsteep) * kRefScale;
      const double l = std::floor((lo[local] - fwiden - c.base) / kHeightStep);
      const double h = std::ceil((hi[local] + fwiden - c.base) / kHeightStep);
      if (!(fwiden < INFINITY)) {
        f.lo = kNever;
        f.hi = INT16_MAX;
      } else if (!(lo[local] <= hi[local])) {
        f.lo = INT16_MAX;  // no ground here: always clear
        f.hi = INT16_MIN + 1;
      } else if (l > INT16_MIN && h < INT16_MAX) {
        f.lo = static_cast<int16_t>(l);
        f.hi = static_cast<int16_t>(h);
      } else {
        f.lo = kNever;
        f.hi = INT16_MAX;
      }
    }
  }
  c.steep = up(most * 1.0001);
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
  const double beyond = std::max(0.0, track.scale - kRefScale);
  const double px = track.p0.x, pz = track.p0.z, py = track.p0.y;
  const double dx = static_cast<double>(track.p1.x) - px, dz = static_cast<double>(track.p1.z) - pz;
  const double dy = static_cast<double>(track.p1.y) - py;
  const double invX = dx != 0 ? 1 / dx : 0, invZ = dz != 0 ? 1 / dz : 0;
  // Whether the segment passes clear of a block over [u0, u1]; g0, g1: its heights above the
  // block plane (slope gx, gz, through the block's centre cx, cz) at the ends.
  auto test = [&](double gx, double gz, double lo, double hi, double extra, double cx, double cz,
                  double u0, double u1, double& g0, double& g1) {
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
    const int k = coarse.i * kCoarseSide + coarse.j;
    if (!filled_[k]) fill(k);
    const Node& c = coarse_[k].node;
    const double extra = track.contact + beyond * coarse_[k].steep;
    if (test(c.gx, c.gz, c.lo, c.hi, extra, -kHalf + (coarse.i + 0.5) * kCoarseSize,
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
      int own = -1;  // the coarse block of the fine one (the steps may stray across by rounding)
      double base = 0, fextra = 0;
      for (int inner = 0; inner < 2 * kFinest + 4 && v < s1; ++inner) {
        const double vend = fine.next(v, s1);
        const Fine& f = fine_[morton(static_cast<uint32_t>(fine.i), static_cast<uint32_t>(fine.j))];
        const int o = (fine.i >> 3) * kCoarseSide + (fine.j >> 3);
        if (o != own) {
          own = o;
          if (!filled_[own]) fill(own);
          base = coarse_[own].base;
          fextra = track.contact + beyond * coarse_[own].steep;
        }
        double h0, h1;
        double w0 = v, w1 = vend;
        const double flo = base + f.lo * kHeightStep, fhi = base + f.hi * kHeightStep;
        if (f.lo != kNever) {
          if (test(f.gx * kSlopeStep, f.gz * kSlopeStep, flo, fhi, fextra, -kHalf + (fine.i + 0.5) * kFineSize,
                   -kHalf + (fine.j + 0.5) * kFineSize, v, vend, h0, h1)) {
            if (found) {
              tb = v;
              return true;
            }
            v = vend;
            if (!fine.step()) break;
            continue;
          }
          within(h0, h1, flo - fextra, fhi + fextra, v, vend, w0, w1);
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

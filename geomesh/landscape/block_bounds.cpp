#include "geomesh/landscape/block_bounds.h"

#include <algorithm>
#include <cmath>

namespace landscape {
namespace {

constexpr double kHalf = 5000.0;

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
  double gx = 0, gz = 0;  // its plane's slope (with a plane)
  double pad = 0;        // dev + Xi(a) / |n.y|, in height
  double rho = 0;        // how far outside it the float point-in-triangle test may accept
  double perScale = 0;   // 5e-7 / |n.y|
};

Contribution contribution(const SquareMesh& m, uint32_t f, const E3::Vector& a,
                          const E3::Vector& b, const E3::Vector& c) {
  Contribution t;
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
  const double ab = std::hypot(static_cast<double>(b.x) - a.x, static_cast<double>(b.z) - a.z);
  const double bc = std::hypot(static_cast<double>(c.x) - b.x, static_cast<double>(c.z) - b.z);
  const double ca2 = std::hypot(static_cast<double>(a.x) - c.x, static_cast<double>(a.z) - c.z);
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
  nodes_.assign(static_cast<size_t>(total), Node{0, 0, INFINITY, -INFINITY});
  steep_.assign(static_cast<size_t>(total), 0.0f);
  clearPad_ = INFINITY;
  clearSteep_ = 0;
  const int corners = kFinest + 1;
  if (heights.size() != static_cast<size_t>(corners * corners)) {
    std::fill(steep_.begin(), steep_.end(), INFINITY);
    return;
  }
  for (int level = 0; level < kLevels; ++level) {
    const int n = 1 << level, step = kFinest / n;
    const double size = 2 * kHalf / n;
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        auto h = [&](int a, int b) { return static_cast<double>(heights[(a * step) * corners + b * step]); };
        const double h00 = h(i, j), h10 = h(i + 1, j), h01 = h(i, j + 1), h11 = h(i + 1, j + 1);
        Node& node = nodes_[offset(level) + i * n + j];
        const double gx = ((h10 + h11) - (h00 + h01)) / (2 * size);
        const double gz = ((h01 + h11) - (h00 + h10)) / (2 * size);
        node.gx = std::isfinite(gx) ? static_cast<float>(gx) : 0.0f;
        node.gz = std::isfinite(gz) ? static_cast<float>(gz) : 0.0f;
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
      const double slope = std::hypot(t.gx, t.gz);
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
        const Node& node = nodes_[finest + k];
        const double cx = -kHalf + (i + 0.5) * size, cz = -kHalf + (j + 0.5) * size;
        double omin = INFINITY, omax = -INFINITY;
        for (const E3::Vector* q : {a, b, c}) {
          const double o = q->y - node.gx * (q->x - cx) - node.gz * (q->z - cz);
          omin = std::min(omin, o);
          omax = std::max(omax, o);
        }
        double slack = 1e-4, steep = 0;
        if (t.plane) {
          const double gd = std::hypot(t.gx - node.gx, t.gz - node.gz);
          slack += 2 * (t.pad + gd * t.rho);
          steep = 2 * (gd * 1e-6 + t.perScale);
        }
        lo[k] = std::min(lo[k], omin - slack);
        hi[k] = std::max(hi[k], omax + slack);
        triSteep[finest + k] = std::max(triSteep[finest + k], static_cast<float>(steep * 1.0001));
      }
    }
  }
  for (int k = 0; k < kFinest * kFinest; ++k) {
    nodes_[finest + k].lo = down(lo[k]);
    nodes_[finest + k].hi = up(hi[k]);
  }

  // Coarser blocks from their four children: a child's bounds hold over its own square (grown by
  // the metre), where the difference of the two planes is a linear function with a known range.
  for (int level = kLevels - 2; level >= 0; --level) {
    const int n = 1 << level;
    const double psize = 2 * kHalf / n, csize = psize / 2;
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        const int pk = offset(level) + i * n + j;
        Node& p = nodes_[pk];
        const double pcx = -kHalf + (i + 0.5) * psize, pcz = -kHalf + (j + 0.5) * psize;
        double plo = INFINITY, phi = -INFINITY;
        float steep = 0;
        for (int a = 0; a < 2; ++a) {
          for (int b = 0; b < 2; ++b) {
            const int ci = 2 * i + a, cj = 2 * j + b;
            const int ck = offset(level + 1) + ci * 2 * n + cj;
            const Node& ch = nodes_[ck];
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
  for (int k = 0; k < total; ++k)
    steep_[k] = triSteep[k] + 2e-6f * (1 + std::fabs(nodes_[k].gx) + std::fabs(nodes_[k].gz));
  // The walk's own test rounds its heights (float) and clips its box in float (within the metre).
  clearPad_ = up(pad);
  clearSteep_ = up(steepAll * 1.0001 + 2e-6);
}

bool BlockBounds::nextRun(const GroundTrack& track, double t, double tout, double& ta,
                          double& tb) const {
  ta = t;
  tb = tout;
  if (nodes_.empty() || !(track.scale <= kMaxScale) || !(t < tout)) return t < tout;
  const double scale = track.scale;
  const double px = track.p0.x, pz = track.p0.z, py = track.p0.y;
  const double dx = static_cast<double>(track.p1.x) - px, dz = static_cast<double>(track.p1.z) - pz;
  const double dy = static_cast<double>(track.p1.y) - py;
  struct Item {
    int level, i, j;
    double u0, u1;
  };
  Item stack[3 * kLevels + 4];
  int top = 0;
  stack[top++] = Item{0, 0, 0, t, tout};
  bool found = false;
  while (top > 0) {
    const Item it = stack[--top];
    const int n = 1 << it.level;
    const int k = offset(it.level) + it.i * n + it.j;
    const Node& node = nodes_[k];
    const double size = 2 * kHalf / n;
    const double cx = -kHalf + (it.i + 0.5) * size, cz = -kHalf + (it.j + 0.5) * size;
    const double m = steep_[k] * scale + track.contact;
    // The segment's height above the block plane, linear along the track.
    const double alpha = py - node.gx * (px - cx) - node.gz * (pz - cz);
    const double beta = dy - node.gx * dx - node.gz * dz;
    const double g0 = alpha + beta * it.u0, g1 = alpha + beta * it.u1;
    const double top0 = node.hi + m, bottom = node.lo - m;
    const bool clear = m < INFINITY && (std::min(g0, g1) > top0 || std::max(g0, g1) < bottom);
    if (clear) {
      if (found) {
        tb = it.u0;
        return true;
      }
      continue;
    }
    if (it.level == kLevels - 1) {
      if (!found) {
        found = true;
        // Within the block the segment can come into the bounds only where its height does (a
        // little before, for rounding).
        double f = 0;
        if (m < INFINITY && g0 > top0 && g0 != g1) f = (g0 - top0) / (g0 - g1);
        if (m < INFINITY && g0 < bottom && g0 != g1) f = (bottom - g0) / (g1 - g0);
        f = std::clamp(f - 0.01, 0.0, 1.0);
        ta = it.u0 + (it.u1 - it.u0) * f;
      }
      continue;
    }
    // The children the track crosses, in track order: the block's centre lines split the stretch.
    const double x0 = px + dx * it.u0, z0 = pz + dz * it.u0;
    int ix = (x0 > cx || (x0 == cx && dx > 0)) ? 1 : 0;
    int iz = (z0 > cz || (z0 == cz && dz > 0)) ? 1 : 0;
    double tx = dx != 0 ? (cx - px) / dx : INFINITY, tz = dz != 0 ? (cz - pz) / dz : INFINITY;
    if (!(tx > it.u0 && tx < it.u1)) tx = INFINITY;
    if (!(tz > it.u0 && tz < it.u1)) tz = INFINITY;
    Item pieces[3];
    int count = 0;
    double u = it.u0;
    for (;;) {
      const double next = std::min(std::min(tx, tz), it.u1);
      pieces[count++] = Item{it.level + 1, 2 * it.i + ix, 2 * it.j + iz, u, next};
      if (next >= it.u1) break;
      if (tx == next) ix ^= 1, tx = INFINITY;
      if (tz == next) iz ^= 1, tz = INFINITY;
      u = next;
    }
    while (count > 0) stack[top++] = pieces[--count];
  }
  return found;
}

}  // namespace landscape

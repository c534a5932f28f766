#include "geomesh/landscape/square_accel.h"

#include <algorithm>
#include <cmath>

#include "geomesh/landscape/exact_sign.h"

namespace landscape {
namespace {

constexpr double kHalf = 5000.0;

// The grid cell of a local coordinate on an n-cell grid over the cell, clamped; NaN gives 0.
int cellOf(double v, int n) {
  const double c = (v + kHalf) * (n / (2 * kHalf));
  return c >= 0 ? static_cast<int>(std::min(c, n - 1.0)) : 0;
}

bool onSide(const E3::Vector& a, const E3::Vector& b, uint16_t side) {
  switch (side) {
    case 1: return a.z == -kHalf && b.z == -kHalf;
    case 2: return a.z == kHalf && b.z == kHalf;
    case 3: return a.x == -kHalf && b.x == -kHalf;
    case 4: return a.x == kHalf && b.x == kHalf;
    default: return false;
  }
}

bool inCell(const E3::Vector& v) {
  return std::fabs(v.x) <= kHalf && std::fabs(v.z) <= kHalf && std::fabs(v.y) <= 1e6f;
}

}  // namespace

SquareAccel::SquareAccel(const SquareMesh& view) : mesh_(view) {
  mesh_.packed = nullptr;
  packed_ = mesh::pack(mesh_);
  if (!packed_.empty()) mesh_.packed = packed_.data();
  if (mesh_.packed == nullptr || !checkTiling()) return;
  buildStartGrid();
  // Block planes from the ground's heights at the block corners: the plane of a triangle near
  // each corner (its start-grid triangle) is near enough for a slope.
  const int n = BlockBounds::kFinest + 1;
  std::vector<float> heights(static_cast<size_t>(n) * n);
  const double size = 2 * kHalf / BlockBounds::kFinest;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const double x = -kHalf + i * size, z = -kHalf + j * size;
      heights[i * n + j] = mesh::getHeight(mesh_, hint(x, z), static_cast<float>(x), static_cast<float>(z));
    }
  }
  bounds_.build(mesh_, heights);
}

bool SquareAccel::checkTiling() const {
  const SquareMesh& m = mesh_;
  if (m.faceCount == 0) return false;
  double area = 0;
  for (uint32_t f = 0; f < m.faceCount; ++f) {
    const PackedFace& p = m.packed[f];
    if ((p.flags & (PackedFace::kValid | PackedFace::kReversed)) != PackedFace::kValid) return false;
    const E3::Vector *a = &p.v[0], *b = &p.v[1], *c = &p.v[2];
    if (!inCell(*a) || !inCell(*b) || !inCell(*c)) return false;
    // Twice the area, positive for the walks' winding (mesh::edge of c over a->b).
    area += (static_cast<double>(b->z) - a->z) * (static_cast<double>(c->x) - a->x) -
            (static_cast<double>(c->z) - a->z) * (static_cast<double>(b->x) - a->x);
    for (int k = 0; k < 3; ++k) {
      const E3::Vector& from = p.v[k];
      const E3::Vector& to = p.v[(k + 1) % 3];
      const FaceNeighbour::faceref r = p.n.refs[k];
      if (r.side != 0) {
        if (!onSide(from, to, r.side)) return false;
        continue;
      }
      if (r.face >= m.faceCount) return false;
      if (r.face < f) continue;  // the pair was looked at from the other side
      // The neighbour shares the edge the other way round and links back; wound as it must be,
      // it lies across the edge.
      const PackedFace& q = m.packed[r.face];
      bool linked = false;
      for (int j = 0; j < 3 && !linked; ++j) {
        const E3::Vector& u = q.v[j];
        const E3::Vector& w = q.v[(j + 1) % 3];
        linked = u.x == to.x && u.z == to.z && w.x == from.x && w.z == from.z &&
                 q.n.refs[j] == FaceNeighbour::faceref(0, static_cast<uint16_t>(f));
      }
      if (!linked) return false;
    }
  }
  return std::fabs(area - 8 * kHalf * kHalf) <= 1e-6 * 8 * kHalf * kHalf;
}

void SquareAccel::buildStartGrid() {
  const int n = kStartCells;
  const double cell = 2 * kHalf / n;
  std::vector<uint32_t> grid(static_cast<size_t>(n) * n, kNoTriangle);
  for (uint32_t f = 0; f < mesh_.faceCount; ++f) {
    const PackedFace& p = mesh_.packed[f];
    const E3::Vector &a = p.v[0], &b = p.v[1], &c = p.v[2];
    const double lox = std::min(a.x, std::min(b.x, c.x)), hix = std::max(a.x, std::max(b.x, c.x));
    const double loz = std::min(a.z, std::min(b.z, c.z)), hiz = std::max(a.z, std::max(b.z, c.z));
    // The cells whose centres lie in the box: centre i at (i + 0.5) cell - half.
    auto first = [n, cell](double v) {
      const double c = (v + kHalf) / cell - 0.5;
      if (!(c > 0)) return 0;
      const int t = static_cast<int>(std::min(c, static_cast<double>(n)));
      return t + (t < c ? 1 : 0);
    };
    auto last = [n, cell](double v) {
      const double c = (v + kHalf) / cell - 0.5;
      return c >= 0 ? static_cast<int>(std::min(c, n - 1.0)) : -1;
    };
    const int i0 = first(lox), i1 = last(hix), j0 = first(loz), j1 = last(hiz);
    for (int i = i0; i <= i1; ++i) {
      const float x = static_cast<float>(-kHalf + (i + 0.5) * cell);
      for (int j = j0; j <= j1; ++j) {
        const float z = static_cast<float>(-kHalf + (j + 0.5) * cell);
        uint32_t& slot = grid[i * n + j];
        if (slot == kNoTriangle && mesh::edge(a, b, x, z) >= 0 && mesh::edge(b, c, x, z) >= 0 &&
            mesh::edge(c, a, x, z) >= 0)
          slot = f;
      }
    }
  }
  // Triangle numbers fit 16 bits (a square holds at most 65536); any number is a valid hint.
  start_.resize(grid.size());
  uint32_t last = mesh_.startFace;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      uint32_t slot = grid[i * n + j];
      if (slot == kNoTriangle) slot = mesh::locate(mesh_, last, -kHalf + (i + 0.5) * cell, -kHalf + (j + 0.5) * cell);
      if (slot != kNoTriangle) last = slot;
      start_[i * n + j] = static_cast<uint16_t>(last);
    }
  }
}

uint32_t SquareAccel::hint(double x, double z) const {
  if (start_.empty()) return kNoTriangle;
  return start_[cellOf(x, kStartCells) * kStartCells + cellOf(z, kStartCells)];
}

uint32_t SquareAccel::locate(double x, double z) const { return mesh::locate(mesh_, hint(x, z), x, z); }

bool SquareAccel::resume(const GroundTrack& track, GroundWalk& walk, double t) const {
  double x, z;
  track.at(t, x, z);
  return walk.at(locate(x, z));
}

WalkEnd SquareAccel::startSegment(const GroundTrack& track, GroundWalk& walk, E3::Vector* hit) const {
  return run(track, walk, hit, false);
}

WalkEnd SquareAccel::segment(const GroundTrack& track, GroundWalk& walk, E3::Vector* hit) const {
  return run(track, walk, hit, true);
}

WalkEnd SquareAccel::run(const GroundTrack& track, GroundWalk& walk, E3::Vector* hit, bool placed) const {
  auto place = [&]() { return placed || (placed = walk.start(hint(track.x0, track.z0))); };
  if (bounds_.empty() || !(track.scale <= BlockBounds::kMaxScale) || track.vertical())
    return place() ? walk.segment(hit) : WalkEnd::Ended;
  // The stretch of the track over the cell.
  double tin = 0, tout = 1;
  auto clip = [&tin, &tout](double o, double d) {
    if (d == 0) return o >= -kHalf && o <= kHalf;
    double a = (-kHalf - o) / d, b = (kHalf - o) / d;
    if (a > b) std::swap(a, b);
    tin = std::max(tin, a);
    tout = std::min(tout, b);
    return tin <= tout;
  };
  if (!clip(track.x0, track.dx) || !clip(track.z0, track.dz))
    return place() ? walk.segment(hit) : WalkEnd::Ended;
  const double length = track.length;
  // As the walk's own tolerance: how far outside its stretch a triangle's test may answer.
  const double tau = (1e-3 + 2e-6 * track.scale) / length;
  const double back = 2 * tau;
  const double gain = 2 * kHalf / BlockBounds::kFinest / length;
  for (int guard = 0; guard < 4 * BlockBounds::kFinest * BlockBounds::kFinest; ++guard) {
    // The walk stands at a triangle not yet tested, whose stretch begins at `here` (or, not
    // placed yet, at the start); every triangle before it has been tested or passed over.
    const double here = placed ? walk.entryPosition() : 0;
    double ta, tb;
    double stop = 2;
    if (bounds_.nextRun(track, std::max(tin, here - tau), tout, ta, tb)) {
      stop = tb + back;
    } else if (tout >= 1) {
      return WalkEnd::Ended;  // clear of the ground to the segment's end
    } else {
      ta = tout;  // clear to the cell side: walk on only to cross it
    }
    if (ta - back > here + gain && (resume(track, walk, ta - back) || resume(track, walk, ta - 2 * back)))
      placed = true;
    if (!place()) return WalkEnd::Ended;
    const WalkEnd end = walk.segment(hit, stop);
    if (end != WalkEnd::Paused) return end;
  }
  return walk.segment(hit);
}

size_t SquareAccel::bytes() const {
  return sizeof(*this) + packed_.capacity() * sizeof(PackedFace) +
         start_.capacity() * sizeof(uint16_t) + bounds_.bytes();
}

AccelCache::Entry& AccelCache::entry(const Square* record) {
  Recent& r = recent_[(reinterpret_cast<uintptr_t>(record) / alignof(Square)) % kRecent];
  if (r.record == record && r.entry != nullptr) {
    r.entry->lastUse = ++clock_;
    return *r.entry;
  }
  Entry& e = entries_[record];
  if (!e.data) {
    e.data = std::make_shared<SquareAccel>(*record);
    e.charge = e.data->bytes();
    used_ += e.charge;
    ++builds_;
  }
  e.lastUse = ++clock_;
  evict(record);
  r.record = record;
  r.entry = &e;
  return e;
}

const SquareAccel& AccelCache::get(const Square* record) { return *entry(record).data; }

std::shared_ptr<const SquareAccel> AccelCache::share(const Square* record) {
  return entry(record).data;
}

SquareGround AccelCache::ground(const Square* record) {
  Recent& r = recent_[(reinterpret_cast<uintptr_t>(record) / alignof(Square)) % kRecent];
  if ((r.record == record && r.entry != nullptr) || entries_.count(record) != 0 || admission_ <= 0)
    return SquareGround(*entry(record).data);
  // The counts are hints only: a host touching very many squares forgets them rather than grow.
  if (asked_.size() >= kMaxAsked) asked_.clear();
  uint32_t& asked = asked_[record];
  const double due = admission_ * std::sqrt(static_cast<double>(record->faces.count()));
  if (++asked < due) return SquareGround(*record);
  asked_.erase(record);
  return SquareGround(*entry(record).data);
}

void AccelCache::evict(const Square* keep) {
  while (used_ > budget_ && !entries_.empty()) {
    auto oldest = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->first != keep && (oldest == entries_.end() || it->second.lastUse < oldest->second.lastUse))
        oldest = it;
    }
    if (oldest == entries_.end()) return;
    for (Recent& r : recent_)
      if (r.record == oldest->first) r = Recent();
    used_ -= oldest->second.charge;
    entries_.erase(oldest);
  }
}

void AccelCache::setBudget(size_t bytes) {
  budget_ = bytes;
  evict(nullptr);
}

void AccelCache::clear() {
  entries_.clear();
  asked_.clear();
  for (Recent& r : recent_) r = Recent();
  used_ = 0;
}

}  // namespace landscape

#include "geomesh/landscape/ground_walk.h"

#include <algorithm>
#include <cmath>

#include "geomesh/landscape/exact_sign.h"

namespace landscape {
namespace {

using faceref = FaceNeighbour::faceref;

bool sameXZ(const E3::Vector& a, const E3::Vector& b) { return a.x == b.x && a.z == b.z; }
bool same(const E3::Vector& a, const E3::Vector& b) { return sameXZ(a, b) && a.y == b.y; }

// A walk over the triangles towards the point the sign functor describes: it steps across any
// edge that has the point on its outer side. Exact signs reach the triangle that holds the point;
// a walk that circles (possible on meshes that are not Delaunay) ends in a scan of all triangles.
template <class EdgeSign>
uint32_t walkTo(const SquareMesh& m, uint32_t start, EdgeSign sign) {
  if (start == kNoTriangle) start = m.startFace;
  if (start >= m.faceCount || m.neighbours == nullptr) return kNoTriangle;
  uint32_t face = start, prev = kNoTriangle;
  for (uint32_t step = 0; step <= m.faceCount; ++step) {
    const E3::Vector* v[3];
    if (!mesh::corners(m, face, v[0], v[1], v[2])) return kNoTriangle;
    const faceref* n = mesh::links(m, face).refs;
    bool moved = false;
    for (int k = 0; k < 3 && !moved; ++k) {
      if (n[k].side == 0 && n[k].face == prev) continue;  // the point lies behind that edge
      if (sign(*v[k], *v[(k + 1) % 3]) < 0) {
        if (n[k].side != 0 || n[k].face >= m.faceCount) return face;  // the square ends there
        prev = face;
        face = n[k].face;
        moved = true;
      }
    }
    if (!moved) return face;
  }
  for (uint32_t f = 0; f < m.faceCount; ++f) {
    const E3::Vector* v[3];
    if (mesh::corners(m, f, v[0], v[1], v[2]) && sign(*v[0], *v[1]) > 0 &&
        sign(*v[1], *v[2]) > 0 && sign(*v[2], *v[0]) > 0)
      return f;
  }
  return face;
}

}  // namespace

GroundTrack::GroundTrack(const E3::Vector& from, const E3::Vector& to, const E3::Vector& centre)
    : p0(from - centre), p1(to - centre) {
  x0 = static_cast<double>(from.x) - centre.x;
  z0 = static_cast<double>(from.z) - centre.z;
  x1 = static_cast<double>(to.x) - centre.x;
  z1 = static_cast<double>(to.z) - centre.z;
  derive();
}

GroundTrack::GroundTrack(const E3::Vector& a, const E3::Vector& b)
    : p0(a), p1(b), x0(a.x), z0(a.z), x1(b.x), z1(b.z) {
  derive();
}

void GroundTrack::derive() {
  dx = x1 - x0;
  dz = z1 - z0;
  length = std::sqrt(dx * dx + dz * dz);
  const float fx = p1.x - p0.x, fz = p1.z - p0.z;
  invX = fx != 0 ? 1 / fx : 0;
  invZ = fz != 0 ? 1 / fz : 0;
  scale = p0.normaAbs() + p1.normaAbs();
  // Above the plane tests' own rounding (block_bounds.h: 4.3e-7 (scale + |corner|) / |n.y|) for
  // ground of ordinary slope.
  contact = 1e-6 * (scale + 1e4);
}

namespace mesh {

uint32_t locate(const SquareMesh& m, uint32_t hint, double x, double z) {
  return walkTo(m, hint, [x, z](const E3::Vector& p, const E3::Vector& q) {
    const int e = exact::orient(p.x, p.z, q.x, q.z, x, z);
    if (e != 0) return e;
    // The point moved by (d, d^2), d infinitely small: the edge function's gradient decides.
    if (q.z != p.z) return q.z > p.z ? 1 : -1;
    return p.x > q.x ? 1 : (p.x < q.x ? -1 : 0);
  });
}

}  // namespace mesh

GroundWalk::GroundWalk(const SquareMesh& mesh, const GroundTrack& track) : m_(mesh), t_(track) {
  // A plane test's point lies within rounding (a millimetre, and the float steps of the numbers
  // it works on) of the track position it belongs to.
  tau_ = track.length > 0 ? (1e-3 + 2e-6 * track.scale) / track.length : INFINITY;
}

int GroundWalk::side(const E3::Vector& v) const {
  return exact::orient(t_.x0, t_.z0, t_.x1, t_.z1, v.x, v.z);
}

int GroundWalk::startSide(const E3::Vector& p, const E3::Vector& q) const {
  // The start moved to the track's inner side by d (then along it by d^2), d infinitely small.
  const GroundTrack& t = t_;
  const int e = exact::orient(p.x, p.z, q.x, q.z, t.x0, t.z0);
  if (e != 0) return e;
  const int across = exact::dot(q.x, q.z, p.x, p.z, t.x1, t.z1, t.x0, t.z0);
  if (across != 0) return across;
  return exact::signDiffProducts(q.z, p.z, t.x1, t.x0, q.x, p.x, t.z1, t.z0);
}

bool GroundWalk::holdsStart(const E3::Vector* const v[3]) const {
  return startSide(*v[0], *v[1]) > 0 && startSide(*v[1], *v[2]) > 0 && startSide(*v[2], *v[0]) > 0;
}

bool GroundWalk::load(uint32_t face) {
  face_ = face;
  ref_ = faceref(0, static_cast<uint16_t>(face));
  if (mesh::corners(m_, face, v_[0], v_[1], v_[2])) return true;
  v_[0] = v_[1] = v_[2] = nullptr;
  return false;
}

int GroundWalk::exitEdge() const {
  for (int k = 0; k < 3; ++k)
    if (side_[k] <= 0 && side_[(k + 1) % 3] > 0) return k;
  return -1;
}

bool GroundWalk::start(uint32_t hint) {
  if (hint != kNoTriangle && hint >= m_.faceCount) {
    face_ = hint;
    ref_ = faceref(0, static_cast<uint16_t>(hint));
    return false;
  }
  started_ = true;
  passed_ = false;
  entry_ = -1;
  entryKnown_ = exitKnown_ = false;
  uint32_t face;
  if (t_.vertical()) {
    face = mesh::locate(m_, hint, t_.x0, t_.z0);
  } else {
    auto sign = [this](const E3::Vector& p, const E3::Vector& q) { return startSide(p, q); };
    face = walkTo(m_, hint, sign);
    if (face != kNoTriangle && load(face)) {
      for (int k = 0; k < 3; ++k) side_[k] = static_cast<int8_t>(side(*v_[k]));
      if (!holdsStart(v_)) {
        // The start lies outside the mesh: the track enters this triangle ahead of it, or has
        // passed it already.
        const int k = exitEdge();
        if (k < 0 || startSide(*v_[k], *v_[(k + 1) % 3]) < 0) {
          passed_ = true;
        } else {
          for (int j = 0; j < 3; ++j)
            if (side_[j] > 0 && side_[(j + 1) % 3] <= 0) entry_ = j;
        }
      }
    }
  }
  if (face == kNoTriangle || !load(face)) {
    startFace_ = kNoTriangle;
    return false;
  }
  startFace_ = face;
  startEntry_ = entry_;
  startPassed_ = passed_;
  return true;
}

bool GroundWalk::at(uint32_t face) {
  if (t_.vertical()) return false;
  const E3::Vector* v[3];
  if (!mesh::corners(m_, face, v[0], v[1], v[2])) return false;
  int8_t sides[3];
  for (int k = 0; k < 3; ++k) sides[k] = static_cast<int8_t>(side(*v[k]));
  // The start triangle resumes as started; a walk that passed over its start without placing
  // itself there recognises it by holding the start.
  const bool first = face == startFace_ || (startFace_ == kNoTriangle && holdsStart(v));
  int entry = -1;
  if (face == startFace_) {
    if (startPassed_) return false;
    entry = startEntry_;
  } else if (!first) {
    for (int j = 0; j < 3; ++j)
      if (sides[j] > 0 && sides[(j + 1) % 3] <= 0) entry = j;
    if (entry < 0) return false;  // the track does not pass through it
  }
  face_ = face;
  ref_ = faceref(0, static_cast<uint16_t>(face));
  for (int k = 0; k < 3; ++k) v_[k] = v[k], side_[k] = sides[k];
  entry_ = entry;
  started_ = first;
  passed_ = false;
  entryKnown_ = exitKnown_ = false;
  if (!first) note(entryCrossing().f);
  return true;
}

bool GroundWalk::reaches(int k) const {
  const E3::Vector& p = *v_[k];
  const E3::Vector& q = *v_[(k + 1) % 3];
  if (side_[k] == 0)  // through the corner p: the end lies at or beyond it along the track
    return exact::dot(t_.x1, t_.z1, p.x, p.z, t_.x1, t_.z1, t_.x0, t_.z0) >= 0;
  return exact::orient(p.x, p.z, q.x, q.z, t_.x1, t_.z1) <= 0;
}

TrackCrossing GroundWalk::crossing(int k) const {
  const E3::Vector* a = v_[k];
  const E3::Vector* b = v_[(k + 1) % 3];
  const double len2 = t_.dx * t_.dx + t_.dz * t_.dz;
  double s, h;
  const E3::Vector* corner = side_[k] == 0 ? a : (side_[(k + 1) % 3] == 0 ? b : nullptr);
  if (corner != nullptr) {
    s = ((corner->x - t_.x0) * t_.dx + (corner->z - t_.z0) * t_.dz) / len2;
    h = corner->y;
  } else {
    // The same edge gives the same numbers from either of its triangles and from either square
    // it may border: its ends in a fixed order, every difference exact.
    if (b->x < a->x || (b->x == a->x && b->z < a->z)) std::swap(a, b);
    const double ex = static_cast<double>(b->x) - a->x, ez = static_cast<double>(b->z) - a->z;
    const double ax = a->x - t_.x0, az = a->z - t_.z0;
    const double den = t_.dx * ez - t_.dz * ex;
    s = (ax * ez - az * ex) / den;
    const double u = std::clamp((ax * t_.dz - az * t_.dx) / den, 0.0, 1.0);
    h = a->y + u * (static_cast<double>(b->y) - a->y);
  }
  const double y0 = t_.p0.y, y1 = t_.p1.y;
  return TrackCrossing{s, y0 + s * (y1 - y0) - h};
}

TrackCrossing GroundWalk::entryCrossing() {
  if (!entryKnown_) {
    entryCrossing_ = entry_ >= 0 ? crossing(entry_) : TrackCrossing{0, 0};
    entryKnown_ = true;
  }
  return entryCrossing_;
}

double GroundWalk::entryPosition() {
  if (started_ && entry_ < 0) return 0;
  return entryCrossing().s;
}

double GroundWalk::endHeight(float d, float ny, const E3::Vector& p) const {
  if (ny != 0 && d == d) return static_cast<double>(d) / ny;
  return static_cast<double>(p.y) - mesh::getHeight(m_, face_, p.x, p.z);
}

bool GroundWalk::meets(int k, bool reached, E3::Vector* hit) {
  E3::Vector a, b, c, n, x;
  mesh::getFaceSpecs(m_, face_, a, b, c, n);
  const bool flat = m_.packed != nullptr ? (m_.packed[face_].flags & PackedFace::kFlat) != 0
                                         : exact::orient(a.x, a.z, b.x, b.z, c.x, c.z) == 0;
  float d0 = NAN, d1 = NAN, tf = NAN;
  const bool plane = !flat && mesh::planeHit(a, b, c, n, t_.p0, t_.p1, d0, d1, tf, x);
  if (!plane && d0 * d1 > 0) {
    // Both ends on one side of the plane, by more than the test's rounding (4.3e-7 of the numbers
    // it works on) and its plane's miss of the corners, plus the contact tolerance: the segment is
    // clearly on that side all over this triangle, at every crossing of its edges too. No test
    // answers here unless the segment was last clearly on the other side.
    const double rounding = 4.3e-7 * (t_.scale + a.normaAbs()) + 1e-6 * ((b - a).normaAbs() + (c - a).normaAbs());
    const double least = std::min(std::fabs(d0), std::fabs(d1));
    const int side = (d0 > 0) == (n.y > 0) ? 1 : -1;
    if (least > rounding + std::fabs(n.y) * t_.contact && lastSide_ != -side) {
      lastSide_ = static_cast<int8_t>(side);
      return false;
    }
  }
  TrackCrossing in, out;
  if (started_ && entry_ < 0) {
    in = TrackCrossing{0, endHeight(d0, n.y, t_.p0)};
  } else {
    in = entryCrossing();
  }
  if (reached) {
    out = exitCrossing_ = crossing(k);
    exitKnown_ = true;
  } else {
    out = TrackCrossing{1, endHeight(d1, n.y, t_.p1)};
  }
  note(in.f);
  // The plane test answers for this triangle's stretch of the track only (its rounding may put a
  // point of a neighbour's stretch inside it).
  if (plane && tf >= in.s - tau_ && tf <= out.s + tau_) {
    if (hit != nullptr) *hit = x;
    return true;
  }
  const int outSide = out.f > t_.contact ? 1 : (out.f < -t_.contact ? -1 : 0);
  if (outSide == 0 || lastSide_ != -outSide) {
    note(out.f);
    return false;
  }
  // Clearly on the other side now: the segment met the ground since, and every test there
  // missed by rounding.
  double t = tf;
  if (!(t == t)) t = in.f != out.f ? in.s + (out.s - in.s) * in.f / (in.f - out.f) : in.s;
  const float tt = static_cast<float>(std::clamp(t, std::min(in.s, out.s), out.s));
  if (hit != nullptr) {
    const E3::Vector& p0 = t_.p0;
    const E3::Vector& p1 = t_.p1;
    *hit = E3::Vector(p0.x * (1 - tt) + p1.x * tt, p0.y * (1 - tt) + p1.y * tt,
                      p0.z * (1 - tt) + p1.z * tt);
  }
  return true;
}

void GroundWalk::advance(uint32_t next, int k) {
  const E3::Vector* a = v_[k];  // outer (or on the track)
  const E3::Vector* b = v_[(k + 1) % 3];
  const int8_t sa = side_[k], sb = side_[(k + 1) % 3];
  entryKnown_ = exitKnown_;
  entryCrossing_ = exitCrossing_;
  exitKnown_ = false;
  started_ = false;
  if (!load(next)) return;
  for (int j = 0; j < 3; ++j) {
    if (sameXZ(*v_[j], *b) && sameXZ(*v_[(j + 1) % 3], *a)) {
      side_[j] = sb;
      side_[(j + 1) % 3] = sa;
      side_[(j + 2) % 3] = static_cast<int8_t>(side(*v_[(j + 2) % 3]));
      entry_ = j;
      return;
    }
  }
  // The neighbour does not share the edge as the table says (a damaged table): its own signs.
  entryKnown_ = false;
  for (int j = 0; j < 3; ++j) side_[j] = static_cast<int8_t>(side(*v_[j]));
  entry_ = -1;
  for (int j = 0; j < 3; ++j)
    if (side_[j] > 0 && side_[(j + 1) % 3] <= 0) entry_ = j;
}

WalkEnd GroundWalk::segment(E3::Vector* hit, double stop) {
  if (face_ >= m_.faceCount || m_.neighbours == nullptr) {
    ref_ = faceref(0, static_cast<uint16_t>(face_));
    return WalkEnd::Ended;
  }
  if (t_.vertical()) {
    ref_ = faceref(0, static_cast<uint16_t>(face_));
    return meets(-1, false, hit) ? WalkEnd::Hit : WalkEnd::Ended;
  }
  double sx = 0, sz = 0;
  if (stop < 2) t_.at(stop, sx, sz);
  // A straight track passes each triangle once; the bound only guards damaged tables.
  for (uint32_t step = 0; step <= m_.faceCount; ++step) {
    ref_ = faceref(0, static_cast<uint16_t>(face_));
    if (passed_) return WalkEnd::Ended;
    if (stop < 2 && entry_ >= 0) {
      // Paused before a triangle the track enters at or beyond stop: the stop point lies on or
      // behind its entry edge.
      const E3::Vector& p = *v_[entry_];
      const E3::Vector& q = *v_[(entry_ + 1) % 3];
      if ((static_cast<double>(q.z) - p.z) * (sx - p.x) - (sz - p.z) * (static_cast<double>(q.x) - p.x) <= 0)
        return WalkEnd::Paused;
    }
    const int k = exitEdge();
    if (k < 0) return WalkEnd::Ended;  // the track does not pass here (damaged links)
    const bool reached = reaches(k);
    if (meets(k, reached, hit)) return WalkEnd::Hit;
    if (!reached) return WalkEnd::Ended;
    const faceref n = mesh::links(m_, face_).refs[k];
    if (n.side != 0) {
      ref_ = n;  // across a cell side, or no neighbour
      return WalkEnd::Left;
    }
    if (n.face >= m_.faceCount) {
      ref_ = faceref(0, n.face);
      return WalkEnd::Ended;
    }
    advance(n.face, k);
    if (face_ >= m_.faceCount || v_[0] == nullptr) return WalkEnd::Ended;
  }
  ref_ = faceref(0, static_cast<uint16_t>(face_));
  return WalkEnd::Ended;
}

WalkEnd GroundWalk::envelope(E3::Vector* points, int maxPoints, int& count) {
  count = 0;
  ref_ = faceref(0, static_cast<uint16_t>(face_));
  if (face_ >= m_.faceCount || m_.neighbours == nullptr || t_.vertical()) return WalkEnd::Ended;
  // A vertex the track passes through is one point, written once the walk has gone past all the
  // triangles around it; not at all when the walk crosses between squares there (the crossings
  // on a cell side are not in the result).
  bool pending = false, across = false;
  E3::Vector vertex;
  if (!started_ && entry_ >= 0 && side_[(entry_ + 1) % 3] == 0) {
    pending = across = true;
    vertex = *v_[(entry_ + 1) % 3];
  }
  auto flush = [&]() {
    if (pending && !across && count < maxPoints) points[count++] = vertex;
    pending = false;
  };
  if (started_ && entry_ < 0) {
    // A start exactly on an edge or a vertex is a crossing there (at track position 0, as the
    // end on one is at 1), unless the track runs along that edge, or it lies on a cell side the
    // track goes across.
    const bool onSide = ((t_.x0 == -5000 || t_.x0 == 5000) && t_.dx != 0) ||
                        ((t_.z0 == -5000 || t_.z0 == 5000) && t_.dz != 0);
    int on = -1, count0 = 0;
    for (int k = 0; k < 3; ++k) {
      const E3::Vector& p = *v_[k];
      const E3::Vector& q = *v_[(k + 1) % 3];
      if (exact::orient(p.x, p.z, q.x, q.z, t_.x0, t_.z0) == 0) on = k, ++count0;
    }
    if (!onSide && count0 >= 2) {
      for (const E3::Vector* c : v_)
        if (c->x == t_.x0 && c->z == t_.z0) pending = true, vertex = *c;
    } else if (!onSide && count0 == 1 && exitEdge() != on &&
               !(side_[on] == 0 && side_[(on + 1) % 3] == 0) && count < maxPoints) {
      const E3::Vector& p = *v_[on];
      const E3::Vector& q = *v_[(on + 1) % 3];
      const double ex = static_cast<double>(q.x) - p.x, ez = static_cast<double>(q.z) - p.z;
      const double u = std::clamp(((t_.x0 - p.x) * ex + (t_.z0 - p.z) * ez) / (ex * ex + ez * ez), 0.0, 1.0);
      points[count++] = E3::Vector(t_.p0.x, static_cast<float>(p.y + u * (static_cast<double>(q.y) - p.y)), t_.p0.z);
    }
  }
  for (uint32_t step = 0; step <= m_.faceCount; ++step) {
    ref_ = faceref(0, static_cast<uint16_t>(face_));
    if (count >= maxPoints) return WalkEnd::Ended;
    const int k = exitEdge();
    if (passed_ || k < 0 || !reaches(k)) {
      flush();
      return WalkEnd::Ended;
    }
    const faceref n = mesh::links(m_, face_).refs[k];
    const bool leaving = n.side != 0;
    const E3::Vector& p = *v_[k];
    const E3::Vector& q = *v_[(k + 1) % 3];
    if (side_[k] == 0) {
      if (!pending || !same(vertex, p)) {
        flush();
        pending = true;
        across = false;
        vertex = p;
      }
      if (leaving) {
        ref_ = n;
        return WalkEnd::Left;
      }
    } else {
      flush();
      if (leaving) {
        ref_ = n;
        return WalkEnd::Left;
      }
      if (count < maxPoints) {
        // Where the track crosses the edge p->q, with the edge's height there, as the square
        // queries compute it; the exact position along the edge where rounding leaves it.
        const E3::Vector& p0 = t_.p0;
        const E3::Vector& p1 = t_.p1;
        const float d1x = p1.x - p0.x, d1z = p1.z - p0.z;
        const float wx = p.x - p0.x, wz = p.z - p0.z;
        const float d2x = q.x - p.x, d2z = q.z - p.z;
        float u = (wz * d1x - wx * d1z) / (d2x * d1z - d2z * d1x);
        if (!(u >= 0 && u <= 1)) {
          const double ex = static_cast<double>(q.x) - p.x, ez = static_cast<double>(q.z) - p.z;
          const double ax = p.x - t_.x0, az = p.z - t_.z0;
          const double den = t_.dx * ez - t_.dz * ex;
          u = static_cast<float>(std::clamp((ax * t_.dz - az * t_.dx) / den, 0.0, 1.0));
          if (!(u == u)) u = 0;
        }
        points[count++] = E3::Vector(p.x + u * (q.x - p.x), p.y + u * (q.y - p.y), p.z + u * (q.z - p.z));
      }
    }
    if (n.face >= m_.faceCount) {
      ref_ = faceref(0, n.face);
      return WalkEnd::Ended;
    }
    advance(n.face, k);
    if (face_ >= m_.faceCount || v_[0] == nullptr) return WalkEnd::Ended;
  }
  return WalkEnd::Ended;
}

namespace mesh {

bool segmentSquareIntersect(const SquareMesh& m, const E3::Vector& p0, const E3::Vector& p1,
                            faceref& ref, E3::Vector* out) {
  const GroundTrack track(p0, p1);
  GroundWalk walk(m, track);
  const bool placed = ref.side == 0 ? walk.start(ref.face) : walk.at(getFace(m, ref));
  if (!placed) {
    ref = faceref(0, static_cast<uint16_t>(ref.side == 0 ? ref.face : getFace(m, ref)));
    return false;
  }
  const WalkEnd end = walk.segment(out);
  ref = walk.ref();
  return end == WalkEnd::Hit;
}

int envelopeSquare(const SquareMesh& m, const E3::Vector& p0, const E3::Vector& p1,
                   E3::Vector* points, int maxPoints, faceref& ref) {
  const GroundTrack track(p0, p1);
  GroundWalk walk(m, track);
  const bool placed = ref.side == 0 ? walk.start(ref.face) : walk.at(getFace(m, ref));
  if (!placed) {
    ref = faceref(0, static_cast<uint16_t>(ref.side == 0 ? ref.face : getFace(m, ref)));
    return 0;
  }
  int count = 0;
  walk.envelope(points, maxPoints, count);
  ref = walk.ref();
  return count;
}

}  // namespace mesh
}  // namespace landscape

#include "geomesh/landscape/square_mesh.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace landscape::mesh {
namespace {

using faceref = FaceNeighbour::faceref;

// The corners of a triangle, or false when face is not a triangle of the view or one of its
// indices (read as signed) lies outside the vertices.
bool corners(const SquareMesh& m, uint32_t face, const E3::Vector*& a, const E3::Vector*& b,
             const E3::Vector*& c) {
  if (face >= m.faceCount) return false;
  if (m.packed != nullptr) {
    const PackedFace& p = m.packed[face];
    a = &p.v[0], b = &p.v[1], c = &p.v[2];
    return p.valid != 0;
  }
  const li3V& f = m.faces[face];
  const int n = static_cast<int>(m.vertCount);
  if (f.a < 0 || f.a >= n || f.b < 0 || f.b >= n || f.c < 0 || f.c >= n) return false;
  a = &m.verts[f.a];
  b = &m.verts[f.b];
  c = &m.verts[f.c];
  return true;
}

// Where the track of p0->p1 leaves across the edge q0->q1, in the x-z plane. Edges crossed the
// other way round are entries and do not count. track receives the position on the segment.
bool edgeCrossing(const E3::Vector& p0, const E3::Vector& p1, const E3::Vector& q0,
                  const E3::Vector& q1, E3::Vector* out, float* track) {
  const float d1x = p1.x - p0.x, d1z = p1.z - p0.z;
  const float wx = q0.x - p0.x, wz = q0.z - p0.z;
  const float d2x = q1.x - q0.x, d2z = q1.z - q0.z;
  if (d1x * d2z - d1z * d2x > 0) return false;
  const float den = d2x * d1z - d2z * d1x;
  if (std::fabs(den) < 1e-6) return false;  // parallel
  const float num = wz * d1x - wx * d1z;
  // Quotients that are surely <= 0 or > 1 need no division (the same answer, sooner).
  if ((num > 0) != (den > 0) || num == 0 || std::fabs(num) > 2 * std::fabs(den)) return false;
  const float t = num / den;
  if (!(t > 0 && t <= 1)) return false;
  const float s = std::fabs(d1z) >= std::fabs(d1x) ? (t * d2z + wz) / d1z : (t * d2x + wx) / d1x;
  if (!(s >= 0 && s <= 1)) return false;
  if (out) {
    out->x = q0.x + t * (q1.x - q0.x);
    out->y = q0.y + t * (q1.y - q0.y);
    out->z = q0.z + t * (q1.z - q0.z);
  }
  if (track) *track = s;
  return true;
}

// The edge through which the track leaves a triangle (1..3), as segmentSideOut.
int16_t sideOut(const E3::Vector& p0, const E3::Vector& p1, const E3::Vector& a,
                const E3::Vector& b, const E3::Vector& c, E3::Vector* out, float* track) {
  if (edgeCrossing(p0, p1, a, b, out, track)) return 1;
  if (edgeCrossing(p0, p1, b, c, out, track)) return 2;
  if (edgeCrossing(p0, p1, c, a, out, track)) return 3;
  return 0;
}

// Whether the segment passes clearly above (or below) every corner of the triangle wherever its
// track lies over the triangle's x-z box: then it cannot meet the triangle's plane inside the
// triangle, and the plane test would answer no. The margin covers the rounding of that test.
bool clearOf(const SegmentTrack& s, const E3::Vector& a, const E3::Vector& b,
             const E3::Vector& c) {
  const float lox = std::min(a.x, std::min(b.x, c.x)) - s.slack;
  const float hix = std::max(a.x, std::max(b.x, c.x)) + s.slack;
  const float loz = std::min(a.z, std::min(b.z, c.z)) - s.slack;
  const float hiz = std::max(a.z, std::max(b.z, c.z)) + s.slack;
  float t0 = 0, t1 = 1;
  if (!s.clip(s.p0.x, s.d.x, s.inv.x, lox, hix, t0, t1)) return true;
  if (!s.clip(s.p0.z, s.d.z, s.inv.z, loz, hiz, t0, t1)) return true;
  const float y0 = s.p0.y + t0 * s.d.y, y1 = s.p0.y + t1 * s.d.y;
  const float top = std::max(a.y, std::max(b.y, c.y)) + s.margin;
  const float bottom = std::min(a.y, std::min(b.y, c.y)) - s.margin;
  return std::min(y0, y1) > top || std::max(y0, y1) < bottom;
}

const FaceNeighbour& links(const SquareMesh& m, uint32_t face) {
  return m.packed != nullptr ? m.packed[face].n : m.neighbours[face];
}

}  // namespace

std::vector<PackedFace> pack(const SquareMesh& m) {
  std::vector<PackedFace> out;
  if (m.neighbours == nullptr) return out;
  SquareMesh plain = m;
  plain.packed = nullptr;
  out.resize(m.faceCount);
  for (uint32_t f = 0; f < m.faceCount; ++f) {
    const E3::Vector *a, *b, *c;
    PackedFace& p = out[f];
    p.valid = corners(plain, f, a, b, c) ? 1 : 0;
    if (p.valid) p.v[0] = *a, p.v[1] = *b, p.v[2] = *c;
    p.n = m.neighbours[f];
    E3::Vector ca, cb, cc;
    getFaceSpecs(plain, f, ca, cb, cc, p.normal);
  }
  return out;
}

uint32_t getFace(const SquareMesh& m, faceref ref) {
  if (ref.side == 0) return ref.face;
  if (ref.side >= 1 && ref.side <= 4) {
    const int s = ref.side - 1;
    return ref.face < m.boundCount[s] ? m.bound[s][ref.face] : kNoTriangle;
  }
  return kNoTriangle;
}

bool isInTrg(const SquareMesh& m, float x, float z, uint32_t face) {
  const E3::Vector *a, *b, *c;
  if (!corners(m, face, a, b, c)) return false;
  return edge(*a, *b, x, z) >= 0 && edge(*b, *c, x, z) >= 0 && edge(*c, *a, x, z) >= 0;
}

uint32_t findTrg(const SquareMesh& m, uint32_t start, float x, float z) {
  if (start == kNoTriangle) start = m.startFace;
  if (start >= m.faceCount || m.neighbours == nullptr) return kNoTriangle;
  uint32_t face = start, prev = kNoTriangle;
  for (uint32_t step = 0; step < m.faceCount; ++step) {
    const E3::Vector *v[3];
    if (!corners(m, face, v[0], v[1], v[2])) return kNoTriangle;
    const faceref* n = links(m, face).refs;
    // Edges to test, skipping the one the walk came through (compared by 16-bit face number only).
    int order[3], count = 0;
    if (prev == n[0].face) {
      order[count++] = 1, order[count++] = 2;
    } else if (prev == n[1].face) {
      order[count++] = 0, order[count++] = 2;
    } else if (prev == n[2].face) {
      order[count++] = 0, order[count++] = 1;
    } else {
      order[count++] = 0, order[count++] = 1, order[count++] = 2;
    }
    bool moved = false;
    for (int i = 0; i < count; ++i) {
      const int k = order[i];
      if (edge(*v[k], *v[(k + 1) % 3], x, z) < 0) {
        // Leaving through this edge: go on inside the square, or stop at its border.
        if (n[k].side != 0 || n[k].face >= m.faceCount) return face;
        prev = face;
        face = n[k].face;
        moved = true;
        break;
      }
    }
    if (!moved) return face;
  }
  return face;
}

float getHeight(const SquareMesh& m, uint32_t face, float x, float z) {
  const E3::Vector *a, *b, *c;
  if (!corners(m, face, a, b, c)) return 0;
  const float ux = b->x - a->x, uy = b->y - a->y, uz = b->z - a->z;
  const float vx = c->x - a->x, vy = c->y - a->y, vz = c->z - a->z;
  const float px = x - a->x, pz = z - a->z;
  const float det = vx * uz - vz * ux;
  if (std::fabs(det) < 1e-5) return a->y;
  const float t = (px * uz - pz * ux) / det;
  const float s = std::fabs(uz) >= std::fabs(ux) ? (pz - t * vz) / uz : (px - t * vx) / ux;
  return a->y + s * uy + t * vy;
}

void getFaceSpecs(const SquareMesh& m, uint32_t face, E3::Vector& a, E3::Vector& b, E3::Vector& c,
                  E3::Vector& normal) {
  const E3::Vector *pa, *pb, *pc;
  if (!corners(m, face, pa, pb, pc)) {
    a = b = c = E3::Vector();
    normal = E3::Vector(0, 1, 0);
    return;
  }
  a = *pa, b = *pb, c = *pc;
  if (m.packed != nullptr) {
    normal = m.packed[face].normal;
    return;
  }
  const float ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
  const float vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
  const float nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
  const float len = std::sqrt(nx * nx + ny * ny + nz * nz);
  normal = E3::Vector(nx / len, ny / len, nz / len);
}

int16_t segmentSideOut(const SquareMesh& m, const E3::Vector& p0, const E3::Vector& p1,
                       uint32_t face, E3::Vector* out) {
  const E3::Vector *a, *b, *c;
  if (!corners(m, face, a, b, c)) return 0;
  return sideOut(p0, p1, *a, *b, *c, out, nullptr);
}

bool segmentFaceIntersect(const SquareMesh& m, const E3::Vector& p0, const E3::Vector& p1,
                          uint32_t face, E3::Vector* out) {
  E3::Vector a, b, c, n;
  if (!m.hasFace(face)) return false;
  getFaceSpecs(m, face, a, b, c, n);
  const float d0 = n.x * (p0.x - a.x) + n.y * (p0.y - a.y) + n.z * (p0.z - a.z);
  const float d1 = n.x * (p1.x - a.x) + n.y * (p1.y - a.y) + n.z * (p1.z - a.z);
  if (d0 * d1 > 0) return false;
  const float t = d0 / (d0 - d1);
  const E3::Vector x(p0.x * (1 - t) + p1.x * t, p0.y * (1 - t) + p1.y * t,
                     p0.z * (1 - t) + p1.z * t);
  if (!isInTrg(m, x.x, x.z, face)) return false;
  if (out) *out = x;
  return true;
}

SegmentTrack::SegmentTrack(const E3::Vector& from, const E3::Vector& to)
    : p0(from), p1(to), d(to - from) {
  inv = E3::Vector(d.x != 0 ? 1 / d.x : 0, 0, d.z != 0 ? 1 / d.z : 0);
  const float size = from.normaAbs() + to.normaAbs();
  margin = 1.0f + 1e-4f * size;
  slack = 0.01f + 1e-6f * size;
}

bool SegmentTrack::clip(float o, float dv, float inv, float lo, float hi, float& t0, float& t1) {
  if (dv == 0) return o >= lo && o <= hi;
  float a = (lo - o) * inv, b = (hi - o) * inv;
  if (a > b) std::swap(a, b);
  t0 = std::max(t0, a);
  t1 = std::min(t1, b);
  return t0 <= t1;
}

WalkEnd walkSegment(const SquareMesh& m, const SegmentTrack& s, faceref& ref, E3::Vector* out,
                    float stop) {
  uint32_t face = getFace(m, ref);
  ref = faceref(0, static_cast<uint16_t>(face));
  // A walk along a straight track visits a triangle at most once; the bound only guards against
  // damaged tables.
  for (uint32_t step = 0; step <= m.faceCount; ++step) {
    const E3::Vector *a, *b, *c;
    if (m.neighbours == nullptr || !corners(m, face, a, b, c)) {
      ref.side = 0;  // no triangle: nothing found here
      return WalkEnd::Ended;
    }
    if (m.packed != nullptr) {
      // The next triangle is one of the neighbours: have them on the way while this one is tested.
      for (const faceref& n : m.packed[face].n.refs) {
        if (n.side == 0 && n.face < m.faceCount) __builtin_prefetch(&m.packed[n.face]);
      }
    }
    if (!clearOf(s, *a, *b, *c) && segmentFaceIntersect(m, s.p0, s.p1, face, out))
      return WalkEnd::Hit;
    float at = 0;
    const int16_t k = sideOut(s.p0, s.p1, *a, *b, *c, nullptr, &at);
    if (k == 0) return WalkEnd::Ended;  // the segment ends over this triangle
    ref = links(m, face).refs[k - 1];
    if (ref.side != 0) return WalkEnd::Left;  // left the square (or reached the mesh's border)
    face = ref.face;
    if (at >= stop) return WalkEnd::Paused;
  }
  ref = faceref(0, static_cast<uint16_t>(face));
  return WalkEnd::Ended;
}

bool segmentSquareIntersect(const SquareMesh& m, const E3::Vector& p0, const E3::Vector& p1,
                            faceref& ref, E3::Vector* out) {
  return walkSegment(m, SegmentTrack(p0, p1), ref, out, 2.0f) == WalkEnd::Hit;
}

int envelopeSquare(const SquareMesh& m, const E3::Vector& p0, const E3::Vector& p1,
                   E3::Vector* points, int maxPoints, faceref& ref) {
  uint32_t face = getFace(m, ref);
  ref = faceref(0, static_cast<uint16_t>(face));
  for (int i = 0; i < maxPoints; ++i) {
    // No triangle (or a walk longer than the square, only on damaged tables): stop here.
    if (!m.hasFace(face) || m.neighbours == nullptr || static_cast<uint32_t>(i) > m.faceCount) {
      ref.side = 0;
      return i;
    }
    const int16_t k = segmentSideOut(m, p0, p1, face, &points[i]);
    if (k == 0) return i;
    ref = links(m, face).refs[k - 1];
    if (ref.side != 0) return i;
    face = ref.face;
  }
  return maxPoints;
}

}  // namespace landscape::mesh

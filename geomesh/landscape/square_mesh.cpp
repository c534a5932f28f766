/*
 * Implements the square_mesh.h queries over either the raw arrays or the packed copy, reading
 * corners, links and normals through corners(), links() and getFaceSpecs so both give the same
 * answers. pack builds that copy from the raw arrays. findTrg steps from triangle to triangle
 * through the neighbour table until no edge has the point outside. edgeCrossing and sideOut find
 * the edge a track leaves a triangle through.
 */
#include "geomesh/landscape/square_mesh.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "geomesh/landscape/exact_sign.h"

namespace landscape::mesh {
namespace {

using faceref = FaceNeighbour::faceref;

// Where the track of p0->p1 leaves across the edge q0->q1, in the x-z plane. Edges crossed the
// other way round are entries and do not count. track receives the position on the segment.
bool edgeCrossing(const E3::Vector& p0, const E3::Vector& p1, const E3::Vector& q0,
                  const E3::Vector& q1, E3::Vector* out, float* track) {
  const float d1x = p1.x - p0.x, d1z = p1.z - p0.z;
  const float wx = q0.x - p0.x, wz = q0.z - p0.z;
  const float d2x = q1.x - q0.x, d2z = q1.z - q0.z;
  // Positive means the track moves toward the edge's inner side (edge() grows along it), so
  // crossing here is an entry, not an exit.
  if (d1x * d2z - d1z * d2x > 0) return false;
  const float den = d2x * d1z - d2z * d1x;
  if (std::fabs(den) < 1e-6) return false;  // parallel
  const float num = wz * d1x - wx * d1z;
  // Quotients that are surely <= 0 or > 1 need no division (the same answer, sooner).
  if ((num > 0) != (den > 0) || num == 0 || std::fabs(num) > 2 * std::fabs(den)) return false;
  // t is the fraction along the edge q0->q1; excluding 0 means a track through a corner counts
  // only for the edge that ends there.
  const float t = num / den;
  if (!(t > 0 && t <= 1)) return false;
  // The fraction along the track, divided by its larger x-z component so a track running straight
  // along one axis never divides by zero.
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
  // Edges are tried in the order A->B, B->C, C->A and the first exit found wins.
  if (edgeCrossing(p0, p1, a, b, out, track)) return 1;
  if (edgeCrossing(p0, p1, b, c, out, track)) return 2;
  if (edgeCrossing(p0, p1, c, a, out, track)) return 3;
  return 0;
}

}  // namespace

std::vector<PackedFace> pack(const SquareMesh& m) {
  std::vector<PackedFace> out;
  // Without a neighbour table there is no copy, and callers read the raw arrays.
  if (m.neighbours == nullptr) return out;
  SquareMesh plain = m;
  // Cleared so corners() and getFaceSpecs read the raw arrays and compute each normal instead of
  // reading an unset copy.
  plain.packed = nullptr;
  out.resize(m.faceCount);
  for (uint32_t f = 0; f < m.faceCount; ++f) {
    const E3::Vector *a, *b, *c;
    PackedFace& p = out[f];
    p.flags = 0;
    if (corners(plain, f, a, b, c)) {
      p.flags = PackedFace::kValid;
      p.v[0] = *a, p.v[1] = *b, p.v[2] = *c;
      // The exact sign keeps the flat and reversed flags free of float rounding.
      const int turn = exact::orient(a->x, a->z, b->x, b->z, c->x, c->z);
      if (turn == 0) p.flags |= PackedFace::kFlat;
      if (turn < 0) p.flags |= PackedFace::kReversed;
    }
    p.n = m.neighbours[f];
    E3::Vector ca, cb, cc;
    // Same computation as on the raw arrays, so a packed view's stored normal equals the computed
    // one; invalid faces get (0, 1, 0).
    getFaceSpecs(plain, f, ca, cb, cc, p.normal);
  }
  return out;
}

uint32_t getFace(const SquareMesh& m, faceref ref) {
  if (ref.side == 0) return ref.face;
  if (ref.side >= 1 && ref.side <= 4) {
    const int s = ref.side - 1;
    // Side s uses bound list s - 1; a position past its end names no triangle.
    return ref.face < m.boundCount[s] ? m.bound[s][ref.face] : kNoTriangle;
  }
  return kNoTriangle;
}

bool isInTrg(const SquareMesh& m, float x, float z, uint32_t face) {
  const E3::Vector *a, *b, *c;
  if (!corners(m, face, a, b, c)) return false;
  // Comparisons with >= make edges and corners inside, and NaN fails them all.
  return edge(*a, *b, x, z) >= 0 && edge(*b, *c, x, z) >= 0 && edge(*c, *a, x, z) >= 0;
}

uint32_t findTrg(const SquareMesh& m, uint32_t start, float x, float z) {
  if (start == kNoTriangle) start = m.startFace;
  if (start >= m.faceCount || m.neighbours == nullptr) return kNoTriangle;
  uint32_t face = start, prev = kNoTriangle;
  // At most faceCount steps, so links that form a cycle cannot loop forever.
  for (uint32_t step = 0; step < m.faceCount; ++step) {
    const E3::Vector *v[3];
    if (!corners(m, face, v[0], v[1], v[2])) return kNoTriangle;
    const faceref* n = links(m, face).refs;
    // Edges to test, skipping the one the walk came through (compared by 16-bit face number only).
    int order[3], count = 0;
    // Not testing the edge back to prev keeps the walk from stepping straight back across it.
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
  // Near zero, the triangle is degenerate in plan view.
  if (std::fabs(det) < 1e-5) return a->y;
  // Solves p = s*u + t*v in x-z: with u = (1, uy, 0), v = (0, vy, 1) and p = (0.5, 0.25), det is
  // -1, t is 0.25, s is 0.5, and the height is a.y + 0.5*uy + 0.25*vy.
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
  E3::Vector a, b, c, n, x;
  if (!m.hasFace(face)) return false;
  getFaceSpecs(m, face, a, b, c, n);
  float d0, d1, t;
  if (!planeHit(a, b, c, n, p0, p1, d0, d1, t, x)) return false;
  if (out) *out = x;
  return true;
}

}  // namespace landscape::mesh

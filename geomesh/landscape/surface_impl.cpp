#include "geomesh/landscape/surface_impl.h"

#include <algorithm>
#include <cmath>

#include "geomesh/frame/grid.h"
#include "misc/error.h"

namespace landscape {
namespace {

// The grid cell of a coordinate already scaled to cells, clamped to [0, hi]. A NaN coordinate (a
// damaged file or a caller's bad input) lands in cell 0 instead of an undefined conversion.
inline int cellIndex(float v, float hi) { return v >= 0.0f ? static_cast<int>(v <= hi ? v : hi) : 0; }

// Block (i, j) of an n x n grid stored as 2 x 2 tiles.
template <class Tiles>
auto& tileBlock(Tiles& tiles, int n, int i, int j) {
  return tiles[(i >> 1) * (n >> 1) + (j >> 1)].b[(i & 1) * 2 + (j & 1)];
}

using faceref = FaceNeighbour::faceref;
using mesh::SegmentTrack;
using mesh::WalkEnd;
using mesh::walkSegment;

lSurfaceDataManagerStub& defaultManager() {
  static lSurfaceDataManagerStub stub;
  return stub;
}

lSurface* currentSurface = nullptr;

// A segment longer than this is taken as its first kMaxSegment units.
constexpr float kMaxSegment = 1000000.0f;
// A clipped segment crosses at most ~200 squares; the bound only guards damaged tables.
constexpr int kMaxSquareSteps = 4096;

E3::Vector clipEnd(const E3::Vector& from, const E3::Vector& to) {
  const E3::Vector d = to - from;
  const float len = d.norma();
  if (len > kMaxSegment) return from + d * (kMaxSegment / len);
  return to;
}

// The square across the side a walk left through, and the same edge seen from there.
bool stepAcross(intpoint& square, faceref& ref) {
  if (ref.side < 1 || ref.side > 4) return false;  // ended here, or an open mesh edge
  const int k = ref.side - 1;
  square = Neighbour(square, static_cast<short>(k));
  ref.side = static_cast<uint16_t>((k ^ 1) + 1);
  return true;
}

}  // namespace

uint32_t lSurface::lShape::GetFaceSemantic(int face) {
  return static_cast<uint32_t>(square != nullptr ? square->getFaceSemanticType(face) : 33);
}

lSurface* CreateLandSurface() { return new lSurfaceImpl(); }
void SetLandSurface(lSurface* surface) { currentSurface = surface; }
lSurface* GetLandSurface() { return currentSurface; }

lSurfaceImpl::~lSurfaceImpl() { Exit(); }

void lSurfaceImpl::Init(lSurfaceDataManager* manager, const char* path) {
  Exit();
  manager_ = manager != nullptr ? manager : &defaultManager();
  header_ = lSurfaceFile::Open(path, file_, sourceVersion_);
  if (header_ == nullptr) {
    file_.Close();  // a file of another version stays mapped otherwise
    throw misc::error("can't open SURFACE file %s, cause: %s", path != nullptr ? path : "(null)",
                      "???");
  }
  min_ = intpoint(header_->minX, header_->minZ);
  max_ = intpoint(header_->maxX, header_->maxZ);
}

void lSurfaceImpl::Exit() {
  regions_.clear();
  squares_.clear();
  shapes_.clear();
  hints_.clear();
  for (RecentSquare& r : recentSquares_) r = RecentSquare();
  for (RecentHints& r : recentHints_) r = RecentHints();
  header_ = nullptr;
  file_.Close();
}

void lSurfaceImpl::Release() { delete this; }

void lSurfaceImpl::GetSourceVersion(FILETIME& version) { version = sourceVersion_; }

void lSurfaceImpl::getSquaresBound(intpoint& min, intpoint& max) {
  min = min_;
  max = max_;
}

void lSurfaceImpl::getRegionsBound(intpoint& min, intpoint& max) {
  min = intpoint(min_.x >> 1, min_.y >> 1);
  max = intpoint(max_.x >> 1, max_.y >> 1);
}

lSurface::lShape* lSurfaceImpl::CreateLShape(Square* record) {
  auto it = shapes_.find(record);
  if (it != shapes_.end()) return it->second.get();
  lShape* shape = manager_->CreateShape();
  shape->square = record;
  shapes_[record] = shape;
  shape->Init();
  return shape;
}

lSurface::lSquare& lSurfaceImpl::GetSquare(intpoint square) {
  auto it = squares_.find(square);
  if (it != squares_.end()) return *it->second;
  if (manager_ == nullptr) manager_ = &defaultManager();
  lSquare* s = manager_->CreateSquare();
  s->pos = square;
  squares_[square] = s;
  Square* a = getSquare(square, 0);
  Square* b = getSquare(square, 1);
  if (a != nullptr) s->shapes[0] = CreateLShape(a);
  if (b != nullptr) {
    s->shapes[1] = CreateLShape(b);
  } else if (a != nullptr) {
    s->shapes[1] = s->shapes[0];
  }
  s->Init();
  return *s;
}

lSurface::lRegion& lSurfaceImpl::GetRegion(intpoint region) {
  auto it = regions_.find(region);
  if (it != regions_.end()) return *it->second;
  if (manager_ == nullptr) manager_ = &defaultManager();
  lRegion* r = manager_->CreateRegion();
  r->pos = region;
  regions_[region] = r;
  if (Square* a = getSquare(region, 2)) r->shapes[0] = CreateLShape(a);
  if (Square* b = getSquare(region, 3)) r->shapes[1] = CreateLShape(b);
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) r->squares[i][j] = &GetSquare(intpoint(2 * region.x + i, 2 * region.y + j));
  }
  r->Init();
  return *r;
}

Square* lSurfaceImpl::getSquare(intpoint cell, int level) {
  return header_ != nullptr ? header_->getSquare(cell, level) : nullptr;
}

float lSurfaceImpl::getDirtyHeight(intpoint cell, int level) {
  return header_ != nullptr ? header_->getSquareHeigth(cell, GetLevelSize(level)) : 0.0f;
}

float lSurfaceImpl::getDirtyHeight(float x, float z, float radius) {
  float h = 0;
  const float corners[4][2] = {{x - radius, z - radius}, {x + radius, z - radius},
                               {x - radius, z + radius}, {x + radius, z + radius}};
  for (const auto& c : corners) {
    lShape* shape = GetSquare(GetAbsoluteSquare(c[0], c[1], nullptr)).getShape0();
    if (shape != nullptr && shape->square != nullptr)
      h = std::max(h, static_cast<float>(shape->square->bounds.box.max.y));
  }
  return h;
}

const lSurfaceImpl::Hints& lSurfaceImpl::hints(const Square* record) {
  RecentHints& recent =
      recentHints_[(reinterpret_cast<uintptr_t>(record) / alignof(Square)) % kRecent];
  if (record == recent.record && record != nullptr) return *recent.hints;
  auto& slot = hints_[record];
  if (!slot) {
    slot = std::make_unique<Hints>();
    slot->mesh = record->view();
    slot->packed = mesh::pack(slot->mesh);
    if (!slot->packed.empty()) slot->mesh.packed = slot->packed.data();
    if (slot->mesh.neighbours != nullptr && slot->mesh.hasFace(slot->mesh.startFace)) {
      slot->start.resize(kHintCells * kHintCells);
      const float cell = 10000.0f / kHintCells;
      uint32_t face = slot->mesh.startFace;
      for (int i = 0; i < kHintCells; ++i) {
        for (int j = 0; j < kHintCells; ++j) {
          const float x = -5000.0f + (static_cast<float>(i) + 0.5f) * cell;
          const float z = -5000.0f + (static_cast<float>(j) + 0.5f) * cell;
          const uint32_t found = mesh::findTrg(slot->mesh, face, x, z);
          if (found != kNoTriangle) face = found;
          slot->start[i * kHintCells + j] = static_cast<uint16_t>(face);
        }
      }
      const SquareMesh& m = slot->mesh;
      const float size = 10000.0f / kBlocks;
      auto block = [size](float v) {
        return cellIndex((v + 5000.0f) / size, kBlocks - 1.0f);
      };
      auto centre = [size](int i) { return -5000.0f + (static_cast<float>(i) + 0.5f) * size; };
      // How far the plane test of a triangle may put a hit point above or below the triangle:
      // the test takes the plane through the first corner with the stored normal, which
      // misses the other corners by its rounding (dev, in height), and its own rounding moves
      // the point along the normal, 1 / |normal.y| times that in height (steep). A triangle
      // with a NaN normal is never hit; one standing upright has no bound (infinite steep).
      struct Face {
        const E3::Vector* v[3];
        double steep, dev;
      };
      // Each triangle with the blocks its grown box touches, for the passes below.
      auto eachTouch = [&](auto&& visit) {
        for (uint32_t f = 0; f < m.faceCount; ++f) {
          const li3V& t = m.faces[f];
          const int n = static_cast<int>(m.vertCount);
          if (t.a < 0 || t.a >= n || t.b < 0 || t.b >= n || t.c < 0 || t.c >= n) continue;
          Face face{{&m.verts[t.a], &m.verts[t.b], &m.verts[t.c]}, 0, 0};
          const E3::Vector* const* v = face.v;
          E3::Vector ca, cb, cc, nv;
          mesh::getFaceSpecs(m, f, ca, cb, cc, nv);
          if (nv.x == nv.x && nv.y == nv.y && nv.z == nv.z) {
            auto off = [&](const E3::Vector& q) {
              return std::fabs(static_cast<double>(nv.x) * (static_cast<double>(q.x) - v[0]->x) +
                               static_cast<double>(nv.y) * (static_cast<double>(q.y) - v[0]->y) +
                               static_cast<double>(nv.z) * (static_cast<double>(q.z) - v[0]->z));
            };
            face.steep = 1.0 / std::fabs(static_cast<double>(nv.y));
            face.dev = (off(*v[1]) + off(*v[2])) * face.steep;
          }
          const int i0 = block(std::min(v[0]->x, std::min(v[1]->x, v[2]->x)) - 1.0f);
          const int i1 = block(std::max(v[0]->x, std::max(v[1]->x, v[2]->x)) + 1.0f);
          const int j0 = block(std::min(v[0]->z, std::min(v[1]->z, v[2]->z)) - 1.0f);
          const int j1 = block(std::max(v[0]->z, std::max(v[1]->z, v[2]->z)) + 1.0f);
          for (int i = i0; i <= i1; ++i) {
            for (int j = j0; j <= j1; ++j) visit(i, j, face);
          }
        }
      };
      // The plane of each block: least squares over the corners of its triangles. Any plane
      // gives sound bounds; a close one gives tight bounds.
      struct Sums {
        double n = 0, x = 0, z = 0, y = 0, xx = 0, xz = 0, zz = 0, xy = 0, zy = 0;
      };
      // Coarse blocks get planes too, fitted (with weights) over the corners their blocks hold.
      constexpr int kSide = kBlocks / kCoarse;
      auto coarseCentre = [](int i) { return -5000.0f + (static_cast<float>(i) + 0.5f) * (10000.0f / kSide); };
      std::vector<Sums> sums(kBlocks * kBlocks), coarseSums(kSide * kSide);
      eachTouch([&](int i, int j, const Face& face) {
        Sums& a = sums[i * kBlocks + j];
        Sums& b = coarseSums[(i / kCoarse) * kSide + j / kCoarse];
        for (const E3::Vector* q : face.v) {
          const double x = q->x - centre(i), z = q->z - centre(j), y = q->y;
          a.n += 1, a.x += x, a.z += z, a.y += y;
          a.xx += x * x, a.xz += x * z, a.zz += z * z, a.xy += x * y, a.zy += z * y;
          const double u = q->x - coarseCentre(i / kCoarse), w = q->z - coarseCentre(j / kCoarse);
          b.n += 1, b.x += u, b.z += w, b.y += y;
          b.xx += u * u, b.xz += u * w, b.zz += w * w, b.xy += u * y, b.zy += w * y;
        }
      });
      // The slopes of the least-squares plane; none for few or degenerate corners, nor for
      // steep fits, which bring nothing (such blocks keep the flat plane).
      auto fit = [](const Sums& a, BlockPlane& p) {
        if (a.n < 3) return;
        // Centred sums: the slopes solve [sxx sxz; sxz szz] (gx, gz) = (sxy, szy).
        const double sxx = a.xx - a.x * a.x / a.n, sxz = a.xz - a.x * a.z / a.n;
        const double szz = a.zz - a.z * a.z / a.n;
        const double sxy = a.xy - a.x * a.y / a.n, szy = a.zy - a.z * a.y / a.n;
        const double det = sxx * szz - sxz * sxz;
        if (!(std::fabs(det) > 1e-6 * (sxx * szz + 1))) return;
        const double gx = (sxy * szz - szy * sxz) / det, gz = (szy * sxx - sxy * sxz) / det;
        if (std::fabs(gx) < 10 && std::fabs(gz) < 10) {
          p.gx = static_cast<float>(gx);
          p.gz = static_cast<float>(gz);
        }
      };
      const BlockPlane none{0, 0, INFINITY, -INFINITY};
      slot->blocks.assign(kBlocks * kBlocks / 4, PlaneTile{{none, none, none, none}});
      for (int k = 0; k < kBlocks * kBlocks; ++k)
        fit(sums[k], tileBlock(slot->blocks, kBlocks, k / kBlocks, k % kBlocks));
      slot->coarsePlanes.assign(kSide * kSide, none);
      for (int k = 0; k < kSide * kSide; ++k) fit(coarseSums[k], slot->coarsePlanes[k]);
      slot->coarse.assign(kSide * kSide, CoarseBlock{-INFINITY, INFINITY, 0, 0});
      eachTouch([&](int i, int j, const Face& face) {
        BlockPlane& p = tileBlock(slot->blocks, kBlocks, i, j);
        const int k = (i / kCoarse) * kSide + j / kCoarse;
        CoarseBlock& c = slot->coarse[k];
        BlockPlane& cp = slot->coarsePlanes[k];
        const float ci = coarseCentre(i / kCoarse), cj = coarseCentre(j / kCoarse);
        const float dev = static_cast<float>(face.dev) + 1e-3f;
        for (const E3::Vector* q : face.v) {
          const float off = q->y - p.gx * (q->x - centre(i)) - p.gz * (q->z - centre(j));
          p.lo = std::min(p.lo, off - dev);
          p.hi = std::max(p.hi, off + dev);
          const float coff = q->y - cp.gx * (q->x - ci) - cp.gz * (q->z - cj);
          cp.lo = std::min(cp.lo, coff - dev);
          cp.hi = std::max(cp.hi, coff + dev);
          c.top = std::max(c.top, q->y + dev);
          c.bottom = std::min(c.bottom, q->y - dev);
          c.reach = std::max(c.reach, q->normaAbs());
        }
        const double slope = std::max(std::fabs(p.gx) + std::fabs(p.gz), std::fabs(cp.gx) + std::fabs(cp.gz));
        c.steep = std::max(c.steep, static_cast<float>(2 * face.steep + slope));
      });
    }
  }
  recent.record = record;
  recent.hints = slot.get();
  return *slot;
}

uint32_t lSurfaceImpl::locate(const Square* record, float x, float z) {
  const Hints& h = hints(record);
  uint32_t start = kNoTriangle;  // the record's start triangle
  if (!h.start.empty() && x == x && z == z) {
    const float scale = kHintCells / 10000.0f;
    const int i = cellIndex((x + 5000.0f) * scale, kHintCells - 1.0f);
    const int j = cellIndex((z + 5000.0f) * scale, kHintCells - 1.0f);
    start = h.start[i * kHintCells + j];
  }
  return mesh::findTrg(h.mesh, start, x, z);
}

Square* lSurfaceImpl::level0(intpoint square) {
  RecentSquare& recent =
      recentSquares_[(static_cast<unsigned>(square.x) * 7u + static_cast<unsigned>(square.y)) % kRecent];
  if (recent.set && square == recent.square) return recent.record;
  lShape* shape = GetSquare(square).getShape0();
  recent.set = true;
  recent.square = square;
  recent.record = shape != nullptr ? shape->square : nullptr;
  return recent.record;
}

float lSurfaceImpl::getHeight(float x, float z) {
  const intpoint cell = GetLevelSquare(x, z, 0);
  const Square* s = getSquare(cell, 0);
  if (s == nullptr) return 0;
  const E3::Vector c = GetLevelSquarePosition(cell, 0);
  const float lx = x - c.x, lz = z - c.z;
  const uint32_t face = locate(s, lx, lz);
  return face == kNoTriangle ? 0.0f : mesh::getHeight(hints(s).mesh, face, lx, lz);
}

void lSurfaceImpl::getFaceSpecs(float x, float z, E3::Vector& a, E3::Vector& b, E3::Vector& c,
                                E3::Vector& normal) {
  E3::Vector center;
  const intpoint square = GetAbsoluteSquare(x, z, &center);
  const Square* s = level0(square);
  const uint32_t face = s != nullptr ? locate(s, x - center.x, z - center.z) : kNoTriangle;
  if (face == kNoTriangle) {
    a = b = c = E3::Vector();
    normal = E3::Vector(0, 1, 0);
    return;
  }
  s->getFaceSpecs(face, a, b, c, normal);
}

void lSurfaceImpl::getFaceSpecs(intpoint square, uint32_t face, E3::Vector& a, E3::Vector& b,
                                E3::Vector& c, E3::Vector& normal) {
  const Square* s = level0(square);
  if (face == kNoTriangle || s == nullptr) {
    a = b = c = E3::Vector();
    normal = E3::Vector(0, 1, 0);
    return;
  }
  s->getFaceSpecs(face, a, b, c, normal);
}

void lSurfaceImpl::getFaceId(float x, float z, uint32_t& face, intpoint& square) {
  E3::Vector center;
  square = GetAbsoluteSquare(x, z, &center);
  const Square* s = level0(square);
  face = s != nullptr ? locate(s, x - center.x, z - center.z) : kNoTriangle;
}

uint32_t lSurfaceImpl::getFaceType(float x, float z) {
  uint32_t face;
  intpoint square;
  getFaceId(x, z, face, square);
  lShape* shape = GetSquare(square).getShape0();
  if (shape == nullptr) return 33;
  return shape->GetFaceSemantic(face == kNoTriangle ? -1 : static_cast<int>(face));
}

namespace {

// Calls visit(i, j, t0, t1) for the cells of an n x n grid over the cell that the track
// crosses from position t to tend, in order, each with the stretch [t0, t1] of the track over
// it (up to rounding), until visit returns true (then true).
template <class Visit>
bool alongTrack(const SegmentTrack& s, int n, float t, float tend, Visit&& visit) {
  const float size = 10000.0f / static_cast<float>(n);
  auto cell = [&](float v) { return cellIndex((v + 5000.0f) / size, static_cast<float>(n) - 1.0f); };
  const E3::Vector at = s.p0 + s.d * t;
  int bi = cell(at.x), bj = cell(at.z);
  const int si = s.d.x > 0 ? 1 : -1, sj = s.d.z > 0 ? 1 : -1;
  for (int guard = 0; guard < 4 * n + 4 && t < tend; ++guard) {
    const float tx = s.d.x != 0 ? (-5000.0f + static_cast<float>(bi + (si > 0)) * size - s.p0.x) * s.inv.x : INFINITY;
    const float tz = s.d.z != 0 ? (-5000.0f + static_cast<float>(bj + (sj > 0)) * size - s.p0.z) * s.inv.z : INFINITY;
    const float next = std::max(t, std::min(std::min(tx, tz), tend));
    if (visit(bi, bj, t, next)) return true;
    t = next;
    if (tx < tz) {
      bi += si;
    } else {
      bj += sj;
    }
    if (bi < 0 || bi >= n || bj < 0 || bj >= n) break;
  }
  return false;
}

// The first run of blocks from track position t on (up to tout) that the segment is not clear
// of: [ta, tb). False when the segment is clear of every block up to tout. The track is taken
// a coarse block at a time, and only the coarse blocks it is not clear of block by block.
template <class Tile, class Coarse, class Plane>
bool nextRun(const std::vector<Tile>& range, const std::vector<Coarse>& coarse,
             const std::vector<Plane>& coarsePlanes, int perCoarse, int blocks,
             const SegmentTrack& s, float t, float tout, float& ta, float& tb) {
  // The scale of the plane test's rounding, from the segment's side.
  const float scale = s.p0.normaAbs() + s.p1.normaAbs();
  const int side = blocks / perCoarse;
  bool found = false;
  // Takes the next stretch in order; true when it closes a run. A stretch the track only
  // touches at one position (its start lies on a block's border) decides nothing.
  auto take = [&](bool clear, float t0, float t1, float first) {
    if (t1 > t0) {
      if (!found && !clear) {
        found = true;
        ta = first;
      } else if (found && clear) {
        tb = t0;
        return true;
      }
    }
    return false;
  };
  const bool closed = alongTrack(s, side, t, tout, [&](int ci, int cj, float t0, float t1) {
    // A hit point lies within the test's rounding of the segment and of the plane through the
    // triangle's first corner along its normal, the rounding scaled by the numbers the test
    // works on (a generous number of float steps of them); the bounds are widened for the rest.
    const Coarse& c = coarse[ci * side + cj];
    const float margin = (4e-6f * (scale + c.reach) + 0.01f) * c.steep;
    const float y0 = s.p0.y + t0 * s.d.y, y1 = s.p0.y + t1 * s.d.y;
    // The coarse block holds the heights of all its blocks.
    if (std::min(y0, y1) > c.top + margin || std::max(y0, y1) < c.bottom - margin)
      return take(true, t0, t1, t0);
    {
      // The segment's height above the coarse block's plane changes linearly along the track.
      const Plane& p = coarsePlanes[ci * side + cj];
      const float size = 10000.0f / static_cast<float>(side);
      const float cx = -5000.0f + (static_cast<float>(ci) + 0.5f) * size;
      const float cz = -5000.0f + (static_cast<float>(cj) + 0.5f) * size;
      const float g0 = y0 - p.gx * (s.p0.x + t0 * s.d.x - cx) - p.gz * (s.p0.z + t0 * s.d.z - cz);
      const float g1 = y1 - p.gx * (s.p0.x + t1 * s.d.x - cx) - p.gz * (s.p0.z + t1 * s.d.z - cz);
      if (std::min(g0, g1) > p.hi + margin || std::max(g0, g1) < p.lo - margin)
        return take(true, t0, t1, t0);
    }
    return alongTrack(s, blocks, t0, t1, [&](int bi, int bj, float u0, float u1) {
      // The segment's height above the block's plane changes linearly along the track. The
      // margin is that of the coarse block that holds this one (the walk may stray into a
      // neighbour of the coarse block by rounding: its own is taken then).
      const Coarse& cb = coarse[(bi / perCoarse) * side + bj / perCoarse];
      const float m = (4e-6f * (scale + cb.reach) + 0.01f) * cb.steep;
      const auto& p = tileBlock(range, blocks, bi, bj);
      const float size = 10000.0f / static_cast<float>(blocks);
      const float cx = -5000.0f + (static_cast<float>(bi) + 0.5f) * size;
      const float cz = -5000.0f + (static_cast<float>(bj) + 0.5f) * size;
      const float x0 = s.p0.x + u0 * s.d.x - cx, z0 = s.p0.z + u0 * s.d.z - cz;
      const float x1 = s.p0.x + u1 * s.d.x - cx, z1 = s.p0.z + u1 * s.d.z - cz;
      const float g0 = s.p0.y + u0 * s.d.y - p.gx * x0 - p.gz * z0;
      const float g1 = s.p0.y + u1 * s.d.y - p.gx * x1 - p.gz * z1;
      const float top = p.hi + m, bottom = p.lo - m;
      const bool clear = std::min(g0, g1) > top || std::max(g0, g1) < bottom;
      // Over this block the segment can meet ground only where its height above the plane is
      // within the bounds: a run that opens here opens there (a little before, for rounding).
      float f = 0;
      if (!clear && g0 > top) f = (g0 - top) / (g0 - g1);
      if (!clear && g0 < bottom) f = (bottom - g0) / (g1 - g0);
      f -= 0.01f;
      return take(clear, u0, u1, f > 0 && f < 1 ? u0 + (u1 - u0) * f : u0);
    });
  });
  if (closed) return true;
  tb = tout;
  return found;
}

// The cell side (0..3) through which a local point on the cell's border leaves.
int borderSide(const E3::Vector& p) {
  if (std::fabs(std::fabs(p.x) - 5000.0f) < std::fabs(std::fabs(p.z) - 5000.0f))
    return p.x > 0 ? kSideHighX : kSideLowX;
  return p.z > 0 ? kSideHighZ : kSideLowZ;
}

}  // namespace

bool lSurfaceImpl::segmentSquare(const Square* s, const SegmentTrack& track, faceref& ref,
                                 float& t, int& side, E3::Vector* hit) {
  const Hints& h = hints(s);
  side = -1;
  float tin = std::max(t, 0.0f), tout = 1;
  const bool inside = SegmentTrack::clip(track.p0.x, track.d.x, track.inv.x, -5000, 5000, tin, tout) &&
                      SegmentTrack::clip(track.p0.z, track.d.z, track.inv.z, -5000, 5000, tin, tout);
  if (h.blocks.empty() || !inside) {
    // No table, or a track that misses the cell by rounding: the plain walk.
    if (ref.side == faceref::kNoSide) {
      const E3::Vector p = track.p0 + track.d * std::max(t, 0.0f);
      ref = faceref(0, static_cast<uint16_t>(locate(s, p.x, p.z)));
    }
    return walkSegment(h.mesh, track, ref, hit, 2.0f) == WalkEnd::Hit;
  }
  float at = tin;
  for (int runs = 0; runs < 4 * kBlocks + 4; ++runs) {
    float ta = 0, tb = 0;
    if (!nextRun(h.blocks, h.coarse, h.coarsePlanes, kCoarse, kBlocks, track, at, tout, ta, tb)) {
      if (tout >= 1) {
        ref = faceref(0, 0);  // the segment ends over this square, clear of its ground
        return false;
      }
      side = borderSide(track.p0 + track.d * tout);
      ref = faceref();
      t = tout;
      return false;
    }
    if (ref.side == faceref::kNoSide || ta > at) {
      const E3::Vector p = track.p0 + track.d * ta;
      ref = faceref(0, static_cast<uint16_t>(locate(s, p.x, p.z)));
    }
    const float runEnd = std::min(tb, tout);
    const float len = std::sqrt(track.d.x * track.d.x + track.d.z * track.d.z) * (runEnd - ta);
    if (!h.start.empty() && h.mesh.packed != nullptr && len >= 0 && len < 1e7f) {
      // Triangles near the run, from the start grid, on their way before the walk needs them.
      const int n = std::min(8, static_cast<int>(len * (kHintCells / 10000.0f)) + 1);
      for (int i = 1; i <= n; ++i) {
        const E3::Vector p = track.p0 + track.d * (ta + (runEnd - ta) * (static_cast<float>(i) / n));
        const float scale = kHintCells / 10000.0f;
        const int ci = cellIndex((p.x + 5000.0f) * scale, kHintCells - 1.0f);
        const int cj = cellIndex((p.z + 5000.0f) * scale, kHintCells - 1.0f);
        const uint32_t f = h.start[ci * kHintCells + cj];
        if (f < h.mesh.faceCount) __builtin_prefetch(&h.mesh.packed[f]);
      }
    }
    const WalkEnd end = walkSegment(h.mesh, track, ref, hit, tb >= tout && tout >= 1 ? 2.0f : tb);
    if (end == WalkEnd::Hit) return true;
    if (end != WalkEnd::Paused) return false;
    at = tb;
  }
  // Many short runs: the rest of the square with the plain walk from where this one paused.
  return walkSegment(h.mesh, track, ref, hit, 2.0f) == WalkEnd::Hit;
}

bool lSurfaceImpl::segmentIntersect(const E3::Vector& from, const E3::Vector& to,
                                    E3::Vector* hit) {
  const E3::Vector e = clipEnd(from, to);
  intpoint square = GetAbsoluteSquare(from.x, from.z, nullptr);
  faceref ref;  // no side yet: the walk starts under `from`
  float t = 0;  // track position the walk has reached
  for (int step = 0; step < kMaxSquareSteps; ++step) {
    const E3::Vector c = GetSquarePosition(square);
    const Square* s = level0(square);
    if (s == nullptr) return false;
    const SegmentTrack track(from - c, e - c);
    int side;
    if (segmentSquare(s, track, ref, t, side, hit)) {
      if (hit != nullptr) *hit += c;
      return true;
    }
    if (side >= 0) {
      square = Neighbour(square, static_cast<short>(side));  // past a stretch clear of ground
      continue;
    }
    if (!stepAcross(square, ref)) return false;
  }
  return false;
}

int lSurfaceImpl::envelopeSurface(const E3::Vector& from, const E3::Vector& to,
                                  E3::Vector* points, int maxPoints) {
  const E3::Vector e = clipEnd(from, to);
  intpoint square = GetAbsoluteSquare(from.x, from.z, nullptr);
  faceref ref;
  int n = 0;
  for (int step = 0; step < kMaxSquareSteps && n < maxPoints; ++step) {
    const E3::Vector c = GetSquarePosition(square);
    const Square* s = level0(square);
    if (s == nullptr) return n;
    const E3::Vector p = from - c, q = e - c;
    if (ref.side == faceref::kNoSide) ref = faceref(0, static_cast<uint16_t>(locate(s, p.x, p.z)));
    const int k = mesh::envelopeSquare(hints(s).mesh, p, q, points + n, maxPoints - n, ref);
    for (int i = 0; i < k; ++i) points[n + i] += c;
    n += k;
    if (n >= maxPoints) return maxPoints;
    if (!stepAcross(square, ref)) return n;
  }
  return n;
}

bool lSurfaceImpl::findClosest(const E3::Vector&, E3::Vector&, bool, float) {
  return false;  // the search walks a point on the surface; not available yet
}

}  // namespace landscape

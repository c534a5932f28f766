#include "geomesh/landscape/surface_impl.h"

#include <algorithm>
#include <cmath>

#include "geomesh/frame/grid.h"
#include "misc/error.h"

namespace landscape {
namespace {

using faceref = FaceNeighbour::faceref;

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
  lastRecord_ = nullptr;
  lastHints_ = nullptr;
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
  if (record == lastRecord_) return *lastHints_;
  auto& slot = hints_[record];
  if (!slot) {
    slot = std::make_unique<Hints>();
    slot->mesh = record->view();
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
          slot->start[i * kHintCells + j] = face;
        }
      }
    }
  }
  lastRecord_ = record;
  lastHints_ = slot.get();
  return *slot;
}

uint32_t lSurfaceImpl::locate(const Square* record, float x, float z) {
  const Hints& h = hints(record);
  uint32_t start = kNoTriangle;  // the record's start triangle
  if (!h.start.empty() && x == x && z == z) {
    const float scale = kHintCells / 10000.0f;
    const int i = static_cast<int>(std::clamp((x + 5000.0f) * scale, 0.0f, kHintCells - 1.0f));
    const int j = static_cast<int>(std::clamp((z + 5000.0f) * scale, 0.0f, kHintCells - 1.0f));
    start = h.start[i * kHintCells + j];
  }
  return mesh::findTrg(h.mesh, start, x, z);
}

Square* lSurfaceImpl::level0(intpoint square) {
  lShape* shape = GetSquare(square).getShape0();
  return shape != nullptr ? shape->square : nullptr;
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

bool lSurfaceImpl::segmentIntersect(const E3::Vector& from, const E3::Vector& to,
                                    E3::Vector* hit) {
  const E3::Vector e = clipEnd(from, to);
  intpoint square = GetAbsoluteSquare(from.x, from.z, nullptr);
  faceref ref;  // no side yet: the walk starts under `from`
  for (int step = 0; step < kMaxSquareSteps; ++step) {
    const E3::Vector c = GetSquarePosition(square);
    const Square* s = level0(square);
    if (s == nullptr) return false;
    const E3::Vector p = from - c, q = e - c;
    if (ref.side == faceref::kNoSide) ref = faceref(0, static_cast<uint16_t>(locate(s, p.x, p.z)));
    if (mesh::segmentSquareIntersect(hints(s).mesh, p, q, ref, hit)) {
      if (hit != nullptr) *hit += c;
      return true;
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

/*
 * Implements the previous-generation surface over an open area folder. Init opens the folder
 * through LandAreaFile and moves the terrain generation on; Exit drops every cached square, region
 * and template shape, and moves it on only if something was open. GetSquare and GetRegion build
 * their objects on first use through the data manager, and a cell without a record of its own
 * shares its standard's template shape. Height, face and segment queries find a square's level-0
 * record through level0's small direct-mapped cache. They then run the current generation's mesh
 * queries or ground walks over that record's view, in coordinates local to the square's centre.
 */
#include "geomesh/landscape_old/surface_impl.h"

#include <algorithm>
#include <string>

#include "geomesh/frame/grid.h"
#include "geomesh/landscape/ground_probe.h"
#include "geomesh/landscape/ground_walk.h"
#include "geomesh/landscape/square_steps.h"
#include "misc/error.h"

namespace landscape_old {
namespace {

using landscape::GroundTrack;
using landscape::GroundWalk;
using landscape::kNoTriangle;
using landscape::SquareMesh;
using landscape::WalkEnd;

// A function-local static: one stub serves every surface that is given no manager, and it lives
// until the process ends.
lSurfaceDataManagerStub& defaultManager() {
  static lSurfaceDataManagerStub stub;
  return stub;
}

// Not owned; only SetLandSurface and GetLandSurface touch it.
lSurface* currentSurface = nullptr;

// The no-triangle answer: a degenerate triangle at the origin and an upward normal, the same
// normal lPointOnSurface defaults to.
void noFace(E3::Vector& a, E3::Vector& b, E3::Vector& c, E3::Vector& normal) {
  a = b = c = E3::Vector();
  normal = E3::Vector(0, 1, 0);
}

}  // namespace

// The base hook answers 0 for every face, so a surface with the default manager reports type 0
// everywhere.
uint32_t lSurface::lShape::GetFaceType(int) { return 0; }

lSurface* CreateLandSurface() { return new lSurfaceImpl(); }
void SetLandSurface(lSurface* surface) { currentSurface = surface; }
lSurface* GetLandSurface() { return currentSurface; }

lSurfaceImpl::~lSurfaceImpl() { Exit(); }

// Exit runs first, so no square, shape or record of a previous folder survives, even when this
// open fails.
void lSurfaceImpl::Init(lSurfaceDataManager* manager, const char* path) {
  Exit();
  manager_ = manager != nullptr ? manager : &defaultManager();
  const char* name = path != nullptr ? path : "(null)";
  bool opened = false;
  try {
    // Open also fills sourceVersion_, which is why both failure paths reset it to zero.
    opened = area_.Open(path, sourceVersion_, true);
  } catch (...) {
    // An error of the file layer itself passes through; nothing of the folder stays open.
    area_.Close();
    sourceVersion_ = FILETIME{0, 0};
    throw;
  }
  if (!opened) {
    // The cause is copied before Close, because Close empties the error text.
    const std::string cause = area_.GetError();  // Close empties it
    area_.Close();
    sourceVersion_ = FILETIME{0, 0};
    throw misc::error("can't open SURFACE file %s, cause: %s", name, cause.c_str());
  }
  area_.getSquaresBound(min_, max_);
  // This runs only after a successful open: points that still hold records of the old folder look
  // their ground up again on the next query.
  landscape::BumpTerrainGeneration();
}

void lSurfaceImpl::Exit() {
  regions_.clear();
  squares_.clear();
  squareTemplates_.clear();
  regionTemplates_.clear();
  // The recent cache holds record pointers into the mappings, so it is cleared before Close
  // releases them.
  for (RecentSquare& r : recent_) r = RecentSquare();
  const bool wasOpen = !!area_;
  area_.Close();
  min_ = max_ = intpoint();
  sourceVersion_ = FILETIME{0, 0};
  // Closing an already closed surface leaves the generation alone, so a repeated Exit does not
  // force points to look up again.
  if (wasOpen) landscape::BumpTerrainGeneration();
}

void lSurfaceImpl::Release() { delete this; }

void lSurfaceImpl::GetSourceVersion(FILETIME& version) { version = sourceVersion_; }

void lSurfaceImpl::getSquaresBound(intpoint& min, intpoint& max) {
  min = min_;
  max = max_;
}

void lSurfaceImpl::getRegionsBound(intpoint& min, intpoint& max) {
  // Halving with a shift rounds toward minus infinity: square x = -3 gives region -2, and squares
  // (-4..-3) both map to it, matching squares[i][j] = 2 pos + i.
  min = intpoint(min_.x >> 1, min_.y >> 1);
  max = intpoint(max_.x >> 1, max_.y >> 1);
}

misc::pIRefCounter<lSurface::lShape> lSurfaceImpl::newShape(SquareRecord* record) {
  misc::pIRefCounter<lShape> shape = manager_->CreateShape();
  shape->square = record;
  shape->Init();
  return shape;
}

// Template shapes are cached by the standard t alone.
misc::pIRefCounter<lSurface::lShape> lSurfaceImpl::getSquareTemplate(intpoint square, int level) {
  const int t = area_.getSquareType(square);
  auto it = squareTemplates_.find(t);
  if (it != squareTemplates_.end()) return it->second;
  SquareRecord* r = area_.getSquareTemplate(t, level);
  // A throw here leaves the cache untouched, so the next request for this standard tries again.
  if (r == nullptr) throw misc::error("can't find template square (%d ,%d) type %d", square.x, square.y, t);
  // manager_ is still null when this is called before any Init.
  if (manager_ == nullptr) manager_ = &defaultManager();
  misc::pIRefCounter<lShape> shape = newShape(r);
  squareTemplates_[t] = shape;
  return shape;
}

misc::pIRefCounter<lSurface::lShape> lSurfaceImpl::getRegionTemplate(intpoint region, int level) {
  const int t = area_.getRegionType(region);
  auto it = regionTemplates_.find(t);
  if (it != regionTemplates_.end()) return it->second;
  SquareRecord* r = area_.getRegionTemplate(t, level);
  if (r == nullptr) throw misc::error("can't find template region (%d ,%d) type %d", region.x, region.y, t);
  if (manager_ == nullptr) manager_ = &defaultManager();
  misc::pIRefCounter<lShape> shape = newShape(r);
  regionTemplates_[t] = shape;
  return shape;
}

lSurface::lSquare& lSurfaceImpl::GetSquare(intpoint square) {
  auto it = squares_.find(square);
  if (it != squares_.end()) return *it->second;
  return LoadSquare(square);
}

lSurface::lSquare& lSurfaceImpl::LoadSquare(intpoint square) {
  if (manager_ == nullptr) manager_ = &defaultManager();
  // Held from the start: a template that is missing below releases it (and its shapes).
  misc::pIRefCounter<lSquare> s = manager_->CreateSquare();
  s->pos = square;
  // On a closed surface the square is made and cached with null shapes.
  if (!!area_) {
    SquareRecord* a = area_.getSquare(0, square);
    s->shapes[0] = a != nullptr ? newShape(a) : getSquareTemplate(square, 0);
    if (SquareRecord* b = area_.getSquare(1, square)) {
      s->shapes[1] = newShape(b);
    } else if (a != nullptr) {
      s->shapes[1] = s->shapes[0];
    } else {
      s->shapes[1] = getSquareTemplate(square, 1);
    }
  }
  // The square is cached only after all of its shapes are made, so a template throw above leaves
  // the cell uncached and the held pointer frees the square.
  squares_[square] = s;
  s->Init();
  return *s;
}

lSurface::lRegion& lSurfaceImpl::GetRegion(intpoint region) {
  auto it = regions_.find(region);
  if (it != regions_.end()) return *it->second;
  return LoadRegion(region);
}

lSurface::lRegion& lSurfaceImpl::LoadRegion(intpoint region) {
  if (manager_ == nullptr) manager_ = &defaultManager();
  misc::pIRefCounter<lRegion> r = manager_->CreateRegion();  // released by a throw below
  r->pos = region;
  if (!!area_) {
    if (SquareRecord* a = area_.getRegion(2, region)) r->shapes[0] = newShape(a);
    SquareRecord* b = area_.getRegion(3, region);
    r->shapes[1] = b != nullptr ? newShape(b) : getRegionTemplate(region, 3);
  }
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) {
      const intpoint s(2 * region.x + i, 2 * region.y + j);
      // GetSquare can throw for a square without a template; the region is not cached yet, so it
      // stays uncached too.
      r->squares[i][j] = &GetSquare(s);
    }
  }
  regions_[region] = r;
  r->Init();
  return *r;
}

SquareRecord* lSurfaceImpl::level0(intpoint square) {
  if (!area_) return nullptr;
  RecentSquare& recent =
      recent_[(static_cast<unsigned>(square.x) * 7u + static_cast<unsigned>(square.y)) % kRecent];
  if (recent.set && square == recent.square) return recent.record;
  lShape* shape = GetSquare(square).shapes[0].get();
  recent.set = true;
  recent.square = square;
  // A null record is cached as well, so a square without ground answers null again without another
  // GetSquare.
  recent.record = shape != nullptr ? shape->square : nullptr;
  return recent.record;
}

float lSurfaceImpl::getHeight(float x, float z) {
  E3::Vector c;
  const intpoint square = GetAbsoluteSquare(x, z, &c);
  const SquareRecord* s = level0(square);
  if (s == nullptr) return 0;
  const SquareMesh m = s->view();
  const float lx = x - c.x, lz = z - c.z;
  // Locating without a hint searches the record's whole mesh.
  const uint32_t face = landscape::mesh::locate(m, kNoTriangle, lx, lz);
  return face == kNoTriangle ? 0.0f : landscape::mesh::getHeight(m, face, lx, lz);
}

// The result is the largest top bound among the level-0 records under the four corners of a 2
// radius box, never below 0.
float lSurfaceImpl::getDirtyHeight(float x, float z, float radius) {
  float h = 0;
  const float corners[4][2] = {{x - radius, z - radius}, {x + radius, z - radius},
                               {x - radius, z + radius}, {x + radius, z + radius}};
  for (const auto& c : corners) {
    const SquareRecord* s = level0(GetAbsoluteSquare(c[0], c[1], nullptr));
    if (s != nullptr) h = std::max(h, static_cast<float>(s->bounds.max.y));
  }
  return h;
}

void lSurfaceImpl::getFaceId(float x, float z, uint32_t& face, intpoint& square) {
  E3::Vector c;
  square = GetAbsoluteSquare(x, z, &c);
  const SquareRecord* s = level0(square);
  face = s != nullptr ? landscape::mesh::locate(s->view(), kNoTriangle, x - c.x, z - c.z) : kNoTriangle;
}

void lSurfaceImpl::getFaceSpecs(float x, float z, E3::Vector& a, E3::Vector& b, E3::Vector& c,
                                E3::Vector& normal) {
  uint32_t face;
  intpoint square;
  getFaceId(x, z, face, square);
  getFaceSpecs(square, face, a, b, c, normal);
}

void lSurfaceImpl::getFaceSpecs(intpoint square, uint32_t face, E3::Vector& a, E3::Vector& b,
                                E3::Vector& c, E3::Vector& normal) {
  // No triangle needs no record lookup at all.
  const SquareRecord* s = face != kNoTriangle ? level0(square) : nullptr;
  if (s == nullptr) return noFace(a, b, c, normal);
  landscape::mesh::getFaceSpecs(s->view(), face, a, b, c, normal);
}

uint32_t lSurfaceImpl::getFaceType(float x, float z) {
  uint32_t face;
  intpoint square;
  getFaceId(x, z, face, square);
  // The host's hook is asked about triangles only: no triangle has no type.
  if (face == kNoTriangle) return 0;
  // The level-0 shape is asked, not the record, so a subclassed shape from the manager supplies
  // the type.
  lShape* shape = GetSquare(square).shapes[0].get();
  return shape != nullptr ? shape->GetFaceType(static_cast<int>(face)) : 0;
}

bool lSurfaceImpl::segmentIntersect(const E3::Vector& from, const E3::Vector& to,
                                    E3::Vector* hit) {
  // The end is clipped first, and the walk begins in the square of from.
  const E3::Vector e = landscape::ClipSegmentEnd(from, to);
  intpoint square = landscape::SegmentStartSquare(from, e);
  landscape::FaceNeighbour::faceref entry;  // the edge the walk crosses into the next square by
  int side = 0;  // which side of the ground the segment was last clearly on
  for (int step = 0; step < landscape::kMaxSquareSteps; ++step) {
    const SquareRecord* s = level0(square);
    if (s == nullptr) return false;
    const SquareMesh m = s->view();
    const E3::Vector c = GetSquarePosition(square);
    const GroundTrack track(from, e, c);
    GroundWalk walk(m, track);
    walk.setLastSide(side);
    // The first square locates the segment from scratch; each later square is entered at the
    // triangle across the edge the previous walk left by.
    const bool placed = step == 0 ? walk.start(kNoTriangle) : walk.at(landscape::mesh::getFace(m, entry));
    if (!placed) return false;
    E3::Vector local;
    const WalkEnd end = walk.segment(&local);
    if (end == WalkEnd::Hit) {
      if (hit != nullptr) *hit = local + c;
      return true;
    }
    entry = walk.ref();
    // The side is carried into the next square's walk, so a crossing right at a square edge is not
    // missed.
    side = walk.lastSide();
    // Only a walk that left the square continues. Any other end without a hit, or a step past the
    // map's squares, answers no intersection.
    if (end != WalkEnd::Left || !landscape::StepAcrossSide(square, entry)) return false;
  }
  return false;
}

int lSurfaceImpl::envelopeSurface(const E3::Vector& from, const E3::Vector& to,
                                  E3::Vector* points, int maxPoints) {
  const E3::Vector e = landscape::ClipSegmentEnd(from, to);
  intpoint square = landscape::SegmentStartSquare(from, e);
  landscape::FaceNeighbour::faceref entry;
  int n = 0;
  for (int step = 0; step < landscape::kMaxSquareSteps && n < maxPoints; ++step) {
    const SquareRecord* s = level0(square);
    if (s == nullptr) return n;
    const SquareMesh m = s->view();
    const E3::Vector c = GetSquarePosition(square);
    const GroundTrack track(from, e, c);
    GroundWalk walk(m, track);
    const bool placed = step == 0 ? walk.start(kNoTriangle) : walk.at(landscape::mesh::getFace(m, entry));
    if (!placed) return n;
    int k = 0;
    // The walk writes square-local points into the room left; the next line moves them to world
    // coordinates.
    const WalkEnd end = walk.envelope(points + n, maxPoints - n, k);
    for (int i = 0; i < k; ++i) points[n + i] += c;
    n += k;
    // A full buffer ends the walk, even in the middle of a square.
    if (n >= maxPoints) return maxPoints;
    entry = walk.ref();
    if (end != WalkEnd::Left || !landscape::StepAcrossSide(square, entry)) return n;
  }
  return n;
}

}  // namespace landscape_old

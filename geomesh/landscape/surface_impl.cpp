/*
 * Implements the landscape surface over a mapped surface file. Init maps and checks the file and
 * sets up per-cell verdict and hint arrays for the level-0 table; Exit tears all of it down.
 * Queries resolve a world point to a level-0 square through a small direct-mapped table of recent
 * lookups and record(), which checks each record once and logs damaged ones for NextDamage. Point
 * queries find a face through the acceleration cache, while segment queries walk the ground square
 * by square, carrying the crossed edge into the next square. Square, region and shape wrappers are
 * made on first request and cached by key until Exit.
 */
#include "geomesh/landscape/surface_impl.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "geomesh/frame/grid.h"
#include "geomesh/landscape/ground_walk.h"
#include "geomesh/landscape/square_steps.h"
#include "misc/error.h"

namespace landscape {
namespace {

using faceref = FaceNeighbour::faceref;

// Function-local static, built on the first call and shared by every surface opened without a
// manager of its own.
lSurfaceDataManagerStub& defaultManager() {
  static lSurfaceDataManagerStub stub;
  return stub;
}

// Not owned here: GetLandSurface returns whatever SetLandSurface stored last, or null.
lSurface* currentSurface = nullptr;

// The nearest-ground search gives up beyond this distance: farther than the grid reaches.
constexpr double kMaxSearch = 1.0e9;

}  // namespace

// A shape without a record gives 33 for every face, the same answer getFaceType gives for a square
// without a shape.
uint32_t lSurface::lShape::GetFaceSemantic(int face) {
  return static_cast<uint32_t>(square != nullptr ? square->getFaceSemanticType(face) : 33);
}

// The caller owns the result; Release deletes it.
lSurface* CreateLandSurface() { return new lSurfaceImpl(); }
void SetLandSurface(lSurface* surface) { currentSurface = surface; }
lSurface* GetLandSurface() { return currentSurface; }

void SetGroundCacheBudget(lSurface* surface, size_t bytes) {
  // Surfaces of any other implementation are ignored without error, as in SetGroundCacheAdmission.
  if (auto* impl = dynamic_cast<lSurfaceImpl*>(surface)) impl->SetAccelBudget(bytes);
}

void SetGroundCacheAdmission(lSurface* surface, double factor) {
  if (auto* impl = dynamic_cast<lSurfaceImpl*>(surface)) impl->accel().setAdmission(factor);
}

bool NextSurfaceDamage(lSurface* surface, intpoint& cell, int& level, std::string& what,
                       uint64_t& offset) {
  // The outputs are written only when true is returned; null or foreign surfaces, and a drained
  // damage list, give false.
  auto* impl = dynamic_cast<lSurfaceImpl*>(surface);
  SquareDamage d;
  if (impl == nullptr || !impl->NextDamage(d)) return false;
  cell = d.cell;
  level = d.level;
  what = d.fault.what;
  offset = d.fault.offset;
  return true;
}

lSurfaceImpl::~lSurfaceImpl() { Exit(); }

void lSurfaceImpl::Init(lSurfaceDataManager* manager, const char* path) {
  // Exit first, so calling Init on an open surface releases the previous mapping, caches and hint
  // arrays before the new file is opened.
  Exit();
  manager_ = manager != nullptr ? manager : &defaultManager();
  const char* name = path != nullptr ? path : "(null)";
  try {
    header_ = lSurfaceFile::Open(path, file_, sourceVersion_);
  } catch (...) {
    // A file shorter than the header: nothing of it stays open.
    file_.Close();
    sourceVersion_ = FILETIME{0, 0};
    // The original exception propagates, and the surface is left closed.
    throw;
  }
  SurfaceFault fault;
  // Tables are checked only when Open produced a header; a failure reads like "can't open SURFACE
  // file map.surface, cause: <what> at offset 128".
  if (header_ != nullptr && !VerifySurfaceTables(file_.getData(), file_.getSize(), fault)) {
    header_ = nullptr;
    file_.Close();
    sourceVersion_ = FILETIME{0, 0};
    const std::string cause = fault.what + " at offset " + std::to_string(fault.offset);
    throw misc::error("can't open SURFACE file %s, cause: %s", name, cause.c_str());
  }
  if (header_ == nullptr) {
    file_.Close();  // a file of another version stays mapped otherwise
    sourceVersion_ = FILETIME{0, 0};
    throw misc::error("can't open SURFACE file %s, cause: %s", name, "???");
  }
  // Header X/Z bounds are stored in intpoint's x/y.
  min_ = intpoint(header_->minX, header_->minZ);
  max_ = intpoint(header_->maxX, header_->maxZ);
  // With no level-0 squares the verdict arrays stay unset, and verdicts_ keeps the empty value
  // Exit gave it.
  if (header_->levels.count() > 0 && header_->levels[0].squares.count() > 0) {
    const lSurfaceFile::Level& level = header_->levels[0];
    // The trailing () value-initialises every atomic, so each level-0 cell starts with a zero
    // verdict and a null hints pointer.
    verdictCells_.reset(new std::atomic<uint8_t>[static_cast<size_t>(level.squares.count())]());
    verdicts_.cells = verdictCells_.get();
    hintCells_.reset(new std::atomic<const SquareHints*>[static_cast<size_t>(level.squares.count())]());
    verdicts_.hints = hintCells_.get();
    verdicts_.table = level.squares.data();
    verdicts_.count = level.squares.count();
    verdicts_.data = file_.getData();
    verdicts_.size = file_.getSize();
  }
  BumpTerrainGeneration();
}

void lSurfaceImpl::Exit() {
  // Wrappers and caches are dropped before the header is cleared and the mapping closed, because
  // they hold Square pointers into it.
  regions_.clear();
  squares_.clear();
  shapes_.clear();
  accel_.clear();
  checked_.clear();
  damage_.clear();
  damageTaken_ = 0;
  // Stale entries would otherwise match squares of a later file and hand back pointers into the
  // closed mapping.
  for (RecentSquare& r : recent_) r = RecentSquare();
  header_ = nullptr;
  if (hintCells_ != nullptr) {
    // Each cell's hints are deleted exactly once, and verdicts_.count is still valid because
    // verdicts_ is reset only afterwards.
    for (int32_t i = 0; i < verdicts_.count; ++i) delete hintCells_[i].load(std::memory_order_acquire);
  }
  verdicts_ = SquareVerdicts();
  verdictCells_.reset();
  hintCells_.reset();
  file_.Close();
  min_ = max_ = intpoint();
  sourceVersion_ = FILETIME{0, 0};
  BumpTerrainGeneration();
}

void lSurfaceImpl::Release() { delete this; }

void lSurfaceImpl::GetSourceVersion(FILETIME& version) { version = sourceVersion_; }

void lSurfaceImpl::getSquaresBound(intpoint& min, intpoint& max) {
  min = min_;
  max = max_;
}

void lSurfaceImpl::getRegionsBound(intpoint& min, intpoint& max) {
  // An arithmetic shift halves while rounding toward negative infinity: square -3 falls in region
  // -2, and square 5 in region 2.
  min = intpoint(min_.x >> 1, min_.y >> 1);
  max = intpoint(max_.x >> 1, max_.y >> 1);
}

// Out of line: the cache is the library's own, and hosts call this.
void lSurfaceImpl::SetAccelBudget(size_t bytes) { accel_.setBudget(bytes); }

bool lSurfaceImpl::NextDamage(SquareDamage& damage) {
  // damage_ only grows until Exit; damageTaken_ indexes the next unreported entry, so each damage
  // is handed out once.
  if (damageTaken_ >= damage_.size()) return false;
  damage = damage_[damageTaken_++];
  return true;
}

Square* lSurfaceImpl::record(intpoint cell, int level) {
  if (header_ == nullptr) return nullptr;
  misc::ptr<Square>* entry = header_->getSquareRef(cell, level);
  if (entry == nullptr || entry->isNull()) return nullptr;
  Square* s = entry->get();
  // The verdict is memoised per record pointer, so a record named by several cells or levels is
  // verified and reported only once, under the first cell and level that reached it.
  auto it = checked_.find(s);
  if (it != checked_.end()) return it->second ? s : nullptr;
  SurfaceFault fault;
  const bool sound = VerifySquareEntry(file_.getData(), file_.getSize(), *entry, fault);
  checked_.emplace(s, sound);
  if (!sound) damage_.push_back(SquareDamage{cell, level, fault});
  return sound ? s : nullptr;
}

const Square* lSurfaceImpl::level0(intpoint square) {
  RecentSquare& recent =
      recent_[(static_cast<unsigned>(square.x) * 7u + static_cast<unsigned>(square.y)) % kRecent];
  if (recent.set && square == recent.square) return recent.record;
  recent.set = true;
  recent.square = square;
  recent.record = record(square, 0);
  return recent.record;
}

lSurface::lShape* lSurfaceImpl::CreateLShape(Square* record) {
  // One shape per record, shared by every square and region naming it; the shape is stored before
  // Init runs.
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
  // GetSquare may run before Init, so the default manager is used if none is set yet.
  if (manager_ == nullptr) manager_ = &defaultManager();
  lSquare* s = manager_->CreateSquare();
  s->pos = square;
  squares_[square] = s;
  Square* a = record(square, 0);
  Square* b = record(square, 1);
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
  // The region's own coordinates index levels 2 and 3.
  if (Square* a = record(region, 2)) r->shapes[0] = CreateLShape(a);
  if (Square* b = record(region, 3)) r->shapes[1] = CreateLShape(b);
  for (int i = 0; i < 2; ++i) {
    // Region (3,-1) takes squares (6,-2), (6,-1), (7,-2) and (7,-1) as squares[0][0], [0][1],
    // [1][0] and [1][1].
    for (int j = 0; j < 2; ++j) r->squares[i][j] = &GetSquare(intpoint(2 * region.x + i, 2 * region.y + j));
  }
  r->Init();
  return *r;
}

Square* lSurfaceImpl::getSquare(intpoint cell, int level) { return record(cell, level); }

float lSurfaceImpl::getDirtyHeight(intpoint cell, int level) {
  return header_ != nullptr ? header_->getSquareHeigth(cell, GetLevelSize(level)) : 0.0f;
}

float lSurfaceImpl::getDirtyHeight(float x, float z, float radius) {
  // Starts at 0, so the result is never negative. Squares without a level-0 shape add nothing, and
  // square wrappers are created as a side effect.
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

float lSurfaceImpl::getHeight(float x, float z) {
  const intpoint cell = GetLevelSquare(x, z, 0);
  const Square* s = level0(cell);
  if (s == nullptr) return 0;
  const E3::Vector c = GetLevelSquarePosition(cell, 0);
  // The face lookup works in coordinates relative to the square's position. An absent or damaged
  // square, or a point on no face, gives 0.
  const float lx = x - c.x, lz = z - c.z;
  const SquareGround g = accel_.ground(s);
  const uint32_t face = g.locate(lx, lz);
  return face == kNoTriangle ? 0.0f : mesh::getHeight(g.mesh(), face, lx, lz);
}

void lSurfaceImpl::getFaceSpecs(float x, float z, E3::Vector& a, E3::Vector& b, E3::Vector& c,
                                E3::Vector& normal) {
  E3::Vector center;
  const intpoint square = GetAbsoluteSquare(x, z, &center);
  const Square* s = level0(square);
  uint32_t face = kNoTriangle;
  if (s != nullptr) {
    const SquareGround g = accel_.ground(s);
    face = g.locate(x - center.x, z - center.z);
    if (face != kNoTriangle) {
      mesh::getFaceSpecs(g.mesh(), face, a, b, c, normal);
      return;
    }
  }
  // Off the ground, the answer is a degenerate face at the origin with an upward normal.
  a = b = c = E3::Vector();
  normal = E3::Vector(0, 1, 0);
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
  face = s != nullptr ? accel_.ground(s).locate(x - center.x, z - center.z) : kNoTriangle;
}

uint32_t lSurfaceImpl::getFaceType(float x, float z) {
  uint32_t face;
  intpoint square;
  getFaceId(x, z, face, square);
  lShape* shape = GetSquare(square).getShape0();
  if (shape == nullptr) return 33;
  // A point on no face is passed on as face -1.
  return shape->GetFaceSemantic(face == kNoTriangle ? -1 : static_cast<int>(face));
}

bool lSurfaceImpl::segmentIntersect(const E3::Vector& from, const E3::Vector& to,
                                    E3::Vector* hit) {
  // Every square walked uses the same clipped end.
  const E3::Vector e = ClipSegmentEnd(from, to);
  intpoint square = SegmentStartSquare(from, e);
  faceref entry;  // the edge the walk crosses into the next square by
  int side = 0;   // which side of the ground the segment was last clearly on
  // At most kMaxSquareSteps squares are visited, so a long or degenerate segment still ends.
  for (int step = 0; step < kMaxSquareSteps; ++step) {
    const Square* s = level0(square);
    if (s == nullptr) return false;
    const SquareGround accel = accel_.ground(s);
    const E3::Vector c = GetSquarePosition(square);
    const GroundTrack track(from, e, c);
    GroundWalk walk(accel.mesh(), track);
    walk.setLastSide(side);
    E3::Vector local;
    WalkEnd end;
    // Only the first square starts the walk from scratch. Later squares must resume on the face
    // across the recorded entry edge, and if that face cannot be taken the walk stops with no hit.
    if (step == 0) {
      end = accel.startSegment(track, walk, &local);
    } else if (walk.at(mesh::getFace(accel.mesh(), entry))) {
      end = accel.segment(track, walk, &local);
    } else {
      return false;
    }
    if (end == WalkEnd::Hit) {
      if (hit != nullptr) *hit = local + c;
      return true;
    }
    // The crossing edge and the last clear side carry over, so a surface touched exactly at a
    // square border is still judged against the side seen before.
    entry = walk.ref();
    side = walk.lastSide();
    // The walk goes on only when it left through a side and StepAcrossSide moved to the
    // neighbouring square.
    if (end != WalkEnd::Left || !StepAcrossSide(square, entry)) return false;
  }
  return false;
}

int lSurfaceImpl::envelopeSurface(const E3::Vector& from, const E3::Vector& to,
                                  E3::Vector* points, int maxPoints) {
  const E3::Vector e = ClipSegmentEnd(from, to);
  intpoint square = SegmentStartSquare(from, e);
  faceref entry;
  int n = 0;
  for (int step = 0; step < kMaxSquareSteps && n < maxPoints; ++step) {
    const Square* s = level0(square);
    if (s == nullptr) return n;
    const SquareGround accel = accel_.ground(s);
    const E3::Vector c = GetSquarePosition(square);
    const GroundTrack track(from, e, c);
    GroundWalk walk(accel.mesh(), track);
    const bool placed = step == 0 ? walk.start(accel.hint(track.x0, track.z0))
                                  : walk.at(mesh::getFace(accel.mesh(), entry));
    if (!placed) return n;
    int k = 0;
    // The walk writes points in square-local coordinates; the next line shifts them to world
    // coordinates.
    const WalkEnd end = walk.envelope(points + n, maxPoints - n, k);
    for (int i = 0; i < k; ++i) points[n + i] += c;
    n += k;
    // A full buffer ends the walk even if the segment goes on.
    if (n >= maxPoints) return maxPoints;
    entry = walk.ref();
    if (end != WalkEnd::Left || !StepAcrossSide(square, entry)) return n;
  }
  return n;
}

bool lSurfaceImpl::findClosest(const E3::Vector& from, E3::Vector& found, bool water,
                               float maxRadius) {
  // Non-finite input, a NaN radius or a closed surface give false at once; an infinite radius is
  // capped by reach below.
  if (header_ == nullptr || !std::isfinite(from.x) || !std::isfinite(from.z) || std::isnan(maxRadius))
    return false;
  // Beyond the far corner of the file's squares (and a square's diagonal for the spiral's
  // spacing) no candidate can lie on this ground: the search ends there whatever the radius.
  const double lox = GRID_ORIGIN_X + 10000.0 * min_.x, hix = GRID_ORIGIN_X + 10000.0 * max_.x;
  const double loz = GRID_ORIGIN_Z + 10000.0 * min_.y, hiz = GRID_ORIGIN_Z + 10000.0 * max_.y;
  // The distance along each axis to the farther edge of the file's extent.
  const double fx = std::max(std::fabs(from.x - lox), std::fabs(from.x - hix));
  const double fz = std::max(std::fabs(from.z - loz), std::fabs(from.z - hiz));
  const double reach = std::sqrt(fx * fx + fz * fz) + 10000.0 * std::sqrt(2.0);
  if (reach > kMaxSearch) return false;  // from lies far beyond any square of the grid
  // For example, with maxRadius infinite the limit becomes reach.
  const float limit = maxRadius < reach ? maxRadius : static_cast<float>(reach);

  const GroundProbe probe(this);
  GroundSample at;
  float step = 5, r = 10;
  E3::Vector offset(0, 0, r);
  float x = from.x, z = from.z;
  while (r < limit) {
    // The previous face serves as a hint only while the sample stays in the same square.
    const uint32_t hint = at.record != nullptr && at.square == GetAbsoluteSquare(x, z, nullptr) ? at.face
                                                                                                : kNoTriangle;
    probe.sample(x, z, at, hint);
    // Water mode accepts any water type. Ground mode also needs a face, so points off the mesh
    // never match.
    const bool match = water ? IsWaterType(at.type) : at.face != kNoTriangle && !IsWaterType(at.type);
    if (match) {
      found = E3::Vector(x, at.height, z);
      return true;
    }
    // The first sample is from itself. Each step then moves to the current offset and rotates it
    // by step/r radians, so samples lie about step apart along the circle.
    x = from.x + offset.x;
    z = from.z + offset.z;
    offset = offset.rotY(step / r);
    // The radius grows by the factor k per sample, which adds roughly one step per full turn. For
    // example, r=10, step=5: rotate 0.5 rad, k≈0.0398, next r≈10.40, step≈5.13.
    const float k = step * step / (2 * std::numbers::pi_v<float> * r * r);
    offset += offset * k;
    const float next = r + r * k;
    step = step + step * k * 0.67f;
    if (!(next > r)) break;  // the radius no longer grows in float
    r = next;
  }
  return false;
}

}  // namespace landscape

#include "geomesh/terrain/point_on_surface.h"

#include <cmath>

#include "geomesh/frame/grid.h"
#include "geomesh/frame/semantic.h"
#include "geomesh/landscape/ground_walk.h"
#include "geomesh/landscape/square.h"
#include "geomesh/roads/road.h"
#include "geomesh/roads/road_file.h"
#include "geomesh/roads/segment.h"
#include "geomesh/superficial/superficial2.h"
#include "geomesh/terrain/terra_dispatch.h"

namespace landscape {
namespace {

// How far inside its cell's sides a point surely lies in that square, whatever the rounding of
// the grid's arithmetic (relative 1e-16 of coordinates below 1e9).
constexpr double kCellMargin = 1.0;

bool finite(const E3::Vector& p) { return std::isfinite(p.x) && std::isfinite(p.z); }

}  // namespace

void lPointOnSurface::Refresh() {
  const uint64_t g = TerrainGeneration();
  if (g == generation_) return;
  generation_ = g;
  Invalid();
  lTerraDispatch* d = GetTerraDispatch();
  probe_ = GroundProbe(d != nullptr ? d->getSurface() : nullptr);
  record = nullptr;
  hints_ = nullptr;
  face = kNoTriangle;
  faceLoaded_ = false;
  held_ = FaceProbe();
  normalValid_ = false;
  typeValid_ = false;
  inCell_ = false;
  road = roads::PointOnRoad();
  onRoad = false;
}

void lPointOnSurface::NoGround() {
  face = kNoTriangle;
  faceLoaded_ = false;
  held_ = FaceProbe();
  normalValid_ = false;
  typeValid_ = true;
  semType = 0;
}

bool lPointOnSurface::Stay() {
  if (generation_ != TerrainGeneration()) return false;
  // Inside the cell by more than the margin: the grid surely gives the same square (nothing is
  // held unless the point stood in this square before). NaN fails.
  const float x = p.x - centre_.x, z = p.z - centre_.z;
  constexpr float inner = static_cast<float>(5000 - kCellMargin);
  if (!(std::fabs(x) < inner && std::fabs(z) < inner)) return false;
  if (!held_.insideNear(x, z) && !Step(x, z)) return false;
  local = E3::Vector(x, p.y, z);
  faceValid = true;
  return true;
}

bool lPointOnSurface::Step(float x, float z) {
  // Most moves that leave a triangle go to the neighbour across the edge they crossed; a point
  // farther off is found afresh (a neighbour's records would only be read in vain).
  if (!held_.near(x, z)) return false;
  const int k = held_.outsideNear(x, z);
  if (k < 0) return false;
  const FaceNeighbour::faceref n = links_.refs[k];
  if (n.side != 0 || n.face >= mesh_.faceCount) return false;
  LoadFace(n.face);
  return faceLoaded_ && held_.insideNear(x, z);
}

float lPointOnSurface::Height() {
  if (Stay()) {
    p.y = local.y = held_.height(local.x, local.z);
    mathValid = true;
    return p.y;
  }
  GetMath();
  return p.y;
}

uint32_t lPointOnSurface::Type() {
  if (!(faceValid && current()) && !Stay()) FindFace();
  if (!typeValid_) {
    semType = 0;
    if (faceLoaded_) {
      semType = hints_ != nullptr ? hints_->faceType(*record, face)
                                  : static_cast<uint32_t>(record->getFaceSemanticType(static_cast<int>(face)));
    }
    typeValid_ = true;
  }
  return semType;
}

void lPointOnSurface::CheckSquare() {
  if (!finite(p)) {
    record = nullptr;
    hints_ = nullptr;
    inCell_ = false;
    return;
  }
  const double x = p.x, z = p.z;
  if (inCell_ && x > cellLoX_ && x < cellHiX_ && z > cellLoZ_ && z < cellHiZ_) {
    local = E3::Vector(p.x - centre_.x, p.y, p.z - centre_.z);
    return;
  }
  E3::Vector c;
  const intpoint s = GetAbsoluteSquare(p.x, p.z, &c);
  local = E3::Vector(p.x - c.x, p.y, p.z - c.z);
  centre_ = c;
  cellLoX_ = static_cast<double>(c.x) - 5000 + kCellMargin;
  cellHiX_ = static_cast<double>(c.x) + 5000 - kCellMargin;
  cellLoZ_ = static_cast<double>(c.z) - 5000 + kCellMargin;
  cellHiZ_ = static_cast<double>(c.z) + 5000 - kCellMargin;
  inCell_ = true;
  if (s != square || record == nullptr) {
    record = probe_.level0(s, &hints_);
    if (record != nullptr) mesh_ = hints_ != nullptr ? hints_->mesh() : record->view();
    face = kNoTriangle;
    faceLoaded_ = false;
    held_ = FaceProbe();
    square = s;
  }
}

void lPointOnSurface::LoadFace(uint32_t t) {
  face = t;
  normalValid_ = false;
  typeValid_ = false;
  faceLoaded_ = t != kNoTriangle && held_.load(mesh_, t);
  links_ = FaceNeighbour();
  if (!faceLoaded_ || mesh_.neighbours == nullptr) return;
  links_ = mesh_.neighbours[t];
  // The next move that leaves the triangle reads a neighbour's record: asked for ahead.
  for (const FaceNeighbour::faceref& n : links_.refs) {
    if (n.side != 0 || n.face >= mesh_.faceCount) continue;
    __builtin_prefetch(&mesh_.faces[n.face]);
    __builtin_prefetch(&mesh_.neighbours[n.face]);
  }
}

void lPointOnSurface::LoadNormal() {
  E3::Vector a, b, c;
  if (faceLoaded_) {
    mesh::getFaceSpecs(mesh_, face, a, b, c, normal);
  } else {
    normal = E3::Vector(0, 1, 0);
  }
  normalValid_ = true;
}

void lPointOnSurface::FindFace() {
  Refresh();
  CheckSquare();
  faceValid = true;
  if (record == nullptr) {
    NoGround();
    return;
  }
  const SquareMesh& m = mesh_;
  const float x = local.x, z = local.z;
  // The grid gives a square whose cell holds the point up to rounding: within reach.
  const bool near = std::fabs(x) <= FaceProbe::kReach && std::fabs(z) <= FaceProbe::kReach;
  if (faceLoaded_ && near && held_.insideNear(x, z)) return;
  if (faceLoaded_ && near && Step(x, z)) return;
  uint32_t hint = face < m.faceCount ? face : kNoTriangle;
  // From the last triangle when the point is near it, else from the hints' triangle near the
  // point (the answer is the same from anywhere in a mesh that tiles its cell).
  if (hints_ != nullptr) {
    const float reach = 2 * hints_->cellSize();
    if (hint == kNoTriangle || !faceLoaded_ || std::fabs(x - held_.cornerX()) > reach ||
        std::fabs(z - held_.cornerZ()) > reach) {
      const uint32_t h = hints_->at(x, z);
      if (h != kNoTriangle) hint = h;
    }
  }
  const uint32_t t = mesh::locate(m, hint, x, z);
  if (t != face || !faceLoaded_) LoadFace(t);
}

void lPointOnSurface::GetMath() {
  Refresh();
  if (!faceValid) FindFace();
  p.y = faceLoaded_ ? held_.height(local.x, local.z) : 0.0f;
  local.y = p.y;
  mathValid = true;
}

bool lPointOnSurface::IsOnRunway() {
  Refresh();
  if (tested & 1) return onRunway;
  onRunway = false;
  tested |= 1;
  lTerraDispatch* d = GetTerraDispatch();
  if (d == nullptr || !finite(p)) return false;
  for (superficial::lSuperficialFile* f : d->getSuperficials()) {
    if (f != nullptr && f->IsSemantic("Runway", p)) return onRunway = true;
  }
  return false;
}

bool lPointOnSurface::IsOnWater() {
  const uint32_t type = getTypeSurface();  // refreshes
  if (type == 1 || type == 4 || type == 7 || type == 10 || type == 15) return true;
  if (tested & 2) return onWater;
  onWater = false;
  tested |= 2;
  lTerraDispatch* d = GetTerraDispatch();
  if (d == nullptr || !finite(p)) return false;
  for (superficial::lSuperficialFile* f : d->getSuperficials()) {
    if (f == nullptr) continue;
    if (f->IsSemantic("Sea", p) || f->IsSemantic("River", p) || f->IsSemantic("Lake", p))
      return onWater = true;
  }
  return false;
}

bool lPointOnSurface::RoadListed() const {
  lTerraDispatch* d = GetTerraDispatch();
  if (d == nullptr || road.road == nullptr) return false;
  for (roads::lRoadFile* f : d->getRoadFiles()) {
    if (f == nullptr || f->roads.empty()) continue;
    const roads::Road* first = f->roads.data();
    if (road.road >= first && road.road < first + f->roads.count()) return true;
  }
  return false;
}

bool lPointOnSurface::IsOnRoad() {
  // Roads lie on the ground: they are tested at the ground point, whatever was asked before.
  ground();  // refreshes
  if (tested & 4) return onRoad;
  tested |= 4;
  lTerraDispatch* d = GetTerraDispatch();
  if (d == nullptr || !finite(p)) return onRoad = false;
  // The segment of the last answer, when the point is still in the square it was listed in
  // there: the scan of that square would find it (or another) as well.
  if (onRoad && square == roadSquare_ && RoadListed()) {
    const roads::Segment* s = road.road->getSegment(road.segment);
    if (s != nullptr && s->IsPointOnRoad(p, road.road->width)) return true;
  }
  onRoad = false;
  for (roads::lRoadFile* f : d->getRoadFiles()) {
    if (f != nullptr && f->IsPointOnRoad(p, &road)) {
      onRoad = true;
      roadSquare_ = GetAbsoluteSquare(p.x, p.z, nullptr);
      break;
    }
  }
  return onRoad;
}

void lPointOnSurface::BuildSemanticBmp(Box& box, math::matrixMN<math::t_rgb<unsigned char>>& image) {
  const int rows = image.rows(), columns = image.columns();
  if (rows <= 0 || columns <= 0) return;
  const float dx = (box.max.x - box.min.x) / static_cast<float>(rows);
  const float dz = (box.max.z - box.min.z) / static_cast<float>(columns);
  auto paint = [](math::t_rgb<unsigned char>& to, uint32_t colour) {
    to = math::t_rgb<unsigned char>{static_cast<unsigned char>(colour & 0xFF),
                                     static_cast<unsigned char>((colour >> 8) & 0xFF),
                                     static_cast<unsigned char>((colour >> 16) & 0xFF)};
  };
  lPointOnSurface point;
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < columns; ++j) {
      point.set(box.min.x + static_cast<float>(i) * dx + dx / 2, box.min.z + static_cast<float>(j) * dz + dz / 2);
      math::t_rgb<unsigned char>& pixel = image(i, j);
      if (const SemanticDef* def = GetSemanticDecl(static_cast<int>(point.getTypeSurface()))) paint(pixel, def->color);
      if (point.IsOnRunway()) paint(pixel, 0xFFFFFF);
      if (point.IsOnWater()) paint(pixel, 0x0000FF);
      if (point.IsOnRoad()) paint(pixel, 0xFF0000);
    }
  }
}

}  // namespace landscape

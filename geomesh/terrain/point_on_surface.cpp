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
  normalValid_ = false;
  inCell_ = false;
  road = roads::PointOnRoad();
  onRoad = false;
}

void lPointOnSurface::NoGround() {
  face = kNoTriangle;
  faceLoaded_ = false;
  normalValid_ = false;
  semType = 0;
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
    if (record != nullptr) mesh_ = record->view();
    face = kNoTriangle;
    faceLoaded_ = false;
    square = s;
  }
}

void lPointOnSurface::LoadFace(uint32_t t) {
  face = t;
  faceLoaded_ = false;
  normalValid_ = false;
  semType = 0;
  if (t == kNoTriangle) return;
  const SquareMesh& m = mesh_;
  const E3::Vector *v[3];
  if (!mesh::corners(m, t, v[0], v[1], v[2])) return;
  if (hints_ != nullptr) {
    semType = hints_->faceType(*record, t);
  } else {
    semType = static_cast<uint32_t>(record->getFaceSemanticType(static_cast<int>(t)));
  }
  for (int k = 0; k < 3; ++k) {
    const E3::Vector& a = *v[k];
    const E3::Vector& b = *v[(k + 1) % 3];
    cx_[k] = a.x, cz_[k] = a.z;
    ex_[k] = static_cast<double>(b.x) - a.x;
    ez_[k] = static_cast<double>(b.z) - a.z;
  }
  // mesh::getHeight's terms, in its order.
  const E3::Vector &a = *v[0], &b = *v[1], &c = *v[2];
  ax_ = a.x, ay_ = a.y, az_ = a.z;
  ux_ = b.x - a.x, uy_ = b.y - a.y, uz_ = b.z - a.z;
  vx_ = c.x - a.x, vy_ = c.y - a.y, vz_ = c.z - a.z;
  det_ = vx_ * uz_ - vz_ * ux_;
  faceLoaded_ = true;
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
  if (faceLoaded_ && InsideFace(local.x, local.z)) return;
  const SquareMesh& m = mesh_;
  uint32_t hint = face < m.faceCount ? face : kNoTriangle;
  if (faceLoaded_) {
    // Most moves leave a triangle for the neighbour across the edge they crossed: tried first.
    const double x = local.x, z = local.z;
    for (int k = 0; k < 3; ++k) {
      const double l = ez_[k] * (x - cx_[k]), r = (z - cz_[k]) * ex_[k];
      if (l - r < -4.5e-16 * (std::fabs(l) + std::fabs(r))) {
        const FaceNeighbour::faceref n = mesh::links(m, face).refs[k];
        if (n.side == 0 && n.face < m.faceCount) {
          LoadFace(n.face);
          if (faceLoaded_ && InsideFace(x, z)) return;
          hint = n.face;
        }
        break;
      }
    }
  }
  // From the last triangle when the point is near it, else from the hints' triangle near the
  // point (the answer is the same from anywhere in a mesh that tiles its cell).
  if (hints_ != nullptr) {
    const float reach = 2 * hints_->cellSize();
    if (hint == kNoTriangle || !faceLoaded_ || std::fabs(local.x - ax_) > reach || std::fabs(local.z - az_) > reach) {
      const uint32_t near = hints_->at(local.x, local.z);
      if (near != kNoTriangle) hint = near;
    }
  }
  const uint32_t t = mesh::locate(m, hint, local.x, local.z);
  if (t != face || !faceLoaded_) LoadFace(t);
}

void lPointOnSurface::GetMath() {
  Refresh();
  if (!faceValid) FindFace();
  p.y = faceLoaded_ ? PlaneHeight() : 0.0f;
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

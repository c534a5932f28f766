/*
 * Caches where a point meets the old-format ground: the square record and shape under it, the
 * triangle holding it, that triangle's surface type, and the height and normal there. Each query
 * first calls Refresh, which drops the cached square, triangle and type when the terrain
 * generation changes. The triangle and the height are then recomputed on demand, as faceValid and
 * mathValid say.
 */
#include "geomesh/landscape_old/point_on_surface.h"

#include <cmath>

#include "geomesh/frame/grid.h"
#include "geomesh/landscape/ground_probe.h"
#include "geomesh/landscape/ground_walk.h"
#include "misc/error.h"

namespace landscape_old {

using landscape::kNoTriangle;

void lPointOnSurface::Refresh() {
  const uint64_t g = landscape::TerrainGeneration();
  if (g == generation_) return;
  generation_ = g;
  Invalid();
  record = nullptr;
  shape_ = nullptr;
  face = kNoTriangle;
  semType = 0;
}

void lPointOnSurface::CheckSquare() {
  // A point with no surface or a non-finite coordinate is over no square.
  if (surface == nullptr || !std::isfinite(p.x) || !std::isfinite(p.z)) {
    record = nullptr;
    shape_ = nullptr;
    face = kNoTriangle;
    return;
  }
  E3::Vector c;
  const intpoint s = GetAbsoluteSquare(p.x, p.z, &c);
  // Local coordinates are relative to the square's centre; y is kept as it is.
  local = E3::Vector(p.x - c.x, p.y, p.z - c.z);
  // The same square keeps its record and its last triangle, which is the starting point of the
  // next search.
  if (s == square && record != nullptr) return;
  // Nothing of the previous square is kept: its triangle and its type.
  record = nullptr;
  shape_ = nullptr;
  face = kNoTriangle;
  semType = 0;
  square = s;
  try {
    shape_ = surface->GetSquare(s).shapes[0].get();
  } catch (const misc::error&) {
    shape_ = nullptr;  // a standard without a template: no ground here
  }
  record = shape_ != nullptr ? shape_->square : nullptr;
}

void lPointOnSurface::FindFace() {
  Refresh();
  CheckSquare();
  faceValid = true;
  if (record == nullptr) {
    face = kNoTriangle;
    semType = 0;
    return;
  }
  // The search starts at the previous triangle, or at no triangle after a square change.
  const uint32_t t = landscape::mesh::locate(record->view(), face, local.x, local.z);
  // The type lookup runs only when the triangle changes.
  if (t != face) {
    // The host's hook is asked about triangles only.
    semType = t == kNoTriangle ? 0 : shape_->GetFaceType(static_cast<int>(t));
    face = t;
  }
}

void lPointOnSurface::GetMath() {
  Refresh();
  if (!faceValid) FindFace();
  // Where there is no ground, the height is 0 and the normal points straight up.
  if (face == kNoTriangle || record == nullptr) {
    normal = E3::Vector(0, 1, 0);
    p.y = 0;
  } else {
    const landscape::SquareMesh m = record->view();
    E3::Vector a, b, c;
    landscape::mesh::getFaceSpecs(m, face, a, b, c, normal);
    p.y = landscape::mesh::getHeight(m, face, local.x, local.z);
  }
  // local.y is kept equal to the computed height.
  local.y = p.y;
  mathValid = true;
}

const E3::Vector& lPointOnSurface::ground() {
  Refresh();
  if (!mathValid) GetMath();
  return p;
}

uint32_t lPointOnSurface::getTypeSurface() {
  Refresh();
  if (!faceValid) FindFace();
  return semType;
}

bool lPointOnSurface::IsOnWater() {
  const uint32_t t = getTypeSurface();
  return t == 1 || t == 4 || t == 7 || t == 10 || t == 15;
}

}  // namespace landscape_old

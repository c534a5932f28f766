// The surface-object table of a built network: every road cut at the borders of the squares it
// is listed in, each piece drawn as a map line (levels 0 and 1) and a strip of road surface
// (level 0), relative to its square's centre.
#include <algorithm>
#include <cmath>
#include <list>
#include <memory>
#include <vector>

#include "geomesh/frame/grid.h"
#include "geomesh/geometry/geometry_source.h"
#include "geomesh/material/material.h"
#include "geomesh/roads/road_file.h"
#include "geomesh/superficial/superficial2.h"

namespace roads {
namespace {

using Source = superficial::lSuperficialFile::Source;

// Pieces shorter than this (a road's vertex exactly on a square's border) have no direction to
// draw; they are left out.
constexpr float kShortestPiece = 0.001f;

// Whether p lies in the closed x-z rectangle [lo, hi].
bool inside(const E3::Vector& p, const E3::Vector& lo, const E3::Vector& hi) {
  return lo.x <= p.x && p.x <= hi.x && lo.z <= p.z && p.z <= hi.z;
}

// The pieces of a road within the square of the rectangle [lo, hi], as new heap roads.
void piecesIn(Road& road, const E3::Vector& lo, const E3::Vector& hi, std::vector<std::unique_ptr<Road>>& out) {
  if (road.getSegmentCount() == 0) return;
  std::vector<PointOnRoad> cuts;
  cuts.push_back(road.getStart());
  road.BoxIntersection(lo, hi, cuts);
  cuts.push_back(road.getEnd());
  std::sort(cuts.begin(), cuts.end());
  for (size_t k = 0; k + 1 < cuts.size(); ++k) {
    const PointOnRoad& a = cuts[k];
    const PointOnRoad& b = cuts[k + 1];
    if (a == b) continue;
    const float d0 = a.getDistFromBegin(), d1 = b.getDistFromBegin();
    if (!(std::fabs(d1 - d0) >= kShortestPiece)) continue;  // NaN too
    PointOnRoad middle;
    road.getPointByLength(0.5f * (d0 + d1), middle);
    if (!inside(middle.GetPoint(), lo, hi)) continue;
    out.emplace_back(road.CutRoad(a, b));
  }
}

}  // namespace

superficial::lSuperficialFile* lRoadFile::BuildSuperficial(misc::mmf_write& out) {
  // The pieces' drawables are made in a scratch image: the table copies what it keeps.
  misc::mmf_write scratch(1);
  scratch.Create(nullptr, kSuperficialScratchBytes);
  struct Release {
    misc::mmf_write& w;
    ~Release() { w.Release(); }
  } release{scratch};

  geometry::AlignImage(scratch);
  auto* material = ::new (scratch) material::Material("Road_small", "Road");
  material->params.allocate(1, scratch);
  material->params[0].type = 1;
  material->params[0].setText("R_0.tga");

  std::list<Source> sources;
  const intpoint lo = minSquare, hi = maxSquare;
  for (int x = lo.x; x < hi.x; ++x) {
    for (int y = lo.y; y < hi.y; ++y) {
      const intpoint at(x, y);
      const misc::ptr<Square>* slot = getSquare(at);
      const Square* sq = slot != nullptr ? slot->get() : nullptr;
      if (sq == nullptr) continue;
      const E3::Vector centre = GetSquarePosition(at);
      const E3::Vector half(0.5f * SQUARE_SIZE, 0, 0.5f * SQUARE_SIZE);
      std::vector<std::unique_ptr<Road>> pieces;
      for (const RoadLink& link : sq->links)
        if (Road* road = link.road.get()) piecesIn(*road, centre - half, centre + half, pieces);
      for (const std::unique_ptr<Road>& piece : pieces) {
        if (geometry::GeometryItem* line = piece->BuildCenterLine(centre, 15.0f, material, scratch))
          sources.emplace_back(at, 3u, 0u, line);
        if (geometry::GeometryItem* strip = piece->BuildMesh(centre, 5.0f, material, scratch))
          sources.emplace_back(at, 1u, 0u, strip);
      }
    }
  }
  geometry::AlignImage(out);
  superficial::lSuperficialFile* table = superficial::lSuperficialFile::BuildFile(sources, out);
  superficial = table;
  return table;
}

}  // namespace roads

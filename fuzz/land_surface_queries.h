// The queries of a previous-generation folder through landscape_old::lSurface and its point, for
// the fuzz targets of area and square files.
#pragma once

#include <string>

#include "geomesh/frame/grid.h"
#include "geomesh/landscape_old/point_on_surface.h"
#include "geomesh/landscape_old/surface.h"
#include "misc/error.h"

namespace fuzzing {

// The folder through landscape_old::lSurface: point queries at places of the first cells (their
// centres, sides and corners), segments and ground profiles across them, their regions, and a
// point moving over them. A cell whose standard has no template throws misc::error.
inline void queryOldSurface(const std::string& area) {
  landscape_old::lSurface* s = landscape_old::CreateLandSurface();
  try {
    s->Init(nullptr, area.c_str());
  } catch (const misc::error&) {
    s->Release();
    return;
  }
  intpoint lo, hi;
  s->getSquaresBound(lo, hi);
  const E3::Vector c = GetSquarePosition(lo);
  const float places[][2] = {{0, 0}, {-5000, -5000}, {5000, 5000}, {2500, -1250}, {-4999.5f, 3000},
                             {12500, 7500}, {-15000, 0}, {5000, 15000}};
  landscape_old::lPointOnSurface point(s);
  for (const auto& p : places) {
    const float x = c.x + p[0], z = c.z + p[1];
    try {
      s->getHeight(x, z);
      s->getFaceType(x, z);
      s->getDirtyHeight(x, z, 7000);
      uint32_t face;
      intpoint square;
      s->getFaceId(x, z, face, square);
      E3::Vector a, b, cc, n;
      s->getFaceSpecs(x, z, a, b, cc, n);
      s->getFaceSpecs(square, face, a, b, cc, n);
      s->getFaceSpecs(square, face ^ 1, a, b, cc, n);
      s->GetRegion(GetAbsoluteRegion(x, z, nullptr));
    } catch (const misc::error&) {
    }
    point.set(x, z);
    point.getHeight();
    E3::Vector n;
    point.getNormal(n);
    point.IsOnWater();
  }
  const E3::Vector ends[][2] = {{c + E3::Vector(-6000, 500, -4000), c + E3::Vector(16000, -500, 14000)},
                                {c + E3::Vector(-5000, 100, 0), c + E3::Vector(15000, 100, 0)},
                                {c + E3::Vector(0, 300, -5000), c + E3::Vector(0, -300, 15000)},
                                {c + E3::Vector(100, 1000, 100), c + E3::Vector(100, -1000, 100)},
                                {c + E3::Vector(-30000, 200, -1000), c + E3::Vector(2.0e6f, 100, 3.0e5f)}};
  for (const auto& e : ends) {
    try {
      E3::Vector hit, pts[32];
      s->segmentIntersect(e[0], e[1], &hit);
      s->envelopeSurface(e[0], e[1], pts, 32);
    } catch (const misc::error&) {
    }
  }
  s->Release();
}


}  // namespace fuzzing

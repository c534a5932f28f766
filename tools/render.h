// Pictures of a surface: shaded relief coloured by the ground's semantic (the semantic table's
// colours), north (+z) up, with an optional line drawn over it.
#pragma once

#include "geomesh/landscape/surface.h"
#include "tools/png_io.h"

namespace tool {

struct RenderArea {
  float x0, z0, x1, z1;  // world rectangle, x0 < x1, z0 < z1
  int size = 1024;       // pixels on the longer side
};

RgbImage renderRelief(landscape::lSurface& surface, const RenderArea& area);

// Draws the world segment (x0, z0)-(x1, z1) in the given colour.
void drawLine(RgbImage& image, const RenderArea& area, float x0, float z0, float x1, float z1,
              uint8_t r, uint8_t g, uint8_t b);

// The world rectangle of the squares a surface covers.
RenderArea surfaceArea(landscape::lSurface& surface, int size);

}  // namespace tool

/*
 * Turns a surface into an RGB picture. pixelSize fits the world rectangle into the requested pixel
 * count and keeps its aspect. renderRelief samples height and ground type at each pixel centre,
 * then shades the semantic colour by a hillshade and by elevation. drawLine maps world points with
 * the same north-up convention (row 0 at z1), so a line drawn over a relief image lines up with
 * it. surfaceArea builds the rectangle from the squares a surface reports.
 */
#include "tools/render.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "geomesh/frame/grid.h"
#include "geomesh/frame/semantic.h"

namespace tool {

namespace {

// The longer world side gets `size` pixels and the other side is scaled to match, never below 1: a
// 2000 x 1000 m area at size 1024 gives w = 1024 and h = 512.
void pixelSize(const RenderArea& a, int& w, int& h) {
  float dx = a.x1 - a.x0, dz = a.z1 - a.z0;
  if (dx >= dz) {
    w = a.size;
    h = std::max(1, static_cast<int>(std::lround(a.size * dz / dx)));
  } else {
    h = a.size;
    w = std::max(1, static_cast<int>(std::lround(a.size * dx / dz)));
  }
}

}  // namespace

RenderArea surfaceArea(landscape::lSurface& surface, int size) {
  intpoint lo, hi;
  surface.getSquaresBound(lo, hi);
  RenderArea a;
  // Square indices become world metres from the grid origin, one SQUARE_SIZE per index.
  a.x0 = GRID_ORIGIN_X + lo.x * SQUARE_SIZE;
  a.z0 = GRID_ORIGIN_Z + lo.y * SQUARE_SIZE;
  a.x1 = GRID_ORIGIN_X + hi.x * SQUARE_SIZE;
  a.z1 = GRID_ORIGIN_Z + hi.y * SQUARE_SIZE;
  a.size = size;
  return a;
}

RgbImage renderRelief(landscape::lSurface& surface, const RenderArea& area) {
  int w, h;
  pixelSize(area, w, h);
  RgbImage img(w, h);
  const float px = (area.x1 - area.x0) / static_cast<float>(w);
  const float pz = (area.z1 - area.z0) / static_cast<float>(h);
  std::vector<float> height(size_t(w) * size_t(h));
  std::vector<uint32_t> type(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Samples sit at pixel centres (+0.5), and rows count down from z1, so row 0 is the north
      // edge.
      float wx = area.x0 + (static_cast<float>(x) + 0.5f) * px;
      float wz = area.z1 - (static_cast<float>(y) + 0.5f) * pz;  // north up
      height[size_t(y) * size_t(w) + size_t(x)] = surface.getHeight(wx, wz);
      type[size_t(y) * size_t(w) + size_t(x)] = surface.getFaceType(wx, wz);
    }
  float lowest = height.empty() ? 0 : height[0], highest = lowest;
  for (float v : height) lowest = std::min(lowest, v), highest = std::max(highest, v);
  // Ground below 0 does not widen the range, and the range is at least 1 m, so the elevation
  // division below stays finite on flat or all-sea maps.
  const float range = std::max(highest - std::max(lowest, 0.0f), 1.0f);
  // Light from the north-west, 45 degrees up; slopes exaggerated so that relief shows at map
  // scale, and higher ground a little brighter.
  const float lx = -0.5f, ly = 0.7071f, lz = 0.5f, kExaggerate = 4.0f;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Clamping repeats the border pixel, so gradients at the picture's sides are one-sided.
      auto H = [&](int a, int b) {
        a = std::clamp(a, 0, w - 1);
        b = std::clamp(b, 0, h - 1);
        return height[size_t(b) * size_t(w) + size_t(a)];
      };
      float gx = kExaggerate * (H(x + 1, y) - H(x - 1, y)) / (2 * px);
      // Row y - 1 lies north of row y, so this difference is dH/dz.
      float gz = kExaggerate * (H(x, y - 1) - H(x, y + 1)) / (2 * pz);  // +z is up the picture
      float len = std::sqrt(gx * gx + 1 + gz * gz);
      // The normal (-gx, 1, -gz) / len dotted with the light, divided by ly so that flat ground
      // gives exactly 1 and slopes facing the light exceed it.
      float shade = (-gx * lx + ly - gz * lz) / len / ly;  // 1 on flat ground
      // Sea floor counts as elevation 0; the highest ground reaches 1 and brightens by up to 1.2 /
      // 0.85.
      float elevation = std::max(H(x, y), 0.0f) / range;
      shade = std::clamp((0.35f + 0.65f * shade) * (0.85f + 0.35f * elevation), 0.25f, 1.6f);
      uint32_t t = type[size_t(y) * size_t(w) + size_t(x)];
      const SemanticDef* d = GetSemanticDecl(static_cast<int>(t));
      uint32_t c = d ? d->color : 0;
      if (t == 33) c = 0x202020;  // no ground
      uint8_t* p = img.at(x, y);
      // The table's colours are 0x00BBGGRR; lighten them a little so dark ones stay readable.
      const float rgb[3] = {float(c & 0xFF), float((c >> 8) & 0xFF), float((c >> 16) & 0xFF)};
      for (int k = 0; k < 3; ++k)
        p[k] = static_cast<uint8_t>(std::clamp((rgb[k] * 0.8f + 40.0f) * shade, 0.0f, 255.0f));
    }
  return img;
}

// Each sample paints a 3 x 3 block, so the line is about three pixels wide; pixels off the image
// are skipped.
void drawLine(RgbImage& image, const RenderArea& area, float x0, float z0, float x1, float z1,
              uint8_t r, uint8_t g, uint8_t b) {
  auto toPixel = [&](float x, float z, float& u, float& v) {
    u = (x - area.x0) / (area.x1 - area.x0) * static_cast<float>(image.width);
    v = (area.z1 - z) / (area.z1 - area.z0) * static_cast<float>(image.height);
  };
  float u0, v0, u1, v1;
  toPixel(x0, z0, u0, v0);
  toPixel(x1, z1, u1, v1);
  // One sample per pixel along the longer axis, plus one: a 10-pixel segment gives steps = 11 and
  // 12 samples, which closes gaps at both ends.
  int steps = static_cast<int>(std::ceil(std::max(std::fabs(u1 - u0), std::fabs(v1 - v0)))) + 1;
  for (int i = 0; i <= steps; ++i) {
    float t = static_cast<float>(i) / static_cast<float>(steps);
    int u = static_cast<int>(u0 + (u1 - u0) * t), v = static_cast<int>(v0 + (v1 - v0) * t);
    for (int du = -1; du <= 1; ++du)
      for (int dv = -1; dv <= 1; ++dv) {
        int a = u + du, c = v + dv;
        if (a < 0 || c < 0 || a >= image.width || c >= image.height) continue;
        uint8_t* p = image.at(a, c);
        p[0] = r;
        p[1] = g;
        p[2] = b;
      }
  }
}

}  // namespace tool

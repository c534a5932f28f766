#include "geomesh/roads/square_cells.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "geomesh/frame/grid.h"
#include "geomesh/geometry/geometry_source.h"
#include "geomesh/roads/road_file.h"

namespace roads {
namespace {

// An x-z box that holds every point the segment's tests consider: a line's end points; an
// arc's end points and its whole circle (whatever its angles say).
struct Extent {
  double x0, z0, x1, z1;
};

bool extentOf(const Segment& s, Extent& e) {
  const E3::Vector a = s.startPoint, b = s.endPoint;
  e = {std::min(a.x, b.x), std::min(a.z, b.z), std::max(a.x, b.x), std::max(a.z, b.z)};
  if (s.IsArc()) {
    const E3::Vector c = s.center;
    const double r = std::fabs(static_cast<double>(s.radius.get()));
    e.x0 = std::min(e.x0, c.x - r);
    e.z0 = std::min(e.z0, c.z - r);
    e.x1 = std::max(e.x1, c.x + r);
    e.z1 = std::max(e.z1, c.z + r);
  }
  return std::isfinite(e.x0) && std::isfinite(e.z0) && std::isfinite(e.x1) && std::isfinite(e.z1);
}

int clampCell(double f, int n) { return f < 0 ? 0 : (f >= n ? n - 1 : static_cast<int>(f)); }

}  // namespace

bool SquareCells::cellRange(double bx0, double bz0, double bx1, double bz1, int& i0, int& j0, int& i1,
                            int& j1) const {
  if (!(bx0 <= bx1) || !(bz0 <= bz1)) return false;  // NaN too
  i0 = clampCell(std::floor((bx0 - x0) * inv), nx);
  i1 = clampCell(std::floor((bx1 - x0) * inv), nx);
  j0 = clampCell(std::floor((bz0 - z0) * inv), nz);
  j1 = clampCell(std::floor((bz1 - z0) * inv), nz);
  return true;
}

SquareCells* SquareCells::Build(const Square& square, misc::mmf_write& out) {
  // Every listed slot in the square's order, with its grown extent (none for an index its road
  // lacks: the plain walk skips it too).
  std::vector<Extent> extents;
  std::vector<bool> present;
  std::vector<SlotBox> boxes;
  // Plain pointers until they are written into the image.
  struct LinkCopy {
    Box box;
    float width;
    Road* road;
  };
  struct SlotCopy {
    Segment* segment;
    uint32_t link;
    int32_t index;
  };
  std::vector<LinkCopy> links;
  std::vector<SlotCopy> slots;
  double maxLength = 0, maxWidth = 0;
  Extent domain{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (const RoadLink& link : square.links) {
    Road* road = link.road.get();
    const int count = road != nullptr ? road->getSegmentCount() : 0;
    const double grow = road != nullptr ? std::fabs(static_cast<double>(road->width.get())) + kMargin : kMargin;
    if (!std::isfinite(grow) || grow > 1e6) return nullptr;
    links.push_back({link.box.get(), road != nullptr ? road->width.get() : 0.0f, road});
    for (const int32_t i : link.segmentIndices) {
      Extent e{0, 0, 0, 0};
      const bool ok = i >= 0 && i < count;
      slots.push_back({ok ? &road->segments[static_cast<size_t>(i)] : nullptr, static_cast<uint32_t>(links.size() - 1), i});
      if (!ok) {
        boxes.push_back({1, 1, -1, -1});
      } else {
        if (!extentOf(road->segments[static_cast<size_t>(i)], e)) return nullptr;
        // Float bounds that hold the extent (an arc's is a double sum).
        boxes.push_back({std::nextafter(static_cast<float>(e.x0), -INFINITY),
                         std::nextafter(static_cast<float>(e.z0), -INFINITY),
                         std::nextafter(static_cast<float>(e.x1), INFINITY),
                         std::nextafter(static_cast<float>(e.z1), INFINITY)});
        maxWidth = std::max(maxWidth, grow - kMargin);
        maxLength = std::max({maxLength, e.x1 - e.x0, e.z1 - e.z0});
        e = {e.x0 - grow, e.z0 - grow, e.x1 + grow, e.z1 + grow};
        domain = {std::min(domain.x0, e.x0), std::min(domain.z0, e.z0), std::max(domain.x1, e.x1),
                  std::max(domain.z1, e.z1)};
      }
      extents.push_back(e);
      present.push_back(ok);
    }
  }
  const size_t total = extents.size();
  // Cells cover the square and a little around it; the outer cells hold whatever lies beyond.
  const E3::Vector centre = GetSquarePosition(square.square);
  const double half = 0.5 * SQUARE_SIZE + kReach;
  const Extent all = domain;
  domain = {std::max(domain.x0, centre.x - half), std::max(domain.z0, centre.z - half),
            std::min(domain.x1, centre.x + half), std::min(domain.z1, centre.z + half)};
  if (total < static_cast<size_t>(kMinSegments) || !(domain.x0 <= domain.x1) || !(domain.z0 <= domain.z1))
    return nullptr;

  // Square cells of about two segments each (fewer, denser lists read faster than many short
  // ones), at least 20 m; coarser while segments long against their cells would be listed too often.
  const double w = domain.x1 - domain.x0, d = domain.z1 - domain.z0;
  double side = std::max(20.0, std::sqrt(std::max(w * d, 1.0) / (0.5 * static_cast<double>(total))));
  const uint64_t cap = 8 * static_cast<uint64_t>(total) + 4096;
  SquareCells probe;
  std::vector<uint32_t> starts;
  std::vector<CellEntry> list;
  for (;;) {
    const int nx = std::clamp(static_cast<int>(std::ceil(w / side)), 1, kMaxSide);
    const int nz = std::clamp(static_cast<int>(std::ceil(d / side)), 1, kMaxSide);
    const double cellSide = std::max({w / nx, d / nz, 1.0});
    probe.x0 = static_cast<float>(domain.x0);
    probe.z0 = static_cast<float>(domain.z0);
    probe.cell = static_cast<float>(cellSide);
    probe.inv = 1.0f / probe.cell;
    probe.nx = nx;
    probe.nz = nz;
    probe.maxLength = static_cast<float>(maxLength);
    probe.maxWidth = std::nextafter(static_cast<float>(maxWidth), INFINITY);
    probe.bounds = {std::nextafter(static_cast<float>(all.x0), -INFINITY), std::nextafter(static_cast<float>(all.z0), -INFINITY),
                    std::nextafter(static_cast<float>(all.x1), INFINITY), std::nextafter(static_cast<float>(all.z1), INFINITY)};
    if (!std::isfinite(probe.x0) || !std::isfinite(probe.z0) || !std::isfinite(probe.inv) || !(probe.inv > 0))
      return nullptr;
    // Count, then fill: numbers ascend within every cell.
    const size_t cells = static_cast<size_t>(nx) * static_cast<size_t>(nz);
    starts.assign(cells + 1, 0);
    uint64_t refs = 0;
    for (size_t k = 0; k < total && refs <= cap; ++k) {
      int i0, j0, i1, j1;
      if (!present[k]) continue;
      probe.cellRange(extents[k].x0, extents[k].z0, extents[k].x1, extents[k].z1, i0, j0, i1, j1);
      refs += static_cast<uint64_t>(i1 - i0 + 1) * static_cast<uint64_t>(j1 - j0 + 1);
      for (int i = i0; i <= i1 && refs <= cap; ++i)
        for (int j = j0; j <= j1; ++j) ++starts[static_cast<size_t>(i) * static_cast<size_t>(nz) + static_cast<size_t>(j) + 1];
    }
    if (refs > cap) {
      if (cells == 1) return nullptr;  // one cell holds every segment: no better than the plain walk
      side *= 2;
      continue;
    }
    for (size_t k = 0; k < cells; ++k) starts[k + 1] += starts[k];
    list.assign(static_cast<size_t>(refs), CellEntry{});
    std::vector<uint32_t> fill(starts.begin(), starts.end() - 1);
    for (size_t k = 0; k < total; ++k) {
      int i0, j0, i1, j1;
      if (!present[k]) continue;
      probe.cellRange(extents[k].x0, extents[k].z0, extents[k].x1, extents[k].z1, i0, j0, i1, j1);
      for (int i = i0; i <= i1; ++i)
        for (int j = j0; j <= j1; ++j)
          list[fill[static_cast<size_t>(i) * static_cast<size_t>(nz) + static_cast<size_t>(j)]++] =
            CellEntry{static_cast<uint32_t>(k), boxes[k]};
    }
    break;
  }
  // The corner rounded to float moves the cells by far less than the margin; the outer cells
  // reach on to infinity anyway.

  geometry::AlignImage(out);
  auto* c = ::new (out) SquareCells(probe);
  auto store = [&out](misc::vector<uint32_t>& v, const std::vector<uint32_t>& src) {
    geometry::AlignImage(out);
    v.allocate(static_cast<int>(src.size()), out);
    if (!src.empty()) std::copy(src.begin(), src.end(), v.data());
  };
  geometry::AlignImage(out);
  c->links.allocate(static_cast<int>(links.size()), out);
  for (size_t l = 0; l < links.size(); ++l) {
    c->links[l].box = links[l].box;
    c->links[l].width = links[l].width;
    c->links[l].road = links[l].road;
  }
  geometry::AlignImage(out);
  c->slots.allocate(static_cast<int>(slots.size()), out);
  for (size_t k = 0; k < slots.size(); ++k) {
    c->slots[k].segment = slots[k].segment;
    c->slots[k].link = slots[k].link;
    c->slots[k].index = slots[k].index;
  }
  store(c->starts, starts);
  geometry::AlignImage(out);
  c->refs.allocate(static_cast<int>(list.size()), out);
  if (!list.empty()) std::copy(list.begin(), list.end(), c->refs.data());
  return c;
}

}  // namespace roads

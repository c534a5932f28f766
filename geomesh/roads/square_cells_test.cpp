// The cell index answers every query exactly as the plain walk over the listed segments: the same
// network is queried with its index and without it (the header's reference cleared), on cases
// built to break the margins: points on segment ends, on cell corners and edges, at exactly a
// road's width; lines along cell edges and through segment ends; roads of zero, negative and
// wide widths; arcs whose angles leave [0, 2pi); coincident roads (ties); long segments.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <list>
#include <memory>
#include <vector>

#include "geomesh/roads/road_file.h"
#include "geomesh/roads/square_cells.h"
#include "geomesh/roads/test_support.h"
#include "numerix/legacy_rand.h"

namespace roads {
namespace {

struct Net {
  misc::mmf_write image{1};
  lRoadFile* h = nullptr;
  const SquareCellTable* table = nullptr;
  std::vector<std::unique_ptr<Road>> heap;

  Net() { image.Create(nullptr, 64 << 20); }
  ~Net() { image.Release(); }

  Road* add(std::vector<Segment> segs, float width) {
    heap.emplace_back(new Road());
    heap.back()->setSegments(segs.data(), static_cast<int>(segs.size()));
    heap.back()->width = width;
    return heap.back().get();
  }
  void build() {
    h = ::new (image) lRoadFile(lRoadFile::ROADS, "cells");
    std::list<Road*> list;
    for (auto& r : heap) list.push_back(r.get());
    h->Build(list, {}, image);
    h->BuildSquares(image);
    table = h->getSquareCells();
  }
  void plain(bool on) { h->reserved = on ? nullptr : const_cast<SquareCellTable*>(table); }
};

bool same(const PointOnRoad& a, const PointOnRoad& b) {
  return a.road == b.road && a.segment == b.segment && std::memcmp(&a.param, &b.param, 4) == 0 &&
         std::memcmp(&a.point, &b.point, sizeof a.point) == 0;
}

bool notBridge(const Segment& s) { return !s.isBridge(); }

// Every query of the lists, with the index and without it.
void compare(Net& n, const std::vector<E3::Vector>& points, const std::vector<std::pair<E3::Vector, E3::Vector>>& lines,
             int& hitsSeen) {
  const float dists[] = {3.0f, 300.0f, 4000.0f, 1e10f};  // 1e10: every square of the grid
  for (size_t k = 0; k < points.size(); ++k) {
    const E3::Vector p = points[k];
    SCOPED_TRACE(::testing::Message() << "point " << k << " (" << p.x << ", " << p.z << ")");
    PointOnRoad a, b;
    n.plain(false);
    const bool fast = n.h->IsPointOnRoad(p, &a);
    n.plain(true);
    const bool slow = n.h->IsPointOnRoad(p, &b);
    ASSERT_EQ(fast, slow);
    if (fast) {
      ASSERT_TRUE(same(a, b));
    }
    hitsSeen += fast;
    for (size_t di = 0; di < std::size(dists); ++di) {
      const float d0 = dists[di];
      const size_t other = k % 8 == 0 ? 3 : (k % 2 != 0 ? 2 : 0);
      if (di != 1 && di != other) continue;  // 300 m, and one of the others in turn
      for (SegmentFilter f : {static_cast<SegmentFilter>(nullptr), &notBridge}) {
        int sa = -7, sb = -7;
        float da = d0, db = d0;
        n.plain(false);
        const Road* ra = n.h->FindClosestRoad(p, sa, da, f);
        n.plain(true);
        const Road* rb = n.h->FindClosestRoad(p, sb, db, f);
        ASSERT_EQ(ra, rb) << d0;
        ASSERT_EQ(sa, sb) << d0;
        ASSERT_EQ(std::memcmp(&da, &db, 4), 0) << da << " " << db;
      }
    }
  }
  std::vector<PointOnRoad> fa, fb;
  for (size_t k = 0; k < lines.size(); ++k) {
    SCOPED_TRACE(::testing::Message() << "line " << k);
    n.plain(false);
    n.h->SegmentIntersection(lines[k].first, lines[k].second, fa);
    n.plain(true);
    n.h->SegmentIntersection(lines[k].first, lines[k].second, fb);
    ASSERT_EQ(fa.size(), fb.size());
    for (size_t i = 0; i < fa.size(); ++i) ASSERT_TRUE(same(fa[i], fb[i])) << i;
    hitsSeen += static_cast<int>(fa.size());
  }
  n.plain(false);
}

TEST(SquareCells, AnswerAsThePlainWalk) {
  Net n;
  numerix::LegacyRand rnd(3);
  auto unit = [&] { return static_cast<float>(rnd.next()) / 32768.0f; };
  // Square (10, 16) spans x and z in [0, 10000). Random polylines, some across its borders.
  for (int r = 0; r < 60; ++r) {
    std::vector<Segment> segs;
    E3::Vector p(12000 * unit() - 1000, 0, 12000 * unit() - 1000);
    for (int i = 0; i < 8; ++i) {
      const E3::Vector q = p + E3::Vector(600 * unit() - 300, 0, 600 * unit() - 300);
      segs.emplace_back(p, q);
      if (r % 5 == 0) segs.back().SetFlags(Segment::kBridge);
      p = q;
    }
    n.add(segs, r % 7 == 0 ? 0.0f : (r % 11 == 0 ? -8.0f : 6.0f));
  }
  // Along round coordinates and grid lines, a wide road, a long one, a point-like one.
  n.add({Segment(E3::Vector(0, 0, 5000), E3::Vector(10000, 0, 5000))}, 40);
  n.add({Segment(E3::Vector(2500, 0, 0), E3::Vector(2500, 0, 10000))}, 6);
  n.add({Segment(E3::Vector(2500, 0, 0), E3::Vector(2500, 0, 10000))}, 6);  // coincident: ties
  n.add({Segment(E3::Vector(-30000, 0, 100), E3::Vector(40000, 0, 9900))}, 6);
  n.add({Segment(E3::Vector(7000, 0, 7000), E3::Vector(7000, 0, 7000))}, 6);
  // Arcs, with angles inside and outside [0, 2pi), inverted too.
  n.add({testing::arc(0.5f, 2.5f, E3::Vector(6000, 0, 3000), 800, false),
         testing::arc(5.5f, 7.0f, E3::Vector(3000, 0, 7000), 600, false),
         testing::arc(-1.0f, 1.0f, E3::Vector(8000, 0, 8000), 400, true),
         testing::arc(6.0f, 0.5f, E3::Vector(1500, 0, 1500), 300, false)},
        5);
  n.build();
  ASSERT_NE(n.table, nullptr);
  const misc::ptr<Square>* slot = n.h->getSquare(intpoint(10, 16));
  const SquareCells* c = n.table->cells[static_cast<size_t>(slot - n.h->squares.data())].get();
  ASSERT_NE(c, nullptr);
  EXPECT_GT(c->nx * c->nz, 16);
  RoadFileFault fault;
  ASSERT_TRUE(lRoadFile::Verify(n.image.getBase(), static_cast<size_t>(n.image.getUsed()), &fault)) << fault.what;

  std::vector<E3::Vector> points;
  std::vector<std::pair<E3::Vector, E3::Vector>> lines;
  // Segment ends, and points at exactly the road's width beside them, along x and z.
  int every = 0;
  for (const auto& road : n.h->roads) {
    const float w = std::fabs(road.width.get());
    for (const Segment& s : road.segments) {
      if (every++ % 8 != 0 && !s.IsArc()) continue;
      for (const E3::Vector e : {s.getStartPoint(), s.getEndPoint(), s.getPointByParam(0.5f)}) {
        points.push_back(e);
        points.push_back(e + E3::Vector(w, 0, 0));
        points.push_back(e - E3::Vector(0, 0, w));
        points.push_back(e + E3::Vector(w * 0.70710678f, 0, w * 0.70710678f));
      }
      lines.emplace_back(s.getStartPoint(), s.getEndPoint() + E3::Vector(3, 0, -2));
    }
  }
  // Cell corners and edges, and lines along them.
  for (int i = 0; i <= c->nx; i += 4) {
    for (int j = 0; j <= c->nz; j += 4) {
      const float x = c->x0 + static_cast<float>(i) * c->cell, z = c->z0 + static_cast<float>(j) * c->cell;
      points.emplace_back(x, 0, z);
      points.emplace_back(x, 0, z + c->cell / 2);
    }
    const float x = c->x0 + static_cast<float>(i) * c->cell;
    lines.emplace_back(E3::Vector(x, 0, c->z0 - 100), E3::Vector(x, 0, c->z0 + 11000));
    lines.emplace_back(E3::Vector(c->x0 - 50, 0, c->z0 + static_cast<float>(i) * c->cell),
                       E3::Vector(c->x0 + 12000, 0, c->z0 + static_cast<float>(i) * c->cell));
  }
  // Random points and lines of 1 and 10 km; degenerate and far lines; NaN.
  for (int k = 0; k < 120; ++k) points.emplace_back(12000 * unit() - 1000, 0, 12000 * unit() - 1000);
  for (int k = 0; k < 100; ++k) {
    const E3::Vector a(12000 * unit() - 1000, 0, 12000 * unit() - 1000);
    const float h = 6.2831853f * unit(), len = k % 2 ? 1000.0f : 10000.0f;
    lines.emplace_back(a, a + E3::Vector(len * std::sin(h), 0, len * std::cos(h)));
  }
  lines.emplace_back(E3::Vector(2500, 0, 300), E3::Vector(2500, 0, 300));
  lines.emplace_back(E3::Vector(-1e9f, 0, 5000), E3::Vector(1e9f, 0, 5001));
  points.emplace_back(-5e6f, 0, 5000);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  points.emplace_back(nan, 0, 100);
  lines.emplace_back(E3::Vector(nan, 0, 0), E3::Vector(100, 0, 100));

  int hits = 0;
  compare(n, points, lines, hits);
  EXPECT_GT(hits, 500);  // the cases reach roads
}

// Squares with few listed segments keep no cells; long segments get coarse ones.
TEST(SquareCells, FewAndLongSegments) {
  Net n;
  for (int r = 0; r < 3; ++r) n.add({Segment(E3::Vector(100.0f * r, 0, 100), E3::Vector(100.0f * r, 0, 900))}, 6);
  // Square (11, 16): a hundred diagonals across the whole square.
  for (int r = 0; r < 100; ++r)
    n.add({Segment(E3::Vector(10000 + 5.0f * r, 0, 100), E3::Vector(19990 - 5.0f * r, 0, 9900))}, 6);
  n.build();
  ASSERT_NE(n.table, nullptr);
  const misc::ptr<Square>* few = n.h->getSquare(intpoint(10, 16));
  EXPECT_EQ(n.table->cells[static_cast<size_t>(few - n.h->squares.data())].get(), nullptr);
  // Segments as long as the square: coarse cells, each listing many of them.
  const misc::ptr<Square>* crossed = n.h->getSquare(intpoint(11, 16));
  const SquareCells* c = n.table->cells[static_cast<size_t>(crossed - n.h->squares.data())].get();
  ASSERT_NE(c, nullptr);
  EXPECT_LE(c->refs.count(), 8 * 100 + 4096);
  std::vector<E3::Vector> points = {E3::Vector(100, 0, 500), E3::Vector(15000, 0, 5000)};
  std::vector<std::pair<E3::Vector, E3::Vector>> lines = {{E3::Vector(0, 0, 500), E3::Vector(19000, 0, 5000)}};
  int hits = 0;
  compare(n, points, lines, hits);
  EXPECT_GT(hits, 10);
}

}  // namespace
}  // namespace roads

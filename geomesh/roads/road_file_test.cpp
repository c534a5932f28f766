#include "geomesh/roads/road_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "geomesh/frame/grid.h"
#include "geomesh/roads/angles.h"
#include "geomesh/roads/test_support.h"
#include "misc/mmf_write.h"

namespace roads {
namespace {

using testing::Near;

struct RoadDef {
  std::vector<E3::Vector> points;
  float width;
  uint32_t flags;
};

// A network image built without alignment: header at 0, every other record where it falls.
// The square index lists each segment in every square of the rectangle its end squares span.
class Network {
 public:
  explicit Network(const std::vector<RoadDef>& defs) : image_(1) {
    image_.Create(nullptr, 8 << 20);
    file_ = ::new (image_) lRoadFile(lRoadFile::ROADS, "test network");
    image_.AllocateBlock(1);
    file_->roads.allocate(static_cast<int>(defs.size()), image_);
    std::map<intpoint, std::map<int, std::set<int>>> content;
    for (size_t r = 0; r < defs.size(); ++r) {
      Road& road = file_->roads[r];
      const RoadDef& s = defs[r];
      const int n = static_cast<int>(s.points.size()) - 1;
      road.segments.allocate(n, image_);
      for (int i = 0; i < n; ++i) {
        Segment seg(s.points[static_cast<size_t>(i)], s.points[static_cast<size_t>(i) + 1]);
        seg.flags = s.flags;
        road.segments[static_cast<size_t>(i)] = seg;
        const intpoint a = GetAbsoluteSquare(seg.getStartPoint().x, seg.getStartPoint().z, nullptr);
        const intpoint b = GetAbsoluteSquare(seg.getEndPoint().x, seg.getEndPoint().z, nullptr);
        for (int x = std::min(a.x, b.x); x <= std::max(a.x, b.x); ++x)
          for (int y = std::min(a.y, b.y); y <= std::max(a.y, b.y); ++y)
            content[intpoint(x, y)][static_cast<int>(r)].insert(i);
      }
      road.width = s.width;
      road.CalcLength();
      road.BuildBox();
    }
    intpoint lo = content.begin()->first, hi = lo;
    for (const auto& [sq, links] : content) {
      lo = intpoint(std::min(lo.x, sq.x), std::min(lo.y, sq.y));
      hi = intpoint(std::max(hi.x, sq.x), std::max(hi.y, sq.y));
    }
    hi = intpoint(hi.x + 1, hi.y + 1);
    file_->minSquare = lo;
    file_->maxSquare = hi;
    file_->squares.allocate((hi.x - lo.x) * (hi.y - lo.y), image_);
    for (const auto& [sq, links] : content) {
      Square* square = ::new (image_) Square();
      square->square = sq;
      square->links.allocate(static_cast<int>(links.size()), image_);
      size_t k = 0;
      for (const auto& [r, segs] : links) {
        RoadLink& link = square->links[k++];
        link.road = &file_->roads[static_cast<size_t>(r)];
        link.segmentIndices.allocate(static_cast<int>(segs.size()), image_);
        link.segmentBits.allocate(link.road->getSegmentCount(), &image_);
        size_t j = 0;
        for (int i : segs) {
          link.segmentIndices[j++] = i;
          link.segmentBits.set(i);
        }
        link.BuildBox();
      }
      *file_->getSquare(sq) = square;
    }
  }

  lRoadFile& file() { return *file_; }
  Road& road(int i) { return file_->roads[static_cast<size_t>(i)]; }
  misc::mmf_write& image() { return image_; }

 private:
  misc::mmf_write image_;
  lRoadFile* file_;
};

// Square (10, 16) covers x and z in [0, 10000).
const std::vector<RoadDef> kRoads = {
    // Along z at x = 5000, through squares (10, 16) and (10, 17).
    {{E3::Vector(5000, 0, 2000), E3::Vector(5000, 0, 9000), E3::Vector(5000, 0, 12000)}, 6, 0},
    // Along x at z = 3000, a bridge.
    {{E3::Vector(1000, 0, 3000), E3::Vector(9000, 0, 3000)}, 4, Segment::kBridge},
    // Parallel to the first, 20 m away.
    {{E3::Vector(5020, 0, 2000), E3::Vector(5020, 0, 8000)}, 6, 0},
};

TEST(RoadFile, HeaderAndGrid) {
  Network net(kRoads);
  lRoadFile& f = net.file();
  EXPECT_EQ(std::memcmp(f.magic, "rn2 ", 4), 0);
  EXPECT_EQ(f.version.get(), 1);
  EXPECT_EQ(f.roadType.get(), lRoadFile::ROADS);
  EXPECT_STREQ(f.name, "test network");
  EXPECT_EQ(f.superficial.get(), nullptr);
  EXPECT_EQ(f.minSquare.get(), intpoint(10, 16));
  EXPECT_EQ(f.maxSquare.get(), intpoint(11, 18));
  EXPECT_NE(reinterpret_cast<uintptr_t>(&net.road(0)) % 4, 0u);  // records at odd addresses
  EXPECT_EQ(f.getSquare(intpoint(10, 17)), f.squares.data() + 1);
  EXPECT_EQ(f.getSquare(intpoint(11, 16)), nullptr);  // the upper bound is excluded
  EXPECT_EQ(f.getSquare(intpoint(10, 18)), nullptr);
  EXPECT_EQ(f.getSquare(intpoint(9, 16)), nullptr);
  const Square* sq = f.getSquare(intpoint(10, 16))->get();
  ASSERT_NE(sq, nullptr);
  ASSERT_EQ(sq->links.count(), 3);
  EXPECT_EQ(sq->links[0].road.get(), &net.road(0));
  EXPECT_TRUE(sq->links[0].segmentBits.test(0));
  EXPECT_TRUE(sq->links[0].segmentBits.test(1));  // listed where its end squares span
  EXPECT_FALSE(sq->links[0].segmentBits.test(2));

  // Bounds far apart: the slot index needs 64 bits, and lies past the grid array.
  f.minSquare = intpoint(-32768, -32768);
  f.maxSquare = intpoint(32767, 32767);
  EXPECT_EQ(f.getSquare(intpoint(32766, 32766)), nullptr);

  char longName[200];
  std::memset(longName, 'n', sizeof longName);
  longName[199] = 0;
  lRoadFile* h = ::new (net.image()) lRoadFile(lRoadFile::AIRWAYS, longName);
  EXPECT_EQ(std::string(h->name, 128), std::string(128, 'n'));
  EXPECT_EQ(h->roads.count(), 0);
  EXPECT_EQ(h->getSquare(intpoint(0, 0)), nullptr);
}

TEST(RoadFile, PointOnRoadThroughSquares) {
  Network net(kRoads);
  lRoadFile& f = net.file();
  PointOnRoad por;
  ASSERT_TRUE(f.IsPointOnRoad(E3::Vector(5003, 0, 5000), &por));
  EXPECT_EQ(por.road, &net.road(0));
  EXPECT_EQ(por.segment, 0);
  EXPECT_EQ(por.param, 0.5f);
  ASSERT_TRUE(f.IsPointOnRoad(E3::Vector(5000, 0, 10000), &por));  // on the square border
  EXPECT_EQ(por.segment, 1);
  EXPECT_TRUE(f.IsPointOnRoad(E3::Vector(7000, 0, 3002), nullptr));
  EXPECT_FALSE(f.IsPointOnRoad(E3::Vector(5010, 0, 5000), nullptr));
  EXPECT_FALSE(f.IsPointOnRoad(E3::Vector(-5000, 0, 5000), &por));    // outside the grid
  EXPECT_FALSE(f.IsPointOnRoad(E3::Vector(15000, 0, 15000), nullptr));  // outside the grid

  // A damaged link: indices its road does not have are skipped.
  Square* sq = f.getSquare(intpoint(10, 16))->get();
  sq->links[0].segmentIndices[0] = 7;
  sq->links[0].segmentIndices[1] = -3;
  EXPECT_FALSE(sq->IsPointOnRoad(E3::Vector(5003, 0, 5000), nullptr));
}

bool notBridge(const Segment& s) { return !s.isTunnelOrBridge(); }

TEST(RoadFile, ClosestRoad) {
  Network net(kRoads);
  const Square* sq = net.file().getSquare(intpoint(10, 16))->get();
  int seg = -1;
  float dist = 100;
  EXPECT_EQ(sq->FindClosestRoad(E3::Vector(5005, 0, 4000), seg, dist, nullptr), &net.road(0));
  EXPECT_FLOAT_EQ(dist, 5);
  EXPECT_EQ(seg, 0);
  dist = 100;  // exactly between the two parallel roads: the later one wins the tie
  EXPECT_EQ(sq->FindClosestRoad(E3::Vector(5010, 0, 4000), seg, dist, nullptr), &net.road(2));
  dist = 100;  // the bridge is nearer, but filtered out
  EXPECT_EQ(sq->FindClosestRoad(E3::Vector(3000, 0, 3001), seg, dist, nullptr), &net.road(1));
  dist = 100;
  EXPECT_EQ(sq->FindClosestRoad(E3::Vector(3000, 0, 3001), seg, dist, notBridge), nullptr);
  EXPECT_FLOAT_EQ(dist, 100);
  dist = 2000;
  EXPECT_EQ(sq->FindClosestRoad(E3::Vector(3000, 0, 3001), seg, dist, notBridge), &net.road(0));
}

TEST(RoadFile, LineCrossingsPerSquare) {
  Network net(kRoads);
  lRoadFile& f = net.file();
  std::vector<PointOnRoad> out(5);
  // Both points in one square: that square only, though the crossed segment is listed in two.
  EXPECT_EQ(f.SegmentIntersection(E3::Vector(4000, 0, 6000), E3::Vector(6000, 0, 6000), out), 2);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].road, &net.road(0));
  EXPECT_EQ(out[1].road, &net.road(2));
  EXPECT_TRUE(Near(out[0].GetPoint(), E3::Vector(5000, 0, 6000), 1e-2f));
  // Spanning two squares: the segment listed in both is found once per square.
  EXPECT_EQ(f.SegmentIntersection(E3::Vector(4000, 0, 9500), E3::Vector(6000, 0, 10500), out), 2);
  EXPECT_EQ(out[0].segment, out[1].segment);
  // Far outside the grid, and across the whole of it.
  EXPECT_EQ(f.SegmentIntersection(E3::Vector(-1e9f, 0, 5000), E3::Vector(-1e9f + 1, 0, 5000), out), 0);
  EXPECT_EQ(f.SegmentIntersection(E3::Vector(-1e6f, 0, 5000), E3::Vector(1e6f, 0, 5000), out), 2);
}

}  // namespace
}  // namespace roads

namespace roads {
namespace {

// Points within the width of a road but outside its end points' box: beside a road along a
// grid axis, beyond a road's end, on an arc's bulge.
TEST(RoadFile, OnRoadBesideTheEndPointBox) {
  Network net(kRoads);
  Square* sq = net.file().getSquare(intpoint(10, 16))->get();
  EXPECT_TRUE(sq->IsPointOnRoad(E3::Vector(4995, 0, 5000), nullptr));
  EXPECT_TRUE(sq->IsPointOnRoad(E3::Vector(5020, 0, 1997), nullptr));
  // An arc bulging past its ends: a half circle about (3000, 6000).
  Road& r = net.road(1);
  Segment bend = testing::arc(static_cast<float>(3 * kPi / 2), static_cast<float>(kPi / 2),
                              E3::Vector(3000, 0, 6000), 500, false);
  r.segments[0] = bend;
  sq->links[1].BuildBox();
  EXPECT_TRUE(sq->IsPointOnRoad(E3::Vector(3000, 0, 6500), nullptr));  // heading 0: the bulge
  EXPECT_FALSE(sq->IsPointOnRoad(E3::Vector(3000, 0, 5500), nullptr));
}

}  // namespace
}  // namespace roads

/*
 * Tests roads::Road, its end anchors, positions along it (PointOnRoad), junctions (Crossroad) and
 * how these records behave inside a misc::mmf_write image. Most tests build roads with the testing
 * helpers makeRoad, polyline and arc, or with mixedRoad below. They check lengths, cuts,
 * reversals, joins, edits, projections and generated geometry against hand-worked numbers or
 * against a brute-force recomputation. The image tests pin two rules: fields read correctly at odd
 * addresses, and arrays inside an image may shrink in place but throw misc::error when they would
 * have to grow. Geometry builders that refuse must leave the image's fill mark unchanged.
 */
#include "geomesh/roads/road.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <list>
#include <memory>
#include <vector>

#include "geomesh/geometry/geometry_source.h"
#include "geomesh/roads/angles.h"
#include "geomesh/roads/test_support.h"
#include "misc/error.h"
#include "misc/mmf_write.h"
#include "numerix/legacy_rand.h"

namespace roads {
namespace {

using testing::arc;
using testing::JointsClosed;
using testing::makeRoad;
using testing::Near;
using testing::polyline;

// Used as a param in the ordering test and as a coordinate in the exact-distance test.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A road of lines and arcs: straight, a right-hand bend, straight, a left-hand bend.
std::unique_ptr<Road> mixedRoad() {
  // Climbs 5 in y over 200 in z, so its length is a little over 200. The queries near z = -100
  // land at its middle.
  Segment a(E3::Vector(0, 0, -200), E3::Vector(0, 5, 0));
  Segment bend = arc(static_cast<float>(3 * kPi / 2), 0, E3::Vector(50, 0, 0), 50, false, 5, 6);
  Segment b(bend.getEndPoint(), bend.getEndPoint() + E3::Vector(150, 0, 0));
  Segment bend2;
  bend2.startPoint = b.getEndPoint();
  bend2.endPoint = b.getEndPoint() + E3::Vector(0, 2, 0);
  // A bend built from its start point, start direction +x, the +z axis and radius 30, instead of
  // from angles like the first bend.
  bend2.BuildArc(b.getEndPoint(), E3::Vector(1, 0, 0), E3::Vector(0, 0, 1), 30);
  return makeRoad({a, bend, b, bend2});
}

// AllocateBlock(1) shifts everything after it off 4-byte alignment, so every field accessor below
// must read and write at odd addresses.
TEST(RoadRecords, FieldsAtAnyAlignment) {
  misc::mmf_write image(1);
  image.Create(nullptr, 1 << 20);
  image.AllocateBlock(1);  // everything after this lies at odd offsets
  auto& roads = *::new (image) misc::vector<Road>();
  roads.allocate(3, image);
  ASSERT_EQ(roads.count(), 3);
  int32_t prefix;
  // The vector stores its count as a 32-bit prefix just before its data; memcpy reads it without
  // assuming alignment.
  std::memcpy(&prefix, reinterpret_cast<char*>(roads.data()) - 4, 4);
  EXPECT_EQ(prefix, 3);
  for (int i = 0; i < 3; ++i) {
    Road& r = roads[static_cast<size_t>(i)];
    // A road placed in the image already has anchors that point back to it and know which end they
    // are.
    EXPECT_EQ(r.start.getRoad(), &r);
    EXPECT_TRUE(r.start.isStart());
    EXPECT_TRUE(r.end.isEnd());
    r.width = 4.5f + i;
    r.type = 0x12000001u;
    const Segment segs[2] = {Segment(E3::Vector(0, 0, 0), E3::Vector(30, 0, 40)),
                             Segment(E3::Vector(30, 0, 40), E3::Vector(30, 0, 100))};
    r.segments.allocate(2, image);
    std::copy(segs, segs + 2, r.segments.data());
    // The segments are 50 long (30 across, 40 up) and 60 long, so the road is 110 long.
    r.CalcLength();
    r.BuildBox();
  }
  const Road& r = roads[1];
  // Proves this road really sits at an unaligned address, so the checks below exercise the
  // unaligned path.
  EXPECT_NE(reinterpret_cast<uintptr_t>(&r) % 4, 0u);
  EXPECT_EQ(r.width.get(), 5.5f);
  EXPECT_EQ(r.type.get(), 0x12000001u);
  EXPECT_FLOAT_EQ(r.getLength(), 110);
  EXPECT_EQ(r.getBox().max.z, 100);
  EXPECT_TRUE(Near(r.getPoint(1), E3::Vector(30, 0, 40), 0));
  // 60 along the road is past the first segment's 50, so it lands 10 into the 60-long second
  // segment, at (30, 0, 50).
  PointOnRoad p(const_cast<Road*>(&r), 60.0f);
  EXPECT_EQ(p.segment, 1);
  EXPECT_TRUE(Near(p.GetPoint(), E3::Vector(30, 0, 50), 1e-4f));

  auto& crosses = *::new (image) misc::vector<Crossroad>();
  crosses.allocate(2, image);
  Crossroad& c = crosses[1];
  c.crossKind = 2u;
  cPosition pos;
  pos.p = E3::Vector(1, 2, 3);
  c.position = pos;
  EXPECT_TRUE(Near(c.position.get().p, E3::Vector(1, 2, 3), 0));
  // A position that only sets p keeps identity axes, so its x axis reads as (1, 0, 0).
  EXPECT_TRUE(Near(c.position.get().x, E3::Vector(1, 0, 0), 0));  // identity by default
  EXPECT_EQ(c.crossType.get(), nullptr);
}

// A heap-made road has zero width and type, an empty name, anchors with no junction, and each
// anchor's opponent is the other end.
TEST(RoadRecords, DefaultsNamesAndCopies) {
  std::unique_ptr<Road> r(new Road());
  EXPECT_EQ(r->width.get(), 0.0f);
  EXPECT_EQ(r->type.get(), 0u);
  EXPECT_EQ(r->name[0], 0);
  EXPECT_EQ(r->start.getCross(), nullptr);
  EXPECT_EQ(r->start.getOponentAnchor(), &r->end);
  EXPECT_EQ(r->end.getOponentAnchor(), &r->start);
  const char* long_name = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";  // 32 characters
  r->SetName(long_name);
  // A name of exactly 32 characters fills the field with no terminator, so it is read with an
  // explicit length.
  EXPECT_EQ(std::string(r->name, 32), long_name);  // no terminator in the record
  r->SetName("M4");
  EXPECT_STREQ(r->name, "M4");

  std::unique_ptr<Crossroad> pa(new Crossroad()), pb(new Crossroad());
  Crossroad &a = *pa, &b = *pb;
  a.crossKind = 7u;
  a.crossFlags = 0x10u;
  a.rotation = 1.25f;
  cPosition pos;
  pos.p = E3::Vector(9, 8, 7);
  a.position = pos;
  // CopyFrom carries over kind, flags, rotation and position.
  b.CopyFrom(a);
  EXPECT_EQ(b.crossKind.get(), 7u);
  EXPECT_EQ(b.crossFlags.get(), 0x10u);
  EXPECT_EQ(b.rotation.get(), 1.25f);
  EXPECT_TRUE(Near(b.position.get().p, pos.p, 0));

  RoadSceneObject none;
  // With no road attached, the scene object yields a PointOnRoad with a null road.
  const PointOnRoad p = none.getPointOnRoad();
  EXPECT_EQ(p.road, nullptr);
}

// An anchor outside any road returns fixed points and tangents, no opponents, and getPOR throws a
// const char*.
TEST(RoadAnchors, WithoutRoadOrJunction) {
  RoadAnchor lost;
  EXPECT_TRUE(Near(lost.getPoint(), E3::Vector(1000, 0, 0), 0));
  EXPECT_TRUE(Near(lost.getTangent(), E3::Vector(1000, 0, 0), 0));
  EXPECT_EQ(lost.getOponentAnchor(), nullptr);
  EXPECT_EQ(lost.getOponentCross(), nullptr);
  bool threw = false;
  try {
    lost.getPOR();
  } catch (const char* text) {
    threw = true;
    EXPECT_STREQ(text, "");
  }
  EXPECT_TRUE(threw);

  auto r = polyline({E3::Vector(0, 0, 0), E3::Vector(0, 0, 10), E3::Vector(10, 0, 10)});
  std::unique_ptr<Crossroad> c(new Crossroad());
  // Only the end gets a junction. The start's opponent is the end, so it sees that junction, while
  // the end's opponent, the start, has none.
  r->end.setCross(c.get());
  EXPECT_EQ(r->start.getOponentCross(), c.get());
  EXPECT_EQ(r->end.getOponentCross(), nullptr);  // a dead end at the start
  EXPECT_TRUE(Near(r->start.getTangent(), E3::Vector(0, 0, 1), 1e-6f));
  // The last segment runs +x, and the end's tangent points back into the road, so it is -x.
  EXPECT_TRUE(Near(r->end.getTangent(), E3::Vector(-1, 0, 0), 1e-6f));  // leaving the end
  EXPECT_TRUE(Near(r->end.getPoint(), E3::Vector(10, 0, 10), 0));
  EXPECT_EQ(r->end.getPOR(), r->getEnd());
  r->type = 0x05000001u;
  // Accepted against 0x050000FF but refused against 0x06000001, which differs in the top byte.
  EXPECT_TRUE(r->start.CheckType(0x050000FFu));
  EXPECT_FALSE(r->start.CheckType(0x06000001u));
}

// Every accessor on a road with no segments returns zero, null or an origin point instead of
// reading past the empty array.
TEST(RoadAccessors, EmptyRoadGivesZeroesAndNulls) {
  std::unique_ptr<Road> r(new Road());
  EXPECT_EQ(r->getSegmentCount(), 0);
  EXPECT_EQ(r->getLength(), 0.0f);
  EXPECT_EQ(r->getSegment(0), nullptr);
  EXPECT_EQ(r->getStartSegment(), nullptr);
  EXPECT_EQ(r->getEndSegment(), nullptr);
  EXPECT_TRUE(Near(r->getStartPoint(), E3::Vector(), 0));
  EXPECT_TRUE(Near(r->getEndPoint(), E3::Vector(), 0));
  EXPECT_TRUE(Near(r->getPoint(3), E3::Vector(), 0));
  EXPECT_TRUE(Near(r->getStartTangent(), E3::Vector(), 0));
  EXPECT_TRUE(Near(r->start.getTangent(), E3::Vector(), 0));
  // The empty road's distance is 1e10, the same starting value the brute-force distance test uses.
  EXPECT_EQ(r->DistanceFromPoint(E3::Vector(1, 2, 3)), 1e10f);
  EXPECT_FALSE(r->IsPointOnRoad(E3::Vector()));

  // Segment 3 does not exist on this road. Projection, length lookup and SetToLength must leave
  // such a point exactly as it was, cached point included.
  PointOnRoad keep(r.get(), 3, 0.25f);
  keep.point = E3::Vector(4, 5, 6);
  PointOnRoad p = keep;
  r->ProjectPoint(E3::Vector(1, 1, 1), p);
  EXPECT_EQ(p, keep);
  r->getPointByLength(5, p);
  EXPECT_EQ(p, keep);
  p.SetToLength(5);
  EXPECT_EQ(p, keep);
  EXPECT_TRUE(Near(p.GetPoint(), E3::Vector(4, 5, 6), 0));  // no segment: the cache stays
  EXPECT_EQ(p.getDistFromBegin(), 0.0f);

  std::vector<E3::Vector> pts;
  // Even with no segments, Approx3d emits one point.
  r->Approx3d(1, pts);
  EXPECT_EQ(pts.size(), 1u);
  misc::mmf_write image(4);
  image.Create(nullptr, 1 << 16);
  EXPECT_EQ(r->BuildMesh(E3::Vector(), 1, nullptr, image), nullptr);
  EXPECT_EQ(r->BuildCenterLine(E3::Vector(), 1, nullptr, image), nullptr);
  EXPECT_FALSE(r->MovePoint(0, E3::Vector(1, 0, 0), 0.5f, true));
  r->RemoveDegradateSegments();
  r->Reverse();
  // Cutting between the ends of an empty road gives a road with no segments.
  std::unique_ptr<Road> cut(r->CutRoad(r->getStart(), r->getEnd()));
  EXPECT_EQ(cut->getSegmentCount(), 0);
  EXPECT_THROW(r->Approx2d(1, pts), const char*);
}

// Each segment's length field holds the running total up to and including that segment, not its
// own length.
TEST(RoadLength, PositionsAlongTheRoad) {
  auto r = mixedRoad();
  const int n = r->getSegmentCount();
  float sum = 0;
  for (int i = 0; i < n; ++i) {
    sum += r->getSegment(i)->getLength();
    EXPECT_FLOAT_EQ(r->getSegment(i)->length.get(), sum);
  }
  // Exactly at the road's length: the last segment at param 1.
  PointOnRoad end(r.get(), r->getLength());
  EXPECT_EQ(end.segment, n - 1);
  EXPECT_EQ(end.param, 1.0f);
  EXPECT_TRUE(Near(end.GetPoint(), r->getEndPoint(), 1e-3f));
  // Lengths beyond either end clamp to param 1 at the end and to segment 0 at param 0.
  PointOnRoad past(r.get(), r->getLength() + 50);
  EXPECT_EQ(past.param, 1.0f);
  PointOnRoad before(r.get(), -5.0f);
  EXPECT_EQ(before.segment, 0);
  EXPECT_EQ(before.param, 0.0f);
  // At a joint: the next segment from its start.
  PointOnRoad joint(r.get(), r->getSegment(0)->length.get());
  EXPECT_EQ(joint.segment, 1);
  EXPECT_NEAR(joint.param, 0.0f, 1e-6f);

  for (float L : {0.0f, 10.0f, 200.0f, 250.0f, 333.0f, r->getLength()}) {
    SCOPED_TRACE(L);
    PointOnRoad p(r.get(), L);
    EXPECT_NEAR(p.getDistFromBegin(), L, 1e-3f);
    PointOnRoad q;
    r->getPointByLength(L, q);
    EXPECT_TRUE(Near(q.GetPoint(), p.GetPoint(), 1e-3f));
    PointOnRoad further(p, 25.0f);
    // The further point is clamped at the road's end, so the distance is min(L + 25, length) - L.
    // At L equal to the length it is 0.
    EXPECT_NEAR(p.getDistanceTo(further), std::min(L + 25, r->getLength()) - L, 1e-3f);
    EXPECT_NEAR(p.getDistanceTo(r->start), L, 1e-3f);
    EXPECT_NEAR(p.getDistanceTo(r->end), r->getLength() - L, 1e-3f);
  }

  // A segment of no length: param 1, not 0/0.
  auto z = polyline({E3::Vector(0, 0, 0), E3::Vector(10, 0, 0), E3::Vector(10, 0, 0), E3::Vector(20, 0, 0)});
  // The middle segment has zero length. Its param must come out as 1, not the NaN of 0/0.
  PointOnRoad p(z.get(), 10.0f);
  EXPECT_FALSE(std::isnan(p.param));
  PointOnRoad q;
  z->getPointByLength(10, q);
  EXPECT_FALSE(std::isnan(q.param));
  EXPECT_TRUE(Near(q.GetPoint(), E3::Vector(10, 0, 0), 1e-5f));
}

// Every ordered pair of marks is cut, including pairs where the second mark comes first. The piece
// then runs reversed, from p0 towards p1.
TEST(RoadRoundTrips, CutReverseAndJoinKeepJointsAndLength) {
  auto r = mixedRoad();
  const float total = r->getLength();
  const float marks[] = {35.0f, 180.0f, 260.0f, 400.0f};
  for (float m0 : marks) {
    for (float m1 : marks) {
      if (m0 == m1) continue;
      SCOPED_TRACE(::testing::Message() << m0 << " .. " << m1);
      PointOnRoad p0(r.get(), m0), p1(r.get(), m1);
      std::unique_ptr<Road> piece(r->CutRoad(p0, p1));
      EXPECT_TRUE(JointsClosed(*piece));
      EXPECT_NEAR(piece->getLength(), std::fabs(m1 - m0), 0.05f);
      EXPECT_TRUE(Near(piece->getStartPoint(), p0.GetPoint(), 1e-2f));  // reversed when m1 < m0
      EXPECT_TRUE(Near(piece->getEndPoint(), p1.GetPoint(), 1e-2f));
    }
  }

  // Cut into three and joined again: the same road.
  PointOnRoad a(r.get(), 100.0f), b(r.get(), 300.0f);
  // The three pieces share cut points, so joining them should rebuild the original road.
  std::unique_ptr<Road> s0(r->CutRoad(r->getStart(), a)), s1(r->CutRoad(a, b)), s2(r->CutRoad(b, r->getEnd()));
  std::unique_ptr<Road> joined(Road::BuildFromList({s0.get(), s1.get(), s2.get()}));
  EXPECT_TRUE(JointsClosed(*joined));
  EXPECT_NEAR(joined->getLength(), total, 0.05f);
  // Positions along the joined road match the original within 2 cm.
  for (float L : {50.0f, 150.0f, 280.0f, 390.0f}) {
    PointOnRoad x(r.get(), L), y(joined.get(), L);
    EXPECT_TRUE(Near(x.GetPoint(), y.GetPoint(), 2e-2f)) << L;
  }

  // Reversed: same length, ends swapped, and the reversed list flags undo it.
  std::unique_ptr<Road> back(r->Copy());
  back->Reverse();
  EXPECT_TRUE(JointsClosed(*back));
  EXPECT_NEAR(back->getLength(), total, 1e-3f);
  EXPECT_TRUE(Near(back->getStartPoint(), r->getEndPoint(), 1e-4f));
  for (float L : {20.0f, 210.0f, 330.0f}) {
    // Distance L from the original start equals distance total - L from the reversed road's start.
    PointOnRoad x(r.get(), L), y(back.get(), total - L);
    EXPECT_TRUE(Near(x.GetPoint(), y.GetPoint(), 1e-2f)) << L;
  }
  std::unique_ptr<Road> again(new Road());
  // The flag true joins the reversed copy backwards, which restores the original direction.
  again->BuildFromList({back.get()}, {true});
  EXPECT_TRUE(Near(again->getStartPoint(), r->getStartPoint(), 1e-4f));
  EXPECT_NEAR(again->getLength(), total, 1e-3f);

  // A stretch replaced by another road.
  std::unique_ptr<Road> detour(Road::BuildLineSeg(a.GetPoint(), b.GetPoint(), 0));
  std::unique_ptr<Road> replaced(r->InsertRoad(a, b, detour.get()));
  EXPECT_TRUE(JointsClosed(*replaced, 2e-2f));
  // Expected length: the first 100, then the detour, then the original's remainder after 300.
  EXPECT_NEAR(replaced->getLength(), 100 + detour->getLength() + (total - 300), 0.05f);
}

// One corner at (0, 0, 100) joins a 100-long segment up z and a 100-long segment along x.
TEST(RoadRoundTrips, CutAtJointsAndPastTheEnd) {
  auto r = polyline({E3::Vector(0, 0, 0), E3::Vector(0, 0, 100), E3::Vector(100, 0, 100)});
  // Both points at the joint, written from either side of it.
  std::unique_ptr<Road> c(r->CutRoad(PointOnRoad(r.get(), 0, 1.0f), PointOnRoad(r.get(), 1, 0.0f)));
  EXPECT_EQ(c->getSegmentCount(), 1);
  EXPECT_NEAR(c->getLength(), 0, 1e-4f);
  // A segment index past the end counts as the road's end.
  std::unique_ptr<Road> d(r->CutRoad(PointOnRoad(r.get(), 0, 0.5f), PointOnRoad(r.get(), 40, 0.3f)));
  EXPECT_NEAR(d->getLength(), 150, 1e-3f);
  EXPECT_TRUE(Near(d->getEndPoint(), E3::Vector(100, 0, 100), 1e-4f));
}

TEST(RoadEditing, DegenerateSegmentsGoButOneStays) {
  // Two sub-metre pieces: one line from start to end remains.
  auto tiny = polyline({E3::Vector(0, 0, 0), E3::Vector(0.3f, 0, 0), E3::Vector(0.6f, 0, 0)});
  EXPECT_TRUE(tiny->IsDegradateSegment(0));
  tiny->RemoveDegradateSegments();
  ASSERT_EQ(tiny->getSegmentCount(), 1);
  EXPECT_TRUE(Near(tiny->getStartPoint(), E3::Vector(0, 0, 0), 0));
  EXPECT_TRUE(Near(tiny->getEndPoint(), E3::Vector(0.6f, 0, 0), 1e-6f));

  // Inside a road: the neighbours meet at the piece's middle; at the ends the road's ends stay.
  auto r = polyline({E3::Vector(0, 0, 0), E3::Vector(0.5f, 0, 0), E3::Vector(50, 0, 0),
                     E3::Vector(50.4f, 0, 0), E3::Vector(50.8f, 0, 0), E3::Vector(100, 0, 0),
                     E3::Vector(100, 0, 0.5f)});
  E3::Vector where;
  // Segment 0 touches the road's start, so the point it collapses to is the start itself.
  ASSERT_TRUE(r->IsDegradateSegment(0, &where));
  EXPECT_TRUE(Near(where, E3::Vector(0, 0, 0), 0));
  // Segment 2 runs from 50 to 50.4 inside the road and collapses to its middle, 50.2.
  ASSERT_TRUE(r->IsDegradateSegment(2, &where));
  EXPECT_TRUE(Near(where, E3::Vector(50.2f, 0, 0), 1e-5f));
  EXPECT_FALSE(r->IsDegradateSegment(1));
  // Of the six segments, only the 49.5- and 49.2-long ones stay. The 0.5-long pieces at both ends
  // and the two 0.4-long pieces go.
  r->RemoveDegradateSegments();
  r->CalcLength();
  EXPECT_EQ(r->getSegmentCount(), 2);
  EXPECT_TRUE(JointsClosed(*r));
  EXPECT_TRUE(Near(r->getStartPoint(), E3::Vector(0, 0, 0), 0));
  EXPECT_TRUE(Near(r->getEndPoint(), E3::Vector(100, 0, 0.5f), 0));
  for (int i = 0; i < r->getSegmentCount(); ++i) EXPECT_FALSE(r->getSegment(i)->IsDegradateSegment());
}

// Heap roads reallocate when an edit needs more room. Roads in an image accept only edits that fit
// their array.
TEST(RoadEditing, ArraysGrowOnTheHeapAndRefuseToInImages) {
  auto big = mixedRoad();
  std::unique_ptr<Road> small(Road::BuildLineSeg(E3::Vector(), E3::Vector(1, 0, 1), 3));
  // A one-segment road copying a four-segment road needs a new array, and its anchors must still
  // point at itself afterwards.
  small->CopyFrom(*big, nullptr);  // larger than its one-segment array: a new array
  EXPECT_EQ(small->getSegmentCount(), big->getSegmentCount());
  EXPECT_EQ(small->start.getRoad(), small.get());
  EXPECT_FLOAT_EQ(small->getLength(), big->getLength());
  // The second copy of big is joined reversed, which gives 2 × 4 segments.
  small->BuildFromList({big.get(), big.get()}, {false, true});
  EXPECT_EQ(small->getSegmentCount(), 2 * big->getSegmentCount());
  const Segment extra[3] = {Segment(big->getEndPoint(), big->getEndPoint() + E3::Vector(0, 0, 10)),
                            Segment(big->getEndPoint() + E3::Vector(0, 0, 10), big->getEndPoint() + E3::Vector(0, 0, 20)),
                            Segment(big->getEndPoint() + E3::Vector(0, 0, 20), big->getEndPoint() + E3::Vector(0, 0, 30))};
  // An insertion index past the end appends: 4 + 3 = 7 segments.
  big->InsertSegments(extra, 3, 1000);  // past the end: appended
  EXPECT_EQ(big->getSegmentCount(), 7);
  EXPECT_TRUE(JointsClosed(*big));

  // A road inside an image: it is filled there, edits that fit stay in place, larger throw.
  misc::mmf_write image(1);
  image.Create(nullptr, 1 << 20);
  image.AllocateBlock(3);
  Road* inImage = ::new (image) Road();
  auto two = polyline({E3::Vector(0, 0, 0), E3::Vector(10, 0, 0), E3::Vector(20, 0, 0)});
  // Copying with the image argument places the segment array in the image, not on the heap.
  inImage->CopyFrom(*two, &image);
  EXPECT_EQ(inImage->getSegmentCount(), 2);
  EXPECT_FALSE(misc::arena::instance().isHeap(inImage->segments.data()));
  auto one = polyline({E3::Vector(0, 0, 0), E3::Vector(5, 0, 0)});
  // One segment fits the two-segment array, so the copy shrinks in place.
  inImage->CopyFrom(*one, nullptr);
  EXPECT_EQ(inImage->getSegmentCount(), 1);
  // Four segments do not fit, so the copy throws and the road keeps its one segment.
  EXPECT_THROW(inImage->CopyFrom(*big, nullptr), misc::error);
  EXPECT_EQ(inImage->getSegmentCount(), 1);
  EXPECT_THROW(inImage->InsertSegments(extra, 3, 0), misc::error);
}

TEST(RoadEditing, MovePointKeepsJointsClosed) {
  struct Move {
    const char* name;
    int vertex;
    E3::Vector to;
    float fraction;
    bool flag;
  };
  // Each move names a vertex of the five-vertex polyline below, including both ends. The fraction
  // and flag values are passed through as given.
  const Move moves[] = {{"inner vertex", 2, E3::Vector(40, 0, 130), 0.2f, false},
                        {"start", 0, E3::Vector(-10, 0, -5), 0.5f, true},
                        {"end", 4, E3::Vector(210, 0, 120), 0.1f, false},
                        {"last inner vertex", 3, E3::Vector(170, 0, 90), 0.1f, false},
                        {"far move", 1, E3::Vector(0, 0, 300), 0.0f, true}};
  for (const Move& m : moves) {
    SCOPED_TRACE(m.name);
    auto r = polyline({E3::Vector(0, 0, 0), E3::Vector(0, 0, 100), E3::Vector(50, 0, 150),
                       E3::Vector(150, 0, 150), E3::Vector(200, 0, 100)});
    ASSERT_TRUE(r->MovePoint(m.vertex, m.to, m.fraction, m.flag));
    EXPECT_TRUE(Near(r->getPoint(m.vertex), m.to, 1e-3f));
    EXPECT_TRUE(JointsClosed(*r));
  }
  auto r = polyline({E3::Vector(0, 0, 0), E3::Vector(0, 0, 100)});
  // This road has vertices 0 and 1 only, so 2 and -1 are refused.
  EXPECT_FALSE(r->MovePoint(2, E3::Vector(), 0.5f, true));
  EXPECT_FALSE(r->MovePoint(-1, E3::Vector(), 0.5f, true));
}

// The first three segments stray at most 0.05 from the line from (0, 0, 0) to (0.05, 0, 30),
// within the 0.5 tolerance, so they merge into one chord.
TEST(RoadPolyline, Approx3dMergesStraightRunsWithinTolerance) {
  // Collinear pieces merge; a bend closes the run; arcs come in pieces.
  auto r = makeRoad({Segment(E3::Vector(0, 0, 0), E3::Vector(0, 0, 10)),
                     Segment(E3::Vector(0, 0, 10), E3::Vector(0, 0, 20)),
                     Segment(E3::Vector(0, 0, 20), E3::Vector(0.05f, 0, 30)),
                     Segment(E3::Vector(0.05f, 0, 30), E3::Vector(20, 0, 40)),
                     arc(static_cast<float>(kPi), static_cast<float>(3 * kPi / 2), E3::Vector(20, 0, 140), 100, false)});
  std::vector<E3::Vector> pts;
  r->Approx3d(0.5f, pts);
  ASSERT_GE(pts.size(), 4u);
  EXPECT_TRUE(Near(pts.front(), r->getStartPoint(), 0));
  EXPECT_TRUE(Near(pts[1], E3::Vector(0.05f, 0, 30), 0));  // three pieces in one
  // The fourth segment turns, so the run ends at its end, (20, 0, 40), where the arc starts.
  EXPECT_TRUE(Near(pts[2], E3::Vector(20, 0, 40), 1e-4f));  // the arc's start closes the run
  EXPECT_TRUE(Near(pts.back(), r->getEndPoint(), 1e-2f));
  // Every polyline point lies on the road, and the road within tolerance of the polyline.
  for (const E3::Vector& p : pts) EXPECT_LT(r->DistanceFromPoint(p), 1e-2f);
  auto line = std::unique_ptr<Road>(new Road());
  std::vector<Segment> chords;
  for (size_t i = 0; i + 1 < pts.size(); ++i) chords.emplace_back(pts[i], pts[i + 1]);
  line->setSegments(chords.data(), static_cast<int>(chords.size()));
  // Samples 201 positions along the road. Each must lie within the tolerance of the chord
  // polyline, so merging never cuts a corner by more than 0.5.
  for (int k = 0; k <= 200; ++k) {
    PointOnRoad p(r.get(), r->getLength() * k / 200);
    EXPECT_LE(line->DistanceFromPoint(p.GetPoint()), 0.5f + 1e-3f);
  }
}

TEST(RoadDrawables, MeshAndCentreLine) {
  auto r = mixedRoad();
  misc::mmf_write image(1);
  image.Create(nullptr, 4 << 20);
  const E3::Vector origin(10, 0, 10);
  // The centre line has one vertex per Approx3d point, shifted by origin, and one line per pair of
  // neighbours.
  geometry::GeometryItem* line = r->BuildCenterLine(origin, 1, nullptr, image);
  ASSERT_NE(line, nullptr);
  std::vector<E3::Vector> pts;
  r->Approx3d(1, pts);
  const geometry::GeometrySource* ls = line->source.get();
  ASSERT_EQ(ls->verts.count(), static_cast<int>(pts.size()));
  EXPECT_EQ(ls->lines.count(), static_cast<int>(pts.size()) - 1);
  EXPECT_TRUE(Near(ls->verts[0], pts[0] - origin, 0));

  geometry::GeometryItem* mesh = r->BuildMesh(origin, 1, nullptr, image);
  ASSERT_NE(mesh, nullptr);
  const geometry::GeometrySource* ms = mesh->source.get();
  // The mesh has two vertices per polyline point, one at each edge, and two faces per interval.
  ASSERT_EQ(ms->verts.count(), 2 * static_cast<int>(pts.size()));
  EXPECT_EQ(ms->faces.count(), 2 * (static_cast<int>(pts.size()) - 1));
  EXPECT_EQ(mesh->faceCount, ms->faces.count());
  for (int i = 0; i < ms->verts.count(); i += 2) {
    const E3::Vector a = ms->verts[static_cast<size_t>(i)], b = ms->verts[static_cast<size_t>(i) + 1];
    EXPECT_NEAR((a - b).norma(), 10, 1e-3f);  // 10 wide
    // Each pair sits 10 apart and is centred on the polyline point, and u runs 0 to 1 across the
    // width.
    EXPECT_TRUE(Near((a + b) * 0.5f, pts[static_cast<size_t>(i / 2)] - origin, 1e-3f));
    EXPECT_EQ(ms->tverts[0][static_cast<size_t>(i)].u, 0.0f);
    EXPECT_EQ(ms->tverts[0][static_cast<size_t>(i) + 1].u, 1.0f);
  }
  // v grows by 0.01 per unit of length, so the last pair's v is 0.01 times the road's length.
  EXPECT_NEAR(ms->tverts[0][static_cast<size_t>(ms->verts.count()) - 1].v, 0.01f * r->getLength(), 0.05f);

  // Repeated points, a U-turn and a road starting without direction: no NaN vertex.
  auto odd = makeRoad({Segment(E3::Vector(0, 0, 0), E3::Vector(0, 0, 0)),
                       Segment(E3::Vector(0, 0, 0), E3::Vector(0, 0, 50)),
                       Segment(E3::Vector(0, 0, 50), E3::Vector(0, 0, 50)),
                       Segment(E3::Vector(0, 0, 50), E3::Vector(0, 0, 10)),
                       Segment(E3::Vector(0, 0, 10), E3::Vector(0, 9, 10))});
  geometry::GeometryItem* m2 = odd->BuildMesh(E3::Vector(), 1, nullptr, image);
  ASSERT_NE(m2, nullptr);
  for (const E3::Vector& v : m2->source->verts) {
    EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
  }
}

TEST(RoadDrawables, RefuseIndicesThatWouldWrap) {
  // 40000 points: 16-bit indices would wrap.
  std::unique_ptr<Road> r(new Road());
  std::vector<Segment> segs;
  // Consecutive segments alternate between rising and falling at 45 degrees, so no run is straight
  // and Approx3d keeps all 40001 points.
  for (int i = 0; i < 40000; ++i)
    segs.emplace_back(E3::Vector(i * 10.0f, 0, (i % 2) * 10.0f), E3::Vector((i + 1) * 10.0f, 0, ((i + 1) % 2) * 10.0f));
  r->setSegments(segs.data(), static_cast<int>(segs.size()));
  r->CalcLength();
  misc::mmf_write image(4);
  image.Create(nullptr, 16 << 20);
  const int used = image.getUsed();
  EXPECT_THROW(r->BuildCenterLine(E3::Vector(), 0.1f, nullptr, image), misc::error);
  EXPECT_THROW(r->BuildMesh(E3::Vector(), 0.1f, nullptr, image), misc::error);
  // Both builders throw before writing, so the image's fill mark is unchanged.
  EXPECT_EQ(image.getUsed(), used);  // nothing written
}

// The junction order: every anchor's heading, sorted, ties in the given order.
TEST(Junctions, AnchorsOrderedByHeading) {
  const E3::Vector c(100, 0, 100);
  struct Arm {
    E3::Vector far;
    bool leaving;  // the road starts at the junction
  };
  const Arm arms[] = {{E3::Vector(100, 0, 200), true},    {E3::Vector(200, 0, 100), false},
                      {E3::Vector(0, 0, 100), true},      {E3::Vector(100, 0, 0), false},
                      {E3::Vector(100, 0, 250), false},   // the same heading as the first: a tie
                      {E3::Vector(150, 0, 150), true},    {E3::Vector(100, 5, 100), true},  // no direction
                      {E3::Vector(40, 0, 160), false}};
  std::vector<std::unique_ptr<Road>> roads;
  std::vector<RoadAnchor*> anchors;
  for (const Arm& a : arms) {
    roads.push_back(a.leaving ? polyline({c, a.far}) : polyline({a.far, c}));
    anchors.push_back(a.leaving ? &roads.back()->start : &roads.back()->end);
  }
  // Brute force: headings from the geometry, stable order.
  std::vector<std::pair<double, size_t>> want;
  // Heading is atan2(x, z) folded into [0, 2π): +z is 0 and +x is π/2. An arm with no ZX offset
  // gets 0.
  for (size_t i = 0; i < std::size(arms); ++i) {
    const E3::Vector d = arms[i].far - c;
    const double h = d.length2_ZX() > 0 ? std::fmod(std::atan2(d.x, d.z) + kTwoPi, kTwoPi) : 0;
    want.emplace_back(h, i);
  }
  std::stable_sort(want.begin(), want.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first - 1e-6; });
  std::unique_ptr<Crossroad> owned(new Crossroad());
  Crossroad& cross = *owned;
  cross.InitRoadAnchors(anchors.data(), static_cast<int>(anchors.size()), nullptr);
  ASSERT_EQ(cross.anchors.count(), static_cast<int>(anchors.size()));
  for (size_t k = 0; k < want.size(); ++k) {
    EXPECT_EQ(cross.anchors[k].get(), anchors[want[k].second]) << k;
    EXPECT_EQ(cross.getAnchorIndex(anchors[want[k].second]), static_cast<int>(k));
    // InitRoadAnchors also points every anchor's junction at this crossroad.
    EXPECT_EQ(anchors[k]->getCross(), owned.get());
  }
  EXPECT_EQ(cross.getAnchorIndex(nullptr), -1);
  EXPECT_EQ(AnchorAngle(*anchors[6]), 0.0f);

  // Again with fewer fits the array; more throws and changes nothing.
  cross.InitRoadAnchors(anchors.data(), 3, nullptr);
  EXPECT_EQ(cross.anchors.count(), 3);
  EXPECT_THROW(cross.InitRoadAnchors(anchors.data(), 4, nullptr), misc::error);
  EXPECT_EQ(cross.anchors.count(), 3);
  // The anchors were allocated with a null image, so they live on the heap and are freed here.
  cross.anchors.freeHeap();
}

TEST(PointOnRoadOrder, NaNParamsSortLastAndStably) {
  std::vector<PointOnRoad> v = {PointOnRoad(nullptr, 1, kNaN), PointOnRoad(nullptr, 1, 0.5f),
                                PointOnRoad(nullptr, 0, kNaN), PointOnRoad(nullptr, 1, 0.2f),
                                PointOnRoad(nullptr, 0, 0.9f), PointOnRoad(nullptr, 1, kNaN)};
  v[0].point.x = 1;
  v[5].point.x = 2;
  // The expected order is segment first, then param, with NaN params after all finite ones on the
  // same segment. Equal NaNs keep their order, which point.x tracks.
  std::stable_sort(v.begin(), v.end());
  EXPECT_EQ(v[0].param, 0.9f);
  EXPECT_TRUE(std::isnan(v[1].param));
  EXPECT_EQ(v[2].param, 0.2f);
  EXPECT_EQ(v[3].param, 0.5f);
  EXPECT_EQ(v[4].point.x, 1);
  EXPECT_EQ(v[5].point.x, 2);
  // Equal positions on two roads: neither before the other, yet not equal.
  auto r1 = polyline({E3::Vector(), E3::Vector(1, 0, 0)}), r2 = polyline({E3::Vector(), E3::Vector(1, 0, 0)});
  const PointOnRoad a(r1.get(), 0, 0.5f), b(r2.get(), 0, 0.5f);
  // Points on different roads are unordered and also unequal, so sorting mixed roads treats them
  // as equivalent without merging them.
  EXPECT_FALSE(a < b);
  EXPECT_FALSE(b < a);
  EXPECT_NE(a, b);
}

TEST(RoadQueries, ProjectionDistanceAndIntersections) {
  auto r = mixedRoad();
  PointOnRoad p;
  // (10, 0, -100) projects to the middle of the first segment.
  r->ProjectPoint(E3::Vector(10, 0, -100), p);
  EXPECT_EQ(p.road, r.get());
  EXPECT_EQ(p.segment, 0);
  EXPECT_NEAR(p.param, 0.5f, 1e-5f);
  EXPECT_NEAR(r->DistanceFromPoint(E3::Vector(10, 0, -100)), 10, 1e-4f);
  // An offset of 4 from the axis is on the road and 6 is not, consistent with the 10-wide mesh
  // above.
  EXPECT_TRUE(r->IsPointOnRoad(E3::Vector(4, 2.5f, -100)));
  EXPECT_FALSE(r->IsPointOnRoad(E3::Vector(6, 2.5f, -100)));

  std::vector<PointOnRoad> out;
  // The crossing line at z = -50 meets only the first segment.
  EXPECT_EQ(r->SegmentIntersection(E3::Vector(-10, 0, -50), E3::Vector(10, 0, -50), out), 1);
  EXPECT_EQ(out[0].road, r.get());
  EXPECT_NEAR(out[0].GetPoint().z, -50, 1e-3f);
  out.clear();
  // Each reported point lies on one of the box's edges, and the results come back sorted.
  EXPECT_GE(r->BoxIntersection(E3::Vector(-20, 0, -20), E3::Vector(20, 0, 20), out), 2);
  for (PointOnRoad& q : out) {
    const E3::Vector v = q.GetPoint();
    EXPECT_TRUE(std::fabs(std::fabs(v.x) - 20) < 1e-2f || std::fabs(std::fabs(v.z) - 20) < 1e-2f);
  }
  EXPECT_TRUE(std::is_sorted(out.begin(), out.end()));
  std::vector<PointOnRoad> circle;
  // The circle has the first bend's centre and radius.
  EXPECT_GE(r->CircleIntersection(E3::Vector(50, 0, 0), 50, circle), 2);
  EXPECT_TRUE(r->Offset(2));
}

}  // namespace
}  // namespace roads

namespace roads {
namespace {

// The road's distance takes square roots once: it must equal the least segment distance bit
// for bit, on points on vertices, beside and far from the road, and on non-finite ones.
TEST(RoadQueries, DistanceEqualsTheLeastSegmentDistanceExactly) {
  auto r = mixedRoad();
  std::vector<Segment> extra;
  numerix::LegacyRand rnd(3);
  // Scales the generator's output by 1/32768.
  auto unit = [&rnd] { return static_cast<float>(rnd.next()) / 32768.0f; };
  std::unique_ptr<Road> walk(new Road());
  // The 300-step walk starts far from the origin so that coordinates are large and rounding
  // differences would show.
  E3::Vector at(1e5f, 0, -3e4f);
  for (int i = 0; i < 300; ++i) {
    const E3::Vector next = at + E3::Vector(unit() * 80 - 40, 0, unit() * 80 - 10);
    extra.emplace_back(at, next);
    at = next;
  }
  walk->setSegments(extra.data(), static_cast<int>(extra.size()));
  for (const Road* road : {r.get(), walk.get()}) {
    std::vector<E3::Vector> pts;
    for (int i = 0; i <= road->getSegmentCount(); ++i) pts.push_back(road->getPoint(i));
    const Box b = [&] {
      Box x;
      for (const E3::Vector& p : pts) x.InsertPoint(Vector3(p.x, p.y, p.z));
      return x;
    }();
    // The 2000 sample points cover the road's box widened by 500 on every side, so some are near
    // the road and some far away.
    for (int i = 0; i < 2000; ++i)
      pts.emplace_back(b.min.x - 500 + (b.max.x - b.min.x + 1000) * unit(), 0,
                       b.min.z - 500 + (b.max.z - b.min.z + 1000) * unit());
    pts.emplace_back(kNaN, 0, 0);
    pts.emplace_back(std::numeric_limits<float>::infinity(), 0, 0);
    pts.emplace_back(1e30f, 0, -1e30f);
    for (const E3::Vector& p : pts) {
      float want = 1e10f;
      for (const Segment& s : road->segments) want = std::min(want, s.DistanceFromPoint(p));
      const float got = road->DistanceFromPoint(p);
      EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << got << " vs " << want;
    }
  }
}

}  // namespace
}  // namespace roads

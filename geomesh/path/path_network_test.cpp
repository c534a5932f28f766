// The path network: adding files, paths and crossings, the point queries, routes with their
// pieces and offsets, templates and air closures, releasing paths, and connections.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fstream>
#include <functional>
#include <limits>
#include <list>
#include <memory>
#include <vector>

#include "geomesh/path/path_network_impl.h"
#include "geomesh/path/testing/grid_network.h"
#include "geomesh/roads/crossroad_type.h"
#include "geomesh/roads/road_file.h"
#include "geomesh/roads/test_support.h"
#include "platform/testing/temp_dir.h"

namespace path {
namespace {

using roads::Crossroad;
using roads::PointOnRoad;
using roads::Road;
using roads::RoadAnchor;
using testing::GridNetwork;
using testing::GridPlan;

// Heap roads between heap junctions, built into an image as a road file.
struct HeapNet {
  std::vector<std::unique_ptr<Road>> roads;
  std::vector<std::unique_ptr<Crossroad>> junctions;
  misc::mmf_write out{1};
  roads::lRoadFile* file = nullptr;

  explicit HeapNet(roads::lRoadFile::road_type type = roads::lRoadFile::ROADS) {
    out.Create(nullptr, 8 << 20);
    file = ::new (out) roads::lRoadFile(type, "net");
  }
  ~HeapNet() {
    for (auto& j : junctions) j->anchors.freeHeap();
    out.Release();
  }
  Crossroad* junction(const E3::Vector& at) {
    junctions.push_back(std::make_unique<Crossroad>());
    cPosition p;
    p.p = at;
    junctions.back()->position = p;
    return junctions.back().get();
  }
  Road* road(Crossroad* from, Crossroad* to, std::initializer_list<E3::Vector> pts, uint32_t type = 0) {
    roads.push_back(roads::testing::polyline(pts));
    Road* r = roads.back().get();
    r->start.cross = from;
    r->end.cross = to;
    r->type = type;
    return r;
  }
  // The file's copy of heap road i, and of heap junction i.
  Road* fileRoad(int i) const { return &file->roads[static_cast<size_t>(i)]; }
  Crossroad* fileJunction(const Crossroad* heap) const {
    for (Crossroad& c : file->crossroads)
      if (c.position.get().p == heap->position.get().p) return &c;
    return nullptr;
  }
  void build() {
    for (auto& j : junctions) {
      std::vector<RoadAnchor*> ends;
      for (auto& r : roads)
        for (RoadAnchor* a : {&r->start, &r->end})
          if (a->cross.get() == j.get()) ends.push_back(a);
      j->InitRoadAnchors(ends.data(), static_cast<int>(ends.size()), nullptr);
    }
    std::list<Road*> l;
    for (auto& r : roads) l.push_back(r.get());
    file->Build(l, {}, out);
    file->BuildSquares(out);
    ASSERT_TRUE(roads::lRoadFile::Verify(out.getBase(), static_cast<size_t>(out.getUsed())));
  }
};

PointOnPath At(Road* r, int segment, float param) {
  PointOnPath p;
  p.road = r;
  p.segment = static_cast<uint16_t>(segment);
  p.param = param;
  return p;
}

// Points of the polyline of a road, sampled finely.
float DistanceToRoad(const Road& r, const E3::Vector& p) { return r.DistanceFromPoint(p); }

struct NetworkDeleter {
  void operator()(PathNetworkImpl* n) const { DestroyPathNetwork(n); }
};
std::unique_ptr<PathNetworkImpl, NetworkDeleter> NewNetwork() {
  return std::unique_ptr<PathNetworkImpl, NetworkDeleter>(static_cast<PathNetworkImpl*>(CreatePathNetwork()));
}

struct PathDeleter {
  PathNetwork* net;
  void operator()(Path* p) const { net->ReleasePath(p); }
};
using BuiltPath = std::unique_ptr<Path, PathDeleter>;

TEST(PathNetworkTest, InitMakesPathsAndCrossings) {
  for (bool air : {false, true}) {
    SCOPED_TRACE(air);
    GridPlan plan;
    plan.cols = 3;
    plan.rows = 2;
    plan.air = air;
    GridNetwork grid(plan);
    auto net = NewNetwork();
    net->Init(grid.file());
    net->Init(grid.file());  // twice: ignored
    net->Init(nullptr);
    ASSERT_EQ(net->getFiles().size(), 1u);
    const int n = grid.file()->roads.count();
    for (int i = 0; i < n; ++i) {
      Road& r = grid.file()->roads[static_cast<size_t>(i)];
      PathImpl* p = net->findPath(&r);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(p->getRoad(), &r);
      EXPECT_EQ(p->getColor(), static_cast<int32_t>((i * 16777215.0) / n));
      EXPECT_EQ(dynamic_cast<AirPathImpl*>(p) != nullptr, air);
      EXPECT_EQ(p->getStartCross(), net->findCross(r.start.cross.get()));
      EXPECT_EQ(p->getEndCross(), net->findCross(r.end.cross.get()));
      EXPECT_NE(p->getStartCross(), nullptr);
    }
    for (Crossroad& c : grid.file()->crossroads) {
      CrossImpl* x = net->findCross(&c);
      ASSERT_NE(x, nullptr);
      EXPECT_EQ(x->getCrossroad(), &c);
      EXPECT_EQ(x->getPoint(), c.position.get().p);
      EXPECT_EQ(dynamic_cast<AirCrossImpl*>(x) != nullptr, air);
    }
    EXPECT_EQ(net->findPath(nullptr), nullptr);  // looking up null adds nothing
    EXPECT_EQ(net->findCross(nullptr), nullptr);
    EXPECT_EQ(net->Reserved1(), 0);
    EXPECT_EQ(net->Reserved2(7), 0);
    EXPECT_EQ(net->Reserved3(1, 2, 3, 4, 5), 0);
  }
}

TEST(PathNetworkTest, ClearDeletesPathsAndKeepsFiles) {
  GridPlan plan;
  GridNetwork grid(plan);
  auto net = NewNetwork();
  net->Init(grid.file());
  Road* r = &grid.file()->roads[0];
  net->Clear();
  EXPECT_EQ(net->findPath(r), nullptr);
  EXPECT_EQ(net->findCross(r->start.cross.get()), nullptr);
  ASSERT_EQ(net->getFiles().size(), 1u);
  // The file is still searched, but its roads have no paths, and routes find nothing.
  PointOnPath out;
  net->FindPointOnPath(r->getStartPoint() + E3::Vector(1, 0, 1), out, false);
  EXPECT_NE(out.road, nullptr);
  EXPECT_EQ(out.path, nullptr);
  EXPECT_EQ(net->BuildPath(At(r, 0, 0.2f), At(r, 0, 0.8f), 0), nullptr);
  // Added again after Clear, it gets its paths back.
  net->Init(grid.file());
  EXPECT_NE(net->findPath(r), nullptr);
  EXPECT_EQ(net->getFiles().size(), 1u);
}

class PathNetworkFileTest : public ::testing::Test {
 protected:
  platform::testing::TempDir dir_;
};

TEST_F(PathNetworkFileTest, OpenAddsSoundFilesOnce) {
  const std::string name = dir_.file("grid.rn2");
  {
    GridPlan plan;
    GridNetwork grid(plan, name.c_str());
  }
  auto net = NewNetwork();
  net->Open(name.c_str());
  net->Open(name.c_str());  // the same file again: ignored
  ASSERT_EQ(net->getFiles().size(), 1u);
  roads::lRoadFile* f = net->getFiles().front();
  EXPECT_NE(net->findPath(&f->roads[0]), nullptr);
  // A route over the mapped file.
  Road* a = &f->roads[0];
  Road* b = &f->roads[static_cast<size_t>(f->roads.count() - 1)];
  BuiltPath p(net->BuildPath(At(a, 0, 0.5f), At(b, 0, 0.5f), 0), PathDeleter{net.get()});
  EXPECT_NE(p, nullptr);
}

TEST_F(PathNetworkFileTest, OpenOfMissingShortAndDamagedFilesAddsNothing) {
  std::vector<uint8_t> good;
  {
    GridPlan plan;
    GridNetwork grid(plan);
    good.assign(grid.data(), grid.data() + grid.size());
  }
  struct Case {
    const char* name;
    std::function<std::vector<uint8_t>()> bytes;
  };
  const Case cases[] = {
      {"empty", [] { return std::vector<uint8_t>(); }},
      {"shorter than a header", [] { return std::vector<uint8_t>(10, 'r'); }},
      {"cut", [&] { return std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(good.size() / 2)); }},
      {"other magic",
       [&] {
         auto b = good;
         b[0] = 'x';
         return b;
       }},
      {"road array past the end",
       [&] {
         auto b = good;
         const int32_t huge = 0x7FFFFFF0;
         std::memcpy(b.data() + 24 + 4, &huge, 4);
         return b;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = dir_.file("bad.rn2");
    {
      std::ofstream f(name, std::ios::binary | std::ios::trunc);
      const auto b = c.bytes();
      f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    auto net = NewNetwork();
    net->Open(name.c_str());
    EXPECT_TRUE(net->getFiles().empty());
  }
  auto net = NewNetwork();
  net->Open(dir_.file("missing.rn2").c_str());
  net->Open(nullptr);
  EXPECT_TRUE(net->getFiles().empty());
}

// A cross of two roads through a junction at o, and a road far away in another square.
struct Cross4 {
  HeapNet net;
  E3::Vector o{1000, 0, 2000};
  Crossroad* j;
  Cross4() {
    j = net.junction(o);
    net.road(j, nullptr, {o, o + E3::Vector(0, 0, 400)});    // 0 north
    net.road(nullptr, j, {o + E3::Vector(400, 0, 0), o});    // 1 from the east
    net.road(j, nullptr, {o, o + E3::Vector(0, 0, -400)});   // 2 south
    net.road(j, nullptr, {o, o + E3::Vector(-400, 0, 0)});   // 3 west
    net.road(nullptr, nullptr, {o + E3::Vector(30000, 0, 0), o + E3::Vector(30500, 0, 0)});  // 4 far
    net.build();
  }
};

TEST(PathNetworkTest, IsPointOnPathCases) {
  Cross4 c;
  auto net = NewNetwork();
  net->Init(c.net.file);
  const E3::Vector o = c.o;
  struct Case {
    E3::Vector p;
    bool on;
  };
  const Case cases[] = {
      {o, true},                                   // the junction
      {o + E3::Vector(0, 0, 200), true},           // on the centre line
      {o + E3::Vector(4.9f, 0, 200), true},        // inside the width
      {o + E3::Vector(20, 0, 200), false},         // beside
      {o + E3::Vector(0, 0, 400), true},           // the dead end
      {o + E3::Vector(30250, 0, 0), true},         // the far road
      {o + E3::Vector(0, 0, 5000), false},         // nothing there
      {E3::Vector(std::nanf(""), 0, 0), false},
      {E3::Vector(1e30f, 0, 1e30f), false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.p.x << ", " << k.p.z);
    EXPECT_EQ(net->IsPointOnPath(k.p), k.on);
  }
}

TEST(PathNetworkTest, FindPointOnPathCases) {
  Cross4 c;
  auto net = NewNetwork();
  net->Init(c.net.file);
  const E3::Vector o = c.o;
  struct Case {
    const char* name;
    E3::Vector p;
    int road;  // -1: not found
    int segment;
    float param;
  };
  const Case cases[] = {
      {"beside the north road", o + E3::Vector(30, 0, 100), 0, 0, 0.25f},
      {"on the west road", o + E3::Vector(-200, 0, 0), 3, 0, 0.5f},
      {"past the dead end", o + E3::Vector(0, 0, 700), 0, 0, 1},
      {"near the far road", o + E3::Vector(30100, 0, 50), 4, 0, 0.2f},
      {"two squares from the far road", o + E3::Vector(30250, 0, 15000), 4, 0, 0.5f},
      {"nothing within ring 9", o + E3::Vector(0, 0, 150000), -1, 0, 0},
      {"NaN", E3::Vector(std::nanf(""), 0, 0), -1, 0, 0},
      {"huge", E3::Vector(1e30f, 0, -1e30f), -1, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    PointOnPath out;
    out.param = 0.75f;  // untouched when nothing is found
    net->FindPointOnPath(k.p, out, false);
    if (k.road < 0) {
      EXPECT_EQ(out.road, nullptr);
      EXPECT_EQ(out.param, 0.75f);
      continue;
    }
    Road* want = c.net.fileRoad(k.road);
    ASSERT_EQ(out.road, want);
    EXPECT_EQ(out.path, net->findPath(want));
    EXPECT_EQ(out.segment, k.segment);
    EXPECT_NEAR(out.param, k.param, 1e-5f);
  }
}

TEST(PathNetworkTest, FindPointOnPathAvoidsTunnelsAndBridges) {
  HeapNet h;
  const E3::Vector o(1000, 0, 2000);
  h.road(nullptr, nullptr, {o, o + E3::Vector(100, 0, 0), o + E3::Vector(200, 0, 0)});
  h.road(nullptr, nullptr, {o + E3::Vector(0, 0, 60), o + E3::Vector(200, 0, 60)});
  h.roads[0]->segments[0].flags = roads::Segment::kDefaultFlags | roads::Segment::kBridge;
  h.roads[0]->segments[1].flags = (roads::Segment::kDefaultFlags & ~roads::Segment::kBridge) | roads::Segment::kTunnel;
  h.roads[1]->segments[0].flags = roads::Segment::kDefaultFlags & ~(roads::Segment::kBridge | roads::Segment::kTunnel);
  h.build();
  auto net = NewNetwork();
  net->Init(h.file);
  for (bool avoid : {false, true}) {
    for (float x : {50.0f, 150.0f}) {
      PointOnPath out;
      net->FindPointOnPath(o + E3::Vector(x, 0, 10), out, avoid);
      EXPECT_EQ(out.road, avoid ? h.fileRoad(1) : h.fileRoad(0)) << avoid << " " << x;
      if (!avoid) {
        EXPECT_EQ(out.segment, x < 100 ? 0 : 1);
      }
    }
  }
}

// The length of a built path's road.
float Length(Path* p) { return p->getRoad()->getLength(); }

TEST(PathNetworkTest, RoutesOnOneRoad) {
  Cross4 c;
  auto net = NewNetwork();
  net->Init(c.net.file);
  Road* r = c.net.fileRoad(0);  // 400 m north
  struct Case {
    float from, to;
  };
  for (const Case& k : {Case{0.25f, 0.75f}, Case{0.75f, 0.25f}, Case{0, 1}, Case{1, 0}}) {
    SCOPED_TRACE(::testing::Message() << k.from << " to " << k.to);
    BuiltPath p(net->BuildPath(At(r, 0, k.from), At(r, 0, k.to), 0), PathDeleter{net.get()});
    ASSERT_NE(p, nullptr);
    EXPECT_NEAR(Length(p.get()), 400 * std::fabs(k.to - k.from), 1e-3f);
    EXPECT_TRUE(roads::testing::Near(p->getRoad()->getStartPoint(), r->getSegment(0)->getPointByParam(k.from), 1e-3f));
    EXPECT_TRUE(roads::testing::Near(p->getRoad()->getEndPoint(), r->getSegment(0)->getPointByParam(k.to), 1e-3f));
  }
  // Offset to the left of travel (north: left is west, -x).
  BuiltPath p(net->BuildPath(At(r, 0, 0.25f), At(r, 0, 0.75f), 3), PathDeleter{net.get()});
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(roads::testing::Near(p->getRoad()->getStartPoint(), c.o + E3::Vector(-3, 0, 100), 1e-3f));
}

TEST(PathNetworkTest, RoutesAcrossAJunctionWithoutTemplate) {
  Cross4 c;
  auto net = NewNetwork();
  net->Init(c.net.file);
  struct Case {
    int from;
    float fromParam;
    int to;
    float toParam;
    float length;
  };
  const Case cases[] = {
      {1, 0.5f, 0, 0.5f, 400},   // from the east road (towards the junction) north
      {0, 0.5f, 2, 0.25f, 300},  // against the north road, then south
      {3, 1, 2, 1, 800},         // dead end to dead end
      {2, 0, 3, 0, 0},           // both at the junction
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.from << " to " << k.to);
    const PointOnPath from = At(c.net.fileRoad(k.from), 0, k.fromParam), to = At(c.net.fileRoad(k.to), 0, k.toParam);
    std::vector<const RoadAnchor*> anchors;
    float cost = -1;
    ASSERT_TRUE(net->FindRoute(from, to, anchors, &cost));
    EXPECT_EQ(cost, k.length);
    ASSERT_EQ(anchors.size(), 2u);
    EXPECT_EQ(anchors[0]->getRoad(), from.road);
    EXPECT_EQ(anchors[1]->getRoad(), to.road);
    BuiltPath p(net->BuildPath(from, to, 0), PathDeleter{net.get()});
    ASSERT_NE(p, nullptr);
    EXPECT_NEAR(Length(p.get()), k.length, 1e-3f);
    // A built path is on no junction and is not the network's.
    EXPECT_EQ(static_cast<PathImpl*>(p.get())->getStartCross(), nullptr);
    EXPECT_EQ(net->findPath(p->getRoad()), nullptr);
  }
  // The far road is not connected.
  EXPECT_EQ(net->BuildPath(At(c.net.fileRoad(0), 0, 0.5f), At(c.net.fileRoad(4), 0, 0.5f), 0), nullptr);
}

TEST(PathNetworkTest, BuildPathNullCases) {
  Cross4 c;
  auto net = NewNetwork();
  net->Init(c.net.file);
  const PointOnPath good = At(c.net.fileRoad(0), 0, 0.5f);
  std::unique_ptr<Road> stray = roads::testing::polyline({E3::Vector(0, 0, 0), E3::Vector(10, 0, 0)});
  struct Case {
    const char* name;
    PointOnPath p;
  };
  const Case cases[] = {
      {"no road", PointOnPath()},
      {"a road not in the network", At(stray.get(), 0, 0.5f)},
      {"past the last segment", At(c.net.fileRoad(1), 1, 0.5f)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(net->BuildPath(k.p, good, 0), nullptr);
    EXPECT_EQ(net->BuildPath(good, k.p, 0), nullptr);
  }
}

TEST(PathNetworkTest, ReleasePathFreesOnlyBuiltPaths) {
  Cross4 c;
  auto net = NewNetwork();
  net->Init(c.net.file);
  Road* r = c.net.fileRoad(0);
  PathImpl* own = net->findPath(r);
  net->ReleasePath(own);  // the network's: ignored
  net->ReleasePath(nullptr);
  EXPECT_EQ(net->findPath(r), own);
  EXPECT_EQ(own->getRoad(), r);
  Path* p = net->BuildPath(At(r, 0, 0.1f), At(r, 0, 0.9f), 0);
  ASSERT_NE(p, nullptr);
  net->ReleasePath(p);  // frees path and road (the leak check sees it)
  // A path left unreleased goes with the network.
  EXPECT_NE(net->BuildPath(At(r, 0, 0.1f), At(r, 0, 0.9f), 0), nullptr);
}

// A junction whose template allows only the turns from the south into a loop that leaves east
// and comes back from the west, and from the loop's end north: the only route from the south
// road to the north road runs around the loop, whose two ends meet the same junction.
TEST(PathNetworkTest, RouteAroundALoopAtOneJunction) {
  HeapNet h;
  // The template: exits north, east, south, west; roads south-east and west-north.
  std::vector<std::unique_ptr<Road>> inner;
  std::vector<std::unique_ptr<Crossroad>> exits;
  const E3::Vector ex[4] = {{0, 0, 10}, {10, 0, 0}, {0, 0, -10}, {-10, 0, 0}};
  for (const E3::Vector& e : ex) {
    exits.push_back(std::make_unique<Crossroad>());
    cPosition p;
    p.p = e;
    exits.back()->position = p;
  }
  auto innerRoad = [&](int a, int b) {
    inner.push_back(roads::testing::polyline({ex[a], (ex[a] + ex[b]) * 0.2f, ex[b]}));
    inner.back()->start.cross = exits[static_cast<size_t>(a)].get();
    inner.back()->end.cross = exits[static_cast<size_t>(b)].get();
  };
  innerRoad(2, 1);
  innerRoad(3, 0);
  auto* t = ::new (h.out) roads::CrossroadType();
  std::list<Road*> l;
  for (auto& r : inner) l.push_back(r.get());
  t->BuildRoads(l, h.out);

  const E3::Vector o(1000, 0, 2000);
  Crossroad* j = h.junction(o);
  j->crossType = t;
  h.road(nullptr, j, {o + E3::Vector(0, 0, -1000), o});  // 0 from the south
  h.road(j, nullptr, {o, o + E3::Vector(0, 0, 1000)});   // 1 north
  h.road(j, j,
         {o, o + E3::Vector(500, 0, 0), o + E3::Vector(500, 0, 500), o + E3::Vector(-500, 0, 500),
          o + E3::Vector(-500, 0, 0), o});  // 2 the loop, 3000 m
  h.build();
  // The junction is square: its template matches it turned by any quarter. The rotation of the
  // match places the template's roads.
  Crossroad* fj = h.fileJunction(j);
  float best = 1e30f, rotation = 0;
  int shift = 0;
  ASSERT_TRUE(t->CheckType(0, fj, best, rotation, shift));
  fj->rotation = rotation;
  auto net = NewNetwork();
  net->Init(h.file);
  const PointOnPath from = At(h.fileRoad(0), 0, 0.5f), to = At(h.fileRoad(1), 0, 0.5f);
  std::vector<const RoadAnchor*> anchors;
  float cost = 0;
  ASSERT_TRUE(net->FindRoute(from, to, anchors, &cost));
  EXPECT_EQ(cost, 4000);
  ASSERT_EQ(anchors.size(), 4u);
  Road* loop = h.fileRoad(2);
  EXPECT_EQ(anchors[0], &h.fileRoad(0)->end);
  EXPECT_EQ(anchors[1]->getRoad(), loop);  // round the loop, one way or the other
  EXPECT_EQ(anchors[2], anchors[1]->getOponentAnchor());
  EXPECT_EQ(anchors[3], &h.fileRoad(1)->start);

  CrossImpl* x = net->findCross(h.fileJunction(j));
  ASSERT_NE(x, nullptr);
  std::unique_ptr<Road> in(x->getTurnRoad(anchors[0], anchors[1])), out(x->getTurnRoad(anchors[2], anchors[3]));
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(x->getTurnRoad(anchors[0], anchors[3]), nullptr);  // straight on is not allowed
  // The turn roads run from exit to exit, 10 m from the junction.
  EXPECT_TRUE(roads::testing::Near(in->getStartPoint(), o + E3::Vector(0, 0, -10), 1e-3f));
  EXPECT_TRUE(roads::testing::Near(out->getEndPoint(), o + E3::Vector(0, 0, 10), 1e-3f));
  BuiltPath p(net->BuildPath(from, to, 0), PathDeleter{net.get()});
  ASSERT_NE(p, nullptr);
  // The two halves, both turn roads and the whole loop.
  EXPECT_NEAR(Length(p.get()), 4000 + in->getLength() + out->getLength(), 1e-2f);
  EXPECT_LT(DistanceToRoad(*p->getRoad(), o + E3::Vector(0, 0, 500)), 1e-3f);  // the loop's far side
}

TEST(PathNetworkTest, TurnRoadsArePlacedAtTheJunction) {
  GridPlan plan;
  plan.cols = plan.rows = 3;
  plan.templates = GridPlan::kAllTurns;
  GridNetwork grid(plan);
  auto net = NewNetwork();
  net->Init(grid.file());
  // The middle junction, turned a quarter: the turn road turns with it.
  Crossroad* middle = nullptr;
  for (Crossroad& c : grid.file()->crossroads)
    if (c.position.get().p == grid.at(1, 1)) middle = &c;
  ASSERT_NE(middle, nullptr);
  ASSERT_EQ(middle->anchors.count(), 4);
  CrossImpl* x = net->findCross(middle);
  const RoadAnchor* north = middle->anchors[0].get();
  const RoadAnchor* east = middle->anchors[1].get();
  for (float rotation : {0.0f, 1.5707964f}) {
    middle->rotation = rotation;
    std::unique_ptr<Road> r(x->getTurnRoad(north, east));
    ASSERT_NE(r, nullptr);
    // The template road runs from the north exit (0, 0, 10) to the east one (10, 0, 0); turned by
    // a quarter about y, north goes to east.
    const E3::Vector start = rotation == 0 ? E3::Vector(0, 0, 10) : E3::Vector(10, 0, 0);
    EXPECT_TRUE(roads::testing::Near(r->getStartPoint(), grid.at(1, 1) + start, 1e-3f)) << rotation;
    std::unique_ptr<Road> back(x->getTurnRoad(east, north));  // reversed
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(roads::testing::Near(back->getEndPoint(), r->getStartPoint(), 1e-3f));
  }
  middle->rotation = 0.0f;
  EXPECT_TRUE(x->canTurn(north, east, 0));
}

TEST(PathNetworkTest, TemplatesWithoutTwoCornersForbidThoseTurns) {
  GridPlan plan;
  plan.cols = plan.rows = 3;
  plan.templates = GridPlan::kTwoCorners;
  GridNetwork grid(plan);
  auto net = NewNetwork();
  net->Init(grid.file());
  Crossroad* middle = nullptr;
  for (Crossroad& c : grid.file()->crossroads)
    if (c.position.get().p == grid.at(1, 1)) middle = &c;
  ASSERT_NE(middle, nullptr);
  CrossImpl* x = net->findCross(middle);
  auto end = [&](int i) { return middle->anchors[static_cast<size_t>(i)].get(); };
  // Exits north 0, east 1, south 2, west 3: straight on and the north-east and south-west corners.
  const bool allowed[4][4] = {{false, true, true, false}, {true, false, false, true},
                              {true, false, false, true}, {false, true, true, false}};
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b)
      if (a != b) {
        EXPECT_EQ(x->canTurn(end(a), end(b), 0), allowed[a][b]) << a << " " << b;
      }
  // Ends of another junction turn nowhere here.
  Crossroad* corner = nullptr;
  for (Crossroad& c : grid.file()->crossroads)
    if (c.position.get().p == grid.at(0, 0)) corner = &c;
  EXPECT_FALSE(x->canTurn(corner->anchors[0].get(), end(0), 0));
}

TEST(PathNetworkTest, AirRoutesSkipClosedRoadsAndJunctions) {
  // A square of four junctions: the direct side from a to b is closed, so routes go round.
  for (int closed : {0, 1, 2}) {  // 0: nothing closed, 1: the road a-b, 2: also junction d
    SCOPED_TRACE(closed);
    HeapNet h(roads::lRoadFile::AIRWAYS);
    const E3::Vector o(1000, 0, 2000);
    Crossroad* a = h.junction(o);
    Crossroad* b = h.junction(o + E3::Vector(1000, 0, 0));
    Crossroad* c = h.junction(o + E3::Vector(1000, 0, 1000));
    Crossroad* d = h.junction(o + E3::Vector(0, 0, 1000));
    h.road(nullptr, a, {o + E3::Vector(-500, 0, 0), o});                              // 0 in
    h.road(a, b, {o, o + E3::Vector(1000, 0, 0)}, closed >= 1 ? 0x2u : 0u);          // 1
    h.road(a, d, {o, o + E3::Vector(0, 0, 1000)});                                   // 2
    h.road(d, c, {o + E3::Vector(0, 0, 1000), o + E3::Vector(1000, 0, 1000)});       // 3
    h.road(c, b, {o + E3::Vector(1000, 0, 1000), o + E3::Vector(1000, 0, 0)});       // 4
    h.road(b, nullptr, {o + E3::Vector(1000, 0, 0), o + E3::Vector(1500, 0, 0)});    // 5 out
    if (closed >= 2) d->crossFlags = 0x10u;
    h.build();
    auto net = NewNetwork();
    net->Init(h.file);
    std::vector<const RoadAnchor*> anchors;
    float cost = 0;
    const bool found = net->FindRoute(At(h.fileRoad(0), 0, 0), At(h.fileRoad(5), 0, 1), anchors, &cost);
    EXPECT_EQ(found, closed < 2);
    if (closed < 2) {
      EXPECT_EQ(cost, closed == 0 ? 2000 : 4000);
    }
    PathImpl* p = net->findPath(h.fileRoad(1));
    EXPECT_EQ(p->canPass(&h.fileRoad(1)->start, &h.fileRoad(1)->end, 0), closed == 0);
  }
}

TEST(PathNetworkTest, RoutesFromAndToDeadEnds) {
  // Spurs end without a junction: they start routes from their one junction and may be targets.
  GridPlan plan;
  plan.cols = plan.rows = 3;
  plan.spurs = 1;
  GridNetwork grid(plan);
  auto net = NewNetwork();
  net->Init(grid.file());
  std::vector<Road*> spurs;
  for (Road& r : grid.file()->roads)
    if (r.end.cross.get() == nullptr) spurs.push_back(&r);
  ASSERT_GE(spurs.size(), 2u);
  BuiltPath p(net->BuildPath(At(spurs.front(), 0, 1), At(spurs.back(), 0, 1), 0), PathDeleter{net.get()});
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(roads::testing::Near(p->getRoad()->getStartPoint(), spurs.front()->getEndPoint(), 1e-3f));
  EXPECT_TRUE(roads::testing::Near(p->getRoad()->getEndPoint(), spurs.back()->getEndPoint(), 1e-3f));
}

TEST(PathNetworkTest, BuiltPathsFollowTheRouteWithTheirOffset) {
  GridPlan plan;
  plan.cols = plan.rows = 5;
  plan.jitter = 50;
  plan.seed = 11;
  GridNetwork grid(plan);
  auto net = NewNetwork();
  net->Init(grid.file());
  roads::lRoadFile& f = *grid.file();
  for (int q = 0; q < 20; ++q) {
    const PointOnPath from = At(&f.roads[static_cast<size_t>(grid.uniform() * f.roads.count())], 0, 0.5f);
    const PointOnPath to = At(&f.roads[static_cast<size_t>(grid.uniform() * f.roads.count())], 0, 0.3f);
    if (from.road == to.road) continue;
    std::vector<const RoadAnchor*> anchors;
    float cost = 0;
    ASSERT_TRUE(net->FindRoute(from, to, anchors, &cost));
    BuiltPath p(net->BuildPath(from, to, 0), PathDeleter{net.get()});
    ASSERT_NE(p, nullptr);
    // Without templates the pieces are the roads themselves: the same length.
    EXPECT_NEAR(Length(p.get()), cost, 1e-2f);
    BuiltPath side(net->BuildPath(from, to, 4), PathDeleter{net.get()});
    ASSERT_NE(side, nullptr);
    PointOnRoad a = from;
    // The way the route leaves from's road: backwards through its start.
    const E3::Vector t = a.getTangent() * (anchors.front()->isStart() ? -1.0f : 1.0f);
    const E3::Vector left = E3::Vector(-t.z, 0, t.x) * (4 / std::sqrt(t.length2_ZX()));
    EXPECT_TRUE(roads::testing::Near(side->getRoad()->getStartPoint(), a.GetPoint() + left, 1e-2f)) << q;
  }
}

TEST(PathNetworkTest, BuildConnectionCases) {
  using roads::testing::polyline;
  struct Case {
    const char* name;
    std::unique_ptr<Road> a, b;
    int segments;  // 0: null
  };
  std::unique_ptr<Road> degenerate(new Road());
  {
    const roads::Segment s(E3::Vector(5, 0, 5), E3::Vector(5, 0, 5));
    degenerate->setSegments(&s, 1);
    degenerate->CalcLength();
  }
  Case cases[] = {
      {"same direction", polyline({{0, 0, 0}, {0, 0, 100}}), polyline({{0, 0, 150}, {0, 0, 250}}), 1},
      {"a quarter turn", polyline({{0, 0, 0}, {0, 0, 100}}), polyline({{50, 0, 150}, {150, 0, 150}}), 3},
      {"opposite", polyline({{0, 0, 0}, {0, 0, 100}}), polyline({{40, 0, 100}, {40, 0, 0}}), 1},
      {"a road without direction", polyline({{0, 0, 0}, {0, 0, 100}}), std::move(degenerate), 1},
      {"no segments", polyline({{0, 0, 0}, {0, 0, 100}}), std::unique_ptr<Road>(new Road()), 0},
  };
  CrossImpl cross(nullptr);
  AirCrossImpl air(nullptr);
  for (Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::unique_ptr<Road> r(cross.BuildConnection(k.a.get(), k.b.get()));
    EXPECT_EQ(air.BuildConnection(k.a.get(), k.b.get()), nullptr);
    if (k.segments == 0) {
      EXPECT_EQ(r, nullptr);
      continue;
    }
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->getSegmentCount(), k.segments);
    EXPECT_TRUE(roads::testing::Near(r->getStartPoint(), k.a->getEndPoint(), 1e-3f));
    EXPECT_TRUE(roads::testing::Near(r->getEndPoint(), k.b->getStartPoint(), 1e-3f));
    EXPECT_TRUE(std::isfinite(r->getLength()));
    EXPECT_TRUE(roads::testing::JointsClosed(*r, 1e-2f));
  }
  EXPECT_EQ(cross.BuildConnection(nullptr, cases[0].b.get()), nullptr);
  // Without a junction: every turn, no turn road; the air crossing without one is closed.
  EXPECT_TRUE(cross.canTurn(nullptr, nullptr, 0));
  EXPECT_EQ(cross.getTurnRoad(nullptr, nullptr), nullptr);
  EXPECT_FALSE(air.canTurn(nullptr, nullptr, 0));
  AirPathImpl none(nullptr, nullptr, nullptr, 0);
  EXPECT_FALSE(none.canPass(nullptr, nullptr, 0));
}

}  // namespace
}  // namespace path

namespace path {
namespace {

// Writes grid road files for the fuzz corpus: GM_WRITE_PATH_SEEDS=DIR names where. Skipped
// otherwise.
TEST(PathNetworkSeeds, WriteSeeds) {
  const char* dir = std::getenv("GM_WRITE_PATH_SEEDS");
  if (dir == nullptr) GTEST_SKIP() << "set GM_WRITE_PATH_SEEDS=DIR to write the seed files";
  struct Seed {
    const char* name;
    GridPlan plan;
  };
  GridPlan plain, templated, air;
  plain.cols = plain.rows = 3;
  plain.spurs = 0.3;
  plain.missing = 0.1;
  templated.cols = templated.rows = 3;
  templated.templates = GridPlan::kRandom;
  templated.detours = true;
  air.cols = air.rows = 3;
  air.air = true;
  air.closedRoads = air.closedJunctions = 0.3;
  for (const Seed& s : {Seed{"grid.rn2", plain}, Seed{"templates.rn2", templated}, Seed{"air.rn2", air}}) {
    GridNetwork grid(s.plan, (std::string(dir) + "/" + s.name).c_str());
  }
}

}  // namespace
}  // namespace path

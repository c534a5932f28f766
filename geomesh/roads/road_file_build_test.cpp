// Built road files: conversion from source files, building from heap roads, the square index
// against an independent enumeration, the structural check and Open.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "geomesh/frame/grid.h"
#include "geomesh/material/material.h"
#include "geomesh/roads/angles.h"
#include "geomesh/roads/road_file.h"
#include "geomesh/roads/roadnetwork_file.h"
#include "geomesh/roads/test_support.h"
#include "geomesh/roads/testing/roadnet_writer.h"
#include "geomesh/superficial/superficial2.h"
#include "misc/error.h"
#include "misc/mmf.h"
#include "numerix/legacy_rand.h"
#include "platform/testing/temp_dir.h"

namespace roads {
namespace {

using testing::SourceNetwork;
using testing::WrittenNetwork;

// An unnamed image that goes with the test.
struct Image {
  misc::mmf_write w{1};
  explicit Image(int bytes = 16 << 20) { w.Create(nullptr, bytes); }
  ~Image() { w.Release(); }
  lRoadFile* header() const { return reinterpret_cast<lRoadFile*>(w.getBase()); }
  std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(w.getBase(), w.getBase() + w.getUsed()); }
};

// What the square index must hold: every segment in every square of the rectangle spanned by
// the squares of its end points, every junction in its square; found square by square.
::testing::AssertionResult IndexMatchesEnumeration(const lRoadFile& f) {
  const int nr = f.roads.empty() ? 0 : f.roads.count();
  const int nc = f.crossroads.empty() ? 0 : f.crossroads.count();
  struct Rect {
    int x0, x1, y0, y1;
  };
  std::vector<std::vector<Rect>> rects(static_cast<size_t>(nr));
  std::set<intpoint> content;
  for (int r = 0; r < nr; ++r) {
    const Road& road = f.roads[static_cast<size_t>(r)];
    for (int i = 0; i < road.getSegmentCount(); ++i) {
      const Segment& s = road.segments[static_cast<size_t>(i)];
      const intpoint a = GetAbsoluteSquare(s.getStartPoint().x, s.getStartPoint().z, nullptr);
      const intpoint b = GetAbsoluteSquare(s.getEndPoint().x, s.getEndPoint().z, nullptr);
      const Rect rc{std::min(a.x, b.x), std::max(a.x, b.x), std::min(a.y, b.y), std::max(a.y, b.y)};
      rects[static_cast<size_t>(r)].push_back(rc);
      for (int x = rc.x0; x <= rc.x1; ++x)
        for (int y = rc.y0; y <= rc.y1; ++y) content.insert(intpoint(x, y));
    }
  }
  std::map<intpoint, std::vector<const Crossroad*>> junctions;
  for (int j = 0; j < nc; ++j) {
    const E3::Vector p = f.crossroads[static_cast<size_t>(j)].position.get().p;
    const intpoint sq = GetAbsoluteSquare(p.x, p.z, nullptr);
    junctions[sq].push_back(&f.crossroads[static_cast<size_t>(j)]);
    content.insert(sq);
  }
  intpoint lo, hi;
  if (!content.empty()) {
    lo = hi = *content.begin();
    for (intpoint q : content) {
      lo = intpoint(std::min(lo.x, q.x), std::min(lo.y, q.y));
      hi = intpoint(std::max(hi.x, q.x), std::max(hi.y, q.y));
    }
    hi = intpoint(hi.x + 1, hi.y + 1);
  }
  if (f.minSquare.get() != lo || f.maxSquare.get() != hi)
    return ::testing::AssertionFailure() << "bounds (" << f.minSquare.get().x << ", " << f.minSquare.get().y << ") - ("
                                         << f.maxSquare.get().x << ", " << f.maxSquare.get().y << ")";
  const int64_t cells = (int64_t{hi.x} - lo.x) * (int64_t{hi.y} - lo.y);
  if ((f.squares.empty() ? 0 : f.squares.count()) != cells) return ::testing::AssertionFailure() << "grid size";
  for (int x = lo.x; x < hi.x; ++x) {
    for (int y = lo.y; y < hi.y; ++y) {
      const intpoint q(x, y);
      const Square* sq = f.getSquare(q)->get();
      if ((sq != nullptr) != (content.count(q) != 0))
        return ::testing::AssertionFailure() << "square (" << x << ", " << y << ") presence";
      if (sq == nullptr) continue;
      if (sq->square.get() != q) return ::testing::AssertionFailure() << "square field at (" << x << ", " << y << ")";
      size_t link = 0;
      for (int r = 0; r < nr; ++r) {
        std::vector<int> want;
        for (size_t i = 0; i < rects[static_cast<size_t>(r)].size(); ++i) {
          const Rect& rc = rects[static_cast<size_t>(r)][i];
          if (x >= rc.x0 && x <= rc.x1 && y >= rc.y0 && y <= rc.y1) want.push_back(static_cast<int>(i));
        }
        if (want.empty()) continue;
        if (link >= static_cast<size_t>(sq->links.count()) || sq->links[link].road.get() != &f.roads[static_cast<size_t>(r)])
          return ::testing::AssertionFailure() << "links of (" << x << ", " << y << ") at road " << r;
        const RoadLink& l = sq->links[link++];
        std::vector<int> got(l.segmentIndices.begin(), l.segmentIndices.end());
        if (got != want) return ::testing::AssertionFailure() << "indices of road " << r << " at (" << x << ", " << y << ")";
        for (int i = 0; i < f.roads[static_cast<size_t>(r)].getSegmentCount(); ++i)
          if (l.segmentBits.test(i) != std::count(want.begin(), want.end(), i))
            return ::testing::AssertionFailure() << "bit " << i << " of road " << r;
      }
      if (link != static_cast<size_t>(sq->links.empty() ? 0 : sq->links.count()))
        return ::testing::AssertionFailure() << "extra links at (" << x << ", " << y << ")";
      std::vector<const Crossroad*> got;
      for (const misc::ptr<Crossroad>& c : sq->crossroads) got.push_back(c.get());
      if (got != junctions[q]) return ::testing::AssertionFailure() << "junctions at (" << x << ", " << y << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

class BuiltFileTest : public ::testing::Test {
 protected:
  // The sample source file, converted into an image.
  lRoadFile* convert(misc::mmf_write& out, const SourceNetwork& n = testing::sampleNetwork()) {
    const std::string path = dir_.file("net.rn");
    EXPECT_TRUE(testing::writeRoadNetwork(n).save(path));
    EXPECT_TRUE(source_.Open(path.c_str()));
    return source_.ConvertToRoadFile(out);
  }

  platform::testing::TempDir dir_;
  RoadnetworkFile source_;
};

TEST_F(BuiltFileTest, ConvertWriteOpenRoundTrip) {
  const std::string path = dir_.file("net.rn2");
  {
    misc::mmf_write out(1);
    ASSERT_TRUE(out.Create(path.c_str(), 16 << 20));
    lRoadFile* h = convert(out);
    ASSERT_EQ(static_cast<void*>(h), out.getBase());
    out.Close();
  }
  misc::mmf map;
  lRoadFile* h = lRoadFile::Open(path.c_str(), map);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(static_cast<void*>(h), map.getData());
  EXPECT_EQ(h->roadType.get(), lRoadFile::ROADS);
  EXPECT_STREQ(h->name, "Sample-roads.v6");
  EXPECT_EQ(h->superficial.get(), nullptr);
  ASSERT_EQ(h->roads.count(), 5);
  ASSERT_EQ(h->crossroads.count(), 3);
  ASSERT_EQ(h->objects.count(), 2);
  Road* r = h->roads.data();
  Crossroad* c = h->crossroads.data();
  SceneObject* o = h->objects.data();

  EXPECT_STREQ(r[0].name, "west");
  EXPECT_EQ(r[0].width.get(), 6.0f);
  EXPECT_EQ(r[0].type.get(), 0x01000000u);
  ASSERT_EQ(r[0].getSegmentCount(), 2);
  EXPECT_EQ(r[0].segments[1].length.get(), 3500.0f);  // as stored
  EXPECT_EQ(r[0].segments[0].kind.get(), Segment::kLine);
  EXPECT_TRUE(r[0].box.get() == Box());  // not computed
  EXPECT_TRUE(testing::Near(r[0].segments[0].bsStart, E3::Vector(), 0));
  EXPECT_EQ(r[0].start.cross.get(), nullptr);  // 0xFFFF: past the junctions
  EXPECT_EQ(r[0].end.cross.get(), &c[0]);
  EXPECT_EQ(r[1].start.cross.get(), &c[0]);
  EXPECT_EQ(r[1].end.cross.get(), &c[2]);
  EXPECT_EQ(r[2].start.cross.get(), &c[0]);
  EXPECT_EQ(r[2].end.cross.get(), nullptr);  // index 7 of 3 junctions
  const Segment& bend = r[2].segments[1];
  EXPECT_EQ(bend.kind.get(), Segment::kArc);
  EXPECT_EQ(bend.startAngle.get(), static_cast<float>(180.0f * kDegToRad));
  EXPECT_EQ(bend.endAngle.get(), static_cast<float>(90.0f * kDegToRad));
  EXPECT_EQ(bend.radius.get(), 2000.0f);
  EXPECT_EQ(r[2].segments[0].flags.get(), 0x2u);
  EXPECT_TRUE(r[2].segments[0].isBridge());
  EXPECT_EQ(r[3].name[0], 0);  // a slot without a record: a default road
  EXPECT_EQ(r[3].getSegmentCount(), 0);
  EXPECT_EQ(std::string(r[4].name, 32), "corner-road-with-a-name-of-32-ch");

  EXPECT_EQ(c[0].crossKind.get(), 4u);
  EXPECT_EQ(c[0].crossFlags.get(), 1u);
  EXPECT_TRUE(testing::Near(c[0].position.get().p, E3::Vector(4000, 10, 5000), 0));
  EXPECT_EQ(c[0].rotation.get(), 0.0f);
  ASSERT_EQ(c[0].objects.count(), 1);
  EXPECT_EQ(c[0].objects[0].object.get(), &o[1]);
  EXPECT_EQ(o[1].cross.get(), nullptr);  // the converter links the junction to the object only
  // The ends meeting at the junction, by heading: north (0), east (pi/2), west (3pi/2).
  ASSERT_EQ(c[0].anchors.count(), 3);
  EXPECT_EQ(c[0].anchors[0].get(), &r[1].start);
  EXPECT_EQ(c[0].anchors[1].get(), &r[2].start);
  EXPECT_EQ(c[0].anchors[2].get(), &r[0].end);
  EXPECT_TRUE(c[1].anchors.empty());  // no record, no ends
  EXPECT_TRUE(c[2].objects.empty());  // its scene object 9 lies outside the scene
  ASSERT_EQ(c[2].anchors.count(), 1);
  EXPECT_EQ(c[2].anchors[0].get(), &r[1].end);

  EXPECT_STREQ(o[0].name, "lamp");
  EXPECT_TRUE(testing::Near(o[0].position.get().p, E3::Vector(100, 0, 200), 0));
  EXPECT_EQ(o[0].road.get(), nullptr);
  EXPECT_TRUE(IndexMatchesEnumeration(*h));
  EXPECT_EQ(h->minSquare.get(), intpoint(10, 16));
  EXPECT_EQ(h->maxSquare.get(), intpoint(12, 18));  // the corner road reaches (11, 17)

  // The opened file answers queries.
  PointOnRoad por;
  ASSERT_TRUE(h->IsPointOnRoad(E3::Vector(4002, 10, 7000), &por));
  EXPECT_EQ(por.road, &r[1]);
  std::vector<PointOnRoad> hits;
  EXPECT_EQ(h->SegmentIntersection(E3::Vector(3000, 0, 6000), E3::Vector(5000, 0, 6000), hits), 1);
}

TEST_F(BuiltFileTest, ConvertKeepsLongSceneNamesTerminated) {
  SourceNetwork n;
  n.objects = {{std::string(40, 'm'), cPosition()}};
  WrittenNetwork w = testing::writeRoadNetwork(n);
  std::memset(w.bytes.data() + w.sceneSection + 4, 'm', 32);  // no terminator in the source
  const std::string path = dir_.file("names.rn");
  ASSERT_TRUE(w.save(path));
  ASSERT_TRUE(source_.Open(path.c_str()));
  Image img;
  lRoadFile* h = source_.ConvertToRoadFile(img.w);
  EXPECT_EQ(std::string(h->objects[0].name), std::string(31, 'm'));
  // An empty network: no squares, bounds (0, 0) - (0, 0).
  EXPECT_EQ(h->minSquare.get(), intpoint());
  EXPECT_EQ(h->maxSquare.get(), intpoint());
  EXPECT_TRUE(h->squares.empty());
  EXPECT_TRUE(lRoadFile::Verify(img.w.getBase(), static_cast<size_t>(img.w.getUsed())));
}

TEST_F(BuiltFileTest, ConvertRefusesValuesThatAreNotFinite) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    std::function<void(SourceNetwork&)> damage;
  };
  const Case cases[] = {
      {"start point", [&](SourceNetwork& n) { n.roads[0].segments[0].start.x = nan; }},
      {"end point", [&](SourceNetwork& n) { n.roads[4].segments[1].end.z = -inf; }},
      {"centre", [&](SourceNetwork& n) { n.roads[2].segments[1].center.y = inf; }},
      {"radius", [&](SourceNetwork& n) { n.roads[2].segments[1].radius = nan; }},
      {"angle", [&](SourceNetwork& n) { n.roads[2].segments[1].endDeg = inf; }},
      {"length", [&](SourceNetwork& n) { n.roads[1].segments[0].length = inf; }},
      {"junction", [&](SourceNetwork& n) { n.crossroads[2].position.p.x = nan; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SourceNetwork n = testing::sampleNetwork();
    c.damage(n);
    Image img;
    img.w.AllocateBlock(10);
    EXPECT_THROW(convert(img.w, n), misc::error);
    EXPECT_EQ(img.w.getUsed(), 10);  // nothing written
  }
  // Far but finite: refused by the square index, and out is rolled back.
  SourceNetwork n = testing::sampleNetwork();
  n.roads[4].segments[1].end.x = 4e8f;
  Image img;
  try {
    convert(img.w, n);
    ADD_FAILURE() << "converted";
  } catch (const misc::error& e) {
    EXPECT_NE(std::string(e.text()).find("road 4, segment 1"), std::string::npos) << e.text();
  }
  EXPECT_EQ(img.w.getUsed(), 0);
}

// Roads on the heap, joined at heap junctions, with objects: built into an image.
struct HeapNetwork {
  std::vector<std::unique_ptr<Road>> roads;
  std::vector<Crossroad*> junctions;
  std::vector<SceneObject*> objects;

  Road* add(std::initializer_list<E3::Vector> pts) {
    roads.push_back(testing::polyline(pts));
    return roads.back().get();
  }
  Crossroad* join(std::vector<RoadAnchor*> ends, const E3::Vector& at) {
    auto* c = new Crossroad();
    cPosition p;
    p.p = at;
    c->position = p;
    c->crossKind = static_cast<uint32_t>(junctions.size() + 1);
    c->InitRoadAnchors(ends.data(), static_cast<int>(ends.size()), nullptr);
    junctions.push_back(c);
    return c;
  }
  SceneObject* object(const char* name) {
    auto* o = new SceneObject();
    std::strncpy(o->name, name, 31);
    objects.push_back(o);
    return o;
  }
  ~HeapNetwork() {
    for (Crossroad* c : junctions) {
      c->anchors.freeHeap();
      c->objects.freeHeap();
      delete c;
    }
    for (SceneObject* o : objects) delete o;
  }
};

TEST_F(BuiltFileTest, BuildFromHeapRoads) {
  HeapNetwork net;
  Road* a = net.add({E3::Vector(0, 0, 0), E3::Vector(1000, 0, 0)});
  Road* b = net.add({E3::Vector(1000, 0, 0), E3::Vector(1000, 0, 3000), E3::Vector(2000, 0, 3000)});
  Road* left = net.add({E3::Vector(1000, 0, 0), E3::Vector(1000, 0, -800)});  // not built
  Road* c = net.add({E3::Vector(2000, 0, 3000), E3::Vector(2500, 0, 3500)});
  a->SetName("a");
  a->type = 7;
  Crossroad* j = net.join({&a->end, &b->start, &left->start}, E3::Vector(1000, 0, 0));
  Crossroad* k = net.join({&b->end, &c->start}, E3::Vector(2000, 0, 3000));
  SceneObject* pole = net.object("pole");
  SceneObject* sign = net.object("sign");
  SceneObject* stray = net.object("stray");  // not built
  a->setObjects(2);
  a->objects[0].object = pole;
  a->objects[0].segment = 0;
  a->objects[0].param = 0.25f;
  a->objects[0].reserved = 9;
  a->objects[1].object = stray;
  j->setObjects(1);
  j->objects[0].object = sign;
  j->objects[0].param = 0.5f;

  Image img;
  auto* h = ::new (img.w) lRoadFile(lRoadFile::ROADS, "heap");
  const std::list<Road*> roads = {c, a, nullptr, b};
  h->Build(roads, {pole, sign}, img.w);
  h->BuildSquares(img.w);
  RoadFileFault fault;
  ASSERT_TRUE(lRoadFile::Verify(img.w.getBase(), static_cast<size_t>(img.w.getUsed()), &fault)) << fault.what;

  ASSERT_EQ(h->roads.count(), 4);
  Road* r = h->roads.data();
  EXPECT_STREQ(r[1].name, "a");
  EXPECT_EQ(r[1].type.get(), 7u);
  EXPECT_EQ(r[1].getLength(), 1000.0f);  // recomputed
  EXPECT_EQ(r[2].getSegmentCount(), 0);  // the null entry
  ASSERT_EQ(h->crossroads.count(), 2);
  // Junctions in the order of the source junctions' addresses.
  const bool jFirst = j < k;
  Crossroad* nj = &h->crossroads[jFirst ? 0 : 1];
  Crossroad* nk = &h->crossroads[jFirst ? 1 : 0];
  EXPECT_EQ(nj->crossKind.get(), 1u);
  EXPECT_EQ(nk->crossKind.get(), 2u);
  // j's own order, with the end of the road left out dropped.
  ASSERT_EQ(nj->anchors.count(), 2);
  EXPECT_EQ(nj->anchors[0].get(), j->anchors[0].get() == &a->end ? &r[1].end : &r[3].start);
  EXPECT_EQ(nj->anchors[1].get(), j->anchors[0].get() == &a->end ? &r[3].start : &r[1].end);
  EXPECT_EQ(r[1].end.cross.get(), nj);
  EXPECT_EQ(r[1].start.cross.get(), nullptr);
  EXPECT_EQ(r[0].start.cross.get(), nk);
  EXPECT_EQ(r[3].end.cross.get(), nk);
  // Objects: copied, linked both ways; links to objects not built become null.
  ASSERT_EQ(h->objects.count(), 2);
  SceneObject* o = h->objects.data();
  EXPECT_STREQ(o[0].name, "pole");
  EXPECT_EQ(o[0].road.get(), &r[1]);
  EXPECT_EQ(o[1].cross.get(), nj);
  ASSERT_EQ(r[1].objects.count(), 2);
  EXPECT_EQ(r[1].objects[0].object.get(), &o[0]);
  EXPECT_EQ(r[1].objects[0].param.get(), 0.25f);
  EXPECT_EQ(r[1].objects[0].reserved.get(), 9u);  // copied whole
  EXPECT_EQ(r[1].objects[1].object.get(), nullptr);
  ASSERT_EQ(nj->objects.count(), 1);
  EXPECT_EQ(nj->objects[0].object.get(), &o[1]);
  EXPECT_EQ(nj->objects[0].param.get(), 0.0f);  // only the object is carried
  EXPECT_TRUE(IndexMatchesEnumeration(*h));
}

TEST_F(BuiltFileTest, StaticBuildSortsEachJunctionsEnds) {
  HeapNetwork net;
  const E3::Vector o(500, 0, 500);
  Road* east = net.add({o, E3::Vector(900, 0, 500)});
  Road* north = net.add({E3::Vector(500, 0, 100), o});  // arrives from the south: leaves heading south
  Road* west = net.add({o, E3::Vector(100, 0, 500)});
  Crossroad* j = net.join({&east->start, &north->end, &west->start}, o);
  j->anchors.freeHeap();  // built junctions gather their ends afresh
  Image img;
  struct Holder {
    misc::vector<Road> roads;
    misc::vector<Crossroad> crossroads;
  };
  auto* holder = ::new (img.w) Holder();
  lRoadFile::Build({west, east, north}, holder->roads, holder->crossroads, img.w);
  ASSERT_EQ(holder->roads.count(), 3);
  ASSERT_EQ(holder->crossroads.count(), 1);
  const Crossroad& c = holder->crossroads[0];
  Road* r = holder->roads.data();
  ASSERT_EQ(c.anchors.count(), 3);
  // Headings: east pi/2, south pi, west 3pi/2.
  EXPECT_EQ(c.anchors[0].get(), &r[1].start);
  EXPECT_EQ(c.anchors[1].get(), &r[2].end);
  EXPECT_EQ(c.anchors[2].get(), &r[0].start);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(c.anchors[static_cast<size_t>(i)].get()->cross.get(), &c);
  EXPECT_EQ(r[0].end.cross.get(), nullptr);
  EXPECT_TRUE(r[0].objects.empty());
}

// Segments along grid lines, through square corners, at round coordinates, of no length and
// long diagonals, and random ones: the index holds exactly the enumerated squares.
TEST_F(BuiltFileTest, SquareIndexMatchesEnumeration) {
  HeapNetwork net;
  net.add({E3::Vector(0, 0, -20000), E3::Vector(0, 0, 20000)});           // along x = 0, a square edge
  net.add({E3::Vector(-30000, 0, 0), E3::Vector(10000, 0, 0)});           // along z = 0
  net.add({E3::Vector(10000, 0, 10000), E3::Vector(20000, 0, 20000)});    // corner to corner
  net.add({E3::Vector(-5000, 0, 5000), E3::Vector(-5000, 0, 5000)});      // no length
  net.add({E3::Vector(-44444, 0, 33333), E3::Vector(55555, 0, -66666)});  // long diagonal
  net.add({E3::Vector(-1e-3f, 0, -1e-3f), E3::Vector(1e-3f, 0, 1e-3f)});  // around a corner
  std::unique_ptr<Road> bend(new Road());
  const Segment arc = testing::arc(0, 3.0f, E3::Vector(25000, 0, 25000), 7000, false);
  bend->setSegments(&arc, 1);
  net.roads.push_back(std::move(bend));
  numerix::LegacyRand rnd(5);
  auto coord = [&] {
    const int v = (rnd.next() * 32768 + rnd.next()) % 80000;  // the generator gives 15 bits
    return static_cast<float>(v) - 40000.0f + (rnd.next() % 2 ? 0.5f : 0.0f);
  };
  for (int i = 0; i < 30; ++i)
    net.add({E3::Vector(coord(), 0, coord()), E3::Vector(coord(), 0, coord()), E3::Vector(coord(), 0, coord())});
  net.join({&net.roads[0]->end}, E3::Vector(0, 0, 20000));
  net.join({&net.roads[4]->end}, E3::Vector(-90000, 0, -90000));  // widens the bounds alone

  Image img;
  auto* h = ::new (img.w) lRoadFile(lRoadFile::ROADS, "grid");
  std::list<Road*> list;
  for (auto& r : net.roads) list.push_back(r.get());
  h->Build(list, {}, img.w);
  h->BuildSquares(img.w);
  EXPECT_TRUE(IndexMatchesEnumeration(*h));
  EXPECT_TRUE(lRoadFile::Verify(img.w.getBase(), static_cast<size_t>(img.w.getUsed())));
  EXPECT_EQ(h->minSquare.get(), GetAbsoluteSquare(-90000, -90000, nullptr));
}

TEST_F(BuiltFileTest, SquareIndexRefusesWhatItCannotHold) {
  struct Case {
    const char* name;
    E3::Vector a, b;
    const char* message;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"beyond the world", E3::Vector(0, 0, 0), E3::Vector(3.5e8f, 0, 0), "lies beyond"},
      {"not finite", E3::Vector(nan, 0, 0), E3::Vector(0, 0, 0), "not finite"},
      {"a vast grid", E3::Vector(-6e7f, 0, -6e7f), E3::Vector(6e7f, 0, 6e7f), "beyond 1048576 squares"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeapNetwork net;
    net.add({c.a, c.b});
    Image img;
    auto* h = ::new (img.w) lRoadFile(lRoadFile::ROADS, "far");
    h->Build({net.roads[0].get()}, {}, img.w);
    const int used = img.w.getUsed();
    try {
      h->BuildSquares(img.w);
      ADD_FAILURE() << "built";
    } catch (const misc::error& e) {
      EXPECT_NE(std::string(e.text()).find(c.message), std::string::npos) << e.text();
    }
    EXPECT_EQ(img.w.getUsed(), used);
    EXPECT_TRUE(h->squares.empty());
  }
  // Listings: a handful of segments over a grid of a million squares pass the cap.
  HeapNetwork net;
  const float edge = 1023 * 10000.0f;
  for (int i = 0; i < 5; ++i) net.add({E3::Vector(0, 0, 0), E3::Vector(edge, 0, edge)});
  Image img;
  auto* h = ::new (img.w) lRoadFile(lRoadFile::ROADS, "dense");
  std::list<Road*> list;
  for (auto& r : net.roads) list.push_back(r.get());
  h->Build(list, {}, img.w);
  try {
    h->BuildSquares(img.w);
    ADD_FAILURE() << "built";
  } catch (const misc::error& e) {
    EXPECT_NE(std::string(e.text()).find("road 4, segment 0: the square index would pass"), std::string::npos)
        << e.text();
  }
}

// The total vertices of a square's items at a level, and whether they all lie within `reach`
// of the square's centre in x and z.
int itemVertices(const superficial::lSuperficialFile& t, int level, intpoint sq, float reach, bool& within) {
  const superficial::lSuperficial* o = t.getObject(level, sq);
  if (o == nullptr) return 0;
  int n = 0;
  for (const superficial::SquareEntry& e : o->entries) {
    const geometry::GeometryItem& item = e.item;
    n += item.vertexCount;
    const geometry::GeometrySource* src = item.source.get();
    for (int v = item.firstVertex; v < item.firstVertex + item.vertexCount; ++v) {
      const E3::Vector p = src->verts[static_cast<size_t>(v)];
      within = within && std::isfinite(p.y) && std::fabs(p.x) <= reach && std::fabs(p.z) <= reach;
    }
  }
  return n;
}

// Roads cut at square borders into map lines and road strips: a road across a border, one with
// a vertex exactly on a border (no piece of no length), one along a border (in both squares).
TEST_F(BuiltFileTest, SurfaceObjectsOfTheRoads) {
  HeapNetwork net;
  net.add({E3::Vector(2000, 0, 5000), E3::Vector(14000, 0, 5000)});
  net.add({E3::Vector(6000, 0, 3000), E3::Vector(10000, 0, 3000), E3::Vector(13000, 0, 3000)});
  net.add({E3::Vector(10000, 0, 1000), E3::Vector(10000, 0, 9000)});
  const std::string path = dir_.file("surface.rn2");
  {
    misc::mmf_write out(1);
    ASSERT_TRUE(out.Create(path.c_str(), 16 << 20));
    auto* h = ::new (out) lRoadFile(lRoadFile::ROADS, "surface");
    std::list<Road*> list;
    for (auto& r : net.roads) list.push_back(r.get());
    h->Build(list, {}, out);
    h->BuildSquares(out);
    superficial::lSuperficialFile* t = h->BuildSuperficial(out);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(h->superficial.get(), t);
    out.Close();
  }
  misc::mmf map;
  lRoadFile* h = lRoadFile::Open(path.c_str(), map);
  ASSERT_NE(h, nullptr);
  const superficial::lSuperficialFile& t = *h->superficial.get();
  ASSERT_EQ(t.levelRecords.count(), 2);
  // Map lines at level 1: two points per piece. Square (10, 16): the first road and the
  // second's first segment; (11, 16): the rest of both, and the border road, which lies in the
  // square its points belong to. The second road's vertex on the border gives no piece.
  bool within = true;
  EXPECT_EQ(itemVertices(t, 1, intpoint(10, 16), 5001, within), 4);  // cuts rounded to a few mm
  EXPECT_EQ(itemVertices(t, 1, intpoint(11, 16), 5001, within), 6);
  // Strips at level 0 too, two points per line point, five metres to each side.
  EXPECT_EQ(itemVertices(t, 0, intpoint(10, 16), 5006, within), 4 + 8);
  EXPECT_EQ(itemVertices(t, 0, intpoint(11, 16), 5006, within), 6 + 12);
  EXPECT_TRUE(within);
  const superficial::lSuperficial* o = t.getObject(0, intpoint(10, 16));
  ASSERT_NE(o, nullptr);
  const material::Material* m = o->entries[0].item.material.get();
  ASSERT_NE(m, nullptr);
  EXPECT_STREQ(m->mat, "Road_small");
  EXPECT_STREQ(m->sem, "Road");
  ASSERT_EQ(m->params.count(), 1);
  EXPECT_STREQ(m->params[0].text, "R_0.tga");
  EXPECT_EQ(t.getObject(0, intpoint(12, 16)), nullptr);

  // A damaged table is refused with the file.
  std::vector<uint8_t> bytes(map.getData(), map.getData() + map.getSize());
  const size_t at = static_cast<size_t>(reinterpret_cast<const uint8_t*>(&t) - map.getData());
  bytes[at + 4] = 9;  // its version
  RoadFileFault fault;
  EXPECT_FALSE(lRoadFile::Verify(bytes.data(), bytes.size(), &fault));
  EXPECT_EQ(fault.offset, at + 4);
  EXPECT_NE(fault.what.find("surface-object table: version 9"), std::string::npos) << fault.what;
}

// A line whose ends lie far beyond the grid still crosses the roads inside it; a NaN line none.
TEST_F(BuiltFileTest, LineWalksClipToTheGrid) {
  HeapNetwork net;
  net.add({E3::Vector(5000, 0, 2000), E3::Vector(5000, 0, 9000)});
  Image img;
  auto* h = ::new (img.w) lRoadFile(lRoadFile::ROADS, "walk");
  h->Build({net.roads[0].get()}, {}, img.w);
  h->BuildSquares(img.w);
  std::vector<PointOnRoad> hits;
  EXPECT_EQ(h->SegmentIntersection(E3::Vector(-1e9f, 0, 5000), E3::Vector(1e9f, 0, 5000), hits), 1);
  EXPECT_EQ(h->SegmentIntersection(E3::Vector(1e9f, 0, 5000), E3::Vector(2e9f, 0, 5000), hits), 0);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(h->SegmentIntersection(E3::Vector(nan, 0, 5000), E3::Vector(6000, 0, 5000), hits), 0);
  // Both ends exactly on the corner of four squares.
  EXPECT_EQ(h->SegmentIntersection(E3::Vector(0, 0, 0), E3::Vector(10000, 0, 10000), hits), 1);
}

}  // namespace
}  // namespace roads

// Junction templates: building from heap roads, matching real junctions, the road through a
// matched junction, copies, template files on disk and their structural check.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <cstdlib>
#include <limits>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "geomesh/geometry/model_file.h"
#include "geomesh/geometry/test_support.h"
#include "geomesh/roads/angles.h"
#include "geomesh/roads/crossroad_type.h"
#include "geomesh/roads/road_file.h"
#include "geomesh/roads/test_support.h"
#include "misc/error.h"
#include "misc/mmf.h"
#include "platform/testing/temp_dir.h"

namespace roads {
namespace {

using geometry::testing::Image;

// Float values of pi/2 and pi, used both for real headings and for expected exit angles.
constexpr float kHalfPi = 1.5707964f, kPiF = 3.1415927f;

// Heap roads between heap junctions: the input of BuildRoads and lRoadFile::Build.
struct HeapRoads {
  // Each road and junction is held by a unique_ptr so its address stays fixed while the vectors
  // grow; road ends and junctions refer to one another by address.
  std::vector<std::unique_ptr<Road>> roads;
  std::vector<std::unique_ptr<Crossroad>> junctions;

  // A junction at the given position; its list of road ends stays empty until gather fills it.
  Crossroad* junction(const E3::Vector& at) {
    junctions.push_back(std::make_unique<Crossroad>());
    cPosition p;
    p.p = at;
    junctions.back()->position = p;
    return junctions.back().get();
  }
  // A polyline road through pts whose ends name from and to; a null junction leaves that end free.
  // type sets the road's class.
  Road* road(Crossroad* from, Crossroad* to, std::initializer_list<E3::Vector> pts, uint32_t type = 0) {
    roads.push_back(testing::polyline(pts));
    Road* r = roads.back().get();
    r->start.cross = from;
    r->end.cross = to;
    r->type = type;
    return r;
  }
  // Lists at j the ends that name it (the full road file builder takes a junction's own list).
  void gather(Crossroad* j) {
    // Collects the start and end anchors of every road that name j, in road order, start before
    // end.
    std::vector<RoadAnchor*> ends;
    for (const auto& r : roads)
      for (RoadAnchor* a : {&r->start, &r->end})
        if (a->cross.get() == j) ends.push_back(a);
    j->InitRoadAnchors(ends.data(), static_cast<int>(ends.size()), nullptr);
  }
  // The lists that gather made live on the heap and are freed here; the roads and junctions
  // themselves go with the unique_ptrs.
  ~HeapRoads() {
    for (const auto& j : junctions) j->anchors.freeHeap();
  }
  std::list<Road*> list() const {
    // The roads in creation order, which is the order BuildRoads and lRoadFile::Build receive them
    // in.
    std::list<Road*> l;
    for (const auto& r : roads) l.push_back(r.get());
    return l;
  }
};

// A four-way template: exits north (+z, angle 0), east (pi/2), south (pi), west (3pi/2); roads
// north to south, east to west and north to east. Exit i of the result is exit i of that list.
struct Plus {
  HeapRoads heap;
  Crossroad *n, *e, *s, *w;
  // Exits at distance 10 on the axes: (0, 0, 10) has polar angle 0 and (10, 0, 0) has pi/2, so the
  // built exit order is n, e, s, w. The n-e road bends through (2, 0, 2).
  Plus() {
    n = heap.junction(E3::Vector(0, 0, 10));
    e = heap.junction(E3::Vector(10, 0, 0));
    s = heap.junction(E3::Vector(0, 0, -10));
    w = heap.junction(E3::Vector(-10, 0, 0));
    heap.road(n, s, {E3::Vector(0, 0, 10), E3::Vector(0, 0, -10)});
    heap.road(e, w, {E3::Vector(10, 0, 0), E3::Vector(-10, 0, 0)});
    heap.road(n, e, {E3::Vector(0, 0, 10), E3::Vector(2, 0, 2), E3::Vector(10, 0, 0)});
  }
};

// A real junction at c with roads leaving it in the given headings (radians from +z towards +x),
// of the given types, built into an image; anchors ordered by heading.
struct RealJunction {
  // Receives the vectors lRoadFile::Build fills, allocated in the image so they last as long as it
  // does.
  struct Holder {
    misc::vector<Road> roads;
    misc::vector<Crossroad> crossroads;
  };
  HeapRoads heap;
  Holder* h = nullptr;

  RealJunction(Image& img, std::vector<float> headings, std::vector<uint32_t> types = {}) {
    // Each road runs 100 units from c in its heading: heading h gives the far point c + (100 sin
    // h, 0, 100 cos h), e.g. pi/2 gives (1100, 0, 2000). The far ends name no junction, so the
    // image holds only the one junction at c.
    const E3::Vector c(1000, 0, 2000);
    Crossroad* j = heap.junction(c);
    for (size_t i = 0; i < headings.size(); ++i) {
      const E3::Vector far = c + E3::Vector(100 * std::sin(headings[i]), 0, 100 * std::cos(headings[i]));
      heap.road(j, nullptr, {c, far}, i < types.size() ? types[i] : 0u);
    }
    h = ::new (img.w) Holder();
    lRoadFile::Build(heap.list(), h->roads, h->crossroads, img.w);
  }
  // crossroads[0] is that single junction.
  const Crossroad* junction() const { return &h->crossroads[0]; }
  // The end of the road that leaves in heading i of the constructor's list.
  const RoadAnchor* end(int i) const { return &h->roads[static_cast<size_t>(i)].start; }
};

// A template with the given name, built in img from plus's heap roads.
CrossroadType* buildPlus(Image& img, Plus& plus, const char* name = "plus") {
  auto* t = ::new (img.w) CrossroadType();
  t->SetName(name);
  t->BuildRoads(plus.heap.list(), img.w);
  return t;
}

TEST(CrossroadTypeTest, BuildRoadsSortsExitsByAngle) {
  Image img;
  Plus plus;
  // One exit per junction and the three roads kept; the exits come out at 0, pi/2, pi and 3pi/2,
  // each with class 0 and the position of its junction.
  CrossroadType* t = buildPlus(img, plus);
  ASSERT_EQ(t->getExitCount(), 4);
  ASSERT_EQ(t->roads.count(), 3);
  const E3::Vector points[] = {{0, 0, 10}, {10, 0, 0}, {0, 0, -10}, {-10, 0, 0}};
  const float want[] = {0, kHalfPi, kPiF, 3 * kHalfPi};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const CrossroadType::CrossAngle& e = t->angles[static_cast<size_t>(i)];
    EXPECT_NEAR(e.angle.get(), want[i], 1e-6f);
    EXPECT_EQ(e.roadType.get(), 0u);
    EXPECT_TRUE(testing::Near(e.getOutPoint(), points[i], 0));
    // Out through the exit: away from the centre.
    const E3::Vector out = e.getOutTangent();
    // A positive dot product with the exit's position means the tangent points away from the
    // centre.
    EXPECT_GT(out.x * points[i].x + out.z * points[i].z, 0);
  }
  EXPECT_STREQ(t->name, "plus");
  EXPECT_EQ(t->model.get(), nullptr);
}

// Three junctions give three exits. Junction b's polar angle lies just below 2pi; the test expects
// it stored as 0 rather than as 2pi, so every angle stays in [0, 2pi) and a and b tie at 0.
TEST(CrossroadTypeTest, ExitsAtZeroAndAFullTurnBothGetAngleZero) {
  Image img;
  HeapRoads heap;
  Crossroad* a = heap.junction(E3::Vector(0, 0, 10));
  Crossroad* b = heap.junction(E3::Vector(-1e-7f, 0, 10));  // polarZX just below 2pi
  Crossroad* c = heap.junction(E3::Vector(0, 0, -10));
  heap.road(a, c, {E3::Vector(0, 0, 10), E3::Vector(0, 0, -10)});
  heap.road(b, c, {E3::Vector(-1e-7f, 0, 10), E3::Vector(0, 0, -10)});
  auto* t = ::new (img.w) CrossroadType();
  t->BuildRoads(heap.list(), img.w);
  ASSERT_EQ(t->getExitCount(), 3);
  EXPECT_EQ(t->angles[0].angle.get(), 0.0f);
  EXPECT_EQ(t->angles[1].angle.get(), 0.0f);
  for (const CrossroadType::CrossAngle& e : t->angles) {
    EXPECT_GE(e.angle.get(), 0.0f);
    EXPECT_LT(e.angle.get(), kTwoPiF);
  }
}

TEST(CrossroadTypeTest, CheckTypeCases) {
  struct Case {
    const char* name;
    std::vector<float> headings;
    std::vector<uint32_t> types;
    uint32_t exit0Class;  // roadType of exit 0 (north)
    float threshold;
    bool match;
    int shift;  // kAny: the template is symmetric, rotation is compared modulo a quarter turn
    float rotation;
  };
  // kAny marks a case whose shift is not compared, because the plus template maps onto itself
  // under every quarter turn.
  constexpr int kAny = -2;
  const float d = 0.05f;
  // Zero and NaN thresholds fail because the comparison with bestDeviation is strict and NaN
  // compares false; three and five roads fail on the count. In the skewed case east is about 0.57
  // rad off its exit, so at any rotation the mean stays at least 0.57 / 4, about 0.14, above 0.1.
  // The mask 0xFF000000 leaves every class of the last case 0.
  const Case cases[] = {
      {"exact", {0, kHalfPi, kPiF, 3 * kHalfPi}, {}, 0, 0.1f, true, kAny, 0},
      {"turned a little", {d, kHalfPi + d, kPiF + d, 3 * kHalfPi + d}, {}, 0, 0.1f, true, kAny, d},
      {"turned below zero", {2 * kPiF - d, kHalfPi - d, kPiF - d, 3 * kHalfPi - d}, {}, 0, 0.1f, true, kAny, -d},
      {"threshold zero never matches", {0, kHalfPi, kPiF, 3 * kHalfPi}, {}, 0, 0.0f, false, -1, 0},
      {"threshold NaN never matches", {0, kHalfPi, kPiF, 3 * kHalfPi}, {}, 0, std::nanf(""), false, -1, 0},
      {"three roads", {0, kHalfPi, kPiF}, {}, 0, 10.0f, false, -1, 0},
      {"five roads", {0, 1, 2, 3, 4}, {}, 0, 10.0f, false, -1, 0},
      {"skewed beyond the threshold", {0, 1.0f, kPiF, 3 * kHalfPi}, {}, 0, 0.1f, false, -1, 0},
      // The class-1 road leaves east (anchor 1): only shift 1 puts it at exit 0, turned by pi/2.
      {"class only under one turn", {0, kHalfPi, kPiF, 3 * kHalfPi}, {0, 0x01000000u, 0, 0}, 0x01000000u, 0.1f, true,
       1, kHalfPi},
      {"class nowhere", {0, kHalfPi, kPiF, 3 * kHalfPi}, {}, 0x02000000u, 10.0f, false, -1, 0},
      {"class bits below the high byte ignored", {0, kHalfPi, kPiF, 3 * kHalfPi}, {0x00FFFFFFu, 5, 7, 9}, 0x000000FFu,
       0.1f, true, kAny, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image img;
    Plus plus;
    CrossroadType* t = buildPlus(img, plus);
    // Exit 0's class is set after building; only its class byte takes part in matching.
    t->angles[0].roadType = c.exit0Class;
    RealJunction real(img, c.headings, c.types);
    // best enters as the acceptance threshold; rotation 99 and shift -1 show whether a call that
    // fails leaves its outputs untouched.
    float best = c.threshold, rotation = 99;
    int shift = -1;
    EXPECT_EQ(t->CheckType(0, real.junction(), best, rotation, shift), c.match);
    if (c.shift != kAny) {
      EXPECT_EQ(shift, c.shift);
    }
    if (c.match) {
      ASSERT_GE(shift, 0);
      // A symmetric template matches turned by any quarter turn.
      const float r = c.shift == kAny ? std::remainder(rotation - c.rotation, kHalfPi) : rotation - c.rotation;
      EXPECT_NEAR(r, 0, 1e-5f);
      // On a match best must have dropped strictly below the threshold.
      EXPECT_LT(best, c.threshold);
      EXPECT_GE(best, 0.0f);
    } else {
      EXPECT_EQ(rotation, 99);
    }
  }
}

// Exit angles whole turns away, huge or not finite: the wrap ends, whole turns change nothing,
// non-finite angles never match.
TEST(CrossroadTypeTest, CheckTypeWrapsByRemainder) {
  struct Case {
    const char* name;
    float add;  // added to exit 2's angle
    float threshold;
    bool match;
  };
  // Exit 2's angle is moved by whole turns, by 1e30, or made infinite or NaN, while the real
  // junction is the exact plus. An infinite threshold accepts any finite deviation, so the huge
  // case tests that the results stay finite; infinity and NaN must still fail.
  const Case cases[] = {
      {"ten turns up", 10 * kTwoPiF, 1e-3f, true},
      {"a thousand turns down", -1000 * kTwoPiF, 1e-2f, true},
      {"huge", 1e30f, std::numeric_limits<float>::infinity(), true},
      {"infinite", std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(), false},
      {"NaN", std::nanf(""), std::numeric_limits<float>::infinity(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image img;
    Plus plus;
    CrossroadType* t = buildPlus(img, plus);
    // Only exit 2 changes; the other three exits keep their built angles.
    t->angles[2].angle = t->angles[2].angle.get() + c.add;
    RealJunction real(img, {0, kHalfPi, kPiF, 3 * kHalfPi});
    float best = c.threshold, rotation = 0;
    int shift = -1;
    EXPECT_EQ(t->CheckType(0, real.junction(), best, rotation, shift), c.match);
    if (c.match) {
      EXPECT_TRUE(std::isfinite(best));
      EXPECT_TRUE(std::isfinite(rotation));
    }
  }
}

TEST(CrossroadTypeTest, BestTemplateOfSeveral) {
  Image img;
  Plus plusA, plusB;
  CrossroadType* a = buildPlus(img, plusA, "a");
  CrossroadType* b = buildPlus(img, plusB, "b");
  // Exit i of b is turned by 0.01 * i, so b matches the exact real junction worse than a does.
  for (CrossroadType::CrossAngle& e : b->angles) e.angle = e.angle.get() + 0.01f * (&e - b->angles.data());
  RealJunction real(img, {0, kHalfPi, kPiF, 3 * kHalfPi});
  float best = 0.5f, rotation = 0;
  int shift = -1;
  // The same best, rotation and shift carry over from one template to the next, as when the best
  // template of a set is sought.
  EXPECT_TRUE(b->CheckType(0, real.junction(), best, rotation, shift));
  const float afterB = best;
  EXPECT_TRUE(a->CheckType(0, real.junction(), best, rotation, shift));
  EXPECT_LT(best, afterB);
  // b's deviation is no better than a's, so the strict test fails and the outputs stay a's.
  EXPECT_FALSE(b->CheckType(0, real.junction(), best, rotation, shift));  // a stays the best
}

TEST(CrossroadTypeTest, GetRoadCases) {
  struct Case {
    const char* name;
    int a, b;       // ends of the real junction by heading index; -1: an end of another junction
    int road;       // template road index, -1 for none
    bool reversed;
  };
  // Ends by heading index on the exact plus, where shift 0 wins, so end i goes to exit i. Road 0
  // runs north to south, road 1 east to west and road 2 north to east; asking for a road the other
  // way round gives the same road, reversed.
  const Case cases[] = {
      {"north to south", 0, 2, 0, false}, {"south to north", 2, 0, 0, true},
      {"east to west", 1, 3, 1, false},   {"north to east", 0, 1, 2, false},
      {"east to north", 1, 0, 2, true},   {"east to south: no road", 1, 2, -1, false},
      {"same exit, no loop", 0, 0, -1, false}, {"an end it does not list", -1, 0, -1, false},
  };
  Image img;
  Plus plus;
  CrossroadType* t = buildPlus(img, plus);
  RealJunction real(img, {0, kHalfPi, kPiF, 3 * kHalfPi});
  // A second one-road junction supplies an end that the real junction does not list.
  RealJunction other(img, {0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RoadAnchor* a = c.a < 0 ? other.end(0) : real.end(c.a);
    const RoadAnchor* b = c.b < 0 ? other.end(0) : real.end(c.b);
    // reversed starts opposite to the expected value, so a call that leaves it unset fails the
    // check.
    bool reversed = !c.reversed;
    Road* r = t->getRoad(real.junction(), a, b, reversed);
    EXPECT_EQ(r, c.road < 0 ? nullptr : &t->roads[static_cast<size_t>(c.road)]);
    if (c.road >= 0) {
      EXPECT_EQ(reversed, c.reversed);
    }
  }
  bool reversed = false;
  // A null junction answers null.
  EXPECT_EQ(t->getRoad(nullptr, real.end(0), real.end(1), reversed), nullptr);
}

// A template matched turned (shift 1) joins the roads its exits were matched with.
TEST(CrossroadTypeTest, GetRoadFollowsTheShift) {
  Image img;
  Plus plus;
  CrossroadType* t = buildPlus(img, plus);
  // Class 1 on exit 0 and on the east road forces shift 1, so end i goes to exit (i - 1) mod 4.
  t->angles[0].roadType = 0x01000000u;
  RealJunction real(img, {0, kHalfPi, kPiF, 3 * kHalfPi}, {0, 0x01000000u, 0, 0});
  EXPECT_EQ(t->matchShift(real.junction()), 1);
  bool reversed = true;
  // East (class 1) is exit north, west exit south: the north-south road.
  EXPECT_EQ(t->getRoad(real.junction(), real.end(1), real.end(3), reversed), &t->roads[0]);
  EXPECT_FALSE(reversed);
  // End 1 goes to exit 0 (north) and end 2 to exit 1 (east): the north-east road, running from a's
  // exit to b's.
  EXPECT_EQ(t->getRoad(real.junction(), real.end(1), real.end(2), reversed), &t->roads[2]);
  EXPECT_FALSE(reversed);
  // The explicit shift 0 answers by index.
  EXPECT_EQ(t->getRoad(real.junction(), real.end(1), real.end(3), reversed, 0), &t->roads[1]);
  // Shift -3: end 1 gives exit (1 + 3) mod 4 = 0 and end 3 gives exit (3 + 3) mod 4 = 2, the same
  // as shift 1, so the north-south road again.
  EXPECT_EQ(t->getRoad(real.junction(), real.end(1), real.end(3), reversed, -3), &t->roads[0]);
}

// Ends past the exits (a junction with more roads than the template) answer null.
TEST(CrossroadTypeTest, GetRoadOfEndsPastTheExits) {
  Image img;
  Plus plus;
  CrossroadType* t = buildPlus(img, plus);
  // Six roads at 0 to 5 radians against four exits: CheckType cannot match, and matchShift gives
  // 0, so end i goes to exit i.
  RealJunction real(img, {0, 1, 2, 3, 4, 5});
  bool reversed = false;
  EXPECT_EQ(t->matchShift(real.junction()), 0);
  // Ends 4 and 5 have no exit 4 or 5, so as a or as b they answer null; ends 0 and 2 go to exits
  // north and south, joined by road 0.
  EXPECT_EQ(t->getRoad(real.junction(), real.end(4), real.end(0), reversed), nullptr);
  EXPECT_EQ(t->getRoad(real.junction(), real.end(0), real.end(5), reversed), nullptr);
  EXPECT_EQ(t->getRoad(real.junction(), real.end(0), real.end(2), reversed), &t->roads[0]);
}

// Two exits, north at 0 and south at pi, and a loop from north back to north as road 1.
TEST(CrossroadTypeTest, GetRoadOfALoopAtOneExit) {
  Image img;
  HeapRoads heap;
  Crossroad* n = heap.junction(E3::Vector(0, 0, 10));
  Crossroad* s = heap.junction(E3::Vector(0, 0, -10));
  heap.road(n, s, {E3::Vector(0, 0, 10), E3::Vector(0, 0, -10)});
  heap.road(n, n, {E3::Vector(0, 0, 10), E3::Vector(3, 0, 3), E3::Vector(-3, 0, 3), E3::Vector(0, 0, 10)});
  auto* t = ::new (img.w) CrossroadType();
  t->BuildRoads(heap.list(), img.w);
  RealJunction real(img, {0, kPiF});
  bool reversed = true;
  // Both ends at exit 0 give the loop, not reversed; exit 1 has no road to itself, so null.
  EXPECT_EQ(t->getRoad(real.junction(), real.end(0), real.end(0), reversed), &t->roads[1]);
  EXPECT_FALSE(reversed);
  EXPECT_EQ(t->getRoad(real.junction(), real.end(1), real.end(1), reversed), nullptr);
}

// The default constructor zeroes every byte of the name, and the id.
TEST(CrossroadTypeTest, NamesAreZeroFilledAndBounded) {
  CrossroadType fresh;
  for (char ch : fresh.name) EXPECT_EQ(ch, 0);
  EXPECT_EQ(fresh.typeId.get(), 0);
  CrossroadType t;
  // 300 characters are cut to 127, leaving room for the final zero.
  t.SetName(std::string(300, 'x').c_str());
  EXPECT_EQ(std::strlen(t.name), 127u);
  t.SetName("ab");
  EXPECT_STREQ(t.name, "ab");
  // A shorter name zero-fills the rest of the field.
  for (size_t i = 2; i < sizeof t.name; ++i) EXPECT_EQ(t.name[i], 0);
  t.SetName(nullptr);
  EXPECT_STREQ(t.name, "");

  Image img;
  Plus plus;
  CrossroadType* src = buildPlus(img, plus);
  // The source name has no zero; the copy still holds at most 127 characters and a terminator.
  std::memset(src->name, 'y', sizeof src->name);  // no terminator
  auto* copy = ::new (img.w) CrossroadType();
  copy->CopyFrom(*src, img.w);
  EXPECT_EQ(std::strlen(copy->name), 127u);
}

// A file of two templates (one with a model) built, written, opened and copied.
class TemplateFileTest : public ::testing::Test {
 protected:
  // Builds the file into img: the header first, then the templates.
  CrossroadTypeFile* build(Image& img) {
    // The header is built first, so it lies at offset 0 of the image, where Open and Verify read
    // it.
    auto* h = ::new (img.w) CrossroadTypeFile();
    CrossroadType* a = buildPlus(img, plusA_, "plus");
    // Template a carries id 7 and class 3 on exit 1 (east); template b carries a model.
    a->typeId = 7;
    a->angles[1].roadType = 0x03000000u;
    CrossroadType* b = buildPlus(img, plusB_, "second");
    geometry::GeometrySource* src = geometry::testing::makeSource(img.w, geometry::testing::quad(0, 0));
    // The one geometry item lives in the fixture; the model source list names it by address.
    item_ = std::make_unique<geometry::GeometryItem>(src, 0, 0, 2, 4, nullptr);
    std::list<models::File::Source> sources(1);
    sources.front().items.push_back(item_.get());
    // b's model is model 0 of a model file built in the same image.
    b->model = models::File::BuildFile(sources, img.w)->getModel(0);
    // Both templates already lie in img, as Build requires.
    h->Build({a, b}, img.w);
    return h;
  }
  static std::vector<uint8_t> bytes(const Image& img) {
    // The used part of the image, which is the file's bytes.
    return std::vector<uint8_t>(img.w.getBase(), img.w.getBase() + img.w.getUsed());
  }
  std::string write(const std::vector<uint8_t>& b, const char* name) {
    const std::string path = dir_.file(name);
    FILE* f = std::fopen(path.c_str(), "wb");
    // An empty vector writes nothing and gives an empty file.
    if (b.size() > 0) std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
    return path;
  }

  Plus plusA_, plusB_;
  std::unique_ptr<geometry::GeometryItem> item_;
  platform::testing::TempDir dir_;
};

void expectSameTemplate(const CrossroadType& x, const CrossroadType& y) {
  EXPECT_STREQ(x.name, y.name);
  EXPECT_EQ(x.typeId.get(), y.typeId.get());
  ASSERT_EQ(x.getExitCount(), y.getExitCount());
  ASSERT_EQ(x.roads.count(), y.roads.count());
  for (int i = 0; i < x.getExitCount(); ++i) {
    const CrossroadType::CrossAngle &e = x.angles[static_cast<size_t>(i)], &f = y.angles[static_cast<size_t>(i)];
    EXPECT_EQ(e.angle.get(), f.angle.get());
    EXPECT_EQ(e.roadType.get(), f.roadType.get());
    // Exits are compared by the index of their junction, since the two templates lie at different
    // addresses.
    EXPECT_EQ(e.out.get() - x.crossroads.data(), f.out.get() - y.crossroads.data());
    EXPECT_TRUE(testing::Near(e.getOutTangent(), f.getOutTangent(), 0));
  }
  EXPECT_EQ(x.model.isNull(), y.model.isNull());
  if (!x.model.isNull()) {
    ASSERT_EQ(x.model->items.count(), y.model->items.count());
    // Models are compared by item count and the first item's face count.
    EXPECT_EQ(x.model->items[0].faceCount, y.model->items[0].faceCount);
  }
}

TEST_F(TemplateFileTest, RoundTripThroughDisk) {
  Image img;
  CrossroadTypeFile* built = build(img);
  const std::vector<uint8_t> b = bytes(img);
  CrossroadTypeFault fault;
  // The raw bytes pass Verify before the file is opened from disk.
  ASSERT_TRUE(CrossroadTypeFile::Verify(b.data(), b.size(), &fault)) << fault.what;
  misc::mmf file;
  CrossroadTypeFile* h = CrossroadTypeFile::Open(write(b, "t.crt").c_str(), file);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(std::memcmp(h->magic, "crt ", 4), 0);
  EXPECT_EQ(h->version.get(), 0);
  ASSERT_EQ(h->getTypeCount(), 2);
  // Indices 2 and -1 lie outside the two entries.
  EXPECT_EQ(h->getType(2), nullptr);
  EXPECT_EQ(h->getType(-1), nullptr);
  for (int i = 0; i < 2; ++i) expectSameTemplate(*built->getType(i), *h->getType(i));
  // The opened template matches and joins as the built one.
  Image real;
  // The real junction's east road has class 3, which meets exit 1 of template 0 only at shift 0.
  RealJunction j(real, {0, kHalfPi, kPiF, 3 * kHalfPi}, {0, 0x03000000u, 0, 0});
  float best = 0.1f, rotation = 0;
  int shift = -1;
  EXPECT_TRUE(h->getType(0)->CheckType(0, j.junction(), best, rotation, shift));
  EXPECT_EQ(shift, 0);
  bool reversed = true;
  // Ends 0 and 2 (north and south) give the opened template's own road 0.
  EXPECT_EQ(h->getType(0)->getRoad(j.junction(), j.end(0), j.end(2), reversed), &h->getType(0)->roads[0]);
}

TEST_F(TemplateFileTest, BuildCopyIsADeepCopy) {
  Image img;
  CrossroadTypeFile* built = build(img);
  Image out;
  auto* copy = ::new (out.w) CrossroadTypeFile();
  // The copy goes into a separate image, so every address in it must lie there.
  copy->BuildCopy(*built, out.w);
  const std::vector<uint8_t> b = bytes(out);
  CrossroadTypeFault fault;
  ASSERT_TRUE(CrossroadTypeFile::Verify(b.data(), b.size(), &fault)) << fault.what;
  ASSERT_EQ(copy->getTypeCount(), 2);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const CrossroadType* t = copy->getType(i);
    expectSameTemplate(*built->getType(i), *t);
    // Everything of the copy lies in its own image.
    const char* lo = out.w.getBase();
    const char* hi = lo + out.w.getUsed();
    for (const Road& r : t->roads) {
      EXPECT_TRUE(reinterpret_cast<const char*>(r.segments.data()) >= lo &&
                  reinterpret_cast<const char*>(r.segments.data()) < hi);
      // Road by road the segment counts agree with the source's.
      EXPECT_EQ(r.getSegmentCount(), built->getType(i)->roads[static_cast<size_t>(&r - t->roads.data())].getSegmentCount());
    }
    // Each road end a copied junction lists names that junction back.
    for (const Crossroad& c : t->crossroads)
      for (const misc::ptr<RoadAnchor>& a : c.anchors) EXPECT_EQ(a->cross.get(), &c);
  }
}

TEST_F(TemplateFileTest, BuildRefusesTemplatesOutsideTheImage) {
  Image img;
  auto* h = ::new (img.w) CrossroadTypeFile();
  CrossroadType* inside = buildPlus(img, plusA_);
  std::unique_ptr<CrossroadType> heap(new CrossroadType());
  Image other;
  auto* elsewhere = ::new (other.w) CrossroadType();
  struct Case {
    const char* name;
    std::list<CrossroadType*> list;
  };
  // A heap template, a null one and one in another image: each must throw.
  const Case cases[] = {{"heap", {inside, heap.get()}}, {"null", {nullptr}}, {"another image", {elsewhere}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // used and the entry count are read back to show that the throw came before any allocation.
    const int used = img.w.getUsed();
    EXPECT_THROW(h->Build(c.list, img.w), misc::error);
    EXPECT_EQ(img.w.getUsed(), used);
    EXPECT_EQ(h->getTypeCount(), 0);
  }
  // A list of one template inside the image is accepted.
  h->Build({inside}, img.w);
  EXPECT_EQ(h->getType(0), inside);
}

// Sets a vector's stored count, whatever it is.
template <class T>
void setCount(misc::vector<T>& v, int32_t n) {
  // The count sits in the first four bytes of the vector record; writing it directly allows values
  // no builder makes, such as -1 or 1 << 28.
  std::memcpy(static_cast<void*>(&v), &n, 4);
}

TEST_F(TemplateFileTest, DamagedFilesAreRefused) {
  Image img;
  build(img);
  // good holds the bytes of a sound two-template file; each case damages its own copy.
  const std::vector<uint8_t> good = bytes(img);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    const char* fault;
    std::function<void(CrossroadTypeFile&)> damage;
  };
  // Each case names a substring that its fault text must contain.
  const Case cases[] = {
      {"magic", "magic", [](CrossroadTypeFile& h) { h.magic[3] = 'x'; }},
      {"version", "version 1", [](CrossroadTypeFile& h) { h.version = 1; }},
      {"entries past the end", "entries do not fit", [](CrossroadTypeFile& h) { setCount(h.types, 1 << 28); }},
      {"negative entries", "entries do not fit", [](CrossroadTypeFile& h) { setCount(h.types, -1); }},
      {"null entry", "template 1 is null", [](CrossroadTypeFile& h) { h.types[1] = nullptr; }},
      {"name unterminated", "template 0: the name has no terminator",
       [](CrossroadTypeFile& h) { std::memset(h.getType(0)->name, 'n', 128); }},
      {"exit angle NaN", "template 1: an exit's angle is not finite",
       [nan](CrossroadTypeFile& h) { h.getType(1)->angles[2].angle = nan; }},
      {"exit angle infinite", "an exit's angle is not finite",
       [](CrossroadTypeFile& h) { h.getType(0)->angles[0].angle = std::numeric_limits<float>::infinity(); }},
      {"exit without road ends", "an exit's junction has no road ends",
       [](CrossroadTypeFile& h) {
         // The ends are also cut loose from junction 1, so the road pass, which runs before the
         // exit pass, does not fail first on an end whose junction no longer lists it.
         Crossroad& c = h.getType(0)->crossroads[1];
         for (const misc::ptr<RoadAnchor>& a : c.anchors) a->cross = nullptr;
         setCount(c.anchors, 0);
       }},
      {"exit naming a road", "an exit names no junction",
       [](CrossroadTypeFile& h) {
         // The exit names a road record of the same template instead of a junction.
         h.getType(0)->angles[0].out = reinterpret_cast<Crossroad*>(&h.getType(0)->roads[0]);
       }},
      {"exit of another template", "an exit names no junction",
       [](CrossroadTypeFile& h) { h.getType(0)->angles[0].out = &h.getType(1)->crossroads[0]; }},
      {"junction naming a template", "a junction of the template names a template",
       [](CrossroadTypeFile& h) { h.getType(0)->crossroads[0].crossType = h.getType(1); }},
      {"segment NaN", "a segment of the template is not finite",
       [nan](CrossroadTypeFile& h) { h.getType(1)->roads[2].segments[1].length = nan; }},
      {"length beyond a float", "a road of the template has no finite length",
       [](CrossroadTypeFile& h) { h.getType(0)->roads[0].segments[0].endPoint = E3::Vector(0, 0, 3e38f); }},
      {"end listed twice", "lists a road end twice",
       [](CrossroadTypeFile& h) {
         // In the first junction with two ends, the second entry is made to repeat the first.
         for (Crossroad& c : h.getType(0)->crossroads)
           if (c.anchors.count() >= 2) {
             c.anchors[1] = c.anchors[0].get();
             break;
           }
       }},
      {"end of another template's road", "not the end of a road of the template",
       [](CrossroadTypeFile& h) { h.getType(0)->crossroads[0].anchors[0] = &h.getType(1)->roads[0].start; }},
      {"road end naming a foreign junction", "a junction lists a road end that names another",
       [](CrossroadTypeFile& h) { h.getType(0)->roads[1].start.cross = &h.getType(1)->crossroads[0]; }},
      {"roads count prefix", "the count before its roads",
       [](CrossroadTypeFile& h) {
         // Template 0 has three roads; the count before them is made 4.
         int32_t four = 4;
         std::memcpy(reinterpret_cast<char*>(h.getType(0)->roads.data()) - 4, &four, 4);
       }},
      {"roads past the end", "its roads do not fit", [](CrossroadTypeFile& h) { setCount(h.getType(0)->roads, 1 << 24); }},
      {"model item out of range", "a model item",
       [](CrossroadTypeFile& h) { h.getType(1)->model->items[0].faceCount = 1000; }},
      {"model misplaced", "template 1: the model",
       [](CrossroadTypeFile& h) {
         // The model is pointed 8 bytes before template 1's record.
         h.getType(1)->model = reinterpret_cast<models::lModel*>(reinterpret_cast<char*>(h.getType(1)) - 8);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> b = good;
    // The header lies at offset 0 of the copy, so the bytes are damaged through it.
    c.damage(*reinterpret_cast<CrossroadTypeFile*>(b.data()));
    CrossroadTypeFault fault;
    const bool sound = CrossroadTypeFile::Verify(b.data(), b.size(), &fault);
    EXPECT_FALSE(sound);
    EXPECT_NE(fault.what.find(c.fault), std::string::npos) << fault.what;
    // The fault's offset stays within the file.
    EXPECT_LE(fault.offset, b.size());
    misc::mmf file;
    // Open refuses the same bytes from disk and leaves file closed.
    EXPECT_EQ(CrossroadTypeFile::Open(write(b, "d.crt").c_str(), file), nullptr);
    EXPECT_FALSE(file.isOpen());
  }
  // One template named by every entry is sound (and checked once).
  std::vector<uint8_t> b = good;
  auto& h = *reinterpret_cast<CrossroadTypeFile*>(b.data());
  // Both entries name template 0: the file stays sound, and the cache of sound templates checks it
  // once.
  h.types[1] = h.getType(0);
  EXPECT_TRUE(CrossroadTypeFile::Verify(b.data(), b.size()));
}

TEST_F(TemplateFileTest, OpenOfMissingShortAndTruncatedFiles) {
  Image img;
  build(img);
  const std::vector<uint8_t> good = bytes(img);
  misc::mmf file;
  // A missing file and a null path give null without throwing.
  EXPECT_EQ(CrossroadTypeFile::Open(dir_.file("none.crt").c_str(), file), nullptr);
  EXPECT_EQ(CrossroadTypeFile::Open(nullptr, file), nullptr);
  // 1 and 15 bytes are shorter than the 16-byte header, so Open throws while reading the header.
  for (size_t n : {size_t{1}, size_t{15}}) {
    SCOPED_TRACE(n);
    const std::string path = write(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(n)), "s.crt");
    try {
      CrossroadTypeFile::Open(path.c_str(), file);
      ADD_FAILURE() << "no error";
    } catch (const misc::error& e) {
      EXPECT_STREQ(e.text(), "try outside file access on reading CrossroadTypeFile");
    }
  }
  // Cut at every 16th byte past the header: refused, never read outside.
  for (size_t n = 16; n < good.size(); n += 16) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(n));
    EXPECT_FALSE(CrossroadTypeFile::Verify(cut.data(), cut.size())) << n;
  }
  // A null buffer is refused whatever size is claimed.
  EXPECT_FALSE(CrossroadTypeFile::Verify(nullptr, 100));
}

// A built road file whose junction names a template in the same image: the road file check
// follows the template with the same check.
TEST(CrossroadTypeTest, RoadFileJunctionTemplates) {
  struct Case {
    const char* name;
    std::function<void(CrossroadType&)> damage;
    bool sound;
  };
  const Case cases[] = {
      {"sound", [](CrossroadType&) {}, true},
      {"exit angle NaN", [](CrossroadType& t) { t.angles[0].angle = std::nanf(""); }, false},
      {"exit without road ends", [](CrossroadType& t) { setCount(t.crossroads[0].anchors, 0); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image img;
    // A road file and a template in the same image; the junction at o names the template and has
    // two roads, leaving towards +z and +x.
    auto* file = ::new (img.w) lRoadFile(lRoadFile::ROADS, "net");
    Plus plus;
    CrossroadType* t = buildPlus(img, plus);
    HeapRoads heap;
    const E3::Vector o(500, 0, 500);
    Crossroad* j = heap.junction(o);
    j->crossType = t;
    heap.road(j, nullptr, {o, E3::Vector(500, 0, 600)});
    heap.road(j, nullptr, {o, E3::Vector(600, 0, 500)});
    heap.gather(j);
    file->Build(heap.list(), {}, img.w);
    ASSERT_EQ(file->crossroads[0].crossType.get(), t);
    // The template is damaged after the road file is built, so only Verify sees the damage.
    c.damage(*t);
    RoadFileFault fault;
    EXPECT_EQ(lRoadFile::Verify(img.w.getBase(), static_cast<size_t>(img.w.getUsed()), &fault), c.sound)
        << fault.what;
    if (!c.sound) {
      EXPECT_NE(fault.what.find("junction 0 names a junction template that is not sound"), std::string::npos)
          << fault.what;
      // The offset is that of the junction's crossType field, not of the template.
      EXPECT_EQ(fault.offset, static_cast<uint64_t>(img.w.getOffset(&file->crossroads[0].crossType)));
    }
  }
}

}  // namespace
}  // namespace roads

namespace roads {
namespace {

// Writes template files made by the builders, and a road file whose junction names a template,
// for the fuzz corpora: GM_WRITE_ROAD_SEEDS=DIR names where. Skipped otherwise.
TEST_F(TemplateFileTest, WriteSeeds) {
  const char* dir = std::getenv("GM_WRITE_ROAD_SEEDS");
  // Without the variable the test is skipped and writes nothing.
  if (dir == nullptr) GTEST_SKIP() << "set GM_WRITE_ROAD_SEEDS=DIR to write the seed files";
  {
    Image img;
    build(img);
    // The fixture's file is written to the temporary directory and copied out as templates.crt.
    write(bytes(img), "t.crt");
    std::filesystem::copy_file(dir_.file("t.crt"), std::string(dir) + "/templates.crt",
                               std::filesystem::copy_options::overwrite_existing);
  }
  misc::mmf_write out(1);
  // empty.crt holds only a header, with no templates.
  ASSERT_TRUE(out.Create((std::string(dir) + "/empty.crt").c_str(), 1 << 16));
  ::new (out) CrossroadTypeFile();
  out.Close();

  // template.rn2 is a road file whose one junction, with four roads along the axes, names a plus
  // template built in the same image.
  ASSERT_TRUE(out.Create((std::string(dir) + "/template.rn2").c_str(), 1 << 20));
  auto* file = ::new (out) lRoadFile(lRoadFile::ROADS, "junction template");
  auto* t = ::new (out) CrossroadType();
  t->SetName("plus");
  t->BuildRoads(plusA_.heap.list(), out);
  HeapRoads heap;
  const E3::Vector o(500, 0, 500);
  Crossroad* j = heap.junction(o);
  j->crossType = t;
  for (const E3::Vector& to : {E3::Vector(500, 0, 900), E3::Vector(900, 0, 500), E3::Vector(500, 0, 100),
                               E3::Vector(100, 0, 500)})
    heap.road(j, nullptr, {o, to});
  heap.gather(j);
  file->Build(heap.list(), {}, out);
  file->BuildSquares(out);
  out.Close();
}

}  // namespace
}  // namespace roads

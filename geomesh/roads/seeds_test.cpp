// Writes small network files made by the builders, for the fuzz corpora and the tool's tests:
// GM_WRITE_ROAD_SEEDS=DIR names where. Skipped otherwise.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#include <list>
#include <string>

#include "geomesh/roads/road_file.h"
#include "geomesh/roads/roadnetwork_file.h"
#include "geomesh/roads/test_support.h"
#include "geomesh/roads/testing/roadnet_writer.h"

namespace roads {
namespace {

void convert(const std::string& dir, const testing::SourceNetwork& n, const std::string& name) {
  const std::string source = dir + "/" + name + ".rn";
  ASSERT_TRUE(testing::writeRoadNetwork(n).save(source));
  RoadnetworkFile f;
  ASSERT_TRUE(f.Open(source.c_str()));
  misc::mmf_write out(1);
  ASSERT_TRUE(out.Create((dir + "/" + name + ".rn2").c_str(), 1 << 20));
  f.ConvertToRoadFile(out);
  out.Close();
}

TEST(RoadSeeds, Write) {
  const char* dir = std::getenv("GM_WRITE_ROAD_SEEDS");
  if (dir == nullptr) GTEST_SKIP() << "set GM_WRITE_ROAD_SEEDS=DIR to write the seed files";
  convert(dir, testing::sampleNetwork(), "sample");
  convert(dir, testing::SourceNetwork(), "empty");
  testing::SourceNetwork rail = testing::sampleNetwork();
  rail.netType = 1;
  rail.name = "rail";
  // Keeps the sample's first three roads and a single square listing all of them.
  rail.roads.resize(3);
  rail.squares.resize(1);
  rail.squares[0].roads = {0, 1, 2};
  convert(dir, rail, "rail");
  // A railway with switches and electrified tracks, for the scene placement.
  testing::SourceNetwork line = testing::sampleNetwork();
  line.netType = 1;
  line.name = "line";
  // Sets bit 0 of every road's type.
  for (testing::SourceRoad& r : line.roads) r.type |= 1u;
  // Kinds 1 and 2 are the two kinds SwitchModel accepts, and flag bit 0 picks the other pair of
  // its four models.
  line.crossroads[0].kind = 2;
  line.crossroads[2].kind = 1;
  line.crossroads[2].flags = 1;
  line.crossroads[2].roadCount = 2;
  convert(dir, line, "line");

  // A heap network with objects along a road and at a junction.
  std::unique_ptr<Road> a = testing::polyline({E3::Vector(0, 0, 0), E3::Vector(900, 0, 0)});
  std::unique_ptr<Road> b = testing::polyline({E3::Vector(900, 0, 0), E3::Vector(900, 0, 12000)});
  auto* j = new Crossroad();
  RoadAnchor* ends[] = {&a->end, &b->start};
  // Joins a's end and b's start at junction j.
  j->InitRoadAnchors(ends, 2, nullptr);
  auto* pole = new SceneObject();
  std::strncpy(pole->name, "pole", 31);
  a->setObjects(1);
  a->objects[0].object = pole;
  misc::mmf_write out(1);
  ASSERT_TRUE(out.Create((std::string(dir) + "/heap.rn2").c_str(), 1 << 20));
  // Builds the file header in place inside the image, followed by its roads and squares.
  auto* h = ::new (out) lRoadFile(lRoadFile::AIRWAYS, "heap");
  h->Build({a.get(), b.get()}, {pole}, out);
  h->BuildSquares(out);
  out.Close();
  // The test owns j and pole on the heap. The anchors array is freed through freeHeap before j is
  // deleted.
  j->anchors.freeHeap();
  delete j;
  delete pole;

  // A network dense enough for cells, with its surface-object table.
  std::vector<std::unique_ptr<Road>> dense;
  std::list<Road*> list;
  for (int r = 0; r < 16; ++r) {
    const float x = 500.0f * static_cast<float>(r) + 250;
    // Three-point roads whose x runs from 250 to 7750 in steps of 500.
    dense.push_back(testing::polyline({E3::Vector(x, 0, 200), E3::Vector(x + 150, 0, 4000), E3::Vector(9800, 0, x)}));
    list.push_back(dense.back().get());
  }
  // The same writer is reused after Close, for a second image of 4 << 20 bytes.
  ASSERT_TRUE(out.Create((std::string(dir) + "/dense.rn2").c_str(), 4 << 20));
  h = ::new (out) lRoadFile(lRoadFile::ROADS, "dense");
  h->Build(list, {}, out);
  h->BuildSquares(out);
  h->BuildSuperficial(out);
  out.Close();
}

}  // namespace
}  // namespace roads

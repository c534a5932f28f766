// The route search against the list search it replaces, on random grids: the same anchors and
// bit-equal costs, ties, turn bans, closed air roads and junctions, holes and dead ends included.
#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <map>
#include <vector>

#include "geomesh/path/path_network_impl.h"
#include "geomesh/path/testing/grid_network.h"
#include "geomesh/roads/road_file.h"

namespace path {
namespace {

using roads::PointOnRoad;
using roads::RoadAnchor;
using testing::GridNetwork;
using testing::GridPlan;

// The search as first written: one label per junction anchor, reset before every search, and a
// candidate list scanned in entry order for the least distance. Ends without a junction have no
// label: they start nothing and lead nowhere, but their roads may still be the target.
bool ListSearch(PathNetworkImpl& net, const PointOnRoad& from, const PointOnRoad& to,
                std::vector<const RoadAnchor*>& out, float& cost) {
  struct Label {
    float dist = 1e10f;
    const RoadAnchor* prev = nullptr;
    bool open = true;
  };
  std::map<const RoadAnchor*, Label> labels;
  auto labelOf = [&](const RoadAnchor* a) -> Label* {
    return a->getCross() != nullptr && net.findCross(a->getCross()) != nullptr ? &labels[a] : nullptr;
  };
  out.clear();
  PathImpl* fromPath = net.findPath(from.road);
  std::vector<const RoadAnchor*> list;
  for (const RoadAnchor* a : {&from.road->start, &from.road->end}) {
    if (!fromPath->canPass(a->getOponentAnchor(), a, 0)) continue;
    Label* l = labelOf(a);
    if (l == nullptr) continue;
    *l = Label{from.getDistanceTo(*a), nullptr, false};
    list.push_back(a);
  }
  bool found = false;
  float best = 0;
  const RoadAnchor *target = nullptr, *targetFrom = nullptr;
  while (!list.empty()) {
    size_t pick = 0;
    for (size_t i = 1; i < list.size(); ++i)
      if (labels[list[i]].dist < labels[list[pick]].dist) pick = i;
    const RoadAnchor* p = list[pick];
    Label& lp = labels[p];
    if (found && best < lp.dist) break;
    lp.open = false;
    list.erase(list.begin() + static_cast<long>(pick));
    CrossImpl* cross = net.findCross(p->getCross());
    for (const misc::ptr<RoadAnchor>& gp : p->getCross()->anchors) {
      const RoadAnchor* g = gp.get();
      if (g == p) continue;
      const RoadAnchor* h = g->getOponentAnchor();
      if (!cross->canTurn(p, g, 0) || !net.findPath(g->getRoad())->canPass(g, h, 0)) continue;
      if (g->getRoad() == to.road) {
        const float c = to.getDistanceTo(*g) + lp.dist;
        if (!found || c < best) {
          found = true;
          best = c;
          target = g;
          targetFrom = p;
        }
        continue;
      }
      Label* lh = labelOf(h);
      if (lh == nullptr || !lh->open) continue;
      const float c = g->getRoad()->getLength() + lp.dist;
      if (lh->prev == nullptr || c < lh->dist) {
        if (lh->prev == nullptr) list.push_back(h);
        lh->dist = c;
        lh->prev = p;
      }
    }
  }
  if (!found) return false;
  std::list<const RoadAnchor*> l{target};
  for (const RoadAnchor* d = targetFrom; d != nullptr; d = labels[d].prev) {
    l.push_front(d);
    l.push_front(d->getOponentAnchor());
  }
  l.pop_front();
  out.assign(l.begin(), l.end());
  cost = best;
  return true;
}

// A point on road r of the file at one of a few round places.
PointOnRoad Place(roads::lRoadFile& f, GridNetwork& g) {
  const int n = f.roads.count();
  roads::Road* r = &f.roads[static_cast<size_t>(g.uniform() * n)];
  static constexpr float kParams[] = {0, 0.25f, 0.5f, 1};
  const int seg = static_cast<int>(g.uniform() * r->getSegmentCount());
  return PointOnRoad(r, seg, kParams[static_cast<int>(g.uniform() * 4)]);
}

TEST(RouteSearchTest, HeapSearchEqualsTheListSearchOnRandomGrids) {
  int routes = 0, failures = 0, grids = 0;
  for (uint32_t seed = 1; seed <= 2000; ++seed) {
    GridPlan plan;
    plan.seed = seed;
    std::mt19937 pick(seed * 7919u);
    plan.cols = 2 + static_cast<int>(pick() % 6);
    plan.rows = 2 + static_cast<int>(pick() % 6);
    plan.detours = true;  // integer lengths: many ties
    plan.missing = (pick() % 4) * 0.1;
    plan.spurs = (pick() % 3) * 0.2;
    plan.templates = static_cast<GridPlan::Templates>(pick() % 4);
    plan.templated = 0.7;
    plan.air = pick() % 4 == 0;
    plan.closedRoads = plan.air ? 0.15 : 0;
    plan.closedJunctions = plan.air ? 0.15 : 0;
    GridNetwork grid(plan);
    roads::lRoadFile& f = *grid.file();
    if (f.roads.empty()) continue;
    ++grids;
    PathNetworkImpl net;
    net.Init(&f);
    for (int q = 0; q < 20; ++q) {
      const PointOnRoad from = Place(f, grid), to = Place(f, grid);
      if (from.road == to.road) continue;
      std::vector<const RoadAnchor*> want, got;
      float wantCost = -1, gotCost = -2;
      const bool wantFound = ListSearch(net, from, to, want, wantCost);
      const bool gotFound = net.FindRoute(from, to, got, &gotCost);
      ASSERT_EQ(gotFound, wantFound) << "seed " << seed << " query " << q;
      ASSERT_EQ(got, want) << "seed " << seed << " query " << q;
      if (wantFound) {
        ASSERT_EQ(std::memcmp(&gotCost, &wantCost, sizeof(float)), 0)
            << "seed " << seed << " query " << q << ": " << gotCost << " vs " << wantCost;
        ++routes;
      } else {
        ++failures;
      }
    }
  }
  // The grids gave both kinds of answer in numbers.
  EXPECT_GT(routes, 10000);
  EXPECT_GT(failures, 1000);
  EXPECT_GT(grids, 1900);
}

}  // namespace
}  // namespace path

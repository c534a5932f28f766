// Route searches over grids of junctions against Boost.Graph: N x N junctions 1000 m apart, each
// moved by up to 50 m in x and z (roads 900..1100 m), joined to their four neighbours; a variant
// whose junction templates leave out two of the four corner turns (turns through a template run
// both ways, so each left-out corner is a left turn one way and a right turn the other). 1000
// fixed random queries from the middle of one road to the middle of another. Cases:
//   search N:     PathNetworkImpl::FindRoute (ours), Boost.Graph dijkstra_shortest_paths and
//                 astar_search (x-z distance to the target point) on a graph of the same states
//                 (a junction reached by a road), turns and lengths, stopped as ours stops;
//   route N:      the whole BuildPath (search, pieces, joined road) against the same Dijkstra;
//   list N:       ours against the search that scans its candidate list, with labels reset by a
//                 pass over every junction (the first 40 queries, 12 at N = 128, 4 at 256: it is
//                 slow on large grids).
// Before timing, every query is checked: the same routes found, costs equal to Dijkstra's (to
// 1e-5 relative; A* and BuildPath on the first 200) and to the list search's (bit for bit, with
// the same anchors). Each case is first timed in alternation, then by Google Benchmark; both
// print throughput ratios ours/peer.
#include <benchmark/benchmark.h>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/astar_search.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/peer_timing.h"
#include "geomesh/path/path_network_impl.h"
#include "geomesh/path/testing/grid_network.h"
#include "geomesh/roads/road_file.h"

namespace {

using roads::PointOnRoad;
using roads::RoadAnchor;

constexpr int kQueries = 1000;
// The list search is slow on large grids: it and ours run the first few queries there. The other
// cases time the first 200 queries on grids above 64 (all are checked).
int listQueries(int n) { return n <= 64 ? 40 : n == 128 ? 12 : 4; }
int timedQueries(int n) { return n <= 64 ? kQueries : 200; }

using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
                                    boost::property<boost::edge_weight_t, float>>;
using Vertex = boost::graph_traits<Graph>::vertex_descriptor;

struct Stop {};

// One grid with its network, Boost graph and queries.
struct Case {
  std::unique_ptr<path::testing::GridNetwork> grid;
  path::PathNetworkImpl net;
  std::unordered_map<const RoadAnchor*, int> ids;  // junction anchors, in file order
  std::vector<const RoadAnchor*> anchors;
  std::vector<E3::Vector> place;  // the junction point of each anchor
  Graph g;                        // the anchors and, last, the source of each query
  std::vector<std::pair<path::PointOnPath, path::PointOnPath>> queries;

  Case(int n, bool corners) {
    path::testing::GridPlan plan;
    plan.cols = plan.rows = n;
    plan.jitter = 50;
    plan.templates = corners ? path::testing::GridPlan::kTwoCorners : path::testing::GridPlan::kNoTemplates;
    plan.seed = static_cast<uint32_t>(n * 2 + corners);
    grid = std::make_unique<path::testing::GridNetwork>(plan);
    roads::lRoadFile& f = *grid->file();
    net.Init(&f);
    for (roads::Crossroad& c : f.crossroads)
      for (const misc::ptr<RoadAnchor>& a : c.anchors) {
        ids.emplace(a.get(), static_cast<int>(anchors.size()));
        anchors.push_back(a.get());
        place.push_back(c.position.get().p);
      }
    g = Graph(anchors.size() + 1);
    for (size_t p = 0; p < anchors.size(); ++p) {
      const RoadAnchor* a = anchors[p];
      path::CrossImpl* cross = net.findCross(a->getCross());
      for (const misc::ptr<RoadAnchor>& gp : a->getCross()->anchors) {
        const RoadAnchor* to = gp.get();
        const RoadAnchor* far = to->getOponentAnchor();
        if (to == a || far->getCross() == nullptr || !cross->canTurn(a, to, 0) ||
            !net.findPath(to->getRoad())->canPass(to, far, 0))
          continue;
        boost::add_edge(p, static_cast<Vertex>(ids.at(far)), to->getRoad()->getLength(), g);
      }
    }
    const int roadCount = f.roads.count();
    for (int q = 0; q < kQueries; ++q) {
      path::PointOnPath a, b;
      a.road = &f.roads[static_cast<size_t>(grid->uniform() * roadCount)];
      b.road = &f.roads[static_cast<size_t>(grid->uniform() * roadCount)];
      if (a.road == b.road) b.road = &f.roads[static_cast<size_t>((b.road - &f.roads[0] + 1) % roadCount)];
      a.param = b.param = 0.5f;
      queries.emplace_back(a, b);
    }
  }

  // Dijkstra or A* from the start road's ends to the entries of the target road, stopped once
  // the least distance left exceeds the best entry (as ours stops). -1 when there is none.
  template <bool kAStar>
  float boostSearch(const PointOnRoad& from, const PointOnRoad& to) {
    const Vertex source = anchors.size();
    boost::clear_out_edges(source, g);
    path::PathImpl* fromPath = net.findPath(from.road);
    for (const RoadAnchor* a : {&from.road->start, &from.road->end})
      if (a->getCross() != nullptr && fromPath->canPass(a->getOponentAnchor(), a, 0))
        boost::add_edge(source, static_cast<Vertex>(ids.at(a)), from.getDistanceTo(*a), g);
    // The states from which a turn enters the target road, and what is left from there.
    std::vector<std::pair<Vertex, float>> entries;
    for (const RoadAnchor* t : {&to.road->start, &to.road->end}) {
      if (t->getCross() == nullptr || !net.findPath(t->getRoad())->canPass(t, t->getOponentAnchor(), 0)) continue;
      path::CrossImpl* cross = net.findCross(t->getCross());
      for (const misc::ptr<RoadAnchor>& p : t->getCross()->anchors)
        if (p.get() != t && cross->canTurn(p.get(), t, 0))
          entries.emplace_back(static_cast<Vertex>(ids.at(p.get())), to.getDistanceTo(*t));
    }
    dist_.assign(boost::num_vertices(g), std::numeric_limits<float>::infinity());
    float best = std::numeric_limits<float>::infinity();
    struct Visitor : boost::default_astar_visitor {
      std::vector<float>* dist;
      std::vector<std::pair<Vertex, float>>* entries;
      float* best;
      void examine_vertex(Vertex u, const Graph&) {
        const float d = (*dist)[u];
        if (*best < d) throw Stop();
        for (const auto& [v, left] : *entries)
          if (v == u && d + left < *best) *best = d + left;
      }
    } vis;
    vis.dist = &dist_;
    vis.entries = &entries;
    vis.best = &best;
    try {
      if constexpr (kAStar) {
        E3::Vector target = to.point;
        PointOnRoad t = to;
        target = t.GetPoint();
        const std::vector<E3::Vector>& at = place;
        auto h = [&](Vertex v) -> float {
          if (v >= at.size()) return 0;
          const float dx = at[v].x - target.x, dz = at[v].z - target.z;
          return std::sqrt(dx * dx + dz * dz) * 0.999f;
        };
        struct Heuristic : boost::astar_heuristic<Graph, float> {
          std::function<float(Vertex)> f;
          float operator()(Vertex v) const { return f(v); }
        } heuristic;
        heuristic.f = h;
        cost_.assign(boost::num_vertices(g), std::numeric_limits<float>::infinity());
        boost::astar_search(g, source, heuristic,
                            boost::visitor(vis)
                                .distance_map(boost::make_iterator_property_map(dist_.begin(), boost::get(boost::vertex_index, g)))
                                .rank_map(boost::make_iterator_property_map(cost_.begin(), boost::get(boost::vertex_index, g)))
                                .distance_inf(std::numeric_limits<float>::infinity()));
      } else {
        struct DVisitor : boost::default_dijkstra_visitor {
          Visitor* v;
          void examine_vertex(Vertex u, const Graph& g) { v->examine_vertex(u, g); }
        } dv;
        dv.v = &vis;
        boost::dijkstra_shortest_paths(
            g, source,
            boost::visitor(dv).distance_map(boost::make_iterator_property_map(dist_.begin(), boost::get(boost::vertex_index, g))));
      }
    } catch (const Stop&) {
    }
    return std::isfinite(best) ? best : -1;
  }

  // The search over a candidate list: labels per junction anchor, all reset first; the least
  // distance found by a scan of the list in entry order.
  float listSearch(const PointOnRoad& from, const PointOnRoad& to, std::vector<const RoadAnchor*>& out) {
    using Label = L;
    labels_.assign(anchors.size(), Label{1e10f, nullptr, true});
    auto labelOf = [&](const RoadAnchor* a) -> Label* {
      const roads::Crossroad* c = a->getCross();
      if (c == nullptr) return nullptr;
      const int i = c->getAnchorIndex(a);
      return i < 0 ? nullptr : &labels_[static_cast<size_t>(ids.at(c->anchors[0].get()) + i)];
    };
    out.clear();
    std::vector<std::pair<const RoadAnchor*, Label*>> list;  // each with its label
    path::PathImpl* fromPath = net.findPath(from.road);
    for (const RoadAnchor* a : {&from.road->start, &from.road->end}) {
      Label* l = labelOf(a);
      if (l == nullptr || !fromPath->canPass(a->getOponentAnchor(), a, 0)) continue;
      *l = Label{from.getDistanceTo(*a), nullptr, false};
      list.emplace_back(a, l);
    }
    bool found = false;
    float best = 0;
    const RoadAnchor *target = nullptr, *targetFrom = nullptr;
    while (!list.empty()) {
      size_t pick = 0;
      for (size_t i = 1; i < list.size(); ++i)
        if (list[i].second->dist < list[pick].second->dist) pick = i;
      const RoadAnchor* p = list[pick].first;
      Label& lp = *list[pick].second;
      if (found && best < lp.dist) break;
      lp.open = false;
      list.erase(list.begin() + static_cast<long>(pick));
      path::CrossImpl* cross = net.findCross(p->getCross());
      for (const misc::ptr<RoadAnchor>& gp : p->getCross()->anchors) {
        const RoadAnchor* gr = gp.get();
        if (gr == p) continue;
        const RoadAnchor* h = gr->getOponentAnchor();
        if (!cross->canTurn(p, gr, 0) || !net.findPath(gr->getRoad())->canPass(gr, h, 0)) continue;
        if (gr->getRoad() == to.road) {
          const float c = to.getDistanceTo(*gr) + lp.dist;
          if (!found || c < best) {
            found = true;
            best = c;
            target = gr;
            targetFrom = p;
          }
          continue;
        }
        Label* lh = labelOf(h);
        if (lh == nullptr || !lh->open) continue;
        const float c = gr->getRoad()->getLength() + lp.dist;
        if (lh->prev == nullptr || c < lh->dist) {
          if (lh->prev == nullptr) list.emplace_back(h, lh);
          lh->dist = c;
          lh->prev = p;
        }
      }
    }
    if (!found) return -1;
    out.push_back(target);
    for (const RoadAnchor* d = targetFrom; d != nullptr; d = labelOf(d)->prev) {
      out.push_back(d);
      out.push_back(d->getOponentAnchor());
    }
    out.pop_back();
    std::reverse(out.begin(), out.end());
    return best;
  }

  float ours(int q) {
    float cost = -1;
    return net.FindRoute(queries[static_cast<size_t>(q)].first, queries[static_cast<size_t>(q)].second, found_, &cost)
               ? cost
               : -1;
  }
  int route(int q) {
    path::Path* p = net.BuildPath(queries[static_cast<size_t>(q)].first, queries[static_cast<size_t>(q)].second, 0);
    const int n = p != nullptr ? p->getRoad()->getSegmentCount() : 0;
    net.ReleasePath(p);
    return n;
  }

  std::vector<float> dist_, cost_;
  std::vector<const RoadAnchor*> found_;
  // Labels of the list search.
  struct L {
    float dist;
    const RoadAnchor* prev;
    bool open;
  };
  std::vector<L> labels_;
};

const int kSizes[] = {32, 64, 128, 256};

Case& get(int n, bool corners) {
  static std::map<std::pair<int, bool>, std::unique_ptr<Case>> cases;
  auto& c = cases[{n, corners}];
  if (!c) c = std::make_unique<Case>(n, corners);
  return *c;
}

std::string name(const char* what, int n, bool corners) {
  return std::string(what) + " " + std::to_string(n) + (corners ? " two corners" : " all turns");
}

void check(Case& c, int n, bool corners) {
  int found = 0;
  for (int q = 0; q < kQueries; ++q) {
    const auto& [from, to] = c.queries[static_cast<size_t>(q)];
    // A* and whole routes on the first 200 queries: the check of the large grids stays short.
    const float ours = c.ours(q), dijkstra = c.boostSearch<false>(from, to);
    const float astar = q < 200 ? c.boostSearch<true>(from, to) : dijkstra;
    auto same = [](float a, float b) { return (a < 0 && b < 0) || std::fabs(a - b) <= 1e-5f * std::fabs(b); };
    if (!same(ours, dijkstra) || !same(astar, dijkstra)) {
      std::fprintf(stderr, "%s query %d: ours %.3f, Dijkstra %.3f, A* %.3f\n", name("grid", n, corners).c_str(), q, ours,
                   dijkstra, astar);
      std::exit(1);
    }
    found += ours >= 0;
    if (q < 200 && (c.route(q) > 0) != (ours >= 0)) {
      std::fprintf(stderr, "%s query %d: BuildPath disagrees\n", name("grid", n, corners).c_str(), q);
      std::exit(1);
    }
    if (q < listQueries(n)) {
      std::vector<const RoadAnchor*> list, heap;
      const float l = c.listSearch(from, to, list);
      float h = -1;
      const bool got = c.net.FindRoute(from, to, heap, &h);
      if (!got) h = -1;
      if (l != h || list != heap) {
        std::fprintf(stderr, "%s query %d: list search %.3f, ours %.3f\n", name("grid", n, corners).c_str(), q, l, h);
        std::exit(1);
      }
    }
  }
  std::printf("%s: %d of %d queries have a route; costs agree\n", name("grid", n, corners).c_str(), found, kQueries);
}

void alternated() {
  std::printf("alternated rounds, fastest time per query:\n");
  for (bool corners : {false, true}) {
    for (int n : kSizes) {
      Case& c = get(n, corners);
      AlternateRuns(name("search", n, corners), "boost-dijkstra", timedQueries(n), [&](int q) { return c.ours(q) >= 0; },
                    [&](int q) {
                      const auto& [a, b] = c.queries[static_cast<size_t>(q)];
                      return c.boostSearch<false>(a, b) >= 0;
                    },
                    3);
      AlternateRuns(name("search", n, corners), "boost-astar", timedQueries(n), [&](int q) { return c.ours(q) >= 0; },
                    [&](int q) {
                      const auto& [a, b] = c.queries[static_cast<size_t>(q)];
                      return c.boostSearch<true>(a, b) >= 0;
                    },
                    3);
      AlternateRuns(name("route", n, corners), "boost-dijkstra", timedQueries(n), [&](int q) { return c.route(q); },
                    [&](int q) {
                      const auto& [a, b] = c.queries[static_cast<size_t>(q)];
                      return c.boostSearch<false>(a, b) >= 0;
                    },
                    3);
      std::vector<const RoadAnchor*> out;
      AlternateRuns(name("list", n, corners), "list", listQueries(n), [&](int q) { return c.ours(q) >= 0; },
                    [&](int q) {
                      const auto& [a, b] = c.queries[static_cast<size_t>(q)];
                      return c.listSearch(a, b, out) >= 0;
                    },
                    1);
    }
  }
  std::printf("\n");
}

void BM_Search(benchmark::State& state, int n, bool corners, int impl) {
  Case& c = get(n, corners);
  const int count = impl == 3 || impl == 4 ? listQueries(n) : timedQueries(n);
  std::vector<const RoadAnchor*> out;
  for (auto _ : state) {
    int sink = 0;
    for (int q = 0; q < count; ++q) {
      const auto& [a, b] = c.queries[static_cast<size_t>(q)];
      switch (impl) {
        case 0:
        case 4:
          sink += c.ours(q) >= 0;
          break;
        case 1:
          sink += c.boostSearch<false>(a, b) >= 0;
          break;
        case 2:
          sink += c.boostSearch<true>(a, b) >= 0;
          break;
        case 3:
          sink += c.listSearch(a, b, out) >= 0;
          break;
        case 5:
          sink += c.route(q);
          break;
      }
    }
    benchmark::DoNotOptimize(sink);
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void registerAll() {
  for (bool corners : {false, true}) {
    for (int n : kSizes) {
      const struct {
        const char* impl;
        const char* what;
        int id;
      } runs[] = {{"ours", "search", 0},  {"boost-dijkstra", "search", 1}, {"boost-astar", "search", 2},
                  {"ours", "route", 5},   {"boost-dijkstra", "route", 1},  {"ours", "list", 4},
                  {"list", "list", 3}};
      for (const auto& r : runs) {
        benchmark::RegisterBenchmark((std::string(r.impl) + "/" + name(r.what, n, corners)).c_str(), BM_Search, n,
                                     corners, r.id)
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  for (bool corners : {false, true})
    for (int n : kSizes) check(get(n, corners), n, corners);
  if (std::getenv("GM_BENCH_NO_ALTERNATE") == nullptr) alternated();
  registerAll();
  ThroughputRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

// Built road files of grids of junctions for the path tests, benchmarks and fuzz seeds: columns x
// rows junctions joined by roads to their four neighbours, with holes, dead-end spurs, detours of
// integer lengths, jittered junctions, junction templates (every turn, two corners left out, or
// random ones) and air-route closures. Built by the library's own builders (lRoadFile::Build and
// BuildSquares, CrossroadType::BuildRoads) into an image, written to a file when named. One
// thread per grid.
#pragma once

#include <cmath>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "geomesh/roads/crossroad_type.h"
#include "geomesh/roads/road.h"
#include "geomesh/roads/road_file.h"
#include "misc/mmf_write.h"
#include "numerix/position.h"

namespace path::testing {

struct GridPlan {
  int cols = 4, rows = 4;  // junctions
  float spacing = 1000;    // between neighbouring junctions
  float jitter = 0;        // junctions moved by up to this in x and in z
  bool detours = false;    // roads take a middle vertex: lengths 1000, 1250, 1450 or 2600 times spacing / 1000
  double missing = 0;      // share of roads left out
  double spurs = 0;        // share of junctions with one more road that ends nowhere
  double reversed = 0.5;   // share of roads that run towards the lower junction
  enum Templates { kNoTemplates, kAllTurns, kTwoCorners, kRandom };
  Templates templates = kNoTemplates;
  double templated = 1;    // share of junctions given a template
  bool air = false;        // an air-route file
  double closedRoads = 0;  // air: share of roads with type bit 0x2
  double closedJunctions = 0;  // air: share of junctions with crossFlags bit 0x10
  uint32_t seed = 1;
  E3::Vector origin{0, 0, 0};  // of junction (0, 0)
  float y = 0;                 // road height
};

class GridNetwork {
 public:
  // Exits of the four-way templates, by angle: north (+z), east (+x), south, west.
  static constexpr int kExits = 4;

  explicit GridNetwork(const GridPlan& plan, const char* fileName = nullptr) : plan_(plan), out_(1) {
    const int64_t roadCount = 2LL * plan.cols * plan.rows + plan.cols * plan.rows;
    const int64_t reserve = (4 << 20) + roadCount * 1024;
    out_.Create(fileName, static_cast<int>(std::min<int64_t>(reserve, int64_t{1} << 30)));
    file_ = ::new (out_) roads::lRoadFile(plan.air ? roads::lRoadFile::AIRWAYS : roads::lRoadFile::ROADS, "grid");
    rng_.seed(plan.seed);
    buildTemplates();
    buildGrid();
    file_->Build(list(), {}, out_);
    // A templated junction is turned as its template matched it.
    for (roads::Crossroad& c : file_->crossroads) {
      float best = 1e30f, rotation = 0;
      int shift = 0;
      if (c.crossType.get() != nullptr && c.crossType->CheckType(0, &c, best, rotation, shift)) c.rotation = rotation;
    }
    file_->BuildSquares(out_);
    for (auto& j : junctions_) j->anchors.freeHeap();
    if (fileName != nullptr) {
      out_.Close();
      file_ = nullptr;
    }
  }
  ~GridNetwork() {
    if (file_ != nullptr) out_.Release();
  }
  GridNetwork(const GridNetwork&) = delete;
  GridNetwork& operator=(const GridNetwork&) = delete;

  // The image's header; null once written to a file.
  roads::lRoadFile* file() const { return file_; }
  const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(out_.getBase()); }
  size_t size() const { return static_cast<size_t>(out_.getUsed()); }
  // The world point of junction (c, r) before jitter.
  E3::Vector at(int c, int r) const {
    return plan_.origin + E3::Vector(static_cast<float>(c) * plan_.spacing, plan_.y, static_cast<float>(r) * plan_.spacing);
  }

  // Uniform in [0, 1) from the grid's generator (the same on every platform).
  double uniform() { return static_cast<double>(rng_() >> 5) / 134217728.0; }

 private:
  struct HeapRoads {
    std::vector<std::unique_ptr<roads::Road>> roads;
    std::vector<std::unique_ptr<roads::Crossroad>> junctions;
    ~HeapRoads() {
      for (auto& j : junctions) j->anchors.freeHeap();
    }
  };

  static E3::Vector exitPoint(int i) {
    const float a = static_cast<float>(i) * 1.5707964f;
    return E3::Vector(10 * std::sin(a), 0, 10 * std::cos(a));
  }

  static std::unique_ptr<roads::Road> polyline(const std::vector<E3::Vector>& pts, uint32_t type) {
    std::unique_ptr<roads::Road> r(new roads::Road());
    std::vector<roads::Segment> segs;
    for (size_t i = 0; i + 1 < pts.size(); ++i) segs.emplace_back(pts[i], pts[i + 1]);
    r->setSegments(segs.data(), static_cast<int>(segs.size()));
    r->width = 5;
    r->type = type;
    r->CalcLength();
    r->BuildBox();
    return r;
  }

  // A four-way template whose roads join the exit pairs (a, b) with bit a * 4 + b (a < b) of pairs.
  roads::CrossroadType* buildTemplate(unsigned pairs) {
    HeapRoads heap;
    roads::Crossroad* exits[kExits];
    for (int i = 0; i < kExits; ++i) {
      heap.junctions.push_back(std::make_unique<roads::Crossroad>());
      cPosition p;
      p.p = exitPoint(i);
      heap.junctions.back()->position = p;
      exits[i] = heap.junctions.back().get();
    }
    for (int a = 0; a < kExits; ++a) {
      for (int b = a + 1; b < kExits; ++b) {
        if ((pairs >> (a * 4 + b) & 1) == 0) continue;
        std::vector<E3::Vector> pts{exitPoint(a)};
        if (b - a != 2) pts.push_back((exitPoint(a) + exitPoint(b)) * 0.2f);
        pts.push_back(exitPoint(b));
        heap.roads.push_back(polyline(pts, 0));
        heap.roads.back()->start.cross = exits[a];
        heap.roads.back()->end.cross = exits[b];
      }
    }
    auto* t = ::new (out_) roads::CrossroadType();
    t->SetName("grid");
    std::list<roads::Road*> l;
    for (auto& r : heap.roads) l.push_back(r.get());
    t->BuildRoads(l, out_);
    return t;
  }

  static unsigned bit(int a, int b) { return 1u << (a < b ? a * 4 + b : b * 4 + a); }

  void buildTemplates() {
    const unsigned all = bit(0, 1) | bit(0, 2) | bit(0, 3) | bit(1, 2) | bit(1, 3) | bit(2, 3);
    switch (plan_.templates) {
      case GridPlan::kNoTemplates:
        break;
      case GridPlan::kAllTurns:
        templates_.push_back(buildTemplate(all));
        break;
      case GridPlan::kTwoCorners:  // straight on, and the north-east and south-west corners
        templates_.push_back(buildTemplate(bit(0, 2) | bit(1, 3) | bit(0, 1) | bit(2, 3)));
        break;
      case GridPlan::kRandom:
        for (int k = 0; k < 4; ++k) {
          unsigned pairs = 0;
          for (int a = 0; a < kExits; ++a)
            for (int b = a + 1; b < kExits; ++b)
              if (uniform() < 0.6) pairs |= bit(a, b);
          // Every exit needs a road.
          for (int a = 0; a < kExits; ++a) {
            bool has = false;
            for (int b = 0; b < kExits; ++b) has = has || (b != a && (pairs & bit(a, b)) != 0);
            if (!has) pairs |= bit(a, (a + 1 + static_cast<int>(uniform() * 3)) % kExits);
          }
          templates_.push_back(buildTemplate(pairs));
        }
        break;
    }
  }

  roads::Crossroad* junction(int c, int r) { return junctions_[static_cast<size_t>(r * plan_.cols + c)].get(); }

  void buildGrid() {
    for (int r = 0; r < plan_.rows; ++r) {
      for (int c = 0; c < plan_.cols; ++c) {
        junctions_.push_back(std::make_unique<roads::Crossroad>());
        roads::Crossroad* j = junctions_.back().get();
        cPosition p;
        p.p = at(c, r) + E3::Vector(static_cast<float>((uniform() * 2 - 1) * plan_.jitter), 0,
                                    static_cast<float>((uniform() * 2 - 1) * plan_.jitter));
        j->position = p;
        if (!templates_.empty() && uniform() < plan_.templated)
          j->crossType = templates_[static_cast<size_t>(uniform() * static_cast<double>(templates_.size()))];
        if (plan_.air && uniform() < plan_.closedJunctions) j->crossFlags = 0x10u;
      }
    }
    for (int r = 0; r < plan_.rows; ++r) {
      for (int c = 0; c < plan_.cols; ++c) {
        if (c + 1 < plan_.cols) link(junction(c, r), junction(c + 1, r), true);
        if (r + 1 < plan_.rows) link(junction(c, r), junction(c, r + 1), false);
        if (uniform() < plan_.spurs) {
          const E3::Vector a = junction(c, r)->position.get().p;
          addRoad({a, a + E3::Vector(0.3f * plan_.spacing, 0, 0.4f * plan_.spacing)}, junction(c, r), nullptr);
        }
      }
    }
    std::map<const roads::Crossroad*, std::vector<roads::RoadAnchor*>> ends;
    for (auto& road : roads_)
      for (roads::RoadAnchor* a : {&road->start, &road->end})
        if (a->cross.get() != nullptr) ends[a->cross.get()].push_back(a);
    for (auto& [j, list] : ends)
      const_cast<roads::Crossroad*>(j)->InitRoadAnchors(list.data(), static_cast<int>(list.size()), nullptr);
  }

  void link(roads::Crossroad* a, roads::Crossroad* b, bool alongX) {
    if (uniform() < plan_.missing) return;
    if (uniform() < plan_.reversed) std::swap(a, b);
    const E3::Vector pa = a->position.get().p, pb = b->position.get().p;
    std::vector<E3::Vector> pts{pa};
    if (plan_.detours) {
      // Half-lengths 500 and a side step of 0, 375, 525 or 1200 give the integer lengths.
      static constexpr float kSide[4] = {0, 375, 525, 1200};
      const float side = kSide[static_cast<int>(uniform() * 4)] * plan_.spacing / 1000;
      const E3::Vector mid = (pa + pb) * 0.5f;
      pts.push_back(mid + (alongX ? E3::Vector(0, 0, side) : E3::Vector(side, 0, 0)));
    }
    pts.push_back(pb);
    addRoad(pts, a, b);
  }

  void addRoad(const std::vector<E3::Vector>& pts, roads::Crossroad* from, roads::Crossroad* to) {
    const uint32_t type = plan_.air && uniform() < plan_.closedRoads ? 0x2u : 0u;
    roads_.push_back(polyline(pts, type));
    roads_.back()->start.cross = from;
    roads_.back()->end.cross = to;
  }

  std::list<roads::Road*> list() const {
    std::list<roads::Road*> l;
    for (const auto& r : roads_) l.push_back(r.get());
    return l;
  }

  GridPlan plan_;
  misc::mmf_write out_;
  roads::lRoadFile* file_ = nullptr;
  std::mt19937 rng_;
  std::vector<roads::CrossroadType*> templates_;
  std::vector<std::unique_ptr<roads::Crossroad>> junctions_;
  std::vector<std::unique_ptr<roads::Road>> roads_;
};

}  // namespace path::testing

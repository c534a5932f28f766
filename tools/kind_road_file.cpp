// Built road network files ("rn2 ", version 1) as `geomesh info` and `geomesh verify` see them.
#include <cstdio>
#include <cstring>
#include <string>

#include "geomesh/roads/road_file.h"
#include "geomesh/roads/square_cells.h"
#include "misc/mmf.h"
#include "tools/file_kind.h"
#include "tools/text.h"

namespace tool {

namespace {

const char* roadTypeName(int32_t t) {
  // A value outside the three network types prints as "unknown" instead of failing.
  switch (t) {
    case roads::lRoadFile::ROADS: return "roads";
    case roads::lRoadFile::RAILWAYS: return "railways";
    case roads::lRoadFile::AIRWAYS: return "air routes";
    default: return "unknown";
  }
}

// These are totals over the whole network, with counts in long long. length is the sum of each
// road's getLength(), printed as metres in JSON.
struct Summary {
  long long segments = 0, arcs = 0, roadEnds = 0, deadEnds = 0, squares = 0, links = 0, listings = 0;
  long long indexed = 0, cells = 0, cellEntries = 0;
  double length = 0;
};

// Over a file the check accepted.
Summary summarise(const roads::lRoadFile& h) {
  Summary s;
  for (const roads::Road& r : h.roads) {
    s.segments += r.getSegmentCount();
    // IsArc() adds 1 for each arc segment.
    for (const roads::Segment& seg : r.segments) s.arcs += seg.IsArc();
    s.length += r.getLength();
    // Each road adds 0, 1 or 2, one for each end whose crossroad pointer is null; a road free at
    // both ends adds 2.
    s.deadEnds += r.start.cross.isNull() + r.end.cross.isNull();
  }
  // The empty() test guards the count read, so a crossroad with no anchors adds nothing.
  for (const roads::Crossroad& c : h.crossroads) s.roadEnds += c.anchors.empty() ? 0 : c.anchors.count();
  for (const misc::ptr<roads::Square>& slot : h.squares) {
    const roads::Square* sq = slot.get();
    // Null slots in the square grid are skipped, so squares counts only the filled ones.
    if (sq == nullptr) continue;
    ++s.squares;
    for (const roads::RoadLink& l : sq->links) {
      ++s.links;
      s.listings += l.segmentIndices.empty() ? 0 : l.segmentIndices.count();
    }
  }
  // The cell index is optional. Without it, indexed stays 0 and the text output prints "cells
  // none".
  if (const roads::SquareCellTable* t = h.getSquareCells()) {
    for (const misc::ptr<roads::SquareCells>& p : t->cells) {
      const roads::SquareCells* c = p.get();
      if (c == nullptr) continue;
      ++s.indexed;
      // nx is widened before the multiply, so the product can't overflow int; 64 by 64 cells gives
      // 4096.
      s.cells += static_cast<long long>(c->nx) * c->nz;
      s.cellEntries += c->refs.empty() ? 0 : c->refs.count();
    }
  }
  return s;
}

// Clamps a negative count to 0 so it prints as zero; -1 becomes 0.
int count(int n) { return n > 0 ? n : 0; }

int infoRoadFile(const std::string& path, const misc::mmf& file, bool json) {
  const auto& h = *reinterpret_cast<const roads::lRoadFile*>(file.getData());
  const Summary s = summarise(h);
  // The network name is read only up to its fixed field size, then converted from CP1251.
  const std::string name = fromCp1251(std::string(h.name, strnlen(h.name, sizeof h.name)));
  const intpoint lo = h.minSquare, hi = h.maxSquare;
  const int roadCount = count(h.roads.count()), junctions = count(h.crossroads.count());
  const int objects = count(h.objects.count()), slots = count(h.squares.count());
  // The surface-object table is reported only as present or absent.
  const bool table = !h.superficial.isNull();
  if (json) {
    std::printf("{\"file\": %s, \"format\": \"road network\", \"version\": %d, \"bytes\": %u,\n",
                jsonString(path).c_str(), h.version.get(), file.getSize());
    std::printf(" \"network\": %s, \"type\": \"%s\", \"roads\": %d, \"segments\": %lld, \"arcs\": %lld, "
                "\"length_m\": %.1f,\n",
                jsonString(name).c_str(), roadTypeName(h.roadType.get()), roadCount, s.segments, s.arcs, s.length);
    std::printf(" \"junctions\": %d, \"road_ends_at_junctions\": %lld, \"dead_ends\": %lld, \"objects\": %d,\n",
                junctions, s.roadEnds, s.deadEnds, objects);
    std::printf(" \"square_grid\": {\"min\": [%d, %d], \"max\": [%d, %d], \"slots\": %d, \"squares\": %lld, "
                "\"links\": %lld, \"listings\": %lld},\n \"cell_index\": {\"squares\": %lld, \"cells\": %lld, "
                "\"entries\": %lld},\n \"surface_objects\": %s}\n",
                lo.x, lo.y, hi.x, hi.y, slots, s.squares, s.links, s.listings, s.indexed, s.cells, s.cellEntries,
                table ? "true" : "false");
    return 0;
  }
  std::printf("%s: road network, version %d, %u bytes\n", path.c_str(), h.version.get(), file.getSize());
  std::printf("network    %s (%s)\n", name.c_str(), roadTypeName(h.roadType.get()));
  // The length is summed in metres, and dividing by 1000 gives kilometres, so 12345.6 m prints as
  // 12.3 km.
  std::printf("roads      %d, %lld segments (%lld arcs), %.1f km\n", roadCount, s.segments, s.arcs, s.length / 1000);
  std::printf("junctions  %d, %lld road ends at junctions, %lld dead ends\n", junctions, s.roadEnds, s.deadEnds);
  std::printf("objects    %d\n", objects);
  // The bounds come straight from the header's minSquare and maxSquare, and the line labels the
  // range as exclusive.
  std::printf("squares    (%d, %d)..(%d, %d) exclusive, %lld of %d slots, %lld links, %lld segment listings\n",
              lo.x, lo.y, hi.x, hi.y, s.squares, slots, s.links, s.listings);
  if (s.indexed > 0)
    std::printf("cells      %lld squares indexed, %lld cells, %lld entries\n", s.indexed, s.cells, s.cellEntries);
  else
    std::printf("cells      none\n");
  std::printf("surface    %s\n", table ? "surface-object table" : "no surface-object table");
  return 0;
}

bool recogniseRoadFile(const unsigned char* data, size_t size, const std::string&) {
  // The file is claimed when its first four bytes equal the road file magic.
  return size >= 4 && std::memcmp(data, roads::lRoadFile::kMagic, 4) == 0;
}

bool verifyRoadFile(const misc::mmf& file, KindFault& fault) {
  roads::RoadFileFault f;
  if (roads::lRoadFile::Verify(file.getData(), file.getSize(), &f)) return true;
  fault.what = f.what;
  fault.offset = f.offset;
  return false;
}

const FileKindRegistrar registrar({"road network", 10, recogniseRoadFile, infoRoadFile, verifyRoadFile});

}  // namespace

}  // namespace tool

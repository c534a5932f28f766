// Road network source files (version 6) as `geomesh info` and `geomesh verify` see them.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "geomesh/roads/roadnetwork_file.h"
#include "misc/mmf.h"
#include "tools/file_kind.h"
#include "tools/text.h"

namespace tool {

namespace {

const char* netTypeName(int32_t t) {
  // Unknown network types print as "unknown".
  switch (t) {
    case RoadNetFileHeader::kRoads: return "roads";
    case RoadNetFileHeader::kRailways: return "railways";
    case RoadNetFileHeader::kAirways: return "air routes";
    default: return "unknown";
  }
}

// roads, junctions and squares count filled slots only. lo and hi hold values only once squares is
// above 0.
struct Summary {
  int roads = 0, junctions = 0, squares = 0;
  long long segments = 0, arcs = 0, strips = 0, stripVertices = 0, stripFaces = 0, centerLines = 0;
  double length = 0;
  intpoint lo, hi;
};

// memcpy reads four bytes at any alignment in the mapped file.
int32_t load32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Over a file the check accepted: every offset leads to a record inside it.
Summary summarise(const uint8_t* base) {
  const auto& h = *reinterpret_cast<const RoadNetFileHeader*>(base);
  Summary s;
  // Each section is reached by its offset from the file start and lists further offsets, where a
  // zero offset marks an empty slot.
  const auto& roads = *reinterpret_cast<const OffsetSection*>(base + h.roadsOffset);
  for (int i = 0; i < roads.count; ++i) {
    const int32_t at = roads.offsets()[i];
    if (at == 0) continue;
    const auto& r = *reinterpret_cast<const RoadsSection::Road*>(base + at);
    ++s.roads;
    s.segments += r.segmentCount;
    // Segments whose kind is 1 are counted as arcs.
    for (int k = 0; k < r.segmentCount; ++k) s.arcs += r.segments()[k].kind.get() == 1;
    // Only the last segment's length is added, so that value is taken as the road's whole length.
    // A road with no segments adds nothing.
    if (r.segmentCount > 0) s.length += r.segments()[r.segmentCount - 1].length.get();
    for (int k = 0; k < r.stripCount; ++k) {
      const int32_t sa = r.stripOffsets()[k];
      // Strips with a zero offset are skipped, the same way empty road slots are.
      if (sa == 0) continue;
      const auto& st = *reinterpret_cast<const RoadsSection::Road::RoadStripe*>(base + sa);
      ++s.strips;
      s.stripVertices += st.vertexCount;
      s.stripFaces += st.faceCount;
    }
    // Centre lines are counted by their non-zero offsets only; none of them is opened.
    for (int k = 0; k < r.centerLineCount; ++k) s.centerLines += r.centerLineOffsets()[k].get() != 0;
  }
  const auto& junctions = *reinterpret_cast<const OffsetSection*>(base + h.crossroadsOffset);
  for (int i = 0; i < junctions.count; ++i) s.junctions += junctions.offsets()[i].get() != 0;
  const auto& squares = *reinterpret_cast<const OffsetSection*>(base + h.squaresOffset);
  for (int i = 0; i < squares.count; ++i) {
    const int32_t at = squares.offsets()[i];
    if (at == 0) continue;
    const intpoint q = reinterpret_cast<const SqrLinksSection::Square*>(base + at)->square;
    // The first filled square seeds both bounds, so the min and max below start from a real
    // square. For example, squares (3, 5) then (1, 7) give lo (1, 5) and hi (3, 7).
    if (s.squares++ == 0) s.lo = s.hi = q;
    s.lo = intpoint(std::min(s.lo.x, q.x), std::min(s.lo.y, q.y));
    s.hi = intpoint(std::max(s.hi.x, q.x), std::max(s.hi.y, q.y));
  }
  return s;
}

int infoRoadSource(const std::string& path, const misc::mmf& file, bool json) {
  const uint8_t* base = file.getData();
  const auto& h = *reinterpret_cast<const RoadNetFileHeader*>(base);
  const std::string name = fromCp1251(std::string(h.name, strnlen(h.name, sizeof h.name)));
  const Summary s = summarise(base);
  // Each slot count is the first word of its section, read directly at the section's offset.
  // objects is likewise the first word of the scene section.
  const int roadSlots = load32(base + h.roadsOffset), junctionSlots = load32(base + h.crossroadsOffset);
  const int squareSlots = load32(base + h.squaresOffset), objects = load32(base + h.sceneOffset);
  if (json) {
    std::printf("{\"file\": %s, \"format\": \"road network source\", \"version\": %d, \"bytes\": %u,\n",
                jsonString(path).c_str(), h.version.get(), file.getSize());
    std::printf(" \"network\": %s, \"type\": \"%s\", \"roads\": %d, \"road_slots\": %d, \"segments\": %lld, "
                "\"arcs\": %lld, \"length_m\": %.1f,\n",
                jsonString(name).c_str(), netTypeName(h.netType), s.roads, roadSlots, s.segments, s.arcs, s.length);
    std::printf(" \"strips\": %lld, \"strip_vertices\": %lld, \"strip_faces\": %lld, \"centre_lines\": %lld,\n",
                s.strips, s.stripVertices, s.stripFaces, s.centerLines);
    std::printf(" \"junctions\": %d, \"junction_slots\": %d, \"squares\": %d, \"square_slots\": %d, "
                "\"objects\": %d",
                s.junctions, junctionSlots, s.squares, squareSlots, objects);
    // The square range is printed only when at least one square slot is filled, because lo and hi
    // are unset otherwise.
    if (s.squares > 0)
      std::printf(",\n \"square_range\": {\"min\": [%d, %d], \"max\": [%d, %d]}", s.lo.x, s.lo.y, s.hi.x, s.hi.y);
    std::printf("}\n");
    return 0;
  }
  std::printf("%s: road network source, version %d, %u bytes\n", path.c_str(), h.version.get(), file.getSize());
  std::printf("network    %s (%s)\n", name.c_str(), netTypeName(h.netType));
  std::printf("roads      %d of %d slots, %lld segments (%lld arcs), %.1f km\n", s.roads, roadSlots, s.segments,
              s.arcs, s.length / 1000);
  std::printf("strips     %lld (%lld vertices, %lld triangles), %lld centre lines\n", s.strips, s.stripVertices,
              s.stripFaces, s.centerLines);
  std::printf("junctions  %d of %d slots\n", s.junctions, junctionSlots);
  if (s.squares > 0)
    std::printf("squares    %d of %d slots, (%d, %d)..(%d, %d)\n", s.squares, squareSlots, s.lo.x, s.lo.y, s.hi.x,
                s.hi.y);
  else
    std::printf("squares    none\n");
  std::printf("objects    %d\n", objects);
  return 0;
}

bool recogniseRoadSource(const unsigned char* data, size_t size, const std::string&) {
  int32_t version = -1;
  if (size >= 4) std::memcpy(&version, data, 4);
  // Only the version word is compared; structure is checked by verifyRoadSource.
  return version == RoadNetFileHeader::kVersion;
}

bool verifyRoadSource(const misc::mmf& file, KindFault& fault) {
  RoadnetworkFault f;
  if (RoadnetworkFile::Verify(file.getData(), file.getSize(), &f)) return true;
  // The record name is put in front of the message, giving "<record>: <what>".
  fault.what = std::string(f.record) + ": " + f.what;
  fault.offset = f.offset;
  return false;
}

const FileKindRegistrar registrar({"road network source", 10, recogniseRoadSource, infoRoadSource, verifyRoadSource});

}  // namespace

}  // namespace tool

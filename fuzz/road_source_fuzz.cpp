// Road network source files from outside: the structural check over an exact heap copy (so the
// sanitizers see any read past the bytes), then the reader over the same bytes as a mapped file,
// which must open exactly when the check passes; every record it hands out is read in full; and
// the conversion with its surface-object table, whose result, when it succeeds, must pass the
// built-file check and answer queries; then the land road manager's conversions into surface
// objects of both generations (whose tables must pass their own checks) and its scene placement
// through a recording host.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_temp_file.h"
#include "geomesh/frame/testing/object_manager_fake.h"
#include "geomesh/roads/land_road_manager.h"
#include "geomesh/roads/road_file.h"
#include "geomesh/roads/roadnetwork_file.h"
#include "misc/error.h"
#include "misc/mmf_write.h"
#include "geomesh/superficial/superficial_file.h"

namespace {

uint64_t sum = 0;

void readStrip(const RoadsSection::Road::RoadStripe* s) {
  if (s == nullptr) return;
  const int n = s->vertexCount;
  for (int i = 0; i < n; ++i) sum += static_cast<uint64_t>(s->vertices()[i].get().x == 0) + (s->tvertices()[i].get().u == 0);
  for (int i = 0; i < s->faceCount; ++i) {
    const li3V f = s->faces()[i];
    if (f.a < 0 || f.a >= n || f.b < 0 || f.b >= n || f.c < 0 || f.c >= n) std::abort();
  }
}

void walk(const RoadnetworkFile& f) {
  for (int i = 0; i < f.GetRoadCount(); ++i) {
    const RoadsSection::Road* r = f.GetRoad(i);
    if (r == nullptr) continue;
    for (int k = 0; k < r->segmentCount; ++k) sum += static_cast<uint64_t>(r->segments()[k].flags.get());
    for (int k = 0; k < r->stripCount; ++k) readStrip(f.GetStrip(r->stripOffsets()[k]));
    for (int k = 0; k < r->centerLineCount; ++k) {
      const RoadsSection::Road::RoadCenterLine* c = f.GetCentrline(r->centerLineOffsets()[k]);
      if (c == nullptr) continue;
      for (int v = 0; v < c->vertexCount; ++v) sum += static_cast<uint64_t>(c->vertices()[v].get().z == 0);
    }
    sum += static_cast<uint64_t>(f.getNumVertex(r));
  }
  for (int i = 0; i < f.GetCrossroadCount(); ++i)
    if (const CrossroadsSection::Crossroad* c = f.GetCrossRoad(i)) sum += c->kind.get();
  for (int i = 0; i < f.GetSquareCount(); ++i) {
    const SqrLinksSection::Square* q = f.GetSquare(i);
    if (q == nullptr) continue;
    for (unsigned k = 0; k < q->roadCount; ++k) sum += static_cast<uint64_t>(q->roads()[k].get());
    for (unsigned k = 0; k < q->crossroadCount; ++k) sum += static_cast<uint64_t>(q->crossroads()[k].get());
    for (unsigned k = 0; k < q->stripCount; ++k) readStrip(f.GetStrip(q->strips()[k]));
    sum += static_cast<uint64_t>(f.getNumVertex(q));
  }
  for (int i = 0; i < f.GetSceneObjectCount(); ++i) sum += std::strlen(f.GetSceneObject(i)->name) > 40;
  sum += f.getName().size();
}

void convert(const RoadnetworkFile& f) {
  misc::mmf_write out(1);
  out.Create(nullptr, 32 << 20);
  roads::lRoadFile* h = nullptr;
  try {
    h = f.ConvertToRoadFile(out);
  } catch (const misc::error&) {
    // not finite, beyond the grid's caps, or too large for the image: refused whole
    if (out.getUsed() != 0) std::abort();
  }
  if (h != nullptr) {
    try {
      h->BuildSuperficial(out);
    } catch (const misc::error&) {
      // drawables too large, or the image full: the table is left out
    }
    roads::RoadFileFault fault;
    if (!roads::lRoadFile::Verify(out.getBase(), static_cast<size_t>(out.getUsed()), &fault)) {
      std::fprintf(stderr, "converted file refused: %s at %llu\n", fault.what.c_str(),
                   static_cast<unsigned long long>(fault.offset));
      std::abort();
    }
    std::vector<roads::PointOnRoad> hits;
    for (const roads::Road& r : h->roads) {
      const E3::Vector a = r.getStartPoint(), b = r.getEndPoint();
      sum += h->IsPointOnRoad(a, nullptr);
      sum += static_cast<uint64_t>(h->SegmentIntersection(a + E3::Vector(7, 0, -3), b + E3::Vector(-5, 0, 11), hits));
    }
  }
  out.Release();
}

void surfaces(RoadnetworkFile& f) {
  std::list<lSuperficial*> objects;
  try {
    f.ConvertToSuperficial(objects);
    misc::mmf_write w(1);
    w.Create(nullptr, 64 << 20);
    try {
      auto* header = ::new (w) lSuperficialFile();
      header->BuildFile(objects, w);
      if (!lSuperficialFile::Verify(w.getBase(), static_cast<size_t>(w.getUsed()))) std::abort();
    } catch (const misc::error&) {
      // a strip larger than a geometry source, or the image full
    }
    w.Release();
  } catch (const misc::error&) {
  }
  roads::FreeSuperficialObjects(objects);

  misc::mmf_write scratch(1), out(1);
  scratch.Create(nullptr, lLandRoadManagerImpl::kScratchReserve);
  out.Create(nullptr, 64 << 20);
  try {
    std::list<superficial::lSuperficialFile::Source> sources;
    f.ConvertToSuperficial2(sources, scratch);
    geometry::AlignImage(out);
    if (superficial::lSuperficialFile::BuildFile(sources, out) != nullptr &&
        !superficial::lSuperficialFile::Verify(out.getBase(), static_cast<size_t>(out.getUsed())))
      std::abort();
  } catch (const misc::error&) {
  }
  scratch.Release();
  out.Release();
}

void scene(RoadnetworkFile& f) {
  frame::testing::RecordingObjectManager host;
  host.refused = {"lamp"};
  std::list<BinarySceneAndTree::LinkDecl> links;
  std::string errors;
  const int created = f.LoadScene(&host, links, errors);
  if (created < 0 || static_cast<size_t>(created) != host.createdCount()) std::abort();
  for (const auto& c : host.created)
    if (c.type.size() > 32 || reinterpret_cast<uintptr_t>(c.address) % alignof(cPosition) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[size > 0 ? size : 1]);
  if (size) std::memcpy(copy.get(), data, size);
  RoadnetworkFault fault;
  const bool sound = RoadnetworkFile::Verify(copy.get(), size, &fault);

  const std::string& path = fuzzing::tempFile("road_source");
  if (!fuzzing::writeFile(path, data, size)) return 0;
  RoadnetworkFile file;
  bool opened = false;
  try {
    opened = file.Open(path.c_str());
  } catch (const misc::error& e) {
    const bool mapped = !(!file);
    if (sound || mapped || std::strncmp(e.text(), "try outside file access on reading ", 35) != 0) std::abort();
  }
  // An empty file cannot be mapped; every other file opens exactly when it verifies.
  if (opened != (sound && size > 0)) std::abort();
  if (opened) {
    walk(file);
    convert(file);
    surfaces(file);
    scene(file);
  }
  volatile uint64_t sink = sum;
  (void)sink;
  return 0;
}

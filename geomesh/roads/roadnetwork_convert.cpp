// Converting a network source file into a built network.
#include <cmath>
#include <cstring>
#include <vector>

#include "geomesh/roads/angles.h"
#include "geomesh/roads/road_file.h"
#include "geomesh/roads/roadnetwork_file.h"
#include "misc/error.h"

namespace {

// True only when all three coordinates are finite.
bool finite(const E3::Vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Refuses the file when a segment or a junction holds a value the built network cannot use.
void checkFinite(const RoadnetworkFile& f) {
  // Absent roads are skipped. Every source segment field used later is checked, and the error
  // names the road and segment index.
  for (int i = 0; i < f.GetRoadCount(); ++i) {
    const RoadsSection::Road* r = f.GetRoad(i);
    if (r == nullptr) continue;
    const int n = r->segmentCount;
    for (int k = 0; k < n; ++k) {
      const RoadsSection::Road::SourceSegment& s = r->segments()[k];
      if (!finite(s.startPoint) || !finite(s.endPoint) || !finite(s.center) || !std::isfinite(s.radius.get()) ||
          !std::isfinite(s.startAngle.get()) || !std::isfinite(s.endAngle.get()) || !std::isfinite(s.length.get()))
        throw misc::error("roads: road %d, segment %d: a coordinate, length, radius or angle is not finite", i, k);
    }
  }
  for (int j = 0; j < f.GetCrossroadCount(); ++j) {
    const CrossroadsSection::Crossroad* c = f.GetCrossRoad(j);
    if (c != nullptr && !finite(c->position.get().p)) throw misc::error("roads: junction %d: its position is not finite", j);
  }
}

}  // namespace

roads::lRoadFile* RoadnetworkFile::ConvertToRoadFile(misc::mmf_write& out) const {
  // No header means no file has been opened.
  if (header_ == nullptr) throw misc::error("roads: no network file is open");
  // Validation runs before the fill mark is taken and before anything is written, so a refused
  // file leaves out untouched.
  checkFinite(*this);
  // The fill mark before conversion. The catch below restores it so that a failure anywhere leaves
  // out as it was.
  const int used = out.getUsed();
  try {
    auto* file = ::new (out) roads::lRoadFile(static_cast<roads::lRoadFile::road_type>(header_->netType.get()),
                                              header_->name);
    const int roadCount = GetRoadCount(), crossCount = GetCrossroadCount(), objectCount = GetSceneObjectCount();
    // The arrays are sized from the file's counts, so road, junction and object indices map one to
    // one.
    file->roads.allocate(roadCount, out);
    file->crossroads.allocate(crossCount, out);
    file->objects.allocate(objectCount, out);

    // The road ends that meet each junction, in road order.
    std::vector<std::vector<roads::RoadAnchor*>> ends(static_cast<size_t>(crossCount));
    for (int i = 0; i < roadCount; ++i) {
      const RoadsSection::Road* src = GetRoad(i);
      if (src == nullptr) continue;  // the slot keeps a default road
      roads::Road& r = file->roads[static_cast<size_t>(i)];
      r.SetName(src->name);
      r.width = src->width.get();
      r.type = src->type.get();
      // An index past the junctions gives no junction.
      const uint16_t at[2] = {src->startCross, src->endCross};
      roads::RoadAnchor* anchors[2] = {&r.start, &r.end};
      // Start and end anchors are handled alike. Each anchor that names a junction points at it
      // and joins that junction's list, start before end.
      for (int e = 0; e < 2; ++e) {
        if (at[e] >= crossCount) continue;
        anchors[e]->cross = &file->crossroads[at[e]];
        ends[at[e]].push_back(anchors[e]);
      }
      const int n = src->segmentCount;
      r.segments.allocate(n, out);
      for (int k = 0; k < n; ++k) {
        const RoadsSection::Road::SourceSegment& s = src->segments()[k];
        roads::Segment& d = r.segments[static_cast<size_t>(k)];
        d.kind = s.kind.get();
        d.length = s.length.get();  // as stored
        d.startPoint = s.startPoint.get();
        d.endPoint = s.endPoint.get();
        d.center = s.center.get();
        d.radius = s.radius.get();
        // The source stores angles in degrees and the built segments use radians.
        d.startAngle = static_cast<float>(s.startAngle.get() * roads::kDegToRad);
        d.endAngle = static_cast<float>(s.endAngle.get() * roads::kDegToRad);
        d.flags = s.flags.get();
      }
    }

    for (int j = 0; j < crossCount; ++j) {
      roads::Crossroad& c = file->crossroads[static_cast<size_t>(j)];
      if (const CrossroadsSection::Crossroad* src = GetCrossRoad(j)) {
        c.crossKind = src->kind.get();
        c.crossFlags = src->flags.get();
        c.position = src->position.get();
        // -1 is no object; an index outside the scene is skipped.
        const int32_t object = src->sceneObject;
        // Only an index inside the scene gets a one-entry object list that points into
        // file->objects.
        if (object >= 0 && object < objectCount) {
          c.setObjects(1, &out);
          c.objects[0].object = &file->objects[static_cast<size_t>(object)];
        }
      }
      std::vector<roads::RoadAnchor*>& list = ends[static_cast<size_t>(j)];
      // A junction that no road reaches keeps no anchors. Otherwise InitRoadAnchors orders the
      // anchors by heading and sets their junction.
      if (!list.empty()) c.InitRoadAnchors(list.data(), static_cast<int>(list.size()), &out);
    }

    for (int k = 0; k < objectCount; ++k) {
      const SceneSection::Object* src = GetSceneObject(k);
      roads::SceneObject& o = file->objects[static_cast<size_t>(k)];
      // Kept zero-terminated: at most 31 characters.
      std::memcpy(o.name, src->name, strnlen(src->name, sizeof o.name - 1));
      o.position = src->position.get();
    }

    // Runs last, after every road, junction and object is filled.
    file->BuildSquares(out);
    return file;
  } catch (...) {
    // Any exception rolls the fill mark back before it is passed on.
    out.setUsed(used);
    throw;
  }
}

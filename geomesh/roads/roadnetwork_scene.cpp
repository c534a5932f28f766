// Placing a network's scene through the host's object manager: its scene objects, linked to
// the network; on railways also a switch at each switching junction and poles along the
// electrified tracks. The host gets terminated names and aligned copies of the placements
// (records in the file lie at any byte); it must copy what it keeps.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "geomesh/roads/land_road_manager.h"
#include "geomesh/roads/point_on_road.h"
#include "geomesh/roads/road_file.h"
#include "geomesh/roads/roadnetwork_file.h"
#include "misc/error.h"
#include "misc/mmf_write.h"

namespace {

// A scene object's name, terminated within its 32 bytes.
std::string boundedName(const char* name, size_t room) { return std::string(name, strnlen(name, room)); }

void report(std::string& errors, const std::string& line) {
  std::fputs(line.c_str(), stdout);
  errors += line;
}

// The poles of one road: n = trunc(length / 50) + 2 of them from start to end, evenly spaced
// (both at the start for a road of length 0). Roads without segments or with a length that is
// not a number of metres get none. The count comes from the stored length, which a damaged file
// may make far longer than the track: each pole is kept on its segment (parameter within
// [0, 1]) rather than extrapolated along it, up to infinitely far.
int placePoles(roads::Road& road, viObjectManager* manager) {
  if (road.getSegmentCount() == 0) return 0;
  const float length = road.getLength();
  if (!std::isfinite(length) || length < 0) return 0;
  const double wanted = std::trunc(static_cast<double>(length) / roads::kPoleSpacing) + 2;
  const int n = wanted > roads::kMaxPolesPerRoad ? roads::kMaxPolesPerRoad : static_cast<int>(wanted);
  int created = 0;
  for (int l = 0; l < n; ++l) {
    roads::PointOnRoad at;
    road.getPointByLength(static_cast<float>(static_cast<double>(l) * length / (n - 1)), at);
    at.param = at.param > 0 ? std::min(at.param, 1.0f) : 0.0f;
    cPosition place;
    place.p = at.GetPoint();
    E3::Vector z = at.getTangent();
    z.y = 0;
    const float norm = z.norma();
    z = norm > 0 && std::isfinite(norm) ? z / norm : E3::Vector(0, 0, 1);
    place.z = z;
    place.y = E3::Vector(0, 1, 0);
    place.x = place.y ^ place.z;
    if (manager->CreateObject(roads::kPoleModel, &place, 1, 0) != nullptr) ++created;
  }
  return created;
}

}  // namespace

int RoadnetworkFile::LoadScene(viObjectManager* manager, std::list<BinarySceneAndTree::LinkDecl>& links,
                               std::string& errors) {
  if (manager == nullptr || header_ == nullptr) return 0;
  int created = 0;
  const std::string network = boundedName(header_->name, sizeof header_->name);
  for (int i = 0; i < GetSceneObjectCount(); ++i) {
    const SceneSection::Object* object = GetSceneObject(i);
    const std::string name = boundedName(object->name, sizeof object->name);
    const cPosition place = object->position.get();
    viObject* made = manager->CreateObject(name.c_str(), &place, 1, 0);
    if (made == nullptr) {
      report(errors, "error: " + name + "\n");
      continue;
    }
    BinarySceneAndTree::LinkDecl link;
    link.first.kind = 0;
    link.first.object = manager->GetLinkTarget(made);
    link.second.kind = 1;
    link.second.name = network;
    links.push_back(std::move(link));
    if (manager->FindObject("", place.p.x, place.p.z) != made) report(errors, "error: Cant find " + name + "\n");
    ++created;
  }
  if (header_->netType != RoadNetFileHeader::kRailways) return created;

  for (int j = 0; j < GetCrossroadCount(); ++j) {
    const CrossroadsSection::Crossroad* c = GetCrossRoad(j);
    if (c == nullptr || c->roadCount < 2) continue;
    const char* model = roads::SwitchModel(c->kind, c->flags);
    if (model == nullptr) continue;
    const cPosition place = c->position.get();
    if (manager->CreateObject(model, &place, 1, 0) != nullptr) ++created;
  }

  // The tracks as a built network, for points along them.
  misc::mmf_write scratch(1);
  try {
    scratch.Create(nullptr, lLandRoadManagerImpl::kScratchReserve);
    roads::lRoadFile* built = ConvertToRoadFile(scratch);
    for (roads::Road& road : built->roads)
      if ((road.type.get() & 1u) != 0) created += placePoles(road, manager);
  } catch (const misc::error& e) {
    report(errors, std::string("error: ") + e.text() + "\n");
  }
  scratch.Release();
  return created;
}

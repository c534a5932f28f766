// Junction templates: roads::CrossroadType, a small road network of its own whose junctions are
// the exits (each with its heading about the template's centre and the road class it takes) and
// an optional model; roads::CrossroadTypeFile, a file of templates ("crt ", version 0). A real
// junction is matched against a template by the headings and classes of the roads that meet
// there; the template's inner road between two exits is then the way through the junction.
//
// Records are packed byte for byte (see road.h) and used in place: a template and everything it
// refers to lie in one image or mapping, valid while it is open. Open checks a file from outside
// once (Verify); the same check serves the junction templates of built road files. Builders: one
// thread per image. Queries write nothing: any number of threads.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>

#include "geomesh/export.h"
#include "geomesh/roads/road.h"
#include "misc/mmf.h"
#include "misc/mmf_write.h"
#include "misc/ptr.h"
#include "misc/unaligned.h"
#include "misc/vector.h"
#include "numerix/e3_vector.h"

static_assert(std::endian::native == std::endian::little);

namespace models {
struct lModel;
}

namespace roads {

// A junction template (160 bytes). Templates outside images come from the arena.
struct GEOMESH_API CrossroadType : misc::arena_object {
  // One exit (12 bytes).
  struct GEOMESH_API CrossAngle {
    misc::ptr<Crossroad> out;              // the exit junction inside the template
    misc::unaligned<float> angle;          // polarZX of the exit's position, in [0, 2pi)
    misc::unaligned<uint32_t> roadType;    // class byte (mask 0xFF000000) a road needs here

    // The exit junction's position; (0, 0, 0) without one.
    E3::Vector getOutPoint() const;
    // The way out through the exit: the negated tangent of the exit junction's first road end;
    // (0, 0, 0) for an exit without junction or road ends (files with such exits are refused).
    E3::Vector getOutTangent() const;
  };

  static constexpr int kNameSize = 128;

  char name[kNameSize] = {};               // zero-terminated
  misc::unaligned<int32_t> typeId;         // carried with the template, not read
  misc::ptr<models::lModel> model;         // the junction's model, or null
  misc::vector<Road> roads;                // the inner roads
  misc::vector<Crossroad> crossroads;      // the junctions, each an exit
  misc::vector<CrossAngle> angles;         // the exits by ascending angle

  // Empty name, id 0, no model, empty vectors.
  CrossroadType() = default;
  // A record of an image: not copied (use CopyFrom).
  CrossroadType(const CrossroadType&) = delete;
  CrossroadType& operator=(const CrossroadType&) = delete;

  // At most kNameSize - 1 characters, the rest zero; null empties.
  void SetName(const char* n);

  // Builds the template in out from heap roads: their roads and junctions (lRoadFile::Build, each
  // junction's ends sorted by heading), one exit per junction at the polar angle of its position
  // (brought into [0, 2pi)), the exits sorted by angle (equal angles keep the junction order).
  // Throws out's allocation errors.
  void BuildRoads(const std::list<Road*>& roadList, misc::mmf_write& out);
  // A deep copy of src into out: name, id, roads, junctions and exits, and the model's items
  // as a model file of one model. The junctions of the copy name no template. Throws out's
  // allocation errors and the model builder's.
  void CopyFrom(const CrossroadType& src, misc::mmf_write& out);

  // Whether crossroad has this template's shape better than bestDeviation (the acceptance
  // threshold on entry; strict). Exit k is matched with road end (k + shift) % n for every
  // shift whose road classes match the exits' (roadType of the call is not read); a shift's
  // deviation is the mean absolute difference, in radians, between the ends' headings and the
  // exits' angles turned by rotation. On an improvement bestDeviation, rotation and shift take
  // the best shift's values and the answer is true; the same variables may be passed to several
  // templates in turn. Non-finite angles never match.
  bool CheckType(uint32_t roadType, const Crossroad* crossroad, float& bestDeviation, float& rotation,
                 int& shift) const;
  // The shift CheckType finds for crossroad with any deviation accepted; 0 when no shift
  // matches the classes.
  int matchShift(const Crossroad* crossroad) const;
  // The inner road that joins the exits of two road ends of crossroad, the exits taken as
  // CheckType matched them (with the shift matchShift finds); reversed tells whether the road
  // runs from b's exit to a's. Null for ends crossroad does not list, ends past the exits, or
  // exits no road joins.
  Road* getRoad(const Crossroad* crossroad, const RoadAnchor* a, const RoadAnchor* b, bool& reversed) const;
  // The same with the shift given: exit (index - shift) mod n for the end at index.
  Road* getRoad(const Crossroad* crossroad, const RoadAnchor* a, const RoadAnchor* b, bool& reversed,
                int shift) const;

  int getExitCount() const { return angles.empty() ? 0 : angles.count(); }
};
static_assert(sizeof(CrossroadType::CrossAngle) == 12 && alignof(CrossroadType::CrossAngle) == 1);
static_assert(offsetof(CrossroadType::CrossAngle, angle) == 4);
static_assert(offsetof(CrossroadType::CrossAngle, roadType) == 8);
static_assert(sizeof(CrossroadType) == 160 && alignof(CrossroadType) == 1);
static_assert(offsetof(CrossroadType, typeId) == 128 && offsetof(CrossroadType, model) == 132);
static_assert(offsetof(CrossroadType, roads) == 136 && offsetof(CrossroadType, crossroads) == 144);
static_assert(offsetof(CrossroadType, angles) == 152);

// The first fault the structural check of a template file found, and the file offset of the
// field that holds it.
struct GEOMESH_API CrossroadTypeFault {
  std::string what;
  uint64_t offset = 0;
};

// The header of a template file (16 bytes at offset 0).
class GEOMESH_API CrossroadTypeFile {
 public:
  static constexpr char kMagic[4] = {'c', 'r', 't', ' '};
  static constexpr int32_t kVersion = 0;

  char magic[4];
  misc::unaligned<int32_t> version;
  misc::vector<misc::ptr<CrossroadType>> types;

  // Magic "crt ", version 0, no templates.
  CrossroadTypeFile();
  CrossroadTypeFile(const CrossroadTypeFile&) = delete;
  CrossroadTypeFile& operator=(const CrossroadTypeFile&) = delete;

  int getTypeCount() const { return types.empty() ? 0 : types.count(); }
  // Template i, or null outside [0, count).
  CrossroadType* getType(int i) const;

  // Points the entries at the listed templates, which must lie whole in out's image already:
  // throws misc::error, before allocating anything, for a null template or one outside it.
  void Build(const std::list<CrossroadType*>& list, misc::mmf_write& out);
  // One new template in out per entry of src, filled by CopyFrom (null entries of src give
  // empty templates).
  void BuildCopy(const CrossroadTypeFile& src, misc::mmf_write& out);

  // Maps path read-only into file and gives the header; null when the file cannot be mapped, has
  // another magic or version, or fails the structural check (the mapping is then closed). A file
  // shorter than the header throws misc::error "try outside file access on reading
  // CrossroadTypeFile".
  static CrossroadTypeFile* Open(const char* path, misc::mmf& file);
  // The structural check of a template file over any bytes, in time linear in their size: the
  // header, every entry a template inside the file that passes the template check (see
  // road_file_verify.h). The first fault when fault is given.
  static bool Verify(const void* data, size_t size, CrossroadTypeFault* fault = nullptr);
};
static_assert(sizeof(CrossroadTypeFile) == 16 && alignof(CrossroadTypeFile) == 1);
static_assert(offsetof(CrossroadTypeFile, version) == 4 && offsetof(CrossroadTypeFile, types) == 8);

}  // namespace roads

// RoadnetworkFile: a road network source file (version 6, see roadnetwork_records.h) mapped
// read-only and used in place: roads with their segments, surface strips and centre lines,
// junctions, scene objects and the per-square index. It converts into a built network
// (roads::lRoadFile).
//
// Open checks every extent the file declares before anything follows it: section and offset
// arrays, road heads with their segments and offset arrays, strips with their vertex, texture
// coordinate and face arrays (face indices below the vertex count), centre lines, square
// records with their arrays, and the scene array. After a successful Open the getters follow
// only what was checked. Pointers point into the mapping: valid while the file is open.
//
// One thread at a time.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "geomesh/export.h"
#include "geomesh/frame/object_manager.h"
#include "geomesh/roads/roadnetwork_records.h"
#include "geomesh/superficial/superficial2.h"
#include "misc/mmf.h"
#include "misc/mmf_write.h"

struct lSuperficial;
namespace roads {
class lRoadFile;
}

// The first fault the structural check of a source file found: the record it lies in (the name
// of the range error that Open throws) and the file offset of the field that holds it.
struct GEOMESH_API RoadnetworkFault {
  const char* record = "RoadNetFileHeader";
  std::string what;
  uint64_t offset = 0;
};

class GEOMESH_API RoadnetworkFile {
 public:
  RoadnetworkFile();
  virtual ~RoadnetworkFile();
  RoadnetworkFile(const RoadnetworkFile&) = delete;
  RoadnetworkFile& operator=(const RoadnetworkFile&) = delete;

  // Maps path read-only and checks it. False when the file cannot be mapped; a record that
  // reaches outside the file throws misc::error "try outside file access on reading %s" with
  // the record's name ("RoadNetFileHeader", "RoadsSection", "Road", "Strip", ...), and the file
  // is closed again. A file of another version opens: the caller checks the version.
  bool Open(const char* path);
  // True when no file is mapped.
  bool operator!() const { return header_ == nullptr; }

  // The structural check Open makes, over any bytes; the first fault when fault is given.
  static bool Verify(const void* data, size_t size, RoadnetworkFault* fault = nullptr);

  RoadNetFileHeader* GetHeader() const { return header_; }
  int GetRoadCount() const { return static_cast<int>(roads_.size()); }
  int GetCrossroadCount() const { return static_cast<int>(crossroads_.size()); }
  int GetSquareCount() const { return static_cast<int>(squares_.size()); }
  int GetSceneObjectCount() const { return scene_ != nullptr ? scene_->count.get() : 0; }

  // The record of an index; null for an index outside the section or an offset of 0.
  RoadsSection::Road* GetRoad(int i) const;
  CrossroadsSection::Crossroad* GetCrossRoad(int i) const;
  SqrLinksSection::Square* GetSquare(int i) const;
  // The i-th scene object; null outside the section.
  SceneSection::Object* GetSceneObject(int i) const;
  // The record at a file offset; null for offset 0; throws the range error ("Strip",
  // "CenterLine") when its head does not fit the file.
  RoadsSection::Road::RoadStripe* GetStrip(int32_t offset) const;
  RoadsSection::Road::RoadCenterLine* GetCentrline(int32_t offset) const;

  // The vertices of the strips of a square, or of a road (offsets of 0 skipped); at most
  // INT32_MAX.
  int getNumVertex(const SqrLinksSection::Square* square) const;
  int getNumVertex(const RoadsSection::Road* road) const;
  // The network's name upper-cased, cut before the first "-" and before the first ".".
  std::string getName() const;

  // Builds a network of this file into out, which must be empty (its header goes to offset 0):
  // roads, junctions with their sorted road ends, scene objects and the square index. Throws
  // misc::error, before anything is written, when a segment's coordinates, length, radius or
  // angles or a junction's position are not finite; out's allocation errors as they come.
  roads::lRoadFile* ConvertToRoadFile(misc::mmf_write& out) const;

  // The land road manager's conversions into surface objects (first and second generation) and
  // its scene placement.
  void ConvertToSuperficial(std::list<lSuperficial*>& objects);
  void ConvertToSuperficial2(std::list<superficial::lSuperficialFile::Source>& sources, misc::mmf_write& out);
  // Places the scene objects through the host's object manager; the count placed.
  virtual int LoadScene(viObjectManager* manager, std::list<BinarySceneAndTree::LinkDecl>& links,
                        std::string& errors);

 private:
  void clear();

  misc::mmf file_;
  RoadNetFileHeader* header_ = nullptr;
  RoadsSection* roadsSection_ = nullptr;
  CrossroadsSection* crossroadsSection_ = nullptr;
  SqrLinksSection* squaresSection_ = nullptr;
  SceneSection* scene_ = nullptr;
  std::vector<RoadsSection::Road*> roads_;
  std::vector<CrossroadsSection::Crossroad*> crossroads_;
  std::vector<SqrLinksSection::Square*> squares_;
};

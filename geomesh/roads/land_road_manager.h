// lLandRoadManager: the road and railway surface of the terrain, square by square. Open loads
// every road network source file ("*.rn") of a folder, indexes the surface strips of road files
// and of railway files by square, and answers a square's strips grouped by texture, so that the
// host draws each group in one call. The manager also converts the loaded networks into
// superficial files (both generations) and places their scene objects through the host's
// object manager.
//
// Hosts call the interface by slot position: the order of the virtual operations is fixed and
// holds no virtual destructor (Release destroys the manager). Strip pointers point into the
// mapped files: valid until Close, Open or Release. One thread at a time.
#pragma once

#include <list>
#include <map>
#include <string>
#include <vector>

#include "geomesh/export.h"
#include "geomesh/frame/intpoint.h"
#include "geomesh/frame/object_manager.h"
#include "geomesh/roads/roadnetwork_file.h"
#include "geomesh/superficial/superficial2.h"
#include "misc/mmf_write.h"

class GEOMESH_API lLandRoadManager {
 public:
  using RoadStripe = RoadsSection::Road::RoadStripe;

  // The strips of one square: pointers into the loaded files (null where a file lists offset
  // 0), null pointers first, then by ascending texture, strips of one texture in load order.
  // Owns nothing.
  class GEOMESH_API RoadSquare {
   public:
    int getStripCount() const { return static_cast<int>(strips_.size()); }
    // Pointer i; null outside [0, count).
    RoadStripe* getStrip(int i) const;
    // Sums of faceCount / vertexCount over the non-null strips (at most INT32_MAX).
    int getFaceCount() const;
    int getVertCount() const;
    // The runs of one texture among the non-null strips.
    int getAsmStripCount() const;
    // The run that begins at `start`: `strips` points at pointer `start`, the run goes on over
    // null pointers and strips of the texture of its first non-null strip, and ends before the
    // first strip of another texture or at the end. Gives its length and advances `start` by
    // it, so that repeated calls from 0 walk every run (null pointers join the first run). At
    // or past the end, or before 0: 0, strips null.
    int getAsmStrip(int& start, RoadStripe**& strips);

    // Appends strips and re-sorts the whole sequence.
    void add(const std::vector<RoadStripe*>& more);

   private:
    std::vector<RoadStripe*> strips_;
  };

  // Slot 0. Close, then loads every "rn" file of the folder in ascending order of their
  // lower-cased names. A file that cannot be read, has another version or network type, or is
  // damaged adds its message to GetError and contributes nothing. True.
  virtual bool Open(const char* folder) = 0;
  // Slot 1. Unmaps every file and empties both indexes.
  virtual void Close() = 0;
  // Slot 2. Destroys the manager.
  virtual void Release() = 0;
  // Slots 3 and 4. The road / railway strips of a square; null when it has none.
  virtual RoadSquare* GetSquareRoads(intpoint square) = 0;
  virtual RoadSquare* GetSquareRails(intpoint square) = 0;
  // Slot 5. Writes a first-generation superficial file of the loaded networks to path (the old
  // file is replaced only when the whole file is written). False on any failure.
  virtual bool ConvertToSuperficial(const char* path) = 0;
  // Slot 6. Builds a second-generation superficial table of the loaded networks into out and
  // gives its header; null on any failure, out then as it was.
  virtual superficial::lSuperficialFile* ConvertToSuperficial2(misc::mmf_write& out) = 0;
  // Slot 7. Asks manager to create every scene object of the loaded files (flags 0, 0); the
  // number created.
  virtual int LoadScene(viObjectManager* manager) = 0;
  // After the fixed slots: the messages of the files the last Open refused, one "%s\n" line
  // each; empty when all loaded.
  virtual const char* GetError() const = 0;

 protected:
  ~lLandRoadManager() = default;
};

// The manager: the loaded files and the square indexes.
class GEOMESH_API lLandRoadManagerImpl final : public lLandRoadManager {
 public:
  lLandRoadManagerImpl() = default;
  ~lLandRoadManagerImpl();
  lLandRoadManagerImpl(const lLandRoadManagerImpl&) = delete;
  lLandRoadManagerImpl& operator=(const lLandRoadManagerImpl&) = delete;

  bool Open(const char* folder) override;
  void Close() override;
  void Release() override;
  RoadSquare* GetSquareRoads(intpoint square) override;
  RoadSquare* GetSquareRails(intpoint square) override;
  bool ConvertToSuperficial(const char* path) override;
  superficial::lSuperficialFile* ConvertToSuperficial2(misc::mmf_write& out) override;
  int LoadScene(viObjectManager* manager) override;
  const char* GetError() const override { return errors_.c_str(); }

  // The reservation of the first-generation file image and of the second generation's scratch.
  static constexpr int kSuperficialReserve = 0x10000000;
  static constexpr int kScratchReserve = 0x1000000;

 private:
  // Opens one file and indexes its strips; throws misc::error for a file it refuses.
  void load(const std::string& path);

  std::list<RoadnetworkFile> files_;
  std::map<intpoint, RoadSquare> roads_;
  std::map<intpoint, RoadSquare> rails_;
  std::string errors_;
};

// A new empty manager; the host destroys it with Release.
GEOMESH_API lLandRoadManager* CreateLandRoadManager();

namespace roads {

// Texture names of road strips (by the strip's texture, 0..5) and of junction quads (by the
// junction's kind, 0..15; a leading "-" mirrors the quad's texture coordinates).
inline constexpr int kStripTextureCount = 6;
inline constexpr int kJunctionTextureCount = 16;
GEOMESH_API const char* StripTexture(int texture);    // null outside the table
GEOMESH_API const char* JunctionTexture(int kind);    // null outside the table
// The railway switch model of a junction kind (1 or 2) and its flags; null for other kinds.
GEOMESH_API const char* SwitchModel(uint32_t kind, uint32_t flags);
inline constexpr const char* kPoleModel = "stolb";
// Poles stand every 50 m along railways (both ends included); never more than this per road.
inline constexpr float kPoleSpacing = 50.0f;
inline constexpr int kMaxPolesPerRoad = 20000;  // 1000 km of track

// Gives back the objects RoadnetworkFile::ConvertToSuperficial made (and empties the list).
GEOMESH_API void FreeSuperficialObjects(std::list<lSuperficial*>& objects) noexcept;

}  // namespace roads

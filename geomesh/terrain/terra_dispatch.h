// lTerraDispatch: the one place where the host registers the terrain it has loaded (the surface,
// the superficial files and the road files), and the process-wide current dispatcher that code
// needing the ground of the moment (a point on the surface) asks for it.
//
// The ten operations keep their slots (hosts call them by position), so there is no virtual
// destructor among them: DestroyTerraDispatch destroys a dispatcher made by CreateTerraDispatch.
// Every change of a dispatcher, and of which one is current, moves the terrain generation on
// (ground_probe.h), so that points drop what they held of the ground before.
// The dispatcher is filled from one thread; once filled and published, any number of threads
// may read it (its lists, the current pointer) while nobody changes it.
#pragma once

#include <cstddef>
#include <list>

#include "geomesh/export.h"

namespace landscape {
class lSurface;
class lSurfaceFile;
}  // namespace landscape
namespace superficial {
class lSuperficialFile;
}  // namespace superficial
namespace roads {
class lRoadFile;
}  // namespace roads

class GEOMESH_API lTerraDispatch {
 public:
  using Objects = std::list<void*>;  // the host's; never read here
  using Superficials = std::list<superficial::lSuperficialFile*>;
  using RoadFiles = std::list<roads::lRoadFile*>;

  virtual landscape::lSurface* getSurface() = 0;
  // Null without a surface, else the surface's open file (null when closed).
  virtual landscape::lSurfaceFile* getSurfaceFile() = 0;
  virtual Objects& getObjects() = 0;
  virtual Superficials& getSuperficials() = 0;
  virtual RoadFiles& getRoadFiles() = 0;     // road type 0
  virtual RoadFiles& getAirRouteFiles() = 0;  // road type 2
  // A new surface (landscape::lSurfaceImpl) becomes the dispatcher's; one held before is not
  // released (the host owns surfaces).
  virtual landscape::lSurface* createSurface() = 0;
  // Appended in order; null is ignored. Not owned: the host keeps the file open.
  virtual void addSuperficial(superficial::lSuperficialFile* file) = 0;
  virtual void add(void* object) = 0;
  // Its surface-object table goes to the superficials; the file itself to the road list of its
  // type (railways to none). Null, and a header that is not a built road file, are ignored.
  // Not owned.
  virtual void addRoadFile(roads::lRoadFile* file) = 0;

 protected:
  ~lTerraDispatch() = default;
};

class GEOMESH_API lTerraDispatchImpl final : public lTerraDispatch {
 public:
  lTerraDispatchImpl() = default;
  lTerraDispatchImpl(const lTerraDispatchImpl&) = delete;
  lTerraDispatchImpl& operator=(const lTerraDispatchImpl&) = delete;

  landscape::lSurface* getSurface() override { return surface_; }
  landscape::lSurfaceFile* getSurfaceFile() override;
  Objects& getObjects() override { return objects_; }
  Superficials& getSuperficials() override { return superficials_; }
  RoadFiles& getRoadFiles() override { return roadFiles_; }
  RoadFiles& getAirRouteFiles() override { return airRouteFiles_; }
  landscape::lSurface* createSurface() override;
  void addSuperficial(superficial::lSuperficialFile* file) override;
  void add(void* object) override;
  void addRoadFile(roads::lRoadFile* file) override;

 private:
  friend GEOMESH_API void DestroyTerraDispatch(lTerraDispatch* dispatch);
  ~lTerraDispatchImpl() = default;

  landscape::lSurface* surface_ = nullptr;  // not owned
  Objects objects_;
  Superficials superficials_;
  RoadFiles roadFiles_;
  RoadFiles airRouteFiles_;
};

// A new, empty dispatcher; not made current.
GEOMESH_API lTerraDispatch* CreateTerraDispatch();
// Makes a dispatcher current (not owned; null allowed).
GEOMESH_API void SetTerraDispatch(lTerraDispatch* dispatch);
// The current dispatcher; null when none was set.
GEOMESH_API lTerraDispatch* GetTerraDispatch();
// Destroys a dispatcher made by CreateTerraDispatch (not its surface or files); when it is the
// current one, there is no current dispatcher afterwards. Null is ignored.
GEOMESH_API void DestroyTerraDispatch(lTerraDispatch* dispatch);
// Registers the road file held by the image data[0..size) after the structural check of
// lRoadFile::Verify; false (nothing registered) when the image fails it or dispatch is null.
GEOMESH_API bool AddCheckedRoadFile(lTerraDispatch* dispatch, const void* data, size_t size);

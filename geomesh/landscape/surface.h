// landscape::lSurface: the ground as the host sees it. Open a surface file, then ask for the
// height, triangle, plane and semantic type under a point, where a segment meets the ground, and
// the ground's profile under a segment. It also hands out per-square and per-region objects that
// a host may subclass through a data manager to hang its own data on the ground.
// One thread at a time per surface: queries fill caches. The current surface of
// SetLandSurface is a plain process-wide pointer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "geomesh/export.h"
#include "geomesh/frame/intpoint.h"
#include "geomesh/landscape/ref_counter.h"
#include "numerix/e3_vector.h"
#include "platform/file_time.h"

namespace landscape {

class Square;
class lSurfaceFile;
class lSurfaceDataManager;

class GEOMESH_API lSurface {
 public:
  // The shape of one square record; two cells that share a record share its shape.
  class GEOMESH_API lShape : public misc::IRefCounter {
   public:
    Square* square = nullptr;  // points into the surface's mapping

    virtual void Init() {}
    // The semantic type code of the face's material; 33 ("Undef") when there is none.
    virtual uint32_t GetFaceSemantic(int face);
  };

  // One grid square with the shapes of its level-0 and level-1 records.
  class GEOMESH_API lSquare : public misc::IRefCounter {
   public:
    intpoint pos;
    misc::pIRefCounter<lShape> shapes[2];
    int32_t user = -1;  // the host's

    virtual void Init() {}
    virtual void InitSS() {}
    virtual bool IsPointOn(float, float, int) { return false; }
    lShape* getShape0() const { return shapes[0].get(); }
  };

  // One region: the shapes of its level-2 and level-3 records and its four squares;
  // squares[i][j] is the square (2 pos.x + i, 2 pos.y + j).
  class GEOMESH_API lRegion : public misc::IRefCounter {
   public:
    intpoint pos;
    misc::pIRefCounter<lShape> shapes[2];
    misc::pIRefCounter<lSquare> squares[2][2];

    virtual void Init() {}
  };

  // Opens the surface file at path (closing any open one). Throws misc::error "can't open
  // SURFACE file %s, cause: %s" when it cannot; manager null: the default one.
  virtual void Init(lSurfaceDataManager* manager, const char* path) = 0;
  virtual void Exit() = 0;
  virtual void Release() = 0;
  virtual void GetSourceVersion(FILETIME& version) = 0;
  virtual void getSquaresBound(intpoint& min, intpoint& max) = 0;
  virtual void getRegionsBound(intpoint& min, intpoint& max) = 0;
  // Valid until Exit; hold a misc::pIRefCounter to keep one longer.
  virtual lSquare& GetSquare(intpoint square) = 0;
  virtual lRegion& GetRegion(intpoint region) = 0;
  virtual Square* getSquare(intpoint cell, int level) = 0;
  virtual float getDirtyHeight(float x, float z, float radius) = 0;
  virtual float getDirtyHeight(intpoint cell, int level) = 0;
  virtual lSurfaceFile* getSurfaceFile() = 0;
  virtual float getHeight(float x, float z) = 0;
  // a, b, c come back local to the square's centre.
  virtual void getFaceSpecs(intpoint square, uint32_t face, E3::Vector& a, E3::Vector& b,
                            E3::Vector& c, E3::Vector& normal) = 0;
  virtual void getFaceSpecs(float x, float z, E3::Vector& a, E3::Vector& b, E3::Vector& c,
                            E3::Vector& normal) = 0;
  virtual void getFaceId(float x, float z, uint32_t& face, intpoint& square) = 0;
  virtual uint32_t getFaceType(float x, float z) = 0;
  virtual bool segmentIntersect(const E3::Vector& from, const E3::Vector& to, E3::Vector* hit) = 0;
  virtual int envelopeSurface(const E3::Vector& from, const E3::Vector& to, E3::Vector* points,
                              int maxPoints) = 0;
  virtual bool findClosest(const E3::Vector& from, E3::Vector& found, bool water,
                           float maxRadius) = 0;

 protected:
  ~lSurface() = default;  // Release destroys a surface
};

// Makes the objects a surface hands out; a host subclasses them to carry its own data.
class GEOMESH_API lSurfaceDataManager {
 public:
  virtual lSurface::lShape* CreateShape() = 0;
  virtual lSurface::lSquare* CreateSquare() = 0;
  virtual lSurface::lRegion* CreateRegion() = 0;

 protected:
  ~lSurfaceDataManager() = default;
};

// Plain objects of the base classes: the manager of surfaces whose host gives none.
class GEOMESH_API lSurfaceDataManagerStub : public lSurfaceDataManager {
 public:
  virtual ~lSurfaceDataManagerStub() = default;
  lSurface::lShape* CreateShape() override { return new lSurface::lShape(); }
  lSurface::lSquare* CreateSquare() override { return new lSurface::lSquare(); }
  lSurface::lRegion* CreateRegion() override { return new lSurface::lRegion(); }
};

GEOMESH_API lSurface* CreateLandSurface();
GEOMESH_API void SetLandSurface(lSurface* surface);  // not owned
GEOMESH_API lSurface* GetLandSurface();

// The memory a surface made by CreateLandSurface may hold for its queries' acceleration data
// (bytes, 96 MiB by default): the least recently used squares' data go beyond it.
GEOMESH_API void SetGroundCacheBudget(lSurface* surface, size_t bytes);
// How soon a square's acceleration data is built: after `factor` times the square root of its
// triangle count queries there, walked plainly until then (4 by default; 0 builds on first use).
// Answers are the same either way; only their cost differs.
GEOMESH_API void SetGroundCacheAdmission(lSurface* surface, double factor);

// The next damaged square record a surface made by CreateLandSurface came upon, each reported
// once (such a record answers as if absent): its cell and level, the fault and its file offset.
// False when there is none.
GEOMESH_API bool NextSurfaceDamage(lSurface* surface, intpoint& cell, int& level, std::string& what,
                                   uint64_t& offset);

}  // namespace landscape

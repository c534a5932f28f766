// landscape_old::lSurface: the ground over a folder of previous-generation files (an area file and
// its ".ls" square files, land_area_file.h). It answers as landscape::lSurface does (height,
// triangle, plane, type, where a segment meets the ground, the ground under a segment) and hands
// out per-square and per-region objects that a host may subclass through a data manager, so that
// a host can run on either generation. A cell without a record of its own takes the template of
// its standard: every square has a level-0 shape.
// Hosts call the surface's operations by slot: their order is fixed, with no virtual destructor
// among them (Release destroys a surface). One thread at a time per surface: queries fill caches.
// The current surface of SetLandSurface is a plain process-wide pointer of this generation.
#pragma once

#include <cstdint>

#include "geomesh/export.h"
#include "geomesh/frame/intpoint.h"
#include "geomesh/landscape/ref_counter.h"
#include "geomesh/landscape_old/land_records.h"
#include "numerix/e3_vector.h"
#include "platform/file_time.h"

namespace landscape_old {

class lSurfaceDataManager;

class GEOMESH_API lSurface {
 public:
  // The shape of one previous-generation record: each record of a cell's own has a shape of its
  // own; a template's shape is shared by every cell of its standard.
  class GEOMESH_API lShape : public misc::IRefCounter {
   public:
    // Points into the surface's mappings; valid until Exit.
    LandscapeSquareSection::Square* square = nullptr;

    virtual void Init() {}
    // The host's type of a face of the record (a data manager's subclass may answer the
    // semantic type code); 0 in the base. Never asked about "no triangle".
    virtual uint32_t GetFaceType(int face);
  };

  // One grid square with the shapes of its level-0 and level-1 records.
  class GEOMESH_API lSquare : public misc::IRefCounter {
   public:
    intpoint pos;
    misc::pIRefCounter<lShape> shapes[2];

    virtual void Init() {}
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

  // Opens the folder of the area file at path (closing what is open). Throws misc::error "can't
  // open SURFACE file %s, cause: %s" when it cannot; manager null: the default one.
  virtual void Init(lSurfaceDataManager* manager, const char* path) = 0;
  virtual void Exit() = 0;
  virtual void Release() = 0;
  // The sum of the square files' times (LandAreaFile::Open).
  virtual void GetSourceVersion(FILETIME& version) = 0;
  virtual void getSquaresBound(intpoint& min, intpoint& max) = 0;
  virtual void getRegionsBound(intpoint& min, intpoint& max) = 0;
  // Valid until Exit; hold a misc::pIRefCounter to keep one longer. Throws misc::error "can't
  // find template square (%d ,%d) type %d" (or region) when the cell's standard has no template.
  virtual lSquare& GetSquare(intpoint square) = 0;
  virtual lRegion& GetRegion(intpoint region) = 0;
  virtual float getHeight(float x, float z) = 0;
  virtual float getDirtyHeight(float x, float z, float radius) = 0;
  // a, b, c come back local to the square's centre.
  virtual void getFaceSpecs(intpoint square, uint32_t face, E3::Vector& a, E3::Vector& b,
                            E3::Vector& c, E3::Vector& normal) = 0;
  virtual void getFaceSpecs(float x, float z, E3::Vector& a, E3::Vector& b, E3::Vector& c,
                            E3::Vector& normal) = 0;
  virtual void getFaceId(float x, float z, uint32_t& face, intpoint& square) = 0;
  // The level-0 shape's GetFaceType of the face under the point; 0 where there is none.
  virtual uint32_t getFaceType(float x, float z) = 0;
  virtual bool segmentIntersect(const E3::Vector& from, const E3::Vector& to, E3::Vector* hit) = 0;
  virtual int envelopeSurface(const E3::Vector& from, const E3::Vector& to, E3::Vector* points,
                              int maxPoints) = 0;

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

}  // namespace landscape_old

// landscape_old::lSurfaceImpl: the surface over an open previous-generation folder (LandAreaFile).
// Keeps the folder open while the surface is open; squares, regions and shapes are created on
// first use and kept until Exit, the template shapes once per standard.
//
// The queries run the current generation's triangle queries and walks over each record's view
// (landscape/square_mesh.h, ground_walk.h, square_steps.h): the same answers as a current surface
// over the same triangles. Records come from the folder's checked index, so a walk reads nothing
// outside a record's arrays; a walk over damaged links or bound lists ends (no triangle, or the
// square steps' bound) instead of going round.
//
// Opening and closing move the terrain generation on (landscape/ground_probe.h), so that points
// holding records of this surface drop them. One thread at a time.
#pragma once

#include <map>

#include "geomesh/landscape/ref_counter.h"
#include "geomesh/landscape_old/land_area_file.h"
#include "geomesh/landscape_old/surface.h"

namespace landscape_old {

class GEOMESH_API lSurfaceImpl : public lSurface {
 public:
  lSurfaceImpl() = default;
  virtual ~lSurfaceImpl();
  lSurfaceImpl(const lSurfaceImpl&) = delete;
  lSurfaceImpl& operator=(const lSurfaceImpl&) = delete;

  void Init(lSurfaceDataManager* manager, const char* path) override;
  void Exit() override;
  void Release() override;
  void GetSourceVersion(FILETIME& version) override;
  void getSquaresBound(intpoint& min, intpoint& max) override;
  void getRegionsBound(intpoint& min, intpoint& max) override;
  lSquare& GetSquare(intpoint square) override;
  lRegion& GetRegion(intpoint region) override;
  float getHeight(float x, float z) override;
  float getDirtyHeight(float x, float z, float radius) override;
  void getFaceSpecs(intpoint square, uint32_t face, E3::Vector& a, E3::Vector& b, E3::Vector& c,
                    E3::Vector& normal) override;
  void getFaceSpecs(float x, float z, E3::Vector& a, E3::Vector& b, E3::Vector& c,
                    E3::Vector& normal) override;
  void getFaceId(float x, float z, uint32_t& face, intpoint& square) override;
  uint32_t getFaceType(float x, float z) override;
  bool segmentIntersect(const E3::Vector& from, const E3::Vector& to, E3::Vector* hit) override;
  int envelopeSurface(const E3::Vector& from, const E3::Vector& to, E3::Vector* points,
                      int maxPoints) override;

  LandAreaFile& GetLandAreaFile() { return area_; }
  // Make a square (region) with its shapes, cache it and return it. A throw (a cell whose
  // standard has no template) leaves nothing behind: the cell stays uncached.
  lSquare& LoadSquare(intpoint square);
  lRegion& LoadRegion(intpoint region);
  // The shape of the template of a cell's standard, made on first use and shared by every cell
  // of that standard. Throws misc::error "can't find template square (%d ,%d) type %d" (region).
  misc::pIRefCounter<lShape> getSquareTemplate(intpoint square, int level);
  misc::pIRefCounter<lShape> getRegionTemplate(intpoint region, int level);

 private:
  // A new shape of the manager for a record of a cell's own.
  misc::pIRefCounter<lShape> newShape(SquareRecord* record);
  // The level-0 record of a square (GetSquare's level-0 shape); null when the surface is closed.
  SquareRecord* level0(intpoint square);

  lSurfaceDataManager* manager_ = nullptr;
  LandAreaFile area_;
  std::map<intpoint, misc::pIRefCounter<lSquare>> squares_;
  intpoint min_, max_;
  std::map<intpoint, misc::pIRefCounter<lRegion>> regions_;
  FILETIME sourceVersion_{0, 0};
  std::map<int, misc::pIRefCounter<lShape>> squareTemplates_;
  std::map<int, misc::pIRefCounter<lShape>> regionTemplates_;
  // Recent level-0 lookups, direct-mapped: queries hop between a few squares.
  static constexpr int kRecent = 32;
  struct RecentSquare {
    bool set = false;
    intpoint square;
    SquareRecord* record = nullptr;
  };
  RecentSquare recent_[kRecent];
};

}  // namespace landscape_old

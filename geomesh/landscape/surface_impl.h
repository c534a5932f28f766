// landscape::lSurfaceImpl: the surface over a mapped surface file. Keeps the mapping open while
// the surface is open; squares, regions and shapes are created on first use and kept until Exit.
//
// A file from outside is trusted no further than it is checked: Init checks the header, the level
// tables and the height grids (O(levels)); each square record is checked the first time a query
// or a lookup reaches it (once). A damaged record is treated as absent (the "nothing found"
// answers) and reported once through NextDamage.
//
// Point and segment queries work on per-record acceleration data (square_accel.h) held within a
// memory budget, built once a square has been asked about often enough (plain walks until then);
// answers are those of the plain walks, whatever the budget.
// One thread at a time.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "geomesh/landscape/ground_probe.h"
#include "geomesh/landscape/square.h"
#include "geomesh/landscape/square_accel.h"
#include "geomesh/landscape/surface.h"
#include "geomesh/landscape/surface_file.h"
#include "geomesh/landscape/surface_verify.h"
#include "misc/mmf.h"

namespace landscape {

// A damaged square record a surface came upon.
struct SquareDamage {
  intpoint cell;
  int32_t level = 0;
  SurfaceFault fault;
};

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
  Square* getSquare(intpoint cell, int level) override;
  float getDirtyHeight(float x, float z, float radius) override;
  float getDirtyHeight(intpoint cell, int level) override;
  lSurfaceFile* getSurfaceFile() override { return header_; }
  float getHeight(float x, float z) override;
  void getFaceSpecs(intpoint square, uint32_t face, E3::Vector& a, E3::Vector& b, E3::Vector& c,
                    E3::Vector& normal) override;
  void getFaceSpecs(float x, float z, E3::Vector& a, E3::Vector& b, E3::Vector& c,
                    E3::Vector& normal) override;
  void getFaceId(float x, float z, uint32_t& face, intpoint& square) override;
  uint32_t getFaceType(float x, float z) override;
  bool segmentIntersect(const E3::Vector& from, const E3::Vector& to, E3::Vector* hit) override;
  int envelopeSurface(const E3::Vector& from, const E3::Vector& to, E3::Vector* points,
                      int maxPoints) override;
  bool findClosest(const E3::Vector& from, E3::Vector& found, bool water,
                   float maxRadius) override;

  // The next damaged record found since the last call (each once); false when there is none.
  bool NextDamage(SquareDamage& damage);
  // The memory budget of the acceleration data (bytes; AccelCache::kDefaultBudget at first).
  void SetAccelBudget(size_t bytes);
  AccelCache& accel() { return accel_; }
  // The level-0 record of a square, checked (null when absent or damaged).
  const Square* level0(intpoint square);
  // The bytes of the open mapping (null, 0 when closed): what the queries read.
  const void* mappedData() const { return file_.getData(); }
  size_t mappedSize() const { return file_.getSize(); }
  // The shared verdicts of the level-0 records' checks (ground_probe.h); empty when closed.
  SquareVerdicts verdicts() const { return verdicts_; }

 private:
  lShape* CreateLShape(Square* record);
  // The record a table entry of a cell names, checked on first use; null when absent or damaged.
  Square* record(intpoint cell, int level);

  lSurfaceDataManager* manager_ = nullptr;
  misc::mmf file_;
  lSurfaceFile* header_ = nullptr;  // points into file_
  std::map<Square*, misc::pIRefCounter<lShape>> shapes_;
  std::map<intpoint, misc::pIRefCounter<lSquare>> squares_;
  std::map<intpoint, misc::pIRefCounter<lRegion>> regions_;
  std::unordered_map<const Square*, bool> checked_;  // record -> sound
  std::vector<SquareDamage> damage_;
  size_t damageTaken_ = 0;
  AccelCache accel_;
  // Recent level-0 lookups, direct-mapped: queries hop between a few squares.
  static constexpr int kRecent = 32;
  struct RecentSquare {
    bool set = false;
    intpoint square;
    const Square* record = nullptr;
  };
  RecentSquare recent_[kRecent];
  // One verdict per level-0 table cell, for the probes (which may run in other threads).
  std::unique_ptr<std::atomic<uint8_t>[]> verdictCells_;
  std::unique_ptr<std::atomic<const SquareHints*>[]> hintCells_;  // owned: deleted at Exit
  SquareVerdicts verdicts_;
  intpoint min_, max_;
  FILETIME sourceVersion_{0, 0};
};

}  // namespace landscape

// landscape::lSurfaceImpl: the surface over a mapped surface file. Keeps the mapping open while
// the surface is open; squares, regions and shapes are created on first use and kept until Exit.
// Point queries also keep, per square record, a small table of walk start triangles, so that a
// walk starts next to its target (the answer is the triangle under the point whichever start is
// taken; only points exactly on a shared edge may get the other of the two triangles).
// One thread at a time.
#pragma once

#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "geomesh/landscape/square.h"
#include "geomesh/landscape/surface.h"
#include "geomesh/landscape/surface_file.h"
#include "misc/mmf.h"

namespace landscape {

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

 private:
  // Walk start triangles of one level-0 record on a kHintCells x kHintCells grid over the cell,
  // and on a coarser grid of blocks bounds of every triangle whose box touches the block (grown
  // by a metre): a segment clear of a block's bounds meets no triangle there, so its walk may
  // resume past the block. A block's bounds are a plane fitted to its ground and how far the
  // corners of those triangles lie above and below it (on sloped ground far tighter than the
  // heights alone); coarse blocks keep the lowest and highest corner. Both are widened by how
  // far the plane test of a triangle may stray from the triangle (its normal's rounding), and
  // a coarse block keeps how much the rounding of that test may move a hit point vertically.
  struct CoarseBlock {
    float top, bottom;  // of the corners, widened; top < bottom for no triangles
    float steep;        // per unit of the test's rounding, the largest vertical move in any of
                        // its blocks (1 / |normal.y| twice, plus the slope of a block's plane
                        // or of its own)
    float reach;        // the largest |x| + |y| + |z| of a corner: the scale of that rounding
  };
  struct BlockPlane {
    // Heights y - gx (x - cx) - gz (z - cz) of the corners lie in [lo, hi] ((cx, cz): the
    // block's centre), widened as the coarse heights; lo > hi for a block without triangles.
    float gx, gz, lo, hi;
  };
  // 2 x 2 blocks in one cache line: a track crossing them reads it once.
  struct alignas(64) PlaneTile {
    BlockPlane b[4];  // [(i & 1) * 2 + (j & 1)] for block (i, j)
  };
  struct Hints {
    SquareMesh mesh;
    std::vector<PackedFace> packed;
    std::vector<uint16_t> start;  // triangle numbers fit 16 bits
    std::vector<PlaneTile> blocks;  // tile (i / 2, j / 2) at (i / 2) * kBlocks / 2 + j / 2
    std::vector<CoarseBlock> coarse;  // per kCoarse x kCoarse blocks
    std::vector<BlockPlane> coarsePlanes;  // the same, bounds as of blocks
  };
  static constexpr int kHintCells = 128;
  static constexpr int kBlocks = 64;
  static constexpr int kCoarse = 8;  // blocks per coarse block side

  lShape* CreateLShape(Square* record);
  // The square's level-0 record, or null.
  Square* level0(intpoint square);
  const Hints& hints(const Square* record);
  // The triangle under the local point (x, z), as findTrg answers it.
  uint32_t locate(const Square* record, float x, float z);
  // segmentIntersect inside one square from track position t (local segment p->q): the walk
  // skips the stretches of blocks the segment passes clear of. Returns true on a hit; otherwise
  // ref tells where the walk left the square (sides 1..4, next square's entry resolved by the
  // caller) or that it ended (side 0). side, when set, is the cell side the track leaves through
  // after a skipped stretch (ref is then kNoSide and t the position where it leaves).
  bool segmentSquare(const Square* s, const mesh::SegmentTrack& track, FaceNeighbour::faceref& ref,
                     float& t, int& side, E3::Vector* hit);

  lSurfaceDataManager* manager_ = nullptr;
  misc::mmf file_;
  lSurfaceFile* header_ = nullptr;  // points into file_
  std::map<Square*, misc::pIRefCounter<lShape>> shapes_;
  std::map<intpoint, misc::pIRefCounter<lSquare>> squares_;
  std::map<intpoint, misc::pIRefCounter<lRegion>> regions_;
  std::unordered_map<const Square*, std::unique_ptr<Hints>> hints_;
  // Small direct-mapped caches of recent answers (queries hop between a few squares):
  // level0()'s square and record, hints()'s record and hints.
  static constexpr int kRecent = 32;
  struct RecentSquare {
    bool set = false;
    intpoint square;
    Square* record = nullptr;
  };
  struct RecentHints {
    const Square* record = nullptr;
    const Hints* hints = nullptr;
  };
  RecentSquare recentSquares_[kRecent];
  RecentHints recentHints_[kRecent];
  intpoint min_, max_;
  FILETIME sourceVersion_{0, 0};
};

}  // namespace landscape

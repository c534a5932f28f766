// landscape::lSurfaceFile: the surface file, the whole triangulated ground of a map in one image
// used in place. The header at offset 0 holds the covered square rectangle, one square table per
// level (cells stored column by column, null where a cell has no square) and a pyramid of
// maximum heights; every other record is reached through self-relative references.
// Readers: the header points into the caller's mapping, valid while it is open; lookups write
// nothing. Building (UpdateFile) is one thread per image.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <utility>

#include "geomesh/export.h"
#include "geomesh/frame/intpoint.h"
#include "geomesh/landscape/square.h"
#include "misc/mmf.h"
#include "misc/mmf_write.h"
#include "misc/ptr.h"
#include "misc/vector.h"
#include "numerix/box.h"
#include "platform/file_time.h"

static_assert(std::endian::native == std::endian::little);

namespace landscape {

// The address of a square to be written: its cell at the level's scale.
struct GEOMESH_API SquareKey {
  intpoint pos;
  int32_t level = 0;
  int32_t scale = 0;

  SquareKey() = default;
  SquareKey(intpoint pos_, int32_t level_, int32_t scale_)
      : pos(pos_), level(level_), scale(scale_) {}
  bool operator<(const SquareKey& o) const {
    if (level != o.level) return level < o.level;
    if (scale != o.scale) return scale < o.scale;
    return pos < o.pos;
  }
  bool operator==(const SquareKey& o) const {
    return pos == o.pos && level == o.level && scale == o.scale;
  }
};

class GEOMESH_API lSurfaceFile {
 public:
  // One square table: cell (x, y) is squares[(x - min.x) * (max.y - min.y) + (y - min.y)].
  struct Level {
    int32_t index;  // the level number
    int32_t scale;  // one cell covers 2^scale x 2^scale squares
    intpoint min;   // lowest cell
    intpoint max;   // one past the highest cell
    misc::vector<misc::ptr<Square>> squares;
    uint8_t reserved[512];
  };
  // One grid of the height pyramid: the highest square top inside each cell, never below 0.
  struct Heights {
    intpoint min;
    intpoint max;
    misc::vector<float> values;
    uint8_t reserved[512];
  };
  using SquareList = std::list<std::pair<SquareKey, Square*>>;

  // The file version this reader understands.
  static constexpr int32_t kVersion = 1;
  // Height grids written by UpdateFile: scales 0..5.
  static constexpr int kUpdateMaxScale = 5;
  // Levels UpdateFile writes at most (the grid's levels 0..12 and some room).
  static constexpr int kMaxLevels = 32;

  int32_t version;
  int32_t minX, maxX;  // square columns [minX, maxX)
  int32_t minZ, maxZ;  // square rows [minZ, maxZ)
  misc::vector<misc::ptr<Square>> offsideSquares;  // 2 entries, left null by UpdateFile
  misc::vector<Level> levels;
  misc::vector<Heights> heights;
  uint8_t reserved[4096];

  // version 1, empty tables; the other fields keep what the image holds (zero when fresh).
  lSurfaceFile() : version(kVersion) {}
  lSurfaceFile(const lSurfaceFile&) = default;
  lSurfaceFile& operator=(const lSurfaceFile&) = default;

  // Maps path read-only into file and returns its header; null when it cannot be mapped or is
  // not version 1. version receives the file's last-write time (zero when unknown). A file
  // shorter than the header throws misc::error.
  static lSurfaceFile* Open(const char* path, misc::mmf& file, FILETIME& version);

  intpoint getMinSquare() const;
  intpoint getMaxSquare() const;
  // The table entry of a cell; null for a level that does not exist or a cell outside it.
  misc::ptr<Square>* getSquareRef(intpoint cell, int level) const;
  // The square of a cell, or null.
  Square* getSquare(intpoint cell, int level) const;
  Square* getOffsideSquare(int level) const;
  // The height-pyramid value of a cell; 0 for an unknown scale or cell.
  float getSquareHeigth(intpoint cell, int scale) const;
  // Whether water ("Sea" or "Lake") of level 0 overlaps the box in x-z.
  bool IsSea(const Box& box) const;

  // Builds the height pyramid of scales 0..maxScale (once).
  void BuildHeigths(int maxScale, misc::mmf_write& image);
  // The written square equal to source, or a copy of source in image appended to written; null
  // (with a line in log) when the copy fails. Every misc::error of the copy counts as its
  // failure, the image's "Memory overflow %d" included: UpdateFile then names each square that
  // did not fit in failed (and writes nothing) instead of stopping at the first.
  Square* AppendSquare(Square* source, std::list<Square*>& written, MaterialMap& materials,
                       misc::mmf_write& image, std::string& log);
  // Writes newPath from the squares given and those of the file at oldPath (which may be the
  // same path, or missing). When a square cannot be copied its key goes to failed and nothing is
  // written; an exception also leaves any file at newPath as it was. Refused with misc::error,
  // before anything is written: an old file that is there but cannot be read as a surface file
  // (another version, no access, damaged), and keys or old bounds outside the grid the tables
  // can hold (levels 0..kMaxLevels - 1, scales 0..15, squares -32768..32766).
  static void UpdateFile(const char* newPath, const char* oldPath, SquareList& squares,
                         std::string& log, std::list<SquareKey>& failed);
};

static_assert(sizeof(lSurfaceFile::Level) == 536);
static_assert(offsetof(lSurfaceFile::Level, scale) == 4);
static_assert(offsetof(lSurfaceFile::Level, min) == 8 && offsetof(lSurfaceFile::Level, max) == 12);
static_assert(offsetof(lSurfaceFile::Level, squares) == 16);
static_assert(offsetof(lSurfaceFile::Level, reserved) == 24);
static_assert(sizeof(lSurfaceFile::Heights) == 528);
static_assert(offsetof(lSurfaceFile::Heights, max) == 4);
static_assert(offsetof(lSurfaceFile::Heights, values) == 8);
static_assert(offsetof(lSurfaceFile::Heights, reserved) == 16);
static_assert(sizeof(lSurfaceFile) == 4140);
static_assert(offsetof(lSurfaceFile, maxX) == 8 && offsetof(lSurfaceFile, minZ) == 12);
static_assert(offsetof(lSurfaceFile, maxZ) == 16);
static_assert(offsetof(lSurfaceFile, offsideSquares) == 20);
static_assert(offsetof(lSurfaceFile, levels) == 28 && offsetof(lSurfaceFile, heights) == 36);
static_assert(offsetof(lSurfaceFile, reserved) == 44);

}  // namespace landscape

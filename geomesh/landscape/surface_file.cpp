#include "geomesh/landscape/surface_file.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>

#include "geomesh/frame/grid.h"
#include "geomesh/frame/semantic.h"
#include "geomesh/landscape/surface_verify.h"
#include "geomesh/material/material.h"
#include "misc/error.h"
#include "misc/file_write_time.h"

namespace landscape {
namespace {

// Cells of a table at a scale that covers the square rectangle [minX, maxX) x [minZ, maxZ).
void cellRange(const lSurfaceFile& h, int scale, intpoint& min, intpoint& max) {
  min = intpoint(h.minX >> scale, h.minZ >> scale);
  max = intpoint(((h.maxX - 1) >> scale) + 1, ((h.maxZ - 1) >> scale) + 1);
}

// At most 65535 x 65535 cells (bounds held in 16 bits): the count is computed in 64 bits and a
// table that large is refused by the image that would hold it.
int cellCount(intpoint min, intpoint max) {
  const int64_t w = int64_t{max.x} - min.x, d = int64_t{max.y} - min.y;
  const int64_t n = w > 0 && d > 0 ? w * d : 0;
  return static_cast<int>(std::min<int64_t>(n, INT32_MAX));
}

// The index of a cell in a column-by-column table, or -1 outside [min, max).
int cellIndex(intpoint min, intpoint max, intpoint c) {
  if (c.x < min.x || c.x >= max.x || c.y < min.y || c.y >= max.y) return -1;
  return (c.x - min.x) * (max.y - min.y) + (c.y - min.y);
}

bool isWater(const Square::Part& part) {
  const material::Material* mat = part.material.get();
  if (mat == nullptr) return false;
  char sem[sizeof mat->sem + 1] = {};  // a full-width name has no terminator
  std::memcpy(sem, mat->sem, sizeof mat->sem);
  const int type = GetSemanticType(sem);
  return type == 1 || type == 7;  // "Sea", "Lake"
}

// Releases a named image that must not be written, unless it was written or released already.
struct DiscardUnlessDone {
  misc::mmf_write& image;
  bool done = false;
  ~DiscardUnlessDone() {
    if (!done) image.Release();
  }
};

}  // namespace

lSurfaceFile* lSurfaceFile::Open(const char* path, misc::mmf& file, FILETIME& version) {
  version = FILETIME{0, 0};
  if (!file.Open(path, true)) return nullptr;
  GetFileWriteTime(path, version);
  lSurfaceFile* header = nullptr;
  file.get(0, header);
  if (header->version != kVersion) return nullptr;
  return header;
}

intpoint lSurfaceFile::getMinSquare() const {
  return levels.count() > 0 ? levels[0].min : intpoint();
}

intpoint lSurfaceFile::getMaxSquare() const {
  return levels.count() > 0 ? levels[0].max : intpoint();
}

misc::ptr<Square>* lSurfaceFile::getSquareRef(intpoint cell, int level) const {
  if (static_cast<unsigned>(level) >= static_cast<unsigned>(std::max(levels.count(), 0)))
    return nullptr;
  const Level& l = levels[level];
  const int i = cellIndex(l.min, l.max, cell);
  if (i < 0 || i >= l.squares.count()) return nullptr;
  return &l.squares[i];
}

Square* lSurfaceFile::getSquare(intpoint cell, int level) const {
  misc::ptr<Square>* ref = getSquareRef(cell, level);
  return ref != nullptr ? ref->get() : getOffsideSquare(level);
}

Square* lSurfaceFile::getOffsideSquare(int) const { return nullptr; }

float lSurfaceFile::getSquareHeigth(intpoint cell, int scale) const {
  if (scale < 0 || scale >= heights.count()) return 0;
  const Heights& h = heights[scale];
  const int i = cellIndex(h.min, h.max, cell);
  if (i < 0 || i >= h.values.count()) return 0;
  return h.values[i];
}

bool lSurfaceFile::IsSea(const Box& box) const {
  const intpoint lo = GetLevelSquare(box.min.x, box.min.z, 0);
  const intpoint hi = GetLevelSquare(box.max.x, box.max.z, 0);
  for (int i = lo.x; i <= hi.x; ++i) {
    for (int j = lo.y; j <= hi.y; ++j) {
      const Square* s = getSquare(intpoint(i, j), 0);
      if (s == nullptr) continue;
      const E3::Vector c = GetLevelSquarePosition(intpoint(i, j), 0);
      const Vector3 shift(c.x, c.y, c.z);
      const Box local(box.min - shift, box.max - shift);
      for (int p = 0; p < s->parts.count(); ++p) {
        const Square::Part& part = s->parts[p];
        if (isWater(part) && local.intersectionXZ(part.bounds.box)) return true;
      }
    }
  }
  return false;
}

void lSurfaceFile::BuildHeigths(int maxScale, misc::mmf_write& image) {
  if (maxScale < 0 || !heights.empty()) return;
  heights.allocate(maxScale + 1, image);
  for (int s = 0; s <= maxScale; ++s) {
    Heights& h = heights[s];
    cellRange(*this, s, h.min, h.max);
    h.values.allocate(cellCount(h.min, h.max), image);
  }
  for (int s = 0; s <= maxScale; ++s) {
    Heights& h = heights[s];
    if (s > 0) {
      const Heights& below = heights[s - 1];
      for (int x = below.min.x; x < below.max.x; ++x) {
        for (int y = below.min.y; y < below.max.y; ++y) {
          const int from = cellIndex(below.min, below.max, intpoint(x, y));
          const int to = cellIndex(h.min, h.max, intpoint(x >> 1, y >> 1));
          if (from < 0 || to < 0) continue;
          h.values[to] = std::max(h.values[to], below.values[from]);
        }
      }
    }
    const int table = s == 0 ? 0 : (s == 1 && levels.count() > 2 ? 2 : -1);
    if (table < 0 || table >= levels.count()) continue;
    for (int x = h.min.x; x < h.max.x; ++x) {
      for (int y = h.min.y; y < h.max.y; ++y) {
        const Square* sq = getSquare(intpoint(x, y), table);
        const int at = cellIndex(h.min, h.max, intpoint(x, y));
        if (sq != nullptr && at >= 0) h.values[at] = std::max(h.values[at], sq->bounds.box.max.y);
      }
    }
  }
}

Square* lSurfaceFile::AppendSquare(Square* source, std::list<Square*>& written,
                                   MaterialMap& materials, misc::mmf_write& image,
                                   std::string& log) {
  for (Square* s : written) {
    if (source->match(*s)) return s;
  }
  Square* copy;
  try {
    void* at = image.AllocateBlock(sizeof(Square));
    copy = ::new (at) Square(*source, materials, image);
  } catch (const char* text) {
    log += text;
    log += "\n";
    return nullptr;
  } catch (const misc::error& e) {
    log += e.text() ? e.text() : "";
    log += "\n";
    return nullptr;
  }
  written.push_back(copy);
  return copy;
}

void lSurfaceFile::UpdateFile(const char* newPath, const char* oldPath, SquareList& squares,
                              std::string& log, std::list<SquareKey>& failed) {
  std::map<SquareKey, Square*> given;
  for (auto& [key, square] : squares) given[key] = square;

  // Square columns and rows are held in 16 bits by the tables (and one past the last must be
  // too); bounds are computed in 64 bits so that no key can overflow them.
  constexpr int64_t kLowest = INT16_MIN, kHighest = INT16_MAX - 1;
  bool bounded = false;
  int64_t minX = 0, minZ = 0, maxX = 0, maxZ = 0;
  int levelCount = 0;
  auto include = [&](int64_t x0, int64_t z0, int64_t x1, int64_t z1) {
    if (!bounded) {
      minX = x0, minZ = z0, maxX = x1, maxZ = z1;
      bounded = true;
      return;
    }
    minX = std::min(minX, x0), minZ = std::min(minZ, z0);
    maxX = std::max(maxX, x1), maxZ = std::max(maxZ, z1);
  };
  for (auto& [key, square] : given) {
    if (key.level < 0 || key.level >= kMaxLevels || key.scale < 0 || key.scale > 15) {
      throw misc::error("surface update: square (%d, %d) has level %d, scale %d outside the grid",
                        key.pos.x, key.pos.y, key.level, key.scale);
    }
    const int64_t x = int64_t{key.pos.x} * (int64_t{1} << key.scale);
    const int64_t z = int64_t{key.pos.y} * (int64_t{1} << key.scale);
    if (x < kLowest || x > kHighest || z < kLowest || z > kHighest) {
      throw misc::error("surface update: square (%d, %d) of level %d, scale %d lies outside the grid",
                        key.pos.x, key.pos.y, key.level, key.scale);
    }
    include(x, z, x + 1, z + 1);
    levelCount = std::max(levelCount, key.level + 1);
  }

  misc::mmf oldFile;
  FILETIME oldTime;
  const lSurfaceFile* old = oldPath != nullptr ? Open(oldPath, oldFile, oldTime) : nullptr;
  if (oldPath != nullptr && old == nullptr) {
    // Only a file that is not there counts as no old file: one that cannot be read (another
    // version, no access) would lose its squares when newPath is the same path.
    std::error_code ec;
    const bool absent = !std::filesystem::exists(oldPath, ec) && !ec;
    if (!absent) {
      const std::string cause = oldFile.isOpen()
                                    ? "version " + std::to_string(reinterpret_cast<const lSurfaceFile*>(oldFile.getData())->version)
                                    : std::string(oldFile.GetError() != nullptr ? oldFile.GetError() : "not readable");
      throw misc::error("can't update from surface file %s, cause: %s", oldPath, cause.c_str());
    }
  }
  if (old != nullptr) {
    // The old file is read throughout: one check of every reference first, so that a damaged
    // file is refused with its fault instead of being followed.
    SurfaceFault fault;
    if (!VerifySurfaceFile(oldFile.getData(), oldFile.getSize(), fault)) {
      throw misc::error("surface file %s: %s at offset %llu", oldPath, fault.what.c_str(),
                        static_cast<unsigned long long>(fault.offset));
    }
    if (old->minX < kLowest || old->maxX > kHighest + 1 || old->minZ < kLowest ||
        old->maxZ > kHighest + 1 || old->levels.count() > kMaxLevels) {
      throw misc::error("surface file %s: bounds [%d, %d) x [%d, %d) or %d levels outside the grid",
                        oldPath, old->minX, old->maxX, old->minZ, old->maxZ, old->levels.count());
    }
    include(old->minX, old->minZ, old->maxX, old->maxZ);
    levelCount = std::max(levelCount, old->levels.count());
  }

  misc::mmf_write image(8);
  const int64_t reserve = int64_t{old != nullptr ? oldFile.getSize() : 0u} + (32 << 20);
  image.Create(newPath, static_cast<int>(std::min<int64_t>(reserve, INT32_MAX)));
  // Nothing of a failed update may reach newPath, whatever fails.
  DiscardUnlessDone guard{image};

  auto* header = new (image) lSurfaceFile();
  header->minX = static_cast<int32_t>(minX), header->maxX = static_cast<int32_t>(maxX);
  header->minZ = static_cast<int32_t>(minZ), header->maxZ = static_cast<int32_t>(maxZ);
  header->levels.allocate(levelCount, image);
  header->offsideSquares.allocate(2, image);
  for (int i = 0; i < levelCount; ++i) {
    Level& l = header->levels[i];
    l.index = i;
    l.scale = GetLevelSize(i);
    cellRange(*header, l.scale, l.min, l.max);
    l.squares.allocate(cellCount(l.min, l.max), image);
  }

  // Every distinct material once, copied into the image.
  MaterialMap materials;
  auto collect = [&materials](Square* s) {
    if (s == nullptr) return;
    for (int p = 0; p < s->parts.count(); ++p) {
      if (material::Material* m = s->parts[p].material.get()) materials.emplace(m, nullptr);
    }
  };
  for (auto& [key, square] : given) collect(square);
  if (old != nullptr) {
    for (int k = 0; k < old->levels.count(); ++k) {
      const Level& l = old->levels[k];
      for (int i = 0; i < l.squares.count(); ++i) collect(l.squares[i].get());
    }
  }
  for (auto& [key, copy] : materials) {
    copy = new (image) material::Material();
    copy->CopyFrom(*key, image);
  }

  std::list<Square*> written;
  auto place = [&](intpoint cell, int level) {
    const SquareKey key(cell, level, GetLevelSize(level));
    Square* source = nullptr;
    auto it = given.find(key);
    if (it != given.end()) {
      source = it->second;
    } else if (old != nullptr) {
      source = old->getSquare(cell, level);
    }
    if (source == nullptr) return;
    // Levels from 2 up are addressed by region index, as the surface reads them; from level 3 up
    // a table sized by the level's scale has no entry for most regions. Such squares are left
    // out (and said so in the log) rather than written outside the table.
    misc::ptr<Square>* entry = header->getSquareRef(cell, level);
    if (entry == nullptr) {
      log += "no cell for square (" + std::to_string(cell.x) + ", " + std::to_string(cell.y) +
             ") of level " + std::to_string(level) + "\n";
      return;
    }
    Square* copy = header->AppendSquare(source, written, materials, image, log);
    if (copy == nullptr) {
      failed.push_back(key);
      return;
    }
    *entry = copy;
  };
  for (int64_t x = minX; x < maxX; ++x) {
    for (int64_t z = minZ; z < maxZ; ++z) {
      for (int k = 0; k < 2 && k < levelCount; ++k) place(intpoint(static_cast<int>(x), static_cast<int>(z)), k);
    }
  }
  for (int64_t rx = minX >> 1; rx < (maxX >> 1); ++rx) {
    for (int64_t rz = minZ >> 1; rz < (maxZ >> 1); ++rz) {
      for (int k = 2; k < levelCount; ++k) place(intpoint(static_cast<int>(rx), static_cast<int>(rz)), k);
    }
  }

  header->BuildHeigths(kUpdateMaxScale, image);

  oldFile.Close();
  guard.done = true;
  if (failed.empty()) {
    try {
      image.Close();
    } catch (...) {
      image.Release();
      throw;
    }
  } else {
    image.Release();
  }
}

}  // namespace landscape

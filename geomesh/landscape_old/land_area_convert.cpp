/*
 * Converts the open old folder into one surface file using two memory images. The writer, created
 * at the output path, receives the header, the two off-side templates, each appended square and
 * the height grids. An unnamed working image holds each record's Square only while it is appended.
 * A Converter must run header, offside, squares and regions in that order, sharing its list of
 * written squares, its material map and a cache of finished (record, level) pairs. Every failure
 * becomes a line in one list, and the height grids are built and the file closed only when that
 * list stays empty.
 */
#include <cstdio>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "geomesh/frame/grid.h"
#include "geomesh/landscape/square.h"
#include "geomesh/landscape/surface_file.h"
#include "geomesh/landscape_old/land_area_file.h"
#include "misc/error.h"
#include "misc/mmf_write.h"

namespace landscape_old {
namespace {

constexpr int kWriterReserve = 64 << 20;
constexpr int kWorkReserve = 128 << 20;
constexpr int kLevels = 3;
constexpr int kHeightScales = 6;  // seven grids

// Releases a named image that must not be written, unless it was written already.
struct DiscardUnlessWritten {
  misc::mmf_write& image;
  bool written = false;
  // Runs on every way out of the try block, exceptions included, so a file that failed part-way is
  // released; setting written after Close keeps the finished one.
  ~DiscardUnlessWritten() {
    if (!written) image.Release();
  }
};

// Labels a failure: ("square", (3, 4), 0) gives "square (3, 4) level 0"; snprintf cuts anything
// past 63 characters.
std::string cellText(const char* kind, intpoint cell, int level) {
  char text[64];
  std::snprintf(text, sizeof text, "%s (%d, %d) level %d", kind, cell.x, cell.y, level);
  return text;
}

// The materials of a written square, so that later squares share them.
void remember(landscape::Square* s, landscape::MaterialMap& materials) {
  // Each material maps to itself; emplace leaves an existing key alone, so a material seen twice
  // is recorded once, and null materials are skipped.
  for (int p = 0; p < s->parts.count(); ++p) {
    if (material::Material* m = s->parts[p].material.get()) materials.emplace(m, m);
  }
}

class Converter {
 public:
  Converter(LandAreaFile& area, misc::mmf_write& writer, misc::mmf_write& work,
            std::vector<std::string>& failures, const LandAreaFile::Progress& progress)
      : area_(area), writer_(writer), work_(work), failures_(failures), progress_(progress) {
    const LandAreaFileHeader& a = *area.getHeader();
    // Cells to report are the squares of the bounds plus the regions of the shifted bounds,
    // multiplied in 64 bits; squares [2, 6) x [3, 6) and regions [1, 3) x [1, 3) give 12 + 4 = 16.
    total_ = static_cast<int>(int64_t{a.maxX - a.minX} * (a.maxZ - a.minZ) +
                              int64_t{a.regionMaxX() - a.regionMinX()} * (a.regionMaxZ() - a.regionMinZ()));
  }

  landscape::lSurfaceFile* header() {
    const LandAreaFileHeader& a = *area_.getHeader();
    auto* h = new (writer_) landscape::lSurfaceFile();
    h->minX = a.minX, h->maxX = a.maxX, h->minZ = a.minZ, h->maxZ = a.maxZ;
    h->offsideSquares.allocate(2, writer_);
    h->levels.allocate(kLevels, writer_);
    for (int i = 0; i < kLevels; ++i) {
      landscape::lSurfaceFile::Level& l = h->levels[i];
      l.index = i;
      l.scale = GetLevelSize(i);
      // The cells of the level's scale that cover the square bounds.
      l.min = intpoint(h->minX >> l.scale, h->minZ >> l.scale);
      l.max = intpoint(((h->maxX - 1) >> l.scale) + 1, ((h->maxZ - 1) >> l.scale) + 1);
      const int64_t w = int64_t{l.max.x} - l.min.x, d = int64_t{l.max.y} - l.min.y;
      l.squares.allocate(w > 0 && d > 0 ? static_cast<int>(w * d) : 0, writer_);
    }
    return h;
  }

  // The templates 0 built directly in the file, the first squares every later one may share.
  void offside(landscape::lSurfaceFile* h, SquareRecord& square, SquareRecord& region) {
    // Slot 0 takes square template 0 at level 0, slot 1 region template 0 at level 2, the level
    // that regions are written at.
    struct Side {
      SquareRecord* record;
      int level;
    } sides[2] = {{&square, 0}, {&region, 2}};
    for (int i = 0; i < 2; ++i) {
      landscape::Square* s = nullptr;
      try {
        // Built straight into the writer and entered in written_, materials_ and done_, so every
        // later AppendSquare sees it and cells of standard 0 reuse it; a template that throws is
        // neither stored nor cached, and a cell using it converts it again through convert.
        s = ::new (writer_.AllocateBlock(sizeof(landscape::Square)))
            landscape::Square(*sides[i].record, writer_, sides[i].level);
      } catch (const misc::error& e) {
        failures_.push_back((i == 0 ? "square template 0: " : "region template 0: ") + std::string(e.text()));
        continue;
      }
      h->offsideSquares[i] = s;
      written_.push_back(s);
      remember(s, materials_);
      done_[{sides[i].record, sides[i].level}] = s;
    }
  }

  // The written square of a record at level: converted once, in the working image taken back
  // after it; null (with the reason among the failures) when it cannot be.
  landscape::Square* convert(landscape::lSurfaceFile* h, SquareRecord* record, int level, const std::string& where) {
    // The null placeholder goes in before converting, so a record that fails stays cached as null
    // and later cells sharing it get null without a second failure line.
    auto [it, added] = done_.try_emplace({record, level}, nullptr);
    if (!added) return it->second;
    // The working image's fill mark, restored after success or either caught failure, so each
    // record is built in the same space.
    const int used = work_.getUsed();
    try {
      auto* s = ::new (work_.AllocateBlock(sizeof(landscape::Square))) landscape::Square(*record, work_, level);
      std::string log;
      it->second = h->AppendSquare(s, written_, materials_, writer_, log);
      if (it->second == nullptr) {
        while (!log.empty() && log.back() == '\n') log.pop_back();
        failures_.push_back(where + ": " + log);
      } else {
        remember(it->second, materials_);
      }
    } catch (const misc::error& e) {
      failures_.push_back(where + ": " + e.text());
    } catch (const char* text) {
      failures_.push_back(where + ": " + text);
    }
    work_.setUsed(used);
    return it->second;
  }

  void squares(landscape::lSurfaceFile* h) {
    const LandAreaFileHeader& a = *area_.getHeader();
    for (int x = a.minX; x < a.maxX; ++x) {
      for (int z = a.minZ; z < a.maxZ; ++z) {
        const intpoint cell(x, z);
        for (int l = 0; l < 2; ++l) {
          SquareRecord* record = area_.getSquare(l, cell);
          // Only level 0 falls back to the template of the cell's standard; a cell without a
          // level-1 record gets no level-1 square.
          if (record == nullptr && l == 0) record = area_.getSquareTemplate(area_.getSquareType(cell), 0);
          if (record == nullptr) continue;
          landscape::Square* s = convert(h, record, l, cellText("square", cell, l));
          if (misc::ptr<landscape::Square>* entry = h->getSquareRef(cell, l)) *entry = s;
          // One dot per record converted or failed, so up to two per cell; a progress callback
          // counts cells instead.
          if (!progress_) std::fputc('.', stdout);
        }
        if (progress_) progress_(++doneCells_, total_);
      }
    }
    if (!progress_) std::fputs("\n\n", stdout);
  }

  void regions(landscape::lSurfaceFile* h) {
    const LandAreaFileHeader& a = *area_.getHeader();
    for (int x = a.regionMinX(); x < a.regionMaxX(); ++x) {
      for (int z = a.regionMinZ(); z < a.regionMaxZ(); ++z) {
        const intpoint cell(x, z);
        SquareRecord* record = area_.getRegion(3, cell);
        if (record == nullptr) record = area_.getRegionTemplate(area_.getRegionType(cell), 0);
        // Counted before the skip, so region cells with nothing to convert still advance the
        // progress.
        if (progress_) progress_(++doneCells_, total_);
        if (record == nullptr) continue;
        landscape::Square* s = convert(h, record, 2, cellText("region", cell, 2));
        if (misc::ptr<landscape::Square>* entry = h->getSquareRef(cell, 2)) *entry = s;
        if (!progress_) std::fputc('.', stdout);
      }
    }
  }

 private:
  LandAreaFile& area_;
  misc::mmf_write& writer_;
  misc::mmf_write& work_;
  std::vector<std::string>& failures_;
  const LandAreaFile::Progress& progress_;
  int total_ = 0;
  int doneCells_ = 0;
  std::list<landscape::Square*> written_;
  landscape::MaterialMap materials_;
  // Keyed by record address and target level, since one template record is converted separately
  // for each level it serves.
  std::map<std::pair<const SquareRecord*, int>, landscape::Square*> done_;
};

}  // namespace

bool LandAreaFile::ConvertToNewFormat(const char* path) {
  if (header_ == nullptr) {
    error_ += "conversion: no folder open\n";
    return false;
  }
  SquareRecord* square = getSquareTemplate(0, 0);
  SquareRecord* region = getRegionTemplate(0, 0);
  if (square == nullptr || region == nullptr) {
    if (square == nullptr) error_ += "conversion: no square template 0\n";
    if (region == nullptr) error_ += "conversion: no region template 0\n";
    return false;
  }
  std::vector<std::string> failures;
  try {
    misc::mmf_write writer(8);
    // The output exists at path from here on; only Close below keeps it.
    writer.Create(path, kWriterReserve);
    DiscardUnlessWritten guard{writer};
    misc::mmf_write work(8);
    work.Create(nullptr, kWorkReserve);
    Converter c(*this, writer, work, failures, progress_);
    landscape::lSurfaceFile* h = c.header();
    c.offside(h, *square, *region);
    c.squares(h);
    c.regions(h);
    // Height grids are built only for a complete surface; with any failure the writer is released
    // instead of closed.
    if (failures.empty()) h->BuildHeigths(kHeightScales, writer);
    work.Release();
    std::fflush(stdout);
    if (failures.empty()) {
      writer.Close();
      guard.written = true;
    }
  } catch (const misc::error& e) {
    // A misc::error from creating the images, the header or the height grids ends the conversion;
    // the guard has already released the writer.
    failures.push_back(e.text());
  }
  for (const std::string& f : failures) error_ += "conversion: " + f + "\n";
  return failures.empty();
}

}  // namespace landscape_old

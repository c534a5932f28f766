// LandAreaFile: one open folder of the previous generation of surfaces: the area file (bounds,
// the standard of every square and region, the template records) and every square file
// (extension "ls") beside it, whose records are indexed by level and cell. A cell without a record
// of its own takes the template of its standard.
//
// Open checks what it indexes: the header's bounds (an inverted pair or one outside the grid's
// 16-bit cells fails the file), the two standard tables and template sections inside the file,
// every template record and every record of the square files (a damaged one is left out with a
// line in GetError), and the standards that name no template (counted in GetError; their cells
// have no template). Square files that do not open are left out with their cause.
//
// Records point into the mappings and stay valid while the folder is open. One thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "geomesh/export.h"
#include "geomesh/frame/intpoint.h"
#include "geomesh/landscape_old/land_records.h"
#include "geomesh/landscape_old/land_square_file.h"
#include "misc/mmf.h"
#include "platform/file_time.h"

namespace landscape_old {

class GEOMESH_API LandAreaFile {
 public:
  using RecordMap = std::map<intpoint, SquareRecord*>;
  using LevelIndex = std::map<uint16_t, RecordMap>;

  LandAreaFile() = default;
  ~LandAreaFile() { Close(); }
  LandAreaFile(const LandAreaFile&) = delete;
  LandAreaFile& operator=(const LandAreaFile&) = delete;

  // Opens the area file at path and the square files of its folder. version receives the
  // fingerprint of the square files' last-write times (low and high words summed apart, no
  // carry between them), 0 on failure. False with "File not found", "Unsupported version" or the
  // fault of the header, its tables or its sections in GetError.
  bool Open(const char* path, FILETIME& version, bool readOnly);
  // Closes every file and empties the indexes and GetError.
  void Close();
  bool operator!() const { return header_ == nullptr; }
  const char* GetError() const { return error_.c_str(); }

  // (minX, minZ) and (maxX, maxZ); zeros when closed.
  void getSquaresBound(intpoint& min, intpoint& max) const;
  // The same shifted right by one.
  void getRegionsBound(intpoint& min, intpoint& max) const;

  // The record of a square file for the cell, or null (closed, outside the bounds, none).
  SquareRecord* getSquare(int level, intpoint pos) const;
  SquareRecord* getRegion(int level, intpoint pos) const;
  // The standard of a cell (the default one outside the table); -1 when closed.
  int getSquareType(intpoint pos) const;
  int getRegionType(intpoint pos) const;
  // Template `standard`, or null when there is none (not below the count, offset 0, damaged).
  // One template serves every level.
  SquareRecord* getSquareTemplate(int standard, int level) const;
  SquareRecord* getRegionTemplate(int standard, int level) const;
  int getTemplateCount() const;
  // Square template i, or region template i - (square template count).
  SquareRecord* getTemplate(int i) const;

  int getLandSquareFileCount() const { return static_cast<int>(squareFiles_.size()); }
  LandSquareFile* getLandSquareFile(int i) const;
  // The records of all square files counted through the files in order, null entries included.
  int getSquareCount() const;
  SquareRecord* getSquare(int i) const;
  // Every indexed record of one kind, by level, then cell.
  SquareRecord** getSquares(int& count);
  SquareRecord** getRegions(int& count);

  // Writes the surface file of the open folder to path: every cell of level 0 (its record or its
  // standard's template), level 1 (its record) and level 2 (its region's level-3 record or
  // template), the two templates 0 as the off-side squares, identical squares stored once, and
  // seven height grids. Each record is converted once per level, in a working image taken back
  // after each. True when every square converted and the file was written; otherwise nothing is
  // written and GetError gives every reason (a missing template 0, a record past 32768 vertices
  // or one whose triangles cannot be linked, a full image). Prints a dot per cell.
  bool ConvertToNewFormat(const char* path);
  // Progress of ConvertToNewFormat: called with the cells done and the total after each cell
  // instead of the dots; an empty one (the default) prints the dots on the standard output.
  using Progress = std::function<void(int done, int total)>;
  void SetProgress(Progress progress) { progress_ = std::move(progress); }

  LandAreaFileHeader* getHeader() const { return header_; }
  const misc::mmf& getFile() const { return file_; }

 private:
  bool openHeader(const char* path, bool readOnly);
  bool checkTemplates(const char* kind, uint32_t at, std::vector<SquareRecord*>& records);
  void checkStandards();
  void addSquareFile(const std::string& path, FILETIME time, FILETIME& version);

  misc::mmf file_;
  LandAreaFileHeader* header_ = nullptr;
  LandscapeSquareSection* squareTemplates_ = nullptr;
  LandscapeSquareSection* regionTemplates_ = nullptr;
  std::vector<SquareRecord*> squareTemplateRecords_;  // checked, null where absent or damaged
  std::vector<SquareRecord*> regionTemplateRecords_;
  std::list<LandSquareFile> squareFiles_;
  std::vector<LandSquareFile*> fileList_;  // squareFiles_ by position
  LevelIndex regionIndex_;
  LevelIndex squareIndex_;
  std::vector<SquareRecord*> squareList_;
  std::vector<SquareRecord*> regionList_;
  std::string error_;
  Progress progress_;
};

}  // namespace landscape_old

// SceneFileManager: opens scene files and indexes their square records by square. Several
// records of one square (from one file or several) share one entry, in the order they were met;
// entries are numbered in the order each square was first met. Every file it opened stays
// mapped for its lifetime, and the records in its lists point into those mappings.
// One thread at a time.
#pragma once

#include <list>
#include <map>
#include <vector>

#include "geomesh/export.h"
#include "geomesh/frame/intpoint.h"
#include "geomesh/scene/scene_file.h"

class GEOMESH_API SceneFileManager {
 public:
  using SquareList = std::list<const SceneFileHeader::Square*>;

  SceneFileManager() = default;
  SceneFileManager(const SceneFileManager&) = delete;
  SceneFileManager& operator=(const SceneFileManager&) = delete;

  // Opens one more file and adds its square records. False when the file cannot be mapped;
  // a damaged file throws SceneFile::Open's misc::error. Either way a failed Open leaves the
  // manager as it was.
  bool Open(const char* path);

  // Distinct squares met so far.
  int getSquareCount() const { return static_cast<int>(order_.size()); }
  // The records of the i-th distinct square, in order of first appearance; an empty list when i
  // is outside [0, getSquareCount()).
  const SquareList& GetSquare(int i) const;

 private:
  using SquareMap = std::map<intpoint, SquareList>;

  std::list<SceneFile> files_;
  SquareMap squares_;
  std::vector<SquareMap::iterator> order_;  // entries of squares_ in order of first appearance
  const SquareList empty_{};  // what GetSquare answers out of range
};

// lOnLayManager: every onlay file of a folder, answering which onlays lie on a square (levels 0
// and 1) or a region (level 2), grouped by lower-cased semantic name. Onlays are never copied:
// the lists hold pointers into the files, which stay mapped for the manager's lifetime.
//
// Onlays of one square, level and name that come from several files or groups share one list,
// in file-name order, then square-record order, group order and onlay order; names that differ
// only in letter case ("Road", "ROAD") share one list named in lower case. Loading runs on one
// thread; a loaded manager may then be read from any number of threads.
#pragma once

#include <list>
#include <map>
#include <string>

#include "geomesh/export.h"
#include "geomesh/frame/intpoint.h"
#include "geomesh/onlay/indexed_map.h"
#include "geomesh/onlay/onlay_file.h"

// The onlays of one square or region, by lower-cased semantic name in byte order.
class GEOMESH_API squareonlaysemanticlist {
 public:
  using OnlayList = std::list<const OnLaySquareSection::OnLay*>;

  int getSemanticCount() const { return lists_.size(); }
  // The i-th name; null outside [0, getSemanticCount()).
  const char* getSemanticName(int i) const;
  // The i-th list; an empty list outside [0, getSemanticCount()).
  const OnlayList& getOnlayList(int i) const;

  // Loading: the list of a (lower-cased) name, made when missing; reindex() when done.
  OnlayList& add(const std::string& name) { return lists_[name]; }
  void reindex() { lists_.reindex(); }

 private:
  onlay::IndexedMap<std::string, OnlayList> lists_;
};

class GEOMESH_API lOnLayManager {
 public:
  lOnLayManager() = default;
  ~lOnLayManager() = default;
  lOnLayManager(const lOnLayManager&) = delete;
  lOnLayManager& operator=(const lOnLayManager&) = delete;

  // Loads every "olo" file of the directory and adds its onlays to what is loaded already.
  // Files that do not open are skipped; always true. GetError names them.
  bool Open(const char* directory);

  // The onlays of a square at level 0 or 1; null for other levels and squares without onlays.
  const squareonlaysemanticlist* GetSquare(intpoint pos, int level) const;
  // The onlays of a region (level 2); null when it has none.
  const squareonlaysemanticlist* GetRegion(intpoint pos) const;

  // Lines "<path>: <reason>" for every file that failed to open or had records left out.
  const char* GetError() const { return error_.c_str(); }

 private:
  std::list<OnLayFile> files_;
  std::map<intpoint, squareonlaysemanticlist> levels_[3];
  std::string error_;
};

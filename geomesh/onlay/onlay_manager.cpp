/*
 * Open adds each opened file's squares at levels 0 to 2 into one map per level keyed by position,
 * appending onlay pointers to the list of the group's lower-cased name. Each square list it
 * touched is reindexed once, after every file is in.
 */
#include "geomesh/onlay/onlay_manager.h"

#include <set>

#include "geomesh/onlay/onlay_folder.h"
#include "misc/nocase.h"

const char* squareonlaysemanticlist::getSemanticName(int i) const {
  const auto* e = lists_.at(i);
  return e != nullptr ? e->first.c_str() : nullptr;
}

const squareonlaysemanticlist::OnlayList& squareonlaysemanticlist::getOnlayList(int i) const {
  static const OnlayList kEmpty;
  const auto* e = lists_.at(i);
  return e != nullptr ? e->second : kEmpty;
}

bool lOnLayManager::Open(const char* directory) {
  // Map nodes do not move, so these pointers stay valid while later squares are inserted; the set
  // reindexes a list once however many files add to it.
  std::set<squareonlaysemanticlist*> touched;
  onlay::OpenFolder(directory, files_, error_, [&](const OnLayFile& f) {
    for (int i = 0; i < f.getSquareCount(); ++i) {
      const OnLaySquareSection::Square* s = f.getSquare(i);
      if (s == nullptr || s->level < 0 || s->level > 2) continue;
      squareonlaysemanticlist& list = levels_[s->level][s->pos];
      touched.insert(&list);
      for (const OnLayFile::Group& g : f.getGroups(i)) {
        squareonlaysemanticlist::OnlayList& onlays = list.add(misc::lowerCase(g.record->getName()));
        for (const OnLaySquareSection::OnLay* o : f.getOnlays(g)) onlays.push_back(o);
      }
    }
  });
  // Only after all files, so the indices cover names that later files added.
  for (squareonlaysemanticlist* list : touched) list->reindex();
  return true;
}

const squareonlaysemanticlist* lOnLayManager::GetSquare(intpoint pos, int level) const {
  // Regions (level 2) are answered only by GetRegion.
  if (level != 0 && level != 1) return nullptr;
  auto it = levels_[level].find(pos);
  return it != levels_[level].end() ? &it->second : nullptr;
}

const squareonlaysemanticlist* lOnLayManager::GetRegion(intpoint pos) const {
  auto it = levels_[2].find(pos);
  return it != levels_[2].end() ? &it->second : nullptr;
}

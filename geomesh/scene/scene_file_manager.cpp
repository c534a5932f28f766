/*
 * Adds each opened file's square records to a map keyed by square and records the order in which
 * squares were first met, rolling both back if a file fails partway through.
 */
#include "geomesh/scene/scene_file_manager.h"

bool SceneFileManager::Open(const char* path) {
  // files_ is a list, so this SceneFile keeps its address while later files are added and its
  // records stay valid.
  files_.emplace_back();
  SceneFile& file = files_.back();
  const size_t oldOrder = order_.size();
  std::vector<SquareList*> joined;  // lists a record was appended to, to undo a failure
  try {
    if (!file.Open(path)) {
      files_.pop_back();
      return false;
    }
    const int count = file.GetSquareCount();
    joined.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      const SceneFileHeader::Square* square = file.GetSquare(i);
      auto [entry, added] = squares_.try_emplace(square->pos);
      if (added) {
        try {
          // If recording the new entry's order fails, the entry is removed so that map and order
          // stay matched.
          order_.push_back(entry);
        } catch (...) {
          squares_.erase(entry);
          throw;
        }
      }
      entry->second.push_back(square);
      joined.push_back(&entry->second);
    }
  } catch (...) {
    // Undo runs in reverse: each appended record is popped, then every square first met in this
    // file is erased from the map.
    for (auto it = joined.rbegin(); it != joined.rend(); ++it) (*it)->pop_back();
    for (size_t i = oldOrder; i < order_.size(); ++i) squares_.erase(order_[i]);
    order_.resize(oldOrder);
    files_.pop_back();
    throw;
  }
  return true;
}

const SceneFileManager::SquareList& SceneFileManager::GetSquare(int i) const {
  if (i < 0 || static_cast<size_t>(i) >= order_.size()) return empty_;
  return order_[static_cast<size_t>(i)]->second;
}

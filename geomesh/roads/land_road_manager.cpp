/*
 * Indexes the road and railway strips of loaded network files by map square, and turns the loaded
 * files into superficial images and scene objects. Open clears the state, then load reads each .rn
 * file in the folder into files_ and sorts its strips into roads_ or rails_ per square. A file
 * that fails is dropped whole, and its error text is appended to errors_. RoadSquare keeps each
 * square's strips sorted by texture, so getAsmStrip can walk them as runs of one texture. The
 * conversion and scene methods read only files_, so they see what the last Open loaded.
 */
#include "geomesh/roads/land_road_manager.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

#include "geomesh/frame/find_files.h"
#include "geomesh/geometry/geometry_source.h"
#include "geomesh/superficial/superficial_file.h"
#include "misc/error.h"

using RoadStripe = lLandRoadManager::RoadStripe;

namespace {

// Null strips first, then by texture; equal textures keep their order.
void sortStrips(std::vector<RoadStripe*>& strips) {
  std::stable_sort(strips.begin(), strips.end(), [](const RoadStripe* a, const RoadStripe* b) {
    // A null strip orders before any non-null one; two nulls compare equal, so stable_sort keeps
    // them in place.
    if (a == nullptr || b == nullptr) return a == nullptr && b != nullptr;
    return a->texture.get() < b->texture.get();
  });
}

// Caps a 64-bit total at INT32_MAX instead of letting the narrowing cast wrap; the totals here are
// sums of non-negative counts.
int clampSum(int64_t sum) { return sum > INT32_MAX ? INT32_MAX : static_cast<int>(sum); }

}  // namespace

// --- RoadSquare ---

RoadStripe* lLandRoadManager::RoadSquare::getStrip(int i) const {
  // Out-of-range indices, negative ones included, give nullptr rather than reading strips_.
  return i >= 0 && i < getStripCount() ? strips_[static_cast<size_t>(i)] : nullptr;
}

int lLandRoadManager::RoadSquare::getFaceCount() const {
  // Sums in 64 bits so many large strips cannot overflow before clampSum caps the result.
  int64_t sum = 0;
  for (const RoadStripe* s : strips_)
    if (s != nullptr) sum += s->faceCount.get();  // not negative: checked on load
  return clampSum(sum);
}

int lLandRoadManager::RoadSquare::getVertCount() const {
  int64_t sum = 0;
  for (const RoadStripe* s : strips_)
    if (s != nullptr) sum += s->vertexCount.get();
  return clampSum(sum);
}

// Counts texture runs among the non-null strips: a run ends where the texture differs from the
// previous non-null strip, so A, A, null, B, A gives 3.
int lLandRoadManager::RoadSquare::getAsmStripCount() const {
  int runs = 0;
  const RoadStripe* previous = nullptr;
  for (const RoadStripe* s : strips_) {
    if (s == nullptr) continue;
    if (previous == nullptr || previous->texture.get() != s->texture.get()) ++runs;
    previous = s;
  }
  return runs;
}

// Sets strips to the run beginning at start and returns its length in slots, nulls included, then
// moves start past it, so callers repeat until 0. For null, A, A, B from start 0 it returns 3 and
// sets start to 3, then returns 1 with start 4, then 0 with strips set to nullptr.
int lLandRoadManager::RoadSquare::getAsmStrip(int& start, RoadStripe**& strips) {
  const int count = getStripCount();
  if (start < 0 || start >= count) {
    strips = nullptr;
    return 0;
  }
  strips = strips_.data() + start;
  const RoadStripe* first = nullptr;  // the run's first non-null strip
  int end = start;
  for (; end < count; ++end) {
    const RoadStripe* s = strips_[static_cast<size_t>(end)];
    if (s == nullptr) continue;
    if (first == nullptr) {
      first = s;
    } else if (s->texture.get() != first->texture.get()) {
      break;
    }
  }
  const int n = end - start;
  start = end;
  return n;
}

// Appending and then stable-sorting keeps strips already here ahead of new strips with the same
// texture; strips_ changes only at the final swap.
void lLandRoadManager::RoadSquare::add(const std::vector<RoadStripe*>& more) {
  std::vector<RoadStripe*> merged;
  merged.reserve(strips_.size() + more.size());
  merged.insert(merged.end(), strips_.begin(), strips_.end());
  merged.insert(merged.end(), more.begin(), more.end());
  sortStrips(merged);
  strips_.swap(merged);
}

// --- lLandRoadManagerImpl ---

lLandRoadManagerImpl::~lLandRoadManagerImpl() = default;

// Objects made by CreateLandRoadManager are freed through Release, which deletes this.
void lLandRoadManagerImpl::Release() { delete this; }

void lLandRoadManagerImpl::Close() {
  roads_.clear();
  rails_.clear();
  files_.clear();
}

// Failures show only as text lines in errors_: either the folder can't be read, or a file's load
// threw, and then the other files still load.
bool lLandRoadManagerImpl::Open(const char* folder) {
  Close();
  errors_.clear();
  FoundFiles found;
  if (folder == nullptr || !FindFilesByExtension(folder, "rn", found)) {
    errors_ += misc::error("Cant read folder %s", folder != nullptr ? folder : "(null)").text();
    errors_ += '\n';
    return true;
  }
  for (const auto& [key, file] : found) {
    try {
      load(file.path);
    } catch (const misc::error& e) {
      errors_ += e.text();
      errors_ += '\n';
    } catch (...) {
      errors_ += misc::error("!!! unknown error when open file %s", file.path.c_str()).text();
      errors_ += '\n';
    }
  }
  return true;
}

void lLandRoadManagerImpl::load(const std::string& path) {
  // files_ is a std::list, so adding or dropping the last file leaves references to the earlier
  // files valid.
  files_.emplace_back();
  // The file leaves again unless it is indexed whole.
  struct Staged {
    std::list<RoadnetworkFile>& files;
    bool kept = false;
    ~Staged() {
      if (!kept) files.pop_back();
    }
  } staged{files_};
  RoadnetworkFile& f = files_.back();

  if (!f.Open(path.c_str())) throw misc::error("Cant read file %s", path.c_str());
  const RoadNetFileHeader* header = f.GetHeader();
  // Version and type are checked before any square is touched, so these throws leave both indexes
  // as they were.
  if (header->version != RoadNetFileHeader::kVersion) throw misc::error("Unsupported version of file %s", path.c_str());
  std::map<intpoint, RoadSquare>* target = nullptr;
  if (header->netType == RoadNetFileHeader::kRoads) {
    target = &roads_;
  } else if (header->netType == RoadNetFileHeader::kRailways) {
    target = &rails_;
  } else {
    throw misc::error("unloaded roadfile type %s", path.c_str());
  }

  // The file's strips per square, before anything of it reaches the index.
  std::map<intpoint, std::vector<RoadStripe*>> strips;
  for (int i = 0; i < f.GetSquareCount(); ++i) {
    const SqrLinksSection::Square* sq = f.GetSquare(i);
    if (sq == nullptr || sq->stripCount == 0) continue;  // a square without strips gets no entry
    // operator[] gathers all strips of one square under one key, even if the file lists that
    // square more than once.
    std::vector<RoadStripe*>& list = strips[sq->square.get()];
    for (unsigned k = 0; k < sq->stripCount; ++k) list.push_back(f.GetStrip(sq->strips()[k]));
  }

  // Every merged sequence is made first; only then do they replace the old ones (no throw).
  std::vector<std::pair<RoadSquare*, RoadSquare>> updates;
  try {
    updates.reserve(strips.size());
    for (const auto& [at, list] : strips) {
      // operator[] may insert an empty square; the catch below removes such entries, since every
      // square kept in the index has strips.
      RoadSquare& square = (*target)[at];
      RoadSquare merged = square;
      merged.add(list);
      updates.emplace_back(&square, std::move(merged));
    }
  } catch (...) {
    std::erase_if(*target, [](const auto& entry) { return entry.second.getStripCount() == 0; });
    throw;
  }
  // Swapping cannot throw, so the index takes every square of this file or none of it.
  for (auto& [square, merged] : updates) std::swap(*square, merged);
  staged.kept = true;
}

lLandRoadManager::RoadSquare* lLandRoadManagerImpl::GetSquareRoads(intpoint square) {
  auto it = roads_.find(square);
  return it != roads_.end() ? &it->second : nullptr;
}

lLandRoadManager::RoadSquare* lLandRoadManagerImpl::GetSquareRails(intpoint square) {
  auto it = rails_.find(square);
  return it != rails_.end() ? &it->second : nullptr;
}

bool lLandRoadManagerImpl::ConvertToSuperficial(const char* path) {
  if (path == nullptr || *path == 0) return false;
  std::list<lSuperficial*> objects;
  struct Free {
    std::list<lSuperficial*>& objects;
    // Frees the gathered objects on every exit, whether the build succeeds or fails.
    ~Free() { roads::FreeSuperficialObjects(objects); }
  } free{objects};
  misc::mmf_write image(1);
  try {
    for (RoadnetworkFile& f : files_) f.ConvertToSuperficial(objects);
    image.Create(path, kSuperficialReserve);
    auto* header = ::new (image) lSuperficialFile();
    header->BuildFile(objects, image);
    image.Close();  // replaces the file at path whole
    return true;
  } catch (...) {
    image.Release();  // never written
    return false;
  }
}

superficial::lSuperficialFile* lLandRoadManagerImpl::ConvertToSuperficial2(misc::mmf_write& out) {
  // used marks where this call's output starts in out; on failure out is cut back to it, so no
  // partial table remains.
  const int used = out.getUsed();
  misc::mmf_write scratch(1);
  superficial::lSuperficialFile* table = nullptr;
  try {
    scratch.Create(nullptr, kScratchReserve);
    std::list<superficial::lSuperficialFile::Source> sources;
    for (RoadnetworkFile& f : files_) f.ConvertToSuperficial2(sources, scratch);
    geometry::AlignImage(out);
    table = superficial::lSuperficialFile::BuildFile(sources, out);
  } catch (...) {
    table = nullptr;
  }
  if (table == nullptr) out.setUsed(used);
  scratch.Release();
  return table;
}

int lLandRoadManagerImpl::LoadScene(viObjectManager* manager) {
  if (manager == nullptr) return 0;
  int created = 0;
  for (RoadnetworkFile& f : files_) {
    for (int i = 0; i < f.GetSceneObjectCount(); ++i) {
      const SceneSection::Object* object = f.GetSceneObject(i);
      // A terminated name and an aligned placement: the records lie at any byte.
      char name[sizeof object->name + 1] = {};
      std::memcpy(name, object->name, strnlen(object->name, sizeof object->name));
      const cPosition place = object->position.get();
      // Counts only objects the manager actually created; a null result is skipped and the loop
      // goes on.
      if (manager->CreateObject(name, &place, 0, 0) != nullptr) ++created;
    }
  }
  return created;
}

lLandRoadManager* CreateLandRoadManager() { return new lLandRoadManagerImpl(); }

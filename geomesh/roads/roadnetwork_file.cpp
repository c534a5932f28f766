/*
 * Maps a road network source file and exposes its records where they lie in the mapping. Open
 * clears the previous state, maps the path and runs Verify over the whole mapping. Only after that
 * does it cache the four section pointers and one record pointer per index for roads, junctions
 * and squares. The index getters read those caches, while strips and centre lines are found on
 * demand by offset through a bounds check against the mapping. clear resets every cached pointer
 * but leaves the mapping alone, so Open closes file_ itself.
 */
#include "geomesh/roads/roadnetwork_file.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>

#include "misc/error.h"

namespace {

// Turns an absolute file offset into a typed view, with 0 meaning no record as the section tables
// use it. Nothing is bounded here: Open calls it only after Verify has accepted the offsets.
template <class T>
T* recordAt(uint8_t* base, int32_t offset) {
  return offset != 0 ? reinterpret_cast<T*>(base + offset) : nullptr;
}

}  // namespace

RoadnetworkFile::RoadnetworkFile() = default;

RoadnetworkFile::~RoadnetworkFile() = default;

void RoadnetworkFile::clear() {
  header_ = nullptr;
  roadsSection_ = nullptr;
  crossroadsSection_ = nullptr;
  squaresSection_ = nullptr;
  scene_ = nullptr;
  roads_.clear();
  crossroads_.clear();
  squares_.clear();
}

bool RoadnetworkFile::Open(const char* path) {
  clear();
  file_.Close();
  try {
    // A null path or a failed mapping returns false without throwing.
    if (path == nullptr || !file_.Open(path, true)) return false;
    // A const char* thrown here is caught below, which clears and closes. The misc::error thrown
    // after a failed Verify is not caught and reaches the caller.
    if (!file_.isOpen()) throw "can't open file";
    RoadnetworkFault fault;
    if (!Verify(file_.getData(), file_.getSize(), &fault)) {
      // The mapping is released before the range error leaves Open; clear already ran, so
      // operator! reports no file.
      file_.Close();
      throw misc::error("try outside file access on reading %s", fault.record);
    }
    uint8_t* base = file_.getData();
    // Section pointers are taken only after Verify, so each header offset is known to lie inside
    // the file.
    header_ = reinterpret_cast<RoadNetFileHeader*>(base);
    roadsSection_ = reinterpret_cast<RoadsSection*>(base + header_->roadsOffset);
    crossroadsSection_ = reinterpret_cast<CrossroadsSection*>(base + header_->crossroadsOffset);
    squaresSection_ = reinterpret_cast<SqrLinksSection*>(base + header_->squaresOffset);
    scene_ = reinterpret_cast<SceneSection*>(base + header_->sceneOffset);
    // Counts are checked against the file's size: the tables stay within it.
    roads_.resize(static_cast<size_t>(roadsSection_->count.get()));
    for (size_t i = 0; i < roads_.size(); ++i)
      roads_[i] = recordAt<RoadsSection::Road>(base, roadsSection_->offsets()[i]);
    crossroads_.resize(static_cast<size_t>(crossroadsSection_->count.get()));
    for (size_t i = 0; i < crossroads_.size(); ++i)
      crossroads_[i] = recordAt<CrossroadsSection::Crossroad>(base, crossroadsSection_->offsets()[i]);
    squares_.resize(static_cast<size_t>(squaresSection_->count.get()));
    for (size_t i = 0; i < squares_.size(); ++i)
      squares_[i] = recordAt<SqrLinksSection::Square>(base, squaresSection_->offsets()[i]);
    return true;
  } catch (const char*) {
    clear();
    file_.Close();
    return false;
  }
}

RoadsSection::Road* RoadnetworkFile::GetRoad(int i) const {
  // Checking i >= 0 first matters: a cast of -1 to size_t would wrap to a huge value.
  return i >= 0 && static_cast<size_t>(i) < roads_.size() ? roads_[static_cast<size_t>(i)] : nullptr;
}

CrossroadsSection::Crossroad* RoadnetworkFile::GetCrossRoad(int i) const {
  return i >= 0 && static_cast<size_t>(i) < crossroads_.size() ? crossroads_[static_cast<size_t>(i)] : nullptr;
}

SqrLinksSection::Square* RoadnetworkFile::GetSquare(int i) const {
  return i >= 0 && static_cast<size_t>(i) < squares_.size() ? squares_[static_cast<size_t>(i)] : nullptr;
}

SceneSection::Object* RoadnetworkFile::GetSceneObject(int i) const {
  // With no file, scene_ is null and the count is 0, so every index returns null.
  if (i < 0 || i >= GetSceneObjectCount()) return nullptr;
  return const_cast<SceneSection::Object*>(scene_->objects() + i);
}

namespace {

// The record of a head of `bytes` at offset; null for 0; the range error otherwise.
uint8_t* headAt(const misc::mmf& file, int32_t offset, size_t bytes, const char* what) {
  // A closed file yields null rather than an error, so the offset getters can be called on an
  // unopened object.
  if (offset == 0 || !file.isOpen()) return nullptr;
  // The comparison avoids overflow. For a 1000-byte file and a 72-byte strip head, offset 928
  // passes and 929 throws, and a head larger than the file throws before size - bytes could wrap.
  if (offset < 0 || bytes > file.getSize() || static_cast<uint32_t>(offset) > file.getSize() - bytes)
    throw misc::error("try outside file access on reading %s", what);
  return file.getData() + offset;
}

}  // namespace

RoadsSection::Road::RoadStripe* RoadnetworkFile::GetStrip(int32_t offset) const {
  return reinterpret_cast<RoadsSection::Road::RoadStripe*>(
      headAt(file_, offset, sizeof(RoadsSection::Road::RoadStripe), "Strip"));
}

RoadsSection::Road::RoadCenterLine* RoadnetworkFile::GetCentrline(int32_t offset) const {
  return reinterpret_cast<RoadsSection::Road::RoadCenterLine*>(
      headAt(file_, offset, sizeof(RoadsSection::Road::RoadCenterLine), "CenterLine"));
}

namespace {

// Sums are kept in 64 bits so that many large strips cannot overflow; anything above INT32_MAX is
// reported as INT32_MAX.
int clampCount(int64_t n) { return n > INT32_MAX ? INT32_MAX : static_cast<int>(n); }

}  // namespace

int RoadnetworkFile::getNumVertex(const SqrLinksSection::Square* square) const {
  if (square == nullptr) return 0;
  int64_t sum = 0;
  const misc::unaligned<int32_t>* offsets = square->strips();
  // Strip offsets of 0 add nothing; a strip head reaching past the file throws from GetStrip.
  for (unsigned k = 0; k < square->stripCount; ++k)
    if (const RoadsSection::Road::RoadStripe* s = GetStrip(offsets[k])) sum += s->vertexCount.get();
  return clampCount(sum);
}

int RoadnetworkFile::getNumVertex(const RoadsSection::Road* road) const {
  if (road == nullptr) return 0;
  int64_t sum = 0;
  const misc::unaligned<int32_t>* offsets = road->stripOffsets();
  for (int k = 0; k < road->stripCount; ++k)
    if (const RoadsSection::Road::RoadStripe* s = GetStrip(offsets[k])) sum += s->vertexCount.get();
  return clampCount(sum);
}

std::string RoadnetworkFile::getName() const {
  if (header_ == nullptr) return std::string();
  std::string name(header_->name, strnlen(header_->name, sizeof header_->name));
  // find returns npos for an absent character, so the earlier cut wins. "net.v2-x" has '.' at 3
  // and '-' at 6 and becomes "net"; a name with neither stays whole.
  name = name.substr(0, std::min(name.find('-'), name.find('.')));
  // Characters go through unsigned char because toupper is undefined for negative values other
  // than EOF.
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

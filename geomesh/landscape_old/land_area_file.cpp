/*
 * Opens an old folder in two stages. The area file is mapped and its header, template sections and
 * standards are checked. Then every square file with extension "ls" in the same folder is opened
 * and its records are indexed by kind, level and cell, keeping the first record of a cell, and the
 * indexes are flattened into lists. Faults that leave part of the folder usable only add lines to
 * error_, which Close empties. header_ is set last, so queries see a closed folder until the area
 * file has passed its checks.
 */
#include "geomesh/landscape_old/land_area_file.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <limits>

#include "geomesh/frame/find_files.h"
#include "geomesh/landscape_old/land_verify.h"

namespace landscape_old {
namespace {

// At most 511 characters are kept; the attribute lets the compiler check the arguments against
// fmt.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  char line[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(line, sizeof line, fmt, args);
  va_end(args);
  return line;
}

// The folder of an area file: the path up to and including its last separator ("" when none).
std::string folderOf(const std::string& path) {
  // Either separator counts: "d/x\\area.dat" gives "d/x\\", and "area.dat" gives "".
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

SquareRecord* templateAt(const std::vector<SquareRecord*>& records, int standard) {
  // A negative standard becomes a large unsigned value, so one comparison refuses it along with
  // those past the end: -1 becomes 4294967295.
  const auto i = static_cast<uint32_t>(standard);
  return i < records.size() ? records[i] : nullptr;
}

}  // namespace

bool LandAreaFile::Open(const char* path, FILETIME& version, bool readOnly) {
  // Closing first drops the previous folder and its messages; version starts at 0, so a failure
  // leaves it there.
  Close();
  version = FILETIME{0, 0};
  if (!openHeader(path, readOnly)) {
    // Close also empties error_, so the reason is saved across it.
    const std::string kept = error_;
    Close();
    error_ = kept;
    return false;
  }
  FoundFiles files;
  FindFilesByExtension(folderOf(path).c_str(), "ls", files);
  // Files are added in the order FoundFiles yields them, which decides which of two records of one
  // cell is kept and the positions that getLandSquareFile and getSquare(i) count by.
  for (const auto& [name, found] : files) addSquareFile(found.path, found.time, version);
  // Filled only after every file is indexed, so each list follows the map order: level, then cell.
  for (auto& [level, records] : squareIndex_)
    for (auto& [pos, record] : records) squareList_.push_back(record);
  for (auto& [level, records] : regionIndex_)
    for (auto& [pos, record] : records) regionList_.push_back(record);
  return true;
}

bool LandAreaFile::openHeader(const char* path, bool readOnly) {
  if (path == nullptr || !file_.Open(path, readOnly)) {
    error_ += "File not found\n";
    return false;
  }
  RecordFault fault;
  if (!CheckAreaHeader(file_.getData(), file_.getSize(), fault)) {
    error_ += fault.what + "\n";
    return false;
  }
  auto* h = reinterpret_cast<LandAreaFileHeader*>(file_.getData());
  if (!checkTemplates("square", h->squareTemplateOffset, squareTemplateRecords_) ||
      !checkTemplates("region", h->regionTemplateOffset, regionTemplateRecords_))
    return false;
  // Set only after the checks pass, so a refused file leaves operator! true.
  header_ = h;
  squareTemplates_ = reinterpret_cast<LandscapeSquareSection*>(file_.getData() + h->squareTemplateOffset);
  regionTemplates_ = reinterpret_cast<LandscapeSquareSection*>(file_.getData() + h->regionTemplateOffset);
  checkStandards();
  return true;
}

bool LandAreaFile::checkTemplates(const char* kind, uint32_t at, std::vector<SquareRecord*>& records) {
  RecordFault fault;
  if (!CheckSection(file_.getData(), file_.getSize(), at, fault)) {
    error_ += format("%s template section: %s\n", kind, fault.what.c_str());
    return false;
  }
  const auto* section = reinterpret_cast<const LandscapeSquareSection*>(file_.getData() + at);
  // One slot per offset, null unless its record checks out; offset 0 marks an absent template, and
  // offsets count from the section start, added in 64 bits for the check so at + off cannot wrap.
  records.assign(section->count, nullptr);
  for (uint32_t i = 0; i < section->count; ++i) {
    const uint32_t off = section->offsets()[i];
    if (off == 0) continue;
    if (!CheckSquareRecord(file_.getData(), file_.getSize(), uint64_t{at} + off, fault)) {
      error_ += format("%s template %u left out: %s at offset %llu\n", kind, i, fault.what.c_str(),
                       static_cast<unsigned long long>(fault.offset));
      continue;
    }
    records[i] = reinterpret_cast<SquareRecord*>(file_.getData() + at + off);
  }
  return true;
}

void LandAreaFile::checkStandards() {
  LandAreaFileHeader& h = *header_;
  // Counts the default standard once if it names no template, plus each table cell whose standard
  // names none; with template 1 damaged, default 1, (5, 5) at 1 and (2, 3) at 7, the count is 3.
  uint64_t squares = templateAt(squareTemplateRecords_, static_cast<int>(h.defaultSquareStandard)) ? 0 : 1;
  for (int x = h.minX; x < h.maxX; ++x)
    for (int z = h.minZ; z < h.maxZ; ++z)
      if (!templateAt(squareTemplateRecords_, static_cast<int>(h.getSquareStandart(x, z)))) ++squares;
  uint64_t regions = templateAt(regionTemplateRecords_, static_cast<int>(h.defaultRegionStandard)) ? 0 : 1;
  for (int x = h.regionMinX(); x < h.regionMaxX(); ++x)
    for (int z = h.regionMinZ(); z < h.regionMaxZ(); ++z)
      if (!templateAt(regionTemplateRecords_, static_cast<int>(h.getRegionStandart(x, z)))) ++regions;
  if (squares > 0) error_ += format("%llu square standards name no template\n", static_cast<unsigned long long>(squares));
  if (regions > 0) error_ += format("%llu region standards name no template\n", static_cast<unsigned long long>(regions));
}

void LandAreaFile::addSquareFile(const std::string& path, FILETIME time, FILETIME& version) {
  // A list keeps each LandSquareFile at one address, so fileList_ and the indexed records stay
  // valid as files are added; a file that does not open is removed before anything points at it.
  LandSquareFile& f = squareFiles_.emplace_back();
  if (!f.Open(path.c_str(), file_.isReadOnly())) {
    error_ += format("file %s not opened: cause %s\n", path.c_str(), f.GetError());
    squareFiles_.pop_back();
    return;
  }
  fileList_.push_back(&f);
  // Records the file left out, each named with the file.
  const std::string left = f.GetError();
  // A file that opened may still have left records out; its error text is split at newlines and
  // each line is prefixed with the path, and a last line without a newline still gets one.
  for (size_t at = 0; at < left.size();) {
    const size_t end = std::min(left.find('\n', at), left.size());
    error_ += "file " + path + ": " + left.substr(at, end - at) + "\n";
    at = end + 1;
  }
  version.dwLowDateTime += time.dwLowDateTime;
  version.dwHighDateTime += time.dwHighDateTime;
  const uint32_t n = f.getSquareCount();
  for (uint32_t i = 0; i < n; ++i) {
    SquareRecord* r = f.getSquare(static_cast<int>(i));
    if (r == nullptr) continue;
    const bool square = r->isSquare();
    // isSquare chooses the index; try_emplace keeps the first record of a (level, cell) and only
    // reports a later one; null records, those left out of their file, are skipped above.
    auto [it, added] = (square ? squareIndex_ : regionIndex_)[r->level].try_emplace(r->pos, r);
    if (!added) {
      error_ += format(square ? "square (%d, %d) level %d duplicated\n" : "region (%d, %d) level %d duplicated\n",
                       r->pos.x, r->pos.y, r->level);
    }
  }
}

void LandAreaFile::Close() {
  // The pointers into the mappings are dropped before the files close, and fileList_ before the
  // files it points to.
  header_ = nullptr;
  squareTemplates_ = regionTemplates_ = nullptr;
  squareTemplateRecords_.clear();
  regionTemplateRecords_.clear();
  squareIndex_.clear();
  regionIndex_.clear();
  squareList_.clear();
  regionList_.clear();
  fileList_.clear();
  squareFiles_.clear();
  file_.Close();
  error_.clear();
}

void LandAreaFile::getSquaresBound(intpoint& min, intpoint& max) const {
  if (header_ == nullptr) {
    min = max = intpoint();
    return;
  }
  min = intpoint(header_->minX, header_->minZ);
  max = intpoint(header_->maxX, header_->maxZ);
}

void LandAreaFile::getRegionsBound(intpoint& min, intpoint& max) const {
  if (header_ == nullptr) {
    min = max = intpoint();
    return;
  }
  min = intpoint(header_->regionMinX(), header_->regionMinZ());
  max = intpoint(header_->regionMaxX(), header_->regionMaxZ());
}

namespace {

SquareRecord* find(const LandAreaFile::LevelIndex& index, int level, intpoint pos) {
  // Checked before narrowing to 16 bits, so level 65536 is refused rather than found as level 0.
  if (level < 0 || level > 0xFFFF) return nullptr;
  auto l = index.find(static_cast<uint16_t>(level));
  if (l == index.end()) return nullptr;
  auto r = l->second.find(pos);
  return r == l->second.end() ? nullptr : r->second;
}

}  // namespace

SquareRecord* LandAreaFile::getSquare(int level, intpoint pos) const {
  if (header_ == nullptr) return nullptr;
  if (pos.x < header_->minX || pos.x >= header_->maxX || pos.y < header_->minZ || pos.y >= header_->maxZ)
    return nullptr;
  return find(squareIndex_, level, pos);
}

SquareRecord* LandAreaFile::getRegion(int level, intpoint pos) const {
  if (header_ == nullptr) return nullptr;
  if (pos.x < header_->regionMinX() || pos.x >= header_->regionMaxX() || pos.y < header_->regionMinZ() ||
      pos.y >= header_->regionMaxZ())
    return nullptr;
  return find(regionIndex_, level, pos);
}

int LandAreaFile::getSquareType(intpoint pos) const {
  if (header_ == nullptr) return -1;
  return static_cast<int>(header_->getSquareStandart(pos.x, pos.y));
}

int LandAreaFile::getRegionType(intpoint pos) const {
  if (header_ == nullptr) return -1;
  return static_cast<int>(header_->getRegionStandart(pos.x, pos.y));
}

SquareRecord* LandAreaFile::getSquareTemplate(int standard, int) const {
  return templateAt(squareTemplateRecords_, standard);
}

SquareRecord* LandAreaFile::getRegionTemplate(int standard, int) const {
  return templateAt(regionTemplateRecords_, standard);
}

int LandAreaFile::getTemplateCount() const {
  return static_cast<int>(squareTemplateRecords_.size() + regionTemplateRecords_.size());
}

SquareRecord* LandAreaFile::getTemplate(int i) const {
  if (i < 0) return nullptr;
  const auto n = static_cast<int>(squareTemplateRecords_.size());
  // Square templates come first: with two of them and one region template, i = 2 is region
  // template 0 and i = 3 is null.
  return i < n ? squareTemplateRecords_[static_cast<size_t>(i)] : templateAt(regionTemplateRecords_, i - n);
}

LandSquareFile* LandAreaFile::getLandSquareFile(int i) const {
  if (i < 0 || static_cast<size_t>(i) >= fileList_.size()) return nullptr;
  return fileList_[static_cast<size_t>(i)];
}

int LandAreaFile::getSquareCount() const {
  uint64_t n = 0;
  for (const LandSquareFile* f : fileList_) n += f->getSquareCount();
  return static_cast<int>(std::min<uint64_t>(n, std::numeric_limits<int>::max()));
}

SquareRecord* LandAreaFile::getSquare(int i) const {
  if (i < 0) return nullptr;
  // Walks the files, subtracting each count: with files of 3 and 2 records, i = 3 is record 0 of
  // the second.
  auto rest = static_cast<uint32_t>(i);
  for (const LandSquareFile* f : fileList_) {
    const uint32_t n = f->getSquareCount();
    if (rest < n) return f->getSquare(static_cast<int>(rest));
    rest -= n;
  }
  return nullptr;
}

SquareRecord** LandAreaFile::getSquares(int& count) {
  count = static_cast<int>(squareList_.size());
  // The pointer stays valid until the next Open or Close changes the list.
  return squareList_.data();
}

SquareRecord** LandAreaFile::getRegions(int& count) {
  count = static_cast<int>(regionList_.size());
  return regionList_.data();
}

}  // namespace landscape_old

/*
 * Opens a version-4 square file by mapping it, checking its section at offset 4 and then each
 * record the section names, keeping pointers only to records that pass. A damaged record becomes a
 * null entry and adds a line to the error text, yet Open still succeeds. Close drops every pointer
 * before unmapping, so the queries answer 0 and null afterwards.
 */
#include "geomesh/landscape_old/land_square_file.h"

#include <cstdio>

namespace landscape_old {

bool LandSquareFile::Open(const char* path, bool readOnly) {
  // Reopening starts from a clean state, but error_ is not cleared, so earlier messages remain.
  Close();
  if (path == nullptr || !file_.Open(path, readOnly)) {
    error_ += "File not found\n";
    Close();
    return false;
  }
  const size_t size = file_.getSize();
  uint8_t* data = file_.getData();
  // The size test comes first so that the version read never passes the end of a short file.
  if (size < 4 || *reinterpret_cast<int32_t*>(data) != LandAreaFileHeader::kVersion) {
    error_ += "unsupported version of land file\n";
    Close();
    return false;
  }
  RecordFault fault;
  if (!CheckSection(data, size, 4, fault)) {
    char line[160];
    std::snprintf(line, sizeof line, "at offset %llu: %s\n",
                  static_cast<unsigned long long>(fault.offset), fault.what.c_str());
    error_ += line;
    Close();
    return false;
  }
  // header_ is set only after the section passes, so operator! reports a refused file as closed.
  header_ = reinterpret_cast<int32_t*>(data);
  section_ = reinterpret_cast<LandscapeSquareSection*>(data + 4);
  // Entries that are 0 or damaged stay null.
  records_.assign(section_->count, nullptr);
  for (uint32_t i = 0; i < section_->count; ++i) {
    const uint32_t off = section_->offsets()[i];
    if (off == 0) continue;
    // The sum is widened so that it cannot wrap: an offset of 0xFFFFFFFF gives 0x100000003, which
    // the check refuses, instead of 3.
    const uint64_t at = 4 + uint64_t{off};
    if (!CheckSquareRecord(data, size, at, fault)) {
      char line[200];
      std::snprintf(line, sizeof line, "record %u left out: %s at offset %llu\n", i,
                    fault.what.c_str(), static_cast<unsigned long long>(fault.offset));
      error_ += line;
      continue;
    }
    records_[i] = reinterpret_cast<SquareRecord*>(data + at);
  }
  return true;
}

void LandSquareFile::Close() {
  header_ = nullptr;
  section_ = nullptr;
  records_.clear();
  file_.Close();
}

uint32_t LandSquareFile::getSquareCount() const { return section_ != nullptr ? section_->count : 0; }

SquareRecord* LandSquareFile::getSquare(int i) const {
  if (i < 0 || static_cast<size_t>(i) >= records_.size()) return nullptr;
  return records_[static_cast<size_t>(i)];
}

}  // namespace landscape_old

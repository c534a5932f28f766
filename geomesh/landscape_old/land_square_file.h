// LandSquareFile: one open square file (extension "ls") of a previous-generation folder: version
// 4 at offset 0 and a section of square and region records at offset 4. Open checks the section
// and every record it names (CheckSquareRecord); a damaged record is left out (getSquare answers
// null for it) with a line in GetError, so every record handed out is sound.
// Records point into the mapping and are valid while the file is open. One thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "geomesh/export.h"
#include "geomesh/landscape_old/land_records.h"
#include "misc/mmf.h"

namespace landscape_old {

class GEOMESH_API LandSquareFile {
 public:
  LandSquareFile() = default;
  LandSquareFile(const LandSquareFile&) = delete;
  LandSquareFile& operator=(const LandSquareFile&) = delete;

  // Maps and checks the file. False with "File not found" or "unsupported version of land
  // file" (each with "\n") added to GetError, or with the fault of a section outside the file.
  // Messages of earlier opens stay in GetError.
  bool Open(const char* path, bool readOnly);
  void Close();
  bool operator!() const { return header_ == nullptr; }
  const char* GetError() const { return error_.c_str(); }

  // The section's count (0 when closed).
  uint32_t getSquareCount() const;
  // Record i; null when i is out of range, the entry is 0 or the record is damaged.
  SquareRecord* getSquare(int i) const;

  const misc::mmf& getFile() const { return file_; }

 private:
  misc::mmf file_;
  int32_t* header_ = nullptr;
  LandscapeSquareSection* section_ = nullptr;
  std::vector<SquareRecord*> records_;  // one per entry of the section, checked
  std::string error_;
};

}  // namespace landscape_old

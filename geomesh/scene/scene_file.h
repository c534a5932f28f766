// SceneFile: one scene file mapped read-only and read in place; it hands every placement to the
// host's object manager, which creates the objects. Open checks the whole structure once
// (VerifySceneFile), so nothing that follows an offset reads outside the file.
//
// Every pointer it hands out points into the mapping and is valid until the file is opened
// again or destroyed. One thread at a time.
#pragma once

#include <string>

#include "geomesh/export.h"
#include "geomesh/frame/object_manager.h"
#include "geomesh/scene/scene_records.h"
#include "misc/mmf.h"

class GEOMESH_API SceneFile {
 public:
  SceneFile() = default;  // nothing open
  SceneFile(const SceneFile&) = delete;
  SceneFile& operator=(const SceneFile&) = delete;

  // Maps the file read-only. False when it cannot be mapped. Throws misc::error "try outside
  // file access on reading %s", naming the record, when the file is shorter than its header or
  // any offset, count or name reaches outside it; the file is then closed.
  bool Open(const char* path);

  // True when no file is mapped.
  bool operator!() const { return !file_.isOpen(); }
  // The header inside the mapping; null before a successful Open.
  const SceneFileHeader* GetHeader() const { return header_; }
  // Square records in the file; 0 before a successful Open.
  int GetSquareCount() const { return header_ != nullptr ? header_->count : 0; }
  // Square record i in file order; null when i is outside [0, GetSquareCount()).
  const SceneFileHeader::Square* GetSquare(int i) const;

  // Calls manager->CreateObject(group name, placement, 1, 0) for every placement, in file order
  // of squares, groups and placements. Each refused object appends "<name> not load\n" to
  // errors. Returns the number of objects created; 0 without a manager or an open file.
  // Kept as the first virtual slot; the destructor follows it.
  virtual int LoadScene(viObjectManager* manager, std::string& errors);
  virtual ~SceneFile();

 private:
  misc::mmf file_;
  const SceneFileHeader* header_ = nullptr;  // points into file_
};

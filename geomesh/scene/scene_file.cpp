/*
 * Maps one scene file, verifies its whole structure before exposing the header, and then walks
 * squares, groups and placements in file order. Each placement is handed to an object manager, and
 * the names of objects it refuses are collected.
 */
#include "geomesh/scene/scene_file.h"

#include "geomesh/scene/scene_verify.h"

SceneFile::~SceneFile() = default;

bool SceneFile::Open(const char* path) {
  // Cleared first so that any failed or throwing Open leaves GetHeader null.
  header_ = nullptr;
  if (!file_.Open(path, true)) return false;
  if (!file_.isOpen()) throw misc::error("can't open file %s", path);
  SceneFileHeader* header;
  try {
    file_.get(0, header, "SceneFileHeader");
    SceneFault fault;
    if (!VerifySceneFile(file_.getData(), file_.getSize(), fault))
      throw misc::error("try outside file access on reading %s", fault.record);
  } catch (...) {
    file_.Close();
    throw;
  }
  header_ = header;
  return true;
}

const SceneFileHeader::Square* SceneFile::GetSquare(int i) const {
  if (header_ == nullptr || i < 0 || i >= header_->count) return nullptr;
  return header_->square(i);
}

int SceneFile::LoadScene(viObjectManager* manager, std::string& errors) {
  if (manager == nullptr || header_ == nullptr) return 0;
  int created = 0;  // at most one per 48 bytes of the file (checked on Open)
  const int32_t squares = header_->count;
  for (int32_t i = 0; i < squares; ++i) {
    const SceneFileHeader::Square* square = header_->square(i);
    const int32_t groups = square->groupCount;
    for (int32_t j = 0; j < groups; ++j) {
      const SceneFileHeader::Group* group = square->group(j);
      const cPosition* placements = group->placements();
      const int32_t objects = group->objectCount;
      for (int32_t k = 0; k < objects; ++k) {
        // A refused object is reported, and loading goes on with the next placement.
        if (manager->CreateObject(group->name, &placements[k], 1, 0) != nullptr) {
          ++created;
        } else {
          errors += group->name;
          errors += " not load\n";
        }
      }
    }
  }
  return created;
}

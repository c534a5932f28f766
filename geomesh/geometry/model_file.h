// models::File: a file of named models, each a list of geometry items whose sources are merged
// and shared between the models (geometry::SharedSources). The header below sits at offset 0 of
// the file; the models, their items, the sources and the materials follow, all referred to by
// misc::ptr and misc::vector. Built into a misc::mmf_write and read in place from a misc::mmf.
//
// Open checks every reference of the file once (a damaged file gives null); the queries then
// read the mapping without further checks. Model names are compared exactly (letter case
// counts). The header points into the mapping: valid while the misc::mmf is open. Building is
// one thread per image; an opened file may be read from any number of threads.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>

#include "geomesh/export.h"
#include "geomesh/geometry/geometry_source.h"
#include "misc/mmf.h"
#include "misc/mmf_write.h"
#include "misc/ptr.h"
#include "misc/vector.h"
#include "misc/verify.h"

static_assert(std::endian::native == std::endian::little);

namespace models {

// One model: its items; the rest of the record is not written by the builder.
struct GEOMESH_API lModel {
  misc::vector<geometry::GeometryItem> items;
  uint8_t reserved[4096];
};
static_assert(sizeof(lModel) == 4104 && offsetof(lModel, reserved) == 8);

class GEOMESH_API File {
 public:
  static constexpr char kMagic[4] = {'l', 'm', ' ', ' '};
  static constexpr int32_t kVersion = 0;
  // The longest name kept; a name of this length has no terminator.
  static constexpr int kNameSize = 128;
  // The reservation of the scratch image of a build.
  static constexpr int kScratchBytes = 0x1000000;

  // A model entry of the file.
  struct GEOMESH_API Entry {
    char name[kNameSize];
    misc::ptr<lModel> model;
  };

  // Builder input: a model's name and its items (not owned; they stay the caller's).
  struct Source {
    std::string name;
    std::list<geometry::GeometryItem*> items;
  };

  char magic[4];
  int32_t version;
  misc::vector<Entry> models;

  // Maps path read-only into file and gives the header; null when the file cannot be mapped,
  // its magic or version differs, or a reference of it is damaged. A file shorter than the
  // header throws the kit's bounds error.
  static File* Open(const char* path, misc::mmf& file);
  // Checks every record, reference, array and item range of an image from outside.
  static bool Verify(const File* header, const misc::verifier& image);

  // Builds a file of the sources into image (in list order) and gives its header. Throws
  // misc::error when the image or the scratch image runs out, or the items cannot be merged.
  static File* BuildFile(std::list<Source>& sources, misc::mmf_write& image);

  // The first model of exactly that name; null when none.
  lModel* getModel(const char* name) const;
  int getModelCount() const { return models.empty() ? 0 : models.count(); }
  // The model of entry i; null for an index outside the entries.
  lModel* getModel(int i) const;
  // The name of entry i (kNameSize bytes, not terminated when full); null outside the entries.
  const char* getModelName(int i) const;

 private:
  File();
};
static_assert(sizeof(File::Entry) == 132 && offsetof(File::Entry, model) == 128);
static_assert(sizeof(File) == 16 && offsetof(File, version) == 4 && offsetof(File, models) == 8);
static_assert(!misc::vector<File::Entry>::kPrefixed);

}  // namespace models

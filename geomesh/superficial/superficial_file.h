// First-generation superficial files (version 2): meshes that lie on the ground of one terrain
// square at one level, with their materials, one object per (square, level) sorted by level and
// then square. The header sits at offset 0; objects, their sources and items, the materials and
// the index follow, all referred to by misc::ptr and misc::vector. Built into a misc::mmf_write
// and read in place from a misc::mmf.
//
// Open checks the whole file once (every reference, array and item range, the index against
// the objects, the order of the objects) and gives null for a damaged file; the queries then
// read the mapping without further checks. The header points into the mapping: valid while the
// misc::mmf is open. Building is one thread per image; an opened file may be read from any
// number of threads.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <vector>

#include "geomesh/export.h"
#include "geomesh/frame/intpoint.h"
#include "geomesh/geometry/geometry_source.h"
#include "geomesh/material/material.h"
#include "geomesh/superficial/file_fault.h"
#include "misc/arena.h"
#include "misc/mmf.h"
#include "misc/mmf_write.h"
#include "misc/ptr.h"
#include "misc/vector.h"
#include "numerix/e3_vector.h"
#include "numerix/vector3.h"

static_assert(std::endian::native == std::endian::little);

// The meshes of one square at one level. Also the builder's input, made in the kit's arena.
struct GEOMESH_API lSuperficial : misc::arena_object {
  char name[32];    // "%d_%d_%d" of pos.x, pos.y and level; not terminated when all 32 are used
  intpoint pos;     // the square
  int32_t level;
  int32_t reserved;
  misc::vector<geometry::SourceWithItems> sources;  // each source holds the items drawn from it

  lSuperficial();
  // Sets pos and level and writes the name from them.
  void setSquare(intpoint pos, int level);
};
static_assert(sizeof(lSuperficial) == 52);
static_assert(offsetof(lSuperficial, pos) == 32 && offsetof(lSuperficial, level) == 36);
static_assert(offsetof(lSuperficial, reserved) == 40 && offsetof(lSuperficial, sources) == 44);
static_assert(!misc::vector<lSuperficial>::kPrefixed);

class GEOMESH_API lSuperficialFile {
 public:
  static constexpr int32_t kVersion = 2;

  int32_t version;
  misc::vector<lSuperficial> objects;          // ascending by level, then pos; one per (pos, level)
  misc::vector<material::Material> materials;  // each distinct material once
  misc::vector<misc::ptr<lSuperficial>> index;  // entry k refers to objects[k]

  // An empty header of the current version; the builder places one at the start of its image.
  lSuperficialFile();
  lSuperficialFile(const lSuperficialFile&) = delete;
  lSuperficialFile& operator=(const lSuperficialFile&) = delete;

  // Fills this header (at the start of w) from objects: those of one square and level become
  // one file object holding all their sources, merged into one source per geometry type (two
  // or more when the merged vertices would pass GeometrySource::kMaxVertices); every material
  // is stored once. Null objects and items without a source are skipped. True; throws
  // misc::error when w runs out or an item does not fit its source.
  bool BuildFile(std::list<lSuperficial*>& objects, misc::mmf_write& w);

  // Maps path read-only into file and gives the header; null when the file cannot be mapped,
  // its version is not 2, or the file is damaged. A file shorter than its first word throws the
  // kit's bounds error.
  static lSuperficialFile* Open(const char* path, misc::mmf& file);
  // The structural check Open makes, over any bytes (aligned as a mapping is); the first fault
  // when fault is given.
  static bool Verify(const void* data, size_t size, superficial::FileFault* fault = nullptr);

  // The object of a square and level; null when there is none.
  lSuperficial* FindBySquare(intpoint pos, int level) const;
  // The object of that name, letter case ignored; null when there is none or name is null.
  lSuperficial* FindByName(const char* name) const;
  // Whether a's name comes before b's, letter case ignored.
  static bool SortPredicate(const lSuperficial* a, const lSuperficial* b);
};
static_assert(sizeof(lSuperficialFile) == 28);
static_assert(offsetof(lSuperficialFile, objects) == 4 && offsetof(lSuperficialFile, materials) == 12);
static_assert(offsetof(lSuperficialFile, index) == 20);
static_assert(!misc::vector<material::Material>::kPrefixed);

// The triangles of a square's superficial objects sorted by semantic type, for point tests:
// per type, runs of consecutive triangles of one source. Memory only; refers into the files it
// was made from, which must stay open. Filled once, then only queried; queries from any number
// of threads.
class GEOMESH_API lSemanticSquare {
 public:
  struct Run {
    const geometry::GeometrySource* source;
    int first, count;
  };

  // For each file in order, its level-0 object of the square: the triangles of every item whose
  // material's semantic type is one of types[0..count). Null files and items without a source
  // or a material are skipped. Returns 0.
  int Init(intpoint square, std::list<lSuperficialFile*>& files, int* types, int count);

  // Whether (x, z), in the coordinates of the objects' vertices (relative to the square's
  // centre), lies in a triangle of that type; edges count as inside (the test of
  // triangle_test.h).
  bool IsPointOn(int type, float x, float z) const;
  bool IsPointOn(int type, const Vector3& p) const { return IsPointOn(type, p.x, p.z); }
  bool IsPointOn(int type, const E3::Vector& p) const { return IsPointOn(type, p.x, p.z); }

  // The runs of a type; null when it has none.
  const std::vector<Run>* runs(int type) const;

 private:
  std::map<int, std::vector<Run>> runs_;
};

// material::Material: how a piece of geometry is drawn: a material name, the semantic name of
// the ground it covers and a short list of typed string parameters. Materials are fixed-size
// records stored in file images and compared by value, so that a builder stores each distinct
// material once. Copies may be kept anywhere by value. Plain data; one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>

#include "geomesh/export.h"
#include "misc/mmf_write.h"
#include "misc/vector.h"

namespace material {

struct GEOMESH_API Material {
  struct GEOMESH_API Parameter {
    // 1: a string used in template substitution; 2: a string; other values carry no text.
    int32_t type;
    char text[32];  // not terminated when all 32 bytes are used

    // For type 1 or 2 copies text into buffer (at most size - 1 characters and a terminator)
    // and gives the number of characters written; otherwise writes nothing and gives 0.
    int ToString(char* buffer, long size) const;
    // Copies at most 32 characters (no terminator when all 32 are used); null empties it.
    void setText(const char* value);
  };

  char mat[32];  // material name; a 32-character name has no terminator
  char sem[32];  // semantic name (the semantic type table), same form
  misc::vector<Parameter> params;

  Material();
  Material(const char* mat, const char* sem);
  // A copy designates the same parameters, wherever it is kept (an image, the stack, a standard
  // container): the parameter vector is re-based (see misc/ptr.h).
  Material(const Material& other) = default;
  Material& operator=(const Material& other) = default;

  // Bounded copies of 32 bytes; null gives an empty name.
  void setMat(const char* name);
  void setSem(const char* name);

  // Copies both names and allocates and copies the parameters in image (the parameters are
  // allocated only when this material has none yet).
  void CopyFrom(const Material& source, misc::mmf_write& image);

  // Names without regard to letter case; then MORE parameters first; then per parameter the
  // LARGER type first and the text without regard to letter case.
  bool operator<(const Material& other) const;
  bool operator==(const Material& other) const { return !(*this < other) && !(other < *this); }
  bool operator!=(const Material& other) const { return !(*this == other); }
};

static_assert(sizeof(Material::Parameter) == 36);
static_assert(offsetof(Material::Parameter, text) == 4);
static_assert(sizeof(Material) == 72);
static_assert(offsetof(Material, sem) == 32 && offsetof(Material, params) == 64);

// Orders material pointers by the materials' values.
struct Pred_MaterialPointers {
  bool operator()(const Material* a, const Material* b) const { return *a < *b; }
};

using MaterialSet = std::set<Material*, Pred_MaterialPointers>;
using MaterialMap = std::map<Material*, Material*, Pred_MaterialPointers>;

// Writes the distinct materials of a builder: for each entry of the set, in set order, an empty
// material in image that then copies the entry; `written` maps each entry to its copy.
GEOMESH_API void WriteMaterials(const MaterialSet& materials, misc::mmf_write& image,
                                MaterialMap& written);

}  // namespace material

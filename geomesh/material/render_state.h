// Render-state files: Direct3D render states and texture stage states kept in a small mapped
// image, applied to a device directly or recorded as a state block. A file is read through its
// header at offset 0; every reference in it is checked before it is followed, so a damaged file
// gives 0 or false rather than a crash. One thread at a time per device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>

#include "geomesh/export.h"
#include "misc/mmf.h"
#include "misc/ptr.h"
#include "misc/vector.h"
#include "misc/verify.h"
#include "platform/gfx/d3d8.h"

namespace nsRenderState {

// A set of states: value i applies where set entry i is nonzero.
struct StageStates {
  uint32_t word;  // not used here
  misc::vector<uint32_t> values;
  misc::vector<uint32_t> set;
};
static_assert(sizeof(StageStates) == 20);
static_assert(offsetof(StageStates, values) == 4 && offsetof(StageStates, set) == 12);

struct GEOMESH_API RenderState_file {
  struct Name {
    char text[32];  // not terminated when all 32 bytes are used
  };

  // 0: empty file; 1 and 2: states; 3: plus the parent list; 4 and above: plus the parent name.
  int32_t version;
  misc::vector<uint32_t> renderStates;    // value per render state number
  misc::vector<uint32_t> renderStateSet;  // nonzero where that state is to be set
  misc::vector<misc::ptr<StageStates>> stages;  // per texture stage; null: no states
  uint8_t reserved[32];
  misc::vector<Name> parents;  // further state files to apply (version 3 and above)
  char parent[128];            // parent state block (version 4 and above)

  // Maps path into mapping; `file` receives the header. 0 when the file cannot be mapped, is
  // empty (version 0) or damaged, or device is null; otherwise records parent (when given) and
  // then the file into a new state block and gives its handle. A file shorter than the header
  // throws misc::error "try outside file access on reading %s".
  static unsigned long CreateStateBlock(const char* path, IDirect3DDevice8* device,
                                        RenderState_file*& file, misc::mmf& mapping,
                                        RenderState_file* parent);
  // The same with a mapping of its own, closed before returning.
  static unsigned long CreateStateBlock(const char* path, IDirect3DDevice8* device,
                                        RenderState_file* parent);
  // The parent name of a file of version 4 or above; empty otherwise.
  static std::string getParentRsBlock(const char* path);
  // Applies the file's states to the device directly and, from version 3 on, appends the
  // parent file names to `parents` in order. False when the file cannot be mapped, is empty or
  // damaged, or device is null.
  static bool SetRenderStates(const char* path, IDirect3DDevice8* device,
                              std::list<std::string>& parents);

  // Sets every state this record marks as set (render states, then each stage's states).
  void Apply(IDirect3DDevice8* device) const;
  // Checks every reference of a header inside a mapping (or any image the verifier covers).
  static bool Verify(const RenderState_file* header, const misc::mmf& mapping);
  static bool Verify(const RenderState_file* header, const misc::verifier& image);
};

static_assert(sizeof(RenderState_file) == 196);
static_assert(offsetof(RenderState_file, renderStates) == 4);
static_assert(offsetof(RenderState_file, renderStateSet) == 12);
static_assert(offsetof(RenderState_file, stages) == 20);
static_assert(offsetof(RenderState_file, reserved) == 28);
static_assert(offsetof(RenderState_file, parents) == 60);
static_assert(offsetof(RenderState_file, parent) == 68);
static_assert(sizeof(RenderState_file::Name) == 32);

}  // namespace nsRenderState

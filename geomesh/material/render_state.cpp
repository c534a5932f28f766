/*
 * Maps render-state files and turns them into Direct3D 8 device calls. Each entry maps the file,
 * reads the header at offset 0 and checks its version; where references are followed, Verify runs
 * before Apply. Apply sets render states and then each stage's texture stage states through
 * applyStates. CreateStateBlock records these calls, the parent's first, between BeginStateBlock
 * and EndStateBlock and returns the token.
 */
#include "geomesh/material/render_state.h"

#include <algorithm>
#include <cstring>

#include "misc/verify.h"

namespace nsRenderState {

namespace {

// Header of a mapped file: null when it cannot be mapped; throws when it is too short.
RenderState_file* mapHeader(const char* path, misc::mmf& mapping) {
  if (!mapping.Open(path, true)) return nullptr;
  RenderState_file* header;
  return mapping.get(0, header, "RenderState_file");
}

void applyStates(const misc::vector<uint32_t>& values, const misc::vector<uint32_t>& set,
                 int stage, IDirect3DDevice8* device) {
  // Only indexes in both vectors are read: values {7,8,9,10} with set {1,1} apply states 0 and 1
  // alone.
  int n = std::min(values.count(), set.count());
  for (int i = 0; i < n; ++i) {
    if (set[static_cast<size_t>(i)] == 0) continue;
    DWORD value = values[static_cast<size_t>(i)];
    // Stage -1 selects render states, and the index itself is the state number.
    if (stage < 0)
      device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(i), value);
    else
      device->SetTextureStageState(static_cast<DWORD>(stage),
                                   static_cast<D3DTEXTURESTAGESTATETYPE>(i), value);
  }
}

}  // namespace

void RenderState_file::Apply(IDirect3DDevice8* device) const {
  if (device == nullptr) return;
  applyStates(renderStates, renderStateSet, -1, device);
  // A stage's place in the vector is its stage number; a null entry is skipped.
  for (int s = 0; s < stages.count(); ++s) {
    const StageStates* st = stages[static_cast<size_t>(s)].get();
    if (st != nullptr) applyStates(st->values, st->set, s, device);
  }
}

bool RenderState_file::Verify(const RenderState_file* header, const misc::mmf& mapping) {
  return Verify(header, misc::verifier(mapping));
}

bool RenderState_file::Verify(const RenderState_file* header, const misc::verifier& v) {
  if (!v.record(header)) return false;
  if (!v.elements(header->renderStates) || !v.elements(header->renderStateSet) ||
      !v.elements(header->stages))
    return false;
  // Each stage pointer is checked before it is followed, then that stage's own vectors.
  for (const misc::ptr<StageStates>& p : header->stages) {
    if (!v.reference(p)) return false;
    if (const StageStates* st = p.get())
      if (!v.elements(st->values) || !v.elements(st->set)) return false;
  }
  // Parents are checked only above version 2; the inline parent name needs no check.
  return header->version <= 2 || v.elements(header->parents);
}

unsigned long RenderState_file::CreateStateBlock(const char* path, IDirect3DDevice8* device,
                                                 RenderState_file*& file, misc::mmf& mapping,
                                                 RenderState_file* parent) {
  file = mapHeader(path, mapping);
  // For version 0 the header stays in file while 0 is returned.
  if (file == nullptr || file->version == 0) return 0;
  if (!Verify(file, mapping)) {
    file = nullptr;  // never hand out a header whose references cannot be followed
    return 0;
  }
  // A null device or failing BeginStateBlock returns 0 with file still set.
  if (device == nullptr || device->BeginStateBlock() != D3D_OK) return 0;
  // The parent goes first, so the file's states come after it in the block.
  if (parent != nullptr) parent->Apply(device);
  file->Apply(device);
  DWORD token = 0;
  if (device->EndStateBlock(&token) != D3D_OK) return 0;
  return token;
}

unsigned long RenderState_file::CreateStateBlock(const char* path, IDirect3DDevice8* device,
                                                 RenderState_file* parent) {
  // This mapping closes on return; a parent passed in must stay in a mapping the caller keeps
  // open.
  misc::mmf mapping;
  RenderState_file* file = nullptr;
  return CreateStateBlock(path, device, file, mapping, parent);
}

std::string RenderState_file::getParentRsBlock(const char* path) {
  misc::mmf mapping;
  RenderState_file* file = mapHeader(path, mapping);
  // The name lies inside the header, so no Verify is needed.
  if (file == nullptr || file->version <= 3) return std::string();
  // strnlen stops at the 128-byte field, so a name filling it without a terminator is kept whole.
  return std::string(file->parent, strnlen(file->parent, sizeof file->parent));
}

bool RenderState_file::SetRenderStates(const char* path, IDirect3DDevice8* device,
                                       std::list<std::string>& parents) {
  misc::mmf mapping;
  RenderState_file* file = mapHeader(path, mapping);
  if (file == nullptr || file->version == 0 || device == nullptr || !Verify(file, mapping))
    return false;
  file->Apply(device);
  if (file->version > 2) {
    for (const Name& n : file->parents)
      parents.emplace_back(n.text, strnlen(n.text, sizeof n.text));
  }
  return true;
}

}  // namespace nsRenderState

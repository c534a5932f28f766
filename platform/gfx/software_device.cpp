#include "platform/gfx/software_device.h"

namespace platform::gfx {

void SoftwareDevice::set(int32_t stage, DWORD type, DWORD value) {
  if (recording_) {
    current_.push_back(StateCall{stage, type, value});
  } else if (stage < 0) {
    render_[type] = value;
  } else {
    stages_[{static_cast<DWORD>(stage), type}] = value;
  }
}

HRESULT SoftwareDevice::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  calls_.push_back(Call{CallKind::RenderState, StateCall{-1, state, value}});
  set(-1, state, value);
  return D3D_OK;
}

HRESULT SoftwareDevice::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                             DWORD value) {
  // Direct3D 8 devices have 8 texture stages at most.
  if (stage >= 8) return D3DERR_INVALIDCALL;
  calls_.push_back(Call{CallKind::StageState, StateCall{static_cast<int32_t>(stage), type, value}});
  set(static_cast<int32_t>(stage), type, value);
  return D3D_OK;
}

HRESULT SoftwareDevice::BeginStateBlock() {
  if (recording_) return D3DERR_INVALIDCALL;
  calls_.push_back(Call{CallKind::BeginBlock, {}});
  recording_ = true;
  current_.clear();
  return D3D_OK;
}

HRESULT SoftwareDevice::EndStateBlock(DWORD* token) {
  if (!recording_ || token == nullptr) return D3DERR_INVALIDCALL;
  calls_.push_back(Call{CallKind::EndBlock, {}});
  recording_ = false;
  *token = nextToken_++;
  blocks_[*token] = std::move(current_);
  current_.clear();
  return D3D_OK;
}

std::optional<DWORD> SoftwareDevice::renderState(DWORD type) const {
  auto it = render_.find(type);
  return it == render_.end() ? std::nullopt : std::optional<DWORD>(it->second);
}

std::optional<DWORD> SoftwareDevice::stageState(DWORD stage, DWORD type) const {
  auto it = stages_.find({stage, type});
  return it == stages_.end() ? std::nullopt : std::optional<DWORD>(it->second);
}

const std::vector<SoftwareDevice::StateCall>* SoftwareDevice::block(DWORD token) const {
  auto it = blocks_.find(token);
  return it == blocks_.end() ? nullptr : &it->second;
}

}  // namespace platform::gfx

// A software IDirect3DDevice8 that keeps what it is told: the current render and texture stage
// states, every call in order, and the contents of each recorded state block. Tests and tools
// use it where no real device exists. One thread per device.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "platform/gfx/d3d8.h"

namespace platform::gfx {

class SoftwareDevice : public IDirect3DDevice8 {
 public:
  // One state call: stage is -1 for a render state.
  struct StateCall {
    int32_t stage;
    DWORD type;
    DWORD value;
    bool operator==(const StateCall&) const = default;
  };
  enum class CallKind { RenderState, StageState, BeginBlock, EndBlock };
  struct Call {
    CallKind kind;
    StateCall state;  // for the two state calls
  };

  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
  HRESULT BeginStateBlock() override;
  HRESULT EndStateBlock(DWORD* token) override;

  // The device's current states (state calls recorded into a block do not change them).
  std::optional<DWORD> renderState(DWORD type) const;
  std::optional<DWORD> stageState(DWORD stage, DWORD type) const;
  // The state calls of a recorded block in order, or null for an unknown handle.
  const std::vector<StateCall>* block(DWORD token) const;
  bool recording() const { return recording_; }
  const std::vector<Call>& calls() const { return calls_; }

 private:
  void set(int32_t stage, DWORD type, DWORD value);

  std::map<DWORD, DWORD> render_;
  std::map<std::pair<DWORD, DWORD>, DWORD> stages_;
  std::map<DWORD, std::vector<StateCall>> blocks_;
  std::vector<StateCall> current_;
  std::vector<Call> calls_;
  bool recording_ = false;
  DWORD nextToken_ = 1;
};

}  // namespace platform::gfx

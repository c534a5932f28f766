// A software IDirect3DDevice8 that keeps what it is told and holds to the interface's rules, for
// tests and tools where no real device exists:
// - the current render and texture stage states, the contents of each recorded state block, and
//   every accepted call in order (refused calls are not kept);
// - textures and vertex buffers with real memory. Levels of lockable textures have a row pitch
//   that may be padded (Limits::rowPadding) so that code which ignores the pitch shows it. Locking
//   a default-pool texture, locking what is locked and unlocking what is not are refused; a
//   read-only lock whose bytes changed by the unlock is counted (readOnlyViolations);
// - size and memory limits, live object counts for leak checks, and failures on request: the
//   Nth create or lock from now fails (failNthCreate, failNthLock);
// - render target, depth surface, viewport, scenes, shaders, stream source, bound textures,
//   palettes and draw calls, checked as a driver would check them.
// The device and its objects may be released in any order. One thread per device.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/gfx/d3d8.h"

namespace platform::gfx {

class SoftwareDevice : public IDirect3DDevice8 {
 public:
  struct Limits {
    UINT maxTextureSize = 4096;              // widest and highest texture
    uint64_t memoryBytes = uint64_t{256} << 20;  // level and buffer memory of all live objects
    bool powerOfTwo = false;                 // refuse texture sides that are not powers of two
    UINT rowPadding = 0;                     // bytes added to the row pitch of every level
    UINT backBufferWidth = 640;
    UINT backBufferHeight = 480;
  };

  // One state call: stage is -1 for a render state.
  struct StateCall {
    int32_t stage;
    DWORD type;
    DWORD value;
    bool operator==(const StateCall&) const = default;
  };
  enum class CallKind {
    RenderState, StageState, BeginBlock, EndBlock,
    CreateTexture, CreateVertexBuffer, LockRect, UnlockRect, LockBuffer, UnlockBuffer, PreLoad,
    CopyRects, SetRenderTarget, SetViewport, BeginScene, EndScene, SetVertexShader,
    SetPixelShader, SetStreamSource, SetTexture, DrawPrimitive, SetPaletteEntries,
    SetCurrentTexturePalette,
  };
  struct Call {
    CallKind kind;
    StateCall state = {};           // for the two state calls
    const void* object = nullptr;   // the texture, surface or buffer the call made or used
    std::array<uint64_t, 6> args = {};  // the call's numeric arguments in order
  };

  SoftwareDevice();
  explicit SoftwareDevice(const Limits& limits);
  ~SoftwareDevice() override;
  SoftwareDevice(const SoftwareDevice&) = delete;
  SoftwareDevice& operator=(const SoftwareDevice&) = delete;

  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
  HRESULT BeginStateBlock() override;
  HRESULT EndStateBlock(DWORD* token) override;
  HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                        D3DPOOL pool, IDirect3DTexture8** texture) override;
  HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                             IDirect3DVertexBuffer8** buffer) override;
  HRESULT CopyRects(IDirect3DSurface8* source, const RECT* rects, UINT count,
                    IDirect3DSurface8* destination, const POINT* points) override;
  HRESULT SetRenderTarget(IDirect3DSurface8* renderTarget, IDirect3DSurface8* depth) override;
  HRESULT GetRenderTarget(IDirect3DSurface8** renderTarget) override;
  HRESULT GetDepthStencilSurface(IDirect3DSurface8** depth) override;
  HRESULT SetViewport(const D3DVIEWPORT8* viewport) override;
  HRESULT GetViewport(D3DVIEWPORT8* viewport) override;
  HRESULT BeginScene() override;
  HRESULT EndScene() override;
  HRESULT SetVertexShader(DWORD handle) override;
  HRESULT SetPixelShader(DWORD handle) override;
  HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride) override;
  HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) override;
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
  HRESULT SetPaletteEntries(UINT palette, const PALETTEENTRY* entries) override;
  HRESULT GetPaletteEntries(UINT palette, PALETTEENTRY* entries) override;
  HRESULT SetCurrentTexturePalette(UINT palette) override;
  HRESULT GetCurrentTexturePalette(UINT* palette) override;

  // The device's current states (state calls recorded into a block do not change them).
  std::optional<DWORD> renderState(DWORD type) const;
  std::optional<DWORD> stageState(DWORD stage, DWORD type) const;
  // The state calls of a recorded block in order, or null for an unknown handle.
  const std::vector<StateCall>* block(DWORD token) const;
  bool recording() const { return recording_; }
  const std::vector<Call>& calls() const;
  void clearCalls();
  // Off: calls are no longer kept (long runs of a tool).
  void setLogging(bool on);

  // The Nth create (CreateTexture, CreateVertexBuffer) or lock (of a texture level, a surface or
  // a vertex buffer) counted from now fails with `code`; n 0 cancels.
  void failNthCreate(uint64_t n, HRESULT code = E_OUTOFMEMORY);
  void failNthLock(uint64_t n, HRESULT code = D3DERR_INVALIDCALL);

  // Objects created by the device and not yet destroyed, and the memory they hold (the device's
  // own back buffer and depth surface not counted).
  int liveTextures() const;
  int liveVertexBuffers() const;
  uint64_t memoryInUse() const;
  int readOnlyViolations() const;
  int draws() const;
  bool inScene() const;
  IDirect3DBaseTexture8* boundTexture(DWORD stage) const;

  // The packed bytes of a level of one of this device's textures or surfaces (rows without
  // padding), whatever its pool; empty for anything else. For tests.
  std::vector<uint8_t> contents(IDirect3DTexture8* texture, UINT level) const;
  std::vector<uint8_t> contents(IDirect3DSurface8* surface) const;
  // The bytes of one of this device's vertex buffers; empty for anything else.
  std::vector<uint8_t> contents(IDirect3DVertexBuffer8* buffer) const;

  struct Core;  // shared with the objects, which may outlive the device

 private:
  void set(int32_t stage, DWORD type, DWORD value);
  void log(const Call& call);

  std::shared_ptr<Core> core_;
  std::map<DWORD, DWORD> render_;
  std::map<std::pair<DWORD, DWORD>, DWORD> stages_;
  std::map<DWORD, std::vector<StateCall>> blocks_;
  std::vector<StateCall> current_;
  bool recording_ = false;
  DWORD nextToken_ = 1;
};

}  // namespace platform::gfx

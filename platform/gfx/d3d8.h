// The Direct3D-8-shaped device the host hands to the terrain library: the calls the terrain
// makes on it, with the names and argument shapes of that interface. The host's device (or the
// software device of platform/gfx/software_device.h) implements it. One thread per device.
#pragma once

#include <cstdint>

using DWORD = uint32_t;
using HRESULT = int32_t;

// Render state and texture stage state numbers; the terrain passes them through from its files.
enum D3DRENDERSTATETYPE : uint32_t {};
enum D3DTEXTURESTAGESTATETYPE : uint32_t {};

inline constexpr HRESULT D3D_OK = 0;
inline constexpr HRESULT D3DERR_INVALIDCALL = static_cast<HRESULT>(0x8876086Cu);

class IDirect3DDevice8 {
 public:
  virtual ~IDirect3DDevice8() = default;

  virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) = 0;
  virtual HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                       DWORD value) = 0;
  // Between BeginStateBlock and EndStateBlock the state calls are recorded into a new state
  // block; EndStateBlock gives its handle (nonzero).
  virtual HRESULT BeginStateBlock() = 0;
  virtual HRESULT EndStateBlock(DWORD* token) = 0;
};

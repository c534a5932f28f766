/*
 * Copies one level of a device surface into a file image as packed rows, and gives the packed byte
 * size of each level of a texture. CaptureLevel locks the surface read-only, reserves the packed
 * size in the image and copies it row by row without the pitch padding. Every path out after the
 * lock unlocks the surface.
 */
#include "geomesh/textures/level_capture.h"

#include <cstring>

#include "platform/gfx/format.h"

namespace textures {

bool CaptureLevel(IDirect3DSurface8* surface, misc::mmf_write& image, CapturedLevel& out) {
  if (surface == nullptr) return false;
  D3DSURFACE_DESC desc{};
  if (surface->GetDesc(&desc) != D3D_OK) return false;
  const uint64_t row = platform::gfx::rowBytes(desc.Format, desc.Width);
  const uint32_t rows = platform::gfx::rowCount(desc.Format, desc.Height);
  const uint64_t size = row * rows;
  // Size and dimensions go into int32 fields, so larger values are refused, as is a zero size.
  if (size == 0 || size > INT32_MAX || desc.Width > INT32_MAX || desc.Height > INT32_MAX) return false;
  D3DLOCKED_RECT locked{};
  if (surface->LockRect(&locked, nullptr, D3DLOCK_READONLY) != D3D_OK) return false;
  // A single row never uses the pitch, so only levels of several rows need a pitch of at least one
  // packed row.
  if (locked.pBits == nullptr || (rows > 1 && static_cast<uint64_t>(locked.Pitch) < row) ||
      locked.Pitch < 0) {
    surface->UnlockRect();
    return false;
  }
  char* data = nullptr;
  try {
    data = static_cast<char*>(image.AllocateBlock(size));
  } catch (...) {
    surface->UnlockRect();
    throw;
  }
  const auto* bits = static_cast<const uint8_t*>(locked.pBits);
  // Source rows advance by the device pitch, destination rows by the packed row length.
  for (uint32_t r = 0; r < rows; ++r)
    std::memcpy(data + r * row, bits + static_cast<size_t>(r) * static_cast<size_t>(locked.Pitch), row);
  surface->UnlockRect();
  out.data = data;
  out.size = static_cast<int32_t>(size);
  out.height = static_cast<int32_t>(desc.Height);
  out.width = static_cast<int32_t>(desc.Width);
  return true;
}

bool LevelSizes(IDirect3DTexture8* texture, int64_t* sizes, int count) {
  for (int i = 0; i < count; ++i) {
    D3DSURFACE_DESC desc{};
    if (texture->GetLevelDesc(static_cast<UINT>(i), &desc) != D3D_OK) return false;
    const uint64_t size = platform::gfx::levelSize(desc.Format, desc.Width, desc.Height);
    if (size == 0) return false;
    sizes[i] = static_cast<int64_t>(size);
  }
  return true;
}

}  // namespace textures

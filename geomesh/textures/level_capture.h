// Copying a level of a device surface into a file image, as the texture files store it: the
// level's rows one after another without the device's row padding, `size` bytes (the packed size
// of the level for its format). Shared by the land textures file and the cdds container.
// One thread per image.
#pragma once

#include <cstdint>

#include "misc/mmf_write.h"
#include "platform/gfx/d3d8.h"

namespace textures {

struct CapturedLevel {
  char* data = nullptr;  // in the image
  int32_t size = 0, height = 0, width = 0;
};

// Reads the surface's description, locks it read-only and copies its rows into `image`. False
// (and nothing allocated) when the surface cannot be described or locked, or its format is one
// whose layout is unknown here. Throws the image's misc::error when it is full (the surface is
// unlocked first).
bool CaptureLevel(IDirect3DSurface8* surface, misc::mmf_write& image, CapturedLevel& out);

// CaptureLevel into a level record of either file (data, size, height, width).
template <class Record>
bool CaptureLevelInto(IDirect3DSurface8* surface, misc::mmf_write& image, Record& record) {
  CapturedLevel c;
  if (!CaptureLevel(surface, image, c)) return false;
  record.data = c.data;
  record.size = c.size;
  record.height = c.height;
  record.width = c.width;
  return true;
}

// The packed byte size of every level of a texture, level 0 first; empty when a level cannot be
// described or has a format of unknown layout.
bool LevelSizes(IDirect3DTexture8* texture, int64_t* sizes, int count);

}  // namespace textures

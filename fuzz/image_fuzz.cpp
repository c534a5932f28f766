// Image files (DDS, BMP, TGA) from arbitrary bytes, loaded into a software device in the format
// the texture manager asks for by name and in the file's own. Sides are capped at 256 pixels here
// so that one input stays quick; the decoders see the same header checks as at any size.
#include <cstddef>
#include <cstdint>

#include "geomesh/textures/image_loader.h"
#include "platform/gfx/software_device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::gfx::SoftwareDevice::Limits limits;
  limits.backBufferWidth = limits.backBufferHeight = 1;  // nothing renders here
  platform::gfx::SoftwareDevice device(limits);
  device.setLogging(false);
  textures::ImageLoadOptions options;
  options.maxDimension = 256;
  const D3DFORMAT formats[] = {D3DFMT_UNKNOWN, size % 2 ? D3DFMT_DXT5 : D3DFMT_DXT1};
  for (D3DFORMAT f : formats) {
    options.format = f;
    options.pool = size % 3 == 0 ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED;
    IDirect3DTexture8* t = nullptr;
    if (textures::CreateTextureFromImageMemory(&device, data, size, options, &t) == D3D_OK) {
      for (UINT i = 0; i < t->GetLevelCount(); ++i) device.contents(t, i);
      t->Release();
    }
  }
  if (device.liveTextures() != 0) __builtin_trap();  // every failure path releases what it made
  return 0;
}

// The texture manager over land textures files from arbitrary bytes: every entry requested
// (with the wanted level, list and the device's pool and render-target mode varied by the input's
// size), preloaded and loaded into a software device until done, then everything released. The
// device must hold no texture or vertex buffer at the end.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_temp_file.h"
#include "geomesh/texture_manager/texture_manager.h"
#include "platform/gfx/software_device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    lTextureManager::SetRingName("");  // no messages to the system's ring
    return true;
  }();
  (void)quiet;
  const std::string& path = fuzzing::tempFile("texture_manager");
  if (!fuzzing::writeFile(path, data, size)) return 0;

  platform::gfx::SoftwareDevice::Limits limits;
  limits.backBufferWidth = limits.backBufferHeight = 16;
  limits.rowPadding = 4;
  limits.memoryBytes = 64 << 20;
  platform::gfx::SoftwareDevice device(limits);
  device.setLogging(false);
  {
    lTextureManager m;
    m.Init(&device, size % 3 == 0 ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED, size % 2 == 1, nullptr);
    m.InitDefaultTexDir("/nonexistent/");
    if (m.InitTexFile(path.c_str())) {
      std::vector<lTextureManager::tex_desc_ref> held;
      ILandTexturesFile& file = m.getTexturesFile();
      for (int i = 0; i < file.getTexCount() && i < 64; ++i)
        held.push_back(m.getTexture(file.getTextureName(i), static_cast<int>((size + i) % 15) - 1, i % 2));
      misc::FunEvalTimeCounter counter;
      for (int frame = 0; frame < 64; ++frame) {
        m.PreLoad();
        if (m.Load(counter, 1e9f)) break;
      }
      for (size_t i = 0; i < held.size(); i += 2) held[i].reset();
      m.freeUnused();
    }
    m.flash();
    m.Exit();
  }
  if (device.liveTextures() != 0 || device.liveVertexBuffers() != 0) __builtin_trap();
  return 0;
}

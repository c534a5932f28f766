// Render-state files from arbitrary bytes: the three readers over a file, and the state walk
// over a checked heap copy, where the sanitizer catches any read that the verifier let through.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <list>
#include <string>
#include <vector>

#include "fuzz/fuzz_temp_file.h"
#include "geomesh/material/render_state.h"
#include "platform/gfx/software_device.h"

namespace {

using nsRenderState::RenderState_file;

volatile uint64_t gSink;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::gfx::SoftwareDevice device;
  if (size >= sizeof(RenderState_file)) {
    // A copy of exactly the input, aligned for the records: a read past it is caught.
    std::unique_ptr<uint8_t[]> storage(new uint8_t[size]);
    std::memcpy(storage.get(), data, size);
    const auto* h = reinterpret_cast<const RenderState_file*>(storage.get());
    if (RenderState_file::Verify(h, misc::verifier(storage.get(), size))) {
      h->Apply(&device);
      if (h->version > 2)
        for (const RenderState_file::Name& n : h->parents) gSink = gSink + n.text[31];
    }
  }
  const std::string& path = fuzzing::tempFile("render_state");
  if (!fuzzing::writeFile(path, data, size)) return 0;
  try {
    std::list<std::string> parents;
    RenderState_file::SetRenderStates(path.c_str(), &device, parents);
    misc::mmf mapping;
    RenderState_file* file = nullptr;
    unsigned long token = RenderState_file::CreateStateBlock(path.c_str(), &device, file,
                                                             mapping, nullptr);
    if (file != nullptr && token != 0)
      token += RenderState_file::CreateStateBlock(path.c_str(), &device, file);
    gSink = token + parents.size() + RenderState_file::getParentRsBlock(path.c_str()).size();
  } catch (const misc::error&) {
    // a file shorter than its header
  }
  return 0;
}

// Land textures files from arbitrary bytes: the verifier over an exact heap copy, then every
// entry and level a texture manager would read (the sanitizers catch a read the verifier let
// through); and LandTexturesFile::Open on the bytes as a file, with PreLoad.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_temp_file.h"
#include "geomesh/textures/land_textures_file.h"
#include "geomesh/textures/texture_verify.h"

namespace {

volatile uint64_t gSink;

uint64_t useEntry(const TexFileHeader::texture& e) {
  uint64_t sum = std::strlen(e.name);
  if (!e.palette.isNull()) sum += e.palette.get()[255].peFlags;
  const auto& levels = e.levels();
  sum += static_cast<uint64_t>(levels[static_cast<size_t>(e.permanentLevel)].width);
  for (const TexFileHeader::surface& l : levels) {
    sum += static_cast<uint8_t>(l.getData()[0]);
    sum += static_cast<uint8_t>(l.getData()[l.size - 1]);
  }
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> copy(data, data + size);
  textures::FileFault fault;
  if (textures::VerifyLandTexturesFile(copy.data(), copy.size(), fault)) {
    uint64_t sum = 0;
    for (const TexFileHeader::texture& e : reinterpret_cast<const TexFileHeader*>(copy.data())->textures)
      if (e.name[0] != 0) sum += useEntry(e);
    gSink = sum;
  }
  const std::string& path = fuzzing::tempFile("land_textures");
  if (!fuzzing::writeFile(path, data, size)) return 0;
  auto* file = static_cast<LandTexturesFile*>(CreateLandTexturesFile());
  if (file->Open(path.c_str())) {
    uint64_t sum = 0;
    for (int i = 0; i < file->getTexCount(); ++i) {
      sum += useEntry(*file->getTexture(i));
      sum += file->getTex(file->getTextureName(i)) != nullptr;
    }
    file->PreLoad();
    gSink = sum;
  }
  file->Release();
  return 0;
}

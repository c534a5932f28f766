// cdds containers from arbitrary bytes: the verifier over an exact heap copy, then every item by
// index and by name and every level (the sanitizers catch a read the verifier let through); and
// cdds::File::Open on the bytes as a file.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_temp_file.h"
#include "geomesh/textures/cdds.h"
#include "geomesh/textures/texture_verify.h"
#include "misc/error.h"

namespace {

volatile uint64_t gSink;

void useFile(const cdds::File* f) {
  uint64_t sum = 0;
  for (int l = -1; l <= cdds::File::kLists; ++l)
    for (int i = 0; const cdds::Item* item = f->GetTexture(i, l); ++i) {
      sum += f->GetTexture(std::string(item->name, strnlen(item->name, cdds::Item::kNameSize)).c_str(), l) == item;
      const cdds::Texture* t = item->texture.get();
      if (t == nullptr) continue;
      sum += static_cast<uint64_t>(t->surface(t->permanentLevel)->width);
      for (int k = 0; k < t->size(); ++k)
        sum += static_cast<uint8_t>(t->surface(k)->getData()[t->surface(k)->size - 1]);
    }
  sum += f->GetTexture("grass.bmp", 0) != nullptr;
  gSink = sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> copy(data, data + size);
  textures::FileFault fault;
  if (textures::VerifyCddsFile(copy.data(), copy.size(), fault)) useFile(reinterpret_cast<const cdds::File*>(copy.data()));
  const std::string& path = fuzzing::tempFile("cdds");
  if (!fuzzing::writeFile(path, data, size)) return 0;
  misc::mmf file;
  try {
    if (const cdds::File* f = cdds::File::Open(path.c_str(), file)) useFile(f);
  } catch (const misc::error&) {
    // a file shorter than its header
  }
  return 0;
}

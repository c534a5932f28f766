// Command files from arbitrary bytes: Open reports what is wrong (never a crash), and whatever
// opens is walked whole: every object by index and by name, its shapes, every texture name. The
// same bytes are opened twice to exercise files that accumulate.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_temp_file.h"
#include "geomesh/geometry/cmd_file.h"

namespace {

volatile uint64_t gSink;

void useFile(const lCmdFile& file) {
  uint64_t sum = 0;
  for (int i = 0; i < file.GetObjectCount(); ++i) {
    const char* name = file.GetObjectA(i);
    const lCmdFileHeader::ObjectShape* shape = file.GetObjectA(name);
    if (shape == nullptr) continue;
    const uint32_t n = shape->count;
    for (uint32_t k = 0; k <= n && k < 256; ++k) {
      if (const lCmdFileHeader::Shape* s = shape->getShape(k))
        sum += *reinterpret_cast<const unsigned char*>(s);
    }
  }
  for (int i = 0; i < file.getTextureCount(); ++i) {
    char name[lCmdFileHeader::kNameSize];
    std::memcpy(name, file.getTexture(i), sizeof name);
    sum += static_cast<unsigned char>(name[31]);
  }
  sum += std::strlen(file.GetError());
  gSink = sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = fuzzing::tempFile("cmd_file");
  if (!fuzzing::writeFile(path, data, size)) return 0;
  lCmdFile file;
  if (file.Open(path.c_str())) useFile(file);
  if (file.Open(path.c_str())) useFile(file);
  file.Close();
  useFile(file);
  return 0;
}

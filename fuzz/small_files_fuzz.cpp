// Small-files archives from arbitrary bytes: opened, verified, searched with names taken from
// the input and from the archive itself; the contents of what is found are read only once the
// archive is verified, and a verified archive is re-packed and must verify again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <list>
#include <string>

#include "fuzz/fuzz_temp_file.h"
#include "misc/small_files.h"

namespace {

volatile uint64_t gSink;

uint64_t touch(const misc::SmallFiles2OneFile::FileDecl* e) {
  uint64_t sum = 0;
  const char* data = e->data.get();
  for (uint32_t i = 0; data != nullptr && i < e->size; ++i) sum += static_cast<unsigned char>(data[i]);
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = fuzzing::tempFile("small_files");
  if (!fuzzing::writeFile(path, data, size)) return 0;
  misc::mmf map;
  misc::SmallFiles2OneFile* root = misc::SmallFiles2OneFile::Open(path.c_str(), map);
  if (root == nullptr) return 0;
  const bool sound = misc::SmallFiles2OneFile::Verify(map);
  uint64_t sum = 0;
  // Names from the input's tail, of every length up to past 128 bytes.
  const char* text = reinterpret_cast<const char*>(data);
  for (size_t len = 0; len <= 160 && len <= size; len += 7) {
    const std::string name(text + size - len, len);
    const auto* e = root->FindFile(name.c_str());
    if (e != nullptr && sound) sum += touch(e);
  }
  std::list<misc::SmallFiles2OneFile::FileDecl*> entries;
  for (auto& e : root->files) {
    const std::string name(e.name, strnlen(e.name, sizeof e.name));
    if (root->FindFile(name.c_str()) == nullptr) sum += 1;  // an unsorted table hides entries
    entries.push_back(&e);
  }
  if (sound) {
    static const fuzzing::TempFile out("small_files_out");
    try {
      misc::SmallFiles2OneFile::BuildFile(out.path().c_str(), entries);
      misc::mmf again;
      const misc::SmallFiles2OneFile* copy = misc::SmallFiles2OneFile::Open(out.path().c_str(), again);
      if (copy == nullptr || !misc::SmallFiles2OneFile::Verify(again)) __builtin_trap();
      for (const auto& e : copy->files) {
        if (copy->FindFile(std::string(e.name, strnlen(e.name, sizeof e.name)).c_str()) != &e) __builtin_trap();
        sum += touch(&e);
      }
    } catch (const misc::error&) {
      // sizes that the input claims may exceed what an image can hold
    }
  }
  gSink = sum;
  return 0;
}

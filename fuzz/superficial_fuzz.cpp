// First-generation superficial files from arbitrary bytes: the structural check over a heap
// copy (where the sanitizers catch any read it lets through), then on files that pass it every
// lookup a host makes (by square, by name, the semantic squares of every square and their point
// tests); and Open through a file, as a host opens one.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <list>
#include <vector>

#include "fuzz/fuzz_temp_file.h"
#include "geomesh/frame/semantic.h"
#include "geomesh/superficial/superficial_file.h"
#include "misc/error.h"

namespace {

volatile uint64_t gSink;

void use(lSuperficialFile* f) {
  uint64_t sum = 0;
  std::list<lSuperficialFile*> files = {f};
  int types[] = {GetSemanticType("Road"), GetSemanticType("Runway"), GetSemanticType("Field")};
  for (const lSuperficial& o : f->objects) {
    sum += f->FindBySquare(o.pos, o.level) == &o;
    char name[33] = {};
    std::memcpy(name, o.name, 32);
    sum += f->FindByName(name) != nullptr;
    if (o.level != 0) continue;
    lSemanticSquare sq;
    sq.Init(o.pos, files, types, 3);
    for (float x : {-1.0f, 0.0f, 0.5f, 1.0f, 4000.0f}) {
      for (int t : types) sum += sq.IsPointOn(t, x, 0.5f - x);
    }
  }
  sum += f->FindByName("0_0_0") != nullptr;
  sum += f->FindBySquare(intpoint(0, 0), 0) != nullptr;
  gSink = sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint64_t> storage((size + 7) / 8);
  if (size != 0) std::memcpy(storage.data(), data, size);
  if (lSuperficialFile::Verify(storage.data(), size)) use(reinterpret_cast<lSuperficialFile*>(storage.data()));

  const std::string& path = fuzzing::tempFile("superficial");
  if (!fuzzing::writeFile(path, data, size)) return 0;
  misc::mmf file;
  try {
    if (lSuperficialFile* f = lSuperficialFile::Open(path.c_str(), file)) use(f);
  } catch (const misc::error&) {
    // a file shorter than its version
  }
  return 0;
}

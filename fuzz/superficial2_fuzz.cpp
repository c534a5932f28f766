// Second-generation superficial files from arbitrary bytes: the structural check over a heap
// copy (where the sanitizers catch any read it lets through), then on files that pass it the
// queries a host makes: every semantic at points of every square its grid covers (through the
// point grids when the file has them), all semantics at once, and the level dumps; and Open
// through a file, as a host opens one.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_temp_file.h"
#include "geomesh/frame/grid.h"
#include "geomesh/superficial/superficial2.h"
#include "misc/error.h"

namespace {

using superficial::lSuperficialFile;

volatile uint64_t gSink;

void use(const lSuperficialFile* f) {
  uint64_t sum = 0;
  for (int r = 0; r < f->semantics.count() && r < 8; ++r) {
    const superficial::SemanticRecord& rec = f->semantics[r];
    char name[33] = {};
    std::memcpy(name, rec.name, 32);
    // A few squares of the record's grid, and points of each at the centre, corners and edges.
    for (int i = 0; i < 3; ++i) {
      const intpoint sq(rec.min.x + (int64_t{rec.max.x} - rec.min.x) * i / 3,
                        rec.min.y + (int64_t{rec.max.y} - rec.min.y) * i / 3);
      const E3::Vector c = GetSquarePosition(sq);
      for (float dx : {-5000.0f, -0.5f, 0.0f, 0.75f, 4999.0f}) {
        const E3::Vector p(c.x + dx, 0, c.z - dx / 2);
        sum += f->IsSemantic(name, p);
        char* names[4];
        sum += static_cast<uint64_t>(f->GetSemantics(p, names, 4));
      }
    }
  }
  for (int l = 0; l < f->levelRecords.count() && l < 4; ++l) {
    const superficial::LevelRecord& r = f->levelRecords[l];
    if ((int64_t{r.max.x} - r.min.x) * (int64_t{r.max.y} - r.min.y) <= 4096) sum += f->DumpLevel(l).size();
  }
  sum += f->DumpLevel(-1).size() + f->DumpLevel(f->levelRecords.count()).size();
  gSink = sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint64_t> storage((size + 7) / 8);
  if (size != 0) std::memcpy(storage.data(), data, size);
  if (lSuperficialFile::Verify(storage.data(), size)) use(reinterpret_cast<const lSuperficialFile*>(storage.data()));

  const std::string& path = fuzzing::tempFile("superficial2");
  if (!fuzzing::writeFile(path, data, size)) return 0;
  misc::mmf file;
  try {
    if (const lSuperficialFile* f = lSuperficialFile::Open(path.c_str(), file)) use(f);
  } catch (const misc::error&) {
    // a file shorter than its version
  }
  return 0;
}

// Material alias files from arbitrary bytes: Open (bounds error, null or a checked header),
// lookups and the strings of every real material; and the same checks over a heap copy, where
// the sanitizer catches any read that the verifier let through.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/fuzz_temp_file.h"
#include "geomesh/material/material_alias.h"
#include "misc/mmf_write.h"

namespace {

using material::Material;
using material::MaterialAlias;
using material::MaterialAliasFile;

volatile uint64_t gSink;

// A material with two parameters, built once.
Material* sampleMaterial() {
  static Material* m = [] {
    static misc::mmf_write image(4);
    image.Create(nullptr, 1 << 16);
    auto* mat = new (image) Material("Regular", "Road");
    mat->params.allocate(2, image);
    mat->params[0].type = 1;
    mat->params[0].setText("grass");
    mat->params[1].type = 2;
    mat->params[1].setText("note");
    return mat;
  }();
  return m;
}

void useFile(const MaterialAliasFile* h) {
  uint64_t sum = 0;
  char buf[96];
  for (const MaterialAlias& a : h->aliases) {
    sum += h->getAlias(a.key) != nullptr;
    for (const auto* list : {&a.realMaterials, &a.moreMaterials}) {
      for (const MaterialAlias::RealMaterial& r : *list) {
        sum += r.BuildMaterialString(sampleMaterial(), buf, sizeof buf);
        sum += r.BuildGeometryString(sampleMaterial(), &r, buf, sizeof buf);
        sum += MaterialAlias::RealMaterial::ToString(buf, sizeof buf, r.materialTemplate,
                                                     r.materialSlots);
        sum += MaterialAlias::RealMaterial::ToString(buf, 7, r.geometryTemplate, r.geometrySlots);
      }
    }
    for (const MaterialAlias::MaxParamSource& s : a.paramSources) sum += s.bytes[47];
  }
  sum += h->getAlias("grass") != nullptr;
  gSink = sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= sizeof(MaterialAliasFile)) {
    // A copy of exactly the input, aligned for the records: a read past it is caught.
    std::unique_ptr<uint8_t[]> storage(new uint8_t[size]);
    std::memcpy(storage.get(), data, size);
    const auto* h = reinterpret_cast<const MaterialAliasFile*>(storage.get());
    if (MaterialAliasFile::Verify(h, misc::verifier(storage.get(), size))) useFile(h);
  }
  const std::string& path = fuzzing::tempFile("material_alias");
  if (!fuzzing::writeFile(path, data, size)) return 0;
  misc::mmf file;
  try {
    if (MaterialAliasFile* h = MaterialAliasFile::Open(path.c_str(), file)) useFile(h);
  } catch (const misc::error&) {
    // a file shorter than its header
  }
  return 0;
}

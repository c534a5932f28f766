// Onlay files (".olo") from arbitrary bytes: the strict check over a heap copy (where the
// sanitizers catch any read it lets through); then the file in a folder of its own, loaded by
// both managers, every list walked, and what the second manager loaded converted into a complex
// onlay file and a superficial file in memory, both of which must pass their own checks.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>
#include <string>
#include <vector>

#include "fuzz/fuzz_temp_file.h"
#include "geomesh/onlay/complex_file.h"
#include "geomesh/onlay/onlay_file.h"
#include "geomesh/onlay/onlay_manager.h"
#include "geomesh/onlay/onlay_manager2.h"
#include "geomesh/superficial/superficial_file.h"
#include "misc/error.h"
#include "misc/mmf_write.h"

namespace {

volatile float gSink;

// A folder of this process that holds the one input file; removed when the process ends.
const std::string& folder() {
  static const struct Dir {
    std::string path;
    Dir() {
      std::random_device rd;
      path = (std::filesystem::temp_directory_path() /
              ("fuzz_onlay_" + std::to_string(rd()) + std::to_string(rd())))
                 .string();
      std::filesystem::create_directories(path);
    }
    ~Dir() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  } dir;
  return dir.path;
}

void walk(const OnLaySquareSection::OnLay* o) {
  float sum = 0;
  for (int k = 0; k < o->faceCount; ++k) {
    const OnLayFace f = o->getFace(k);
    sum += o->getVertex(f.a).x + o->getNormal(f.b).y + o->getTVertex(f.c).u;
  }
  gSink = sum + static_cast<float>(o->getTexture().size());
}

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint64_t> storage((size + 7) / 8);
  if (size != 0) std::memcpy(storage.data(), data, size);
  OnLayFile::Verify(storage.data(), size);

  const std::string path = folder() + "/input.olo";
  if (!fuzzing::writeFile(path, data, size)) return 0;

  lOnLayManager first;
  first.Open(folder().c_str());
  OnLayFile file;
  if (file.Open(path.c_str())) {
    for (int i = 0; i < file.getSquareCount(); ++i) {
      const OnLaySquareSection::Square* s = file.getSquare(i);
      if (s == nullptr) continue;
      for (const squareonlaysemanticlist* list : {first.GetSquare(s->pos, s->level), first.GetRegion(s->pos)}) {
        if (list == nullptr) continue;
        for (int k = 0; k < list->getSemanticCount(); ++k) {
          gSink = static_cast<float>(std::strlen(list->getSemanticName(k)));
          for (const OnLaySquareSection::OnLay* o : list->getOnlayList(k)) walk(o);
        }
      }
    }
  }

  lOnLayManager2 second;
  second.Open(folder().c_str());
  for (int i = 0; i < file.getSquareCount(); ++i) {
    const OnLaySquareSection::Square* s = file.getSquare(i);
    if (s == nullptr) continue;
    lOnLayManager2::onlaysemstruct out;
    second.getSquareData(s->pos, s->level, out);
    for (int k = 0; k < out.getSemanticCount(); ++k) {
      const lOnLayManager2::onlaytexstruct* t = out.getSemantic(k);
      for (int j = 0; j < t->getTexCount(); ++j) {
        const char* name = nullptr;
        for (const OnLaySquareSection::OnLay* o : t->getTex(j, name)) walk(o);
      }
    }
  }
  try {
    misc::mmf_write complex(8);
    complex.Create(nullptr, 1 << 26);
    if (second.BuildComplexOnLayFile(complex))
      check(onlay2::OnLayFileImpl::Verify(complex.getBase(), static_cast<size_t>(complex.getUsed())),
            "the complex file written does not pass its check");
    complex.Release();
    misc::mmf_write sup(1);
    sup.Create(nullptr, 1 << 26);
    if (second.BuildSuperficialFile(sup))
      check(lSuperficialFile::Verify(sup.getBase(), static_cast<size_t>(sup.getUsed())),
            "the superficial file written does not pass its check");
    sup.Release();
  } catch (const misc::error&) {
    // an image too small for what the input claims
  }
  return 0;
}

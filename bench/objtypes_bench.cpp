// The object type tables of a folder of 2 x 1000 types: made from the binary cache ("ours/open",
// the cache written once before) against made by parsing the ".sht" texts ("text/open", no
// cache), both through CreateObjectTypeLoadManager on the same folder. Both must read the same
// tables. The reporter prints the throughput ratio by wall time (the work reads files; above 1:
// the cache is faster).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/peer_timing.h"
#include "corvane/serial/persistors_manager.h"
#include "geomesh/objtypes/object_type_load_manager_impl.h"
#include "geomesh/objtypes/testing/table_folder.h"
#include "platform/testing/temp_dir.h"

namespace {

constexpr int kTypes = 1000;  // per table

platform::testing::TempDir& folder() {
  static platform::testing::TempDir dir;
  static bool written = [] {
    objtypes::testing::writeSampleFolder(dir.path(), kTypes);
    return true;
  }();
  (void)written;
  return dir;
}

ObjectTypeLoadManagerImpl* open(bool cache) {
  const std::string cacheFile = folder().file("cache.bin");
  return static_cast<ObjectTypeLoadManagerImpl*>(CreateObjectTypeLoadManager(
      nullptr, folder().path().c_str(), "shapes.sht", cache ? cacheFile.c_str() : nullptr));
}

void BM_Open(benchmark::State& state, bool cache) {
  for (auto _ : state) {
    ObjectTypeLoadManagerImpl* m = open(cache);
    benchmark::DoNotOptimize(m->getFile("type7"));
    m->Release();
  }
  state.SetItemsProcessed(state.iterations() * 2 * kTypes);
}

BENCHMARK_CAPTURE(BM_Open, cache, true)->Name("ours/open")->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK_CAPTURE(BM_Open, text, false)->Name("text/open")->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  globalPersistorsManager = new Velmora::Common::PersistorsManager(std::vector<std::string>{});
  globalPersistorsManager->AddRef();
  ObjectTypeLoadManagerImpl* parsed = open(true);  // writes the cache
  ObjectTypeLoadManagerImpl* cached = open(true);
  ObjectTypeLoadManagerImpl* text = open(false);
  const bool same = parsed->GetError() == nullptr && !parsed->fromCache() && cached->fromCache() &&
                    cached->tables() == text->tables() && cached->shadows() == text->shadows() &&
                    text->tables().size() == 2 && text->tables().begin()->second.size() == kTypes;
  parsed->Release();
  cached->Release();
  text->Release();
  if (!same) {
    std::fprintf(stderr, "the cache and the texts do not give the same tables\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  ThroughputRatioReporter reporter(true);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  globalPersistorsManager->Release();
  globalPersistorsManager = nullptr;
  return 0;
}

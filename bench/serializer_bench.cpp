// Serializing and loading 100 000 small records (an int, three floats, a short name and a short)
// in memory: our Bufferizer against cereal's binary archives over a string stream. Before timing,
// each loads what it saved and must get the records back. The summary gives the fastest
// repetition's throughput ratio ours/peer by CPU time (above 1: ours is faster).
#include <benchmark/benchmark.h>

#include <cereal/archives/binary.hpp>
#include <cereal/types/string.hpp>
#include <cereal/types/vector.hpp>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "bench/peer_timing.h"
#include "corvane/serial/bufferizer.h"

namespace {

using Velmora::Common::Bufferizer;
using Velmora::Common::Serializer;

// Each benchmark sets items processed to iterations times this count, so the table's items per
// second are records per second.
constexpr int kRecords = 100000;

// Every field goes through both serializers in the same order: id, x, y, z, name, flags.
struct Rec {
  int id = 0;
  float x = 0, y = 0, z = 0;
  std::string name;
  short flags = 0;

  // Ours: both ways through one call.
  void through(Serializer& s) { s << id << x << y << z << name << flags; }
  // cereal finds this member template and writes or reads the six fields in one call, in the order
  // that through uses.
  template <class Archive>
  void serialize(Archive& a) {
    a(id, x, y, z, name, flags);
  }
  // The defaulted comparison goes member by member, name included, so the round-trip check in main
  // compares every field of every record.
  bool operator==(Rec const&) const = default;
};

// The records are built once, on first call, in a function-local static; every benchmark shares
// the vector, so building it is never timed.
const std::vector<Rec>& records() {
  static const std::vector<Rec> recs = [] {
    std::vector<Rec> v(kRecords);
    uint32_t r = 7;
    for (int i = 0; i < kRecords; ++i) {
      // A linear congruential step on a 32-bit unsigned value, wrapping modulo 2^32; x is (r %
      // 1000) * 0.5, so 0 to 499.5, z is its negation, and r >> 20 is at most 4095, which fits a
      // short.
      r = r * 1664525u + 1013904223u;
      v[i].id = i;
      v[i].x = static_cast<float>(r % 1000) * 0.5f;
      v[i].y = static_cast<float>(i) * 0.25f;
      v[i].z = -v[i].x;
      v[i].name = "unit" + std::to_string(r % 100000);
      v[i].flags = static_cast<short>(r >> 20);
    }
    return v;
  }();
  return recs;
}

// Ours: the count, then each record.
std::string saveOurs(std::vector<Rec> const& recs) {
  // The Bufferizer is reference counted, with AddRef after new and Release at the end; the bytes
  // are copied into a std::string before Release, so the result does not point into it.
  auto* b = new Bufferizer;
  b->AddRef();
  // The count goes first as an unsigned int, and loadOurs reads it back with the same type.
  unsigned int count = static_cast<unsigned int>(recs.size());
  *b << count;
  // through is non-const because the same call fills the fields when loading, so the const records
  // need a const_cast to go through it when saving.
  for (Rec const& r : recs) const_cast<Rec&>(r).through(*b);
  void const* data = nullptr;
  unsigned int size = 0;
  b->getBuffer(data, size);
  std::string out(static_cast<char const*>(data), size);
  b->Release();
  return out;
}

std::vector<Rec> loadOurs(std::string const& bytes) {
  // Built over the saved bytes, so the << calls that follow read into count and into each record.
  auto* b = new Bufferizer(bytes.data(), static_cast<unsigned int>(bytes.size()));
  b->AddRef();
  unsigned int count = 0;
  *b << count;
  std::vector<Rec> recs;
  // Reading stops as soon as failed() reports an error, so short input yields fewer records, and
  // main's comparison then catches the loss.
  for (unsigned int i = 0; i < count && !b->failed(); ++i) {
    Rec r;
    r.through(*b);
    recs.push_back(std::move(r));
  }
  b->Release();
  return recs;
}

std::string saveCereal(std::vector<Rec> const& recs) {
  std::ostringstream out;
  {
    cereal::BinaryOutputArchive archive(out);
    archive(recs);
  }
  // Calling str() on an rvalue stream moves the buffer out instead of copying it.
  return std::move(out).str();
}

std::vector<Rec> loadCereal(std::string const& bytes) {
  std::istringstream in(bytes);
  std::vector<Rec> recs;
  cereal::BinaryInputArchive archive(in);
  archive(recs);
  return recs;
}

void BM_SaveOurs(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(saveOurs(records()));
  state.SetItemsProcessed(state.iterations() * kRecords);
}
void BM_SaveCereal(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(saveCereal(records()));
  state.SetItemsProcessed(state.iterations() * kRecords);
}
void BM_LoadOurs(benchmark::State& state) {
  // The bytes are saved once, before the loop, so only loading is timed.
  const std::string bytes = saveOurs(records());
  for (auto _ : state) benchmark::DoNotOptimize(loadOurs(bytes));
  state.SetItemsProcessed(state.iterations() * kRecords);
}
void BM_LoadCereal(benchmark::State& state) {
  const std::string bytes = saveCereal(records());
  for (auto _ : state) benchmark::DoNotOptimize(loadCereal(bytes));
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// Milliseconds suit these benchmarks, since one iteration handles all 100000 records.
BENCHMARK(BM_SaveOurs)->Name("ours/save")->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_SaveCereal)->Name("cereal/save")->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_LoadOurs)->Name("ours/load")->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_LoadCereal)->Name("cereal/load")->Unit(benchmark::kMillisecond)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  // The round trips run before any timing; on a mismatch the program returns 1 and prints no
  // table.
  if (loadOurs(saveOurs(records())) != records() || loadCereal(saveCereal(records())) != records()) {
    std::fprintf(stderr, "a round trip lost records\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  // The reporter passed here replaces the default console output for every run.
  ThroughputRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

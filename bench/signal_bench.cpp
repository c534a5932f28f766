// One evocation of a signal with 8 slots: our Signal::Evoker against Boost.Signals2. Every slot
// adds the argument to a counter of its own; before timing, both must leave the same counts.
// Prints the time per evocation and the throughput ratio ours/peer, from alternating runs and
// from the table.
#include <benchmark/benchmark.h>

#include <boost/signals2/signal.hpp>
#include <cstdio>
#include <cstdlib>

#include "bench/peer_timing.h"
#include "corvane/signal/signal.h"

namespace {

// Each slot has its own counter in Counters, so a slot that is skipped or called twice shows up as
// a wrong count.
constexpr int kSlots = 8;

struct Counters {
  // The counters start at zero, so any count equals the sum of the arguments passed to the slot.
  long long n[kSlots] = {};
};

// data is the slot's counter and argument is the int given to evoke; the casts must match what
// fill and the callers pass.
void addTo(void* data, void* argument) { *static_cast<long long*>(data) += *static_cast<int*>(argument); }

void fill(Signal::Evoker& e, Counters& c) {
  // Each slot gets the same function with a different counter pointer.
  for (int i = 0; i < kSlots; ++i) e.insert(addTo, &c.n[i], nullptr);
}

void fill(boost::signals2::signal<void(int*)>& s, Counters& c) {
  for (int i = 0; i < kSlots; ++i) {
    long long* slot = &c.n[i];
    // The lambda keeps only the counter's address, so the Counters object must outlive the signal;
    // in every use both are locals of the same function.
    s.connect([slot](int* argument) { *slot += *argument; });
  }
}

void checkAgreement() {
  Counters a, b;
  Signal::Evoker e;
  boost::signals2::signal<void(int*)> s;
  fill(e, a);
  fill(s, b);
  // Evoking with 1 to 100 gives each counter 1 + 2 + ... + 100 = 5050, which is checked below for
  // every slot on both sides.
  for (int k = 1; k <= 100; ++k) {
    e.evoke(&k);
    s(&k);
  }
  for (int i = 0; i < kSlots; ++i) {
    if (a.n[i] != 5050 || b.n[i] != 5050) {
      std::fprintf(stderr, "slot %d: ours %lld, Boost.Signals2 %lld\n", i, a.n[i], b.n[i]);
      std::exit(1);
    }
  }
}

void BM_Ours(benchmark::State& state) {
  Counters c;
  Signal::Evoker e;
  fill(e, c);
  int one = 1;
  for (auto _ : state) e.evoke(&one);
  // Using the last counter keeps the slot calls from being optimized away.
  benchmark::DoNotOptimize(c.n[kSlots - 1]);
  // Each iteration adds one to every counter, so c.n[0] must equal the iteration count; otherwise
  // the run is reported as an error instead of a time.
  if (c.n[0] != static_cast<long long>(state.iterations())) state.SkipWithError("slot count wrong");
}

void BM_Boost(benchmark::State& state) {
  Counters c;
  boost::signals2::signal<void(int*)> s;
  fill(s, c);
  int one = 1;
  for (auto _ : state) s(&one);
  benchmark::DoNotOptimize(c.n[kSlots - 1]);
  if (c.n[0] != static_cast<long long>(state.iterations())) state.SkipWithError("slot count wrong");
}

void alternated() {
  Counters a, b;
  Signal::Evoker e;
  boost::signals2::signal<void(int*)> s;
  fill(e, a);
  fill(s, b);
  int one = 1;
  std::printf("\nalternating runs, fastest of 15 rounds of 100000 evocations (ratio above 1: ours is faster)\n");
  AlternateRuns("evoke_8_slots", "Boost.Signals2", 100000,
                [&](int) {
                  e.evoke(&one);
                  return 0;
                },
                [&](int) {
                  s(&one);
                  return 0;
                });
  // After the alternating rounds, the first counters of the two sides must hold equal totals.
  if (a.n[0] != b.n[0]) {
    std::fprintf(stderr, "the counts differ: ours %lld, Boost.Signals2 %lld\n", a.n[0], b.n[0]);
    std::exit(1);
  }
  std::printf("\n");
}

}  // namespace

BENCHMARK(BM_Ours)->Name("ours/evoke_8_slots")->Repetitions(3);
BENCHMARK(BM_Boost)->Name("signals2/evoke_8_slots")->Repetitions(3);

// The agreement check comes first, then the alternating rounds, then the benchmark table.
int main(int argc, char** argv) {
  checkAgreement();
  alternated();
  benchmark::Initialize(&argc, argv);
  ThroughputRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

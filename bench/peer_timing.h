// Shared by the benchmarks that time ours against a peer on the very same queries: timing in
// alternation (the fastest of several rounds of each side, a ratio that load on a shared
// machine disturbs least), and a console reporter that prints, after the usual table, the
// throughput ratio ours/peer for every case run by both (above 1: ours is faster), by CPU time or,
// for work that waits on files, by wall time. Benchmarks are named "<impl>/<case>", with <impl>
// "ours" for our code and the peer's name otherwise.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

// Times ours(i) and theirs(i) for i in [0, queries) in turn, 15 rounds (or as many as given), and
// prints the fastest time per query of each and their ratio.
template <class Ours, class Peer>
void AlternateRuns(const std::string& name, const char* peer, int queries, Ours ours, Peer theirs,
                   int rounds = 15) {
  using Clock = std::chrono::steady_clock;
  double best[2] = {1e30, 1e30};
  for (int round = 0; round < rounds; ++round) {
    for (int side = 0; side < 2; ++side) {
      const auto start = Clock::now();
      int sink = 0;
      for (int i = 0; i < queries; ++i) sink += side == 0 ? ours(i) : theirs(i);
      benchmark::DoNotOptimize(sink);
      const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
      best[side] = std::min(best[side], ns / queries);
    }
  }
  std::printf("  %-20s ours %7.1f ns  %-16s %7.1f ns  ratio %5.2f\n", name.c_str(), best[0], peer, best[1],
              best[1] / best[0]);
}

class ThroughputRatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit ThroughputRatioReporter(bool wallTime = false) : wallTime_(wallTime) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      const std::string name = r.benchmark_name();
      const auto slash = name.find('/');
      if (slash == std::string::npos) continue;
      // The fastest repetition: the machine is shared, and load only ever slows a run down.
      std::string kase = name.substr(slash + 1);
      kase = kase.substr(0, kase.find('/'));
      double& t = times_[kase][name.substr(0, slash)];
      const double now = wallTime_ ? r.GetAdjustedRealTime() : r.GetAdjustedCPUTime();
      if (t == 0 || now < t) t = now;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nthroughput ratio ours/peer by %s time (above 1: ours is faster)\n", wallTime_ ? "wall" : "CPU");
    for (const auto& [kase, impls] : times_) {
      const auto ours = impls.find("ours");
      if (ours == impls.end()) continue;
      for (const auto& [impl, t] : impls) {
        if (impl != "ours") std::printf("  %-24s vs %-18s %6.2f\n", kase.c_str(), impl.c_str(), t / ours->second);
      }
    }
  }

 private:
  bool wallTime_;
  std::map<std::string, std::map<std::string, double>> times_;  // case -> impl -> time
};

// Shared by the numerix and the storage benchmarks: a console reporter that, after the usual
// table, prints the time ratio ours/peer for every case run by both. Benchmarks are named
// "<impl>/<case>", with <impl> "ours" for our code and the peer's name otherwise. CPU time counts,
// or wall time for work that waits on files.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

class NumerixRatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit NumerixRatioReporter(bool wallTime = false) : wallTime_(wallTime) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      const std::string name = r.benchmark_name();
      const auto slash = name.find('/');
      if (slash == std::string::npos) continue;
      // With repetitions the fastest run counts: the machine is shared, and interference
      // only ever adds time.
      const double t = wallTime_ ? r.GetAdjustedRealTime() : r.GetAdjustedCPUTime();
      // The case is what follows the implementation, up to any "/repeats:" or "/real_time".
      std::string kase = name.substr(slash + 1);
      kase = kase.substr(0, kase.find('/'));
      double& slot = times_[kase][name.substr(0, slash)];
      if (slot == 0 || t < slot) slot = t;
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nratio ours/peer (fastest %s time of the repetitions; below 1: ours is faster)\n",
                wallTime_ ? "wall" : "CPU");
    for (const auto& [kase, impls] : times_) {
      const auto ours = impls.find("ours");
      if (ours == impls.end()) continue;
      for (const auto& [impl, t] : impls) {
        if (impl == "ours" || t <= 0) continue;
        std::printf("  %-28s vs %-6s %6.2f\n", kase.c_str(), impl.c_str(), ours->second / t);
      }
    }
  }

 private:
  bool wallTime_;
  std::map<std::string, std::map<std::string, double>> times_;  // case -> impl -> time
};

// Runs the registered benchmarks with the ratio summary; returns the process exit code.
inline int RunNumerixBenchmarks(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  NumerixRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

// Shared by the numerix benchmarks: a console reporter that, after the usual table, prints the
// time ratio ours/peer for every case run by both. Benchmarks are named "<impl>/<case>", with
// <impl> "ours" for our code and the peer's name otherwise.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

class NumerixRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      const std::string name = r.benchmark_name();
      const auto slash = name.find('/');
      if (slash == std::string::npos) continue;
      // With repetitions the fastest run counts: the machine is shared, and interference
      // only ever adds time.
      const double t = r.GetAdjustedCPUTime();
      double& slot = times_[name.substr(slash + 1)][name.substr(0, slash)];
      if (slot == 0 || t < slot) slot = t;
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nratio ours/peer (fastest CPU time of the repetitions; below 1: ours is faster)\n");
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

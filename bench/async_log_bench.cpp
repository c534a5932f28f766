// The caller's cost of one log message: our AsyncLogFile (the writer queues a copy of the text
// under a short lock; the timer thread writes the queue every 500 ms) against the peer's
// asynchronous logger (the writer hands the text to a bounded queue; a pool thread formats and
// writes it). A million 60-byte messages per run, from one and from two writer threads; the
// peer's queue holds them all, so neither side ever waits for its writer thread. Both files are
// checked afterwards to hold every message. Prints the usual table and the ratio ours/peer.
#include <benchmark/benchmark.h>
#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>
#include <memory>
#include <string>

#include "bench/peer_timing.h"
#include "corvane/log/async_log_file.h"
#include "platform/testing/temp_dir.h"

namespace {

constexpr int kMessages = 1000000;
const std::string kMessage(60, 'm');

platform::testing::TempDir* dir = nullptr;
Velmora::Common::AsyncLogFile* ours = nullptr;
std::shared_ptr<spdlog::logger> peer;

size_t countLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  size_t n = 0;
  while (std::getline(in, line)) n += line.rfind(kMessage, 0) == 0 ? 1 : 0;
  return n;
}

void check(size_t lines, const char* who) {
  if (lines != static_cast<size_t>(kMessages)) {
    std::fprintf(stderr, "%s wrote %zu lines of %d\n", who, lines, kMessages);
    std::exit(1);
  }
}

void BM_Ours(benchmark::State& state) {
  if (state.thread_index() == 0) {
    // The file is named in the current directory.
    ours = new Velmora::Common::AsyncLogFile("ours.log");
    ours->start();
  }
  for (auto _ : state) ours->write(kMessage);
  if (state.thread_index() == 0) {
    std::string path = ours->getFileName();
    delete ours;  // writes what is queued
    check(countLines(path), "ours");
  }
}

void BM_Peer(benchmark::State& state) {
  if (state.thread_index() == 0) {
    peer = spdlog::create_async<spdlog::sinks::basic_file_sink_mt>("peer", dir->file("peer.log"), true);
    peer->set_pattern("%v");
  }
  for (auto _ : state) peer->info(kMessage);
  if (state.thread_index() == 0) {
    peer.reset();
    // Joins the pool thread once it has written everything queued; a new pool for the next run.
    spdlog::shutdown();
    check(countLines(dir->file("peer.log")), "spdlog");
    spdlog::init_thread_pool(kMessages + 1024, 1);
  }
}

}  // namespace

BENCHMARK(BM_Ours)->Name("ours/1writer")->Iterations(kMessages)->Threads(1)->Repetitions(3);
BENCHMARK(BM_Peer)->Name("spdlog/1writer")->Iterations(kMessages)->Threads(1)->Repetitions(3);
BENCHMARK(BM_Ours)->Name("ours/2writers")->Iterations(kMessages / 2)->Threads(2)->Repetitions(3);
BENCHMARK(BM_Peer)->Name("spdlog/2writers")->Iterations(kMessages / 2)->Threads(2)->Repetitions(3);

int main(int argc, char** argv) {
  platform::testing::TempDir temp;
  dir = &temp;
  char old[4096];
  if (getcwd(old, sizeof old) == nullptr || chdir(temp.path().c_str()) != 0) return 1;
  spdlog::init_thread_pool(kMessages + 1024, 1);
  benchmark::Initialize(&argc, argv);
  ThroughputRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  spdlog::shutdown();
  if (chdir(old) != 0) return 1;
  return 0;
}

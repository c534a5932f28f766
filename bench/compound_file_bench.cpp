// Writing and reading a compound file of 2000 streams of 1 KiB and four of 4 MiB: our store
// against libgsf's OLE reader and writer, in the same directory. Before timing, each reads the
// file the other wrote and both must see the same bytes. Our writes end with fsync (the store
// replaces its file atomically and durably); libgsf's are timed as they come and again with an
// fsync of the written file. Wall time counts, since both read and write files; the summary
// gives the fastest repetition's throughput ratio ours/peer (above 1: ours is faster).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <gsf/gsf.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/peer_timing.h"
#include "corvane/storage/storage.h"
#include "platform/testing/temp_dir.h"

namespace {

constexpr int kSmall = 2000;
constexpr size_t kSmallSize = 1024;
constexpr int kLarge = 4;
constexpr size_t kLargeSize = 4 << 20;
constexpr uint32_t kWrite = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr uint32_t kRead = STGM_READ | STGM_SHARE_EXCLUSIVE;

struct Data {
  std::vector<std::string> names;
  std::vector<std::vector<uint8_t>> bytes;
  uint64_t total = 0;
  Data() {
    uint32_t x = 22;
    auto add = [&](std::string name, size_t n) {
      std::vector<uint8_t> b(n);
      for (auto& c : b) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<uint8_t>(x >> 24);
      }
      total += n;
      names.push_back(std::move(name));
      bytes.push_back(std::move(b));
    };
    for (int i = 0; i < kSmall; ++i) add("s" + std::to_string(i), kSmallSize);
    for (int i = 0; i < kLarge; ++i) add("large" + std::to_string(i), kLargeSize);
  }
};

const Data& data() {
  static const Data d;
  return d;
}

const platform::testing::TempDir& dir() {
  static const platform::testing::TempDir d;
  return d;
}

// FNV-1a over every stream in order: what a reader saw.
uint64_t fold(uint64_t h, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

uint64_t expected() {
  uint64_t h = 1469598103934665603ull;
  for (const auto& b : data().bytes) h = fold(h, b.data(), b.size());
  return h;
}

bool writeOurs(const std::string& path) {
  std::filesystem::remove(path);
  IStorage* s = nullptr;
  if (StgCreateDocfile(path.c_str(), kWrite, &s) != S_OK) return false;
  const Data& d = data();
  bool ok = true;
  for (size_t i = 0; i < d.names.size() && ok; ++i) {
    IStream* st = nullptr;
    ok = s->CreateStream(d.names[i].c_str(), kWrite, &st) == S_OK &&
         st->Write(d.bytes[i].data(), static_cast<ULONG>(d.bytes[i].size()), nullptr) == S_OK;
    if (st) st->Release();
  }
  ok = ok && s->Commit(STGC_DEFAULT) == S_OK;
  s->Release();
  return ok;
}

uint64_t readOurs(const std::string& path) {
  IStorage* s = nullptr;
  if (StgOpenStorage(path.c_str(), kRead, &s) != S_OK) return 0;
  const Data& d = data();
  std::vector<uint8_t> buf(kLargeSize);
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < d.names.size(); ++i) {
    IStream* st = nullptr;
    if (s->OpenStream(d.names[i].c_str(), kRead, &st) != S_OK) break;
    ULONG n = 0;
    st->Read(buf.data(), static_cast<ULONG>(d.bytes[i].size()), &n);
    h = fold(h, buf.data(), n);
    st->Release();
  }
  s->Release();
  return h;
}

bool syncFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

bool writeGsf(const std::string& path, bool sync) {
  std::filesystem::remove(path);
  GsfOutput* out = gsf_output_stdio_new(path.c_str(), nullptr);
  if (!out) return false;
  GsfOutfile* ole = gsf_outfile_msole_new(out);
  const Data& d = data();
  for (size_t i = 0; i < d.names.size(); ++i) {
    GsfOutput* child = gsf_outfile_new_child(ole, d.names[i].c_str(), FALSE);
    gsf_output_write(child, d.bytes[i].size(), d.bytes[i].data());
    gsf_output_close(child);
    g_object_unref(child);
  }
  // Closing the OLE file closes its sink too.
  bool ok = gsf_output_close(GSF_OUTPUT(ole));
  g_object_unref(ole);
  g_object_unref(out);
  return ok && (!sync || syncFile(path));
}

uint64_t readGsf(const std::string& path) {
  GsfInput* in = gsf_input_mmap_new(path.c_str(), nullptr);
  if (!in) return 0;
  GsfInfile* ole = gsf_infile_msole_new(in, nullptr);
  uint64_t h = 1469598103934665603ull;
  if (ole) {
    // Children come in the file's directory order; read them in the order they were written.
    std::map<std::string, int> index;
    for (int i = 0; i < gsf_infile_num_children(ole); ++i) index[gsf_infile_name_by_index(ole, i)] = i;
    std::vector<uint8_t> buf(kLargeSize);
    for (const std::string& name : data().names) {
      auto it = index.find(name);
      if (it == index.end()) break;
      GsfInput* child = gsf_infile_child_by_index(ole, it->second);
      const size_t n = static_cast<size_t>(gsf_input_size(child));
      gsf_input_read(child, n, buf.data());
      h = fold(h, buf.data(), n);
      g_object_unref(child);
    }
    g_object_unref(ole);
  }
  g_object_unref(in);
  return h;
}

std::string path(const char* who) { return dir().file(std::string(who) + ".cf"); }

// Each writes a file, each reads both; all four readings must be the expected one.
bool agree() {
  if (!writeOurs(path("ours")) || !writeGsf(path("libgsf"), false)) return false;
  const uint64_t want = expected();
  const uint64_t seen[] = {readOurs(path("ours")), readOurs(path("libgsf")), readGsf(path("ours")),
                           readGsf(path("libgsf"))};
  const char* what[] = {"ours reading ours", "ours reading libgsf's", "libgsf reading ours",
                        "libgsf reading libgsf's"};
  bool ok = true;
  for (int i = 0; i < 4; ++i)
    if (seen[i] != want) {
      std::fprintf(stderr, "%s: not the bytes written\n", what[i]);
      ok = false;
    }
  return ok;
}

void setBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data().total));
}

void BM_WriteOurs(benchmark::State& state) {
  for (auto _ : state)
    if (!writeOurs(path("ours"))) state.SkipWithError("write failed");
  setBytes(state);
}
void BM_WriteGsf(benchmark::State& state) {
  for (auto _ : state)
    if (!writeGsf(path("libgsf"), false)) state.SkipWithError("write failed");
  setBytes(state);
}
void BM_WriteGsfSync(benchmark::State& state) {
  for (auto _ : state)
    if (!writeGsf(path("libgsf"), true)) state.SkipWithError("write failed");
  setBytes(state);
}
void BM_ReadOurs(benchmark::State& state) {
  for (auto _ : state)
    if (readOurs(path("ours")) != expected()) state.SkipWithError("read differs");
  setBytes(state);
}
void BM_ReadGsf(benchmark::State& state) {
  for (auto _ : state)
    if (readGsf(path("libgsf")) != expected()) state.SkipWithError("read differs");
  setBytes(state);
}

BENCHMARK(BM_WriteOurs)->Name("ours/write")->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_WriteGsf)->Name("libgsf/write")->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_WriteGsfSync)->Name("libgsf+fsync/write")->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_ReadOurs)->Name("ours/read")->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_ReadGsf)->Name("libgsf/read")->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  gsf_init();
  if (!agree()) {
    std::fprintf(stderr, "our store and libgsf do not read the same bytes\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  ThroughputRatioReporter reporter(true);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

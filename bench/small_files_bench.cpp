// The small-files archive and the file manager against their peers, on the same data in one run:
// - looking up and reading 10 000 files of 200 bytes: misc::SmallFiles2OneFile (a lower-case name,
//   FindFile, the 200 bytes copied out) against PhysFS over a stored (uncompressed) zip of the
//   same files (openRead, readBytes, close);
// - reading a 1 MiB file byte by byte: Reader::readChar against the C library's fgetc, each
//   opening the file and reading it to its end.
// Both sides check what they read before timing starts.
#include <benchmark/benchmark.h>
#include <physfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <list>
#include <random>
#include <string>
#include <vector>

#include "bench/peer_timing.h"
#include "corvane/filemgr/file_manager.h"
#include "misc/small_files.h"

namespace {

constexpr int kFiles = 10000;
constexpr int kFileBytes = 200;
constexpr size_t kCharFileBytes = 1 << 20;

// A table-driven CRC-32, which the zip headers need for each member; the table is filled on the
// first call, and table[1] being nonzero marks it as filled.
uint32_t crc32(const std::string& bytes) {
  static uint32_t table[256] = {};
  if (table[1] == 0) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
  }
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Writes the low byte first (little-endian), and put32 writes the low half first.
void put16(std::string& out, uint32_t v) { out.append({char(v & 0xFF), char((v >> 8) & 0xFF)}); }
void put32(std::string& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// A zip of the files with every member stored (method 0), as the peer reads it.
std::string storedZip(const std::vector<std::pair<std::string, std::string>>& files) {
  std::string zip, central;
  for (const auto& [name, bytes] : files) {
    // at is the offset of this member's local header, and the central entry records it as its last
    // field.
    const uint32_t at = static_cast<uint32_t>(zip.size()), crc = crc32(bytes);
    const uint32_t n = static_cast<uint32_t>(bytes.size());
    // The compressed and uncompressed sizes are both n because every member is stored.
    put32(zip, 0x04034b50); put16(zip, 10); put16(zip, 0); put16(zip, 0); put16(zip, 0); put16(zip, 0x21);
    put32(zip, crc); put32(zip, n); put32(zip, n); put16(zip, static_cast<uint32_t>(name.size())); put16(zip, 0);
    zip += name;
    zip += bytes;
    put32(central, 0x02014b50); put16(central, 20); put16(central, 10); put16(central, 0); put16(central, 0);
    put16(central, 0); put16(central, 0x21); put32(central, crc); put32(central, n); put32(central, n);
    put16(central, static_cast<uint32_t>(name.size())); put16(central, 0); put16(central, 0); put16(central, 0);
    put16(central, 0); put32(central, 0); put32(central, at);
    central += name;
  }
  // dir is the offset where the central directory begins, and the end record stores it.
  const uint32_t dir = static_cast<uint32_t>(zip.size());
  zip += central;
  put32(zip, 0x06054b50); put16(zip, 0); put16(zip, 0);
  // The entry counts are 16-bit fields, so this layout holds at most 65535 members; 10000 fits.
  put16(zip, static_cast<uint32_t>(files.size())); put16(zip, static_cast<uint32_t>(files.size()));
  put32(zip, static_cast<uint32_t>(central.size())); put32(zip, dir); put16(zip, 0);
  return zip;
}

struct Data {
  std::string dir;
  misc::mmf map;
  misc::SmallFiles2OneFile* root = nullptr;
  // lower and upper hold the same names in the same shuffled order: ours looks up the lower-case
  // form, PhysFS the name as written into the zip.
  std::vector<std::string> lower, upper;  // the query order: a shuffle of the files
  std::vector<std::string> contents;      // by query
  std::string charFile;
  Velmora::Common::Manager manager;

  Data() {
    // The process id in the directory name keeps runs that overlap from sharing files.
    dir = (std::filesystem::temp_directory_path() / ("gm_small_files_bench_" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(dir + "/src");
    std::vector<std::pair<std::string, std::string>> files;
    std::list<std::string> paths;
    std::mt19937 rng(7);
    for (int i = 0; i < kFiles; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "TILE_%05d.DAT", i);
      std::string bytes(kFileBytes, '\0');
      // One rng drives the file contents, then the shuffle, then the byte file, in that order, so
      // reordering these steps changes the data.
      for (char& b : bytes) b = static_cast<char>(rng());
      std::ofstream(dir + "/src/" + name, std::ios::binary).write(bytes.data(), kFileBytes);
      paths.push_back(dir + "/src/" + name);
      files.emplace_back(name, bytes);
    }
    // The archive is built from the files just written to disk; check aborts if root is null or
    // holds a different number of files.
    misc::SmallFiles2OneFile::BuildFile((dir + "/tiles.sfo").c_str(), paths);
    root = misc::SmallFiles2OneFile::Open((dir + "/tiles.sfo").c_str(), map);
    const std::string zip = storedZip(files);
    std::ofstream(dir + "/tiles.zip", std::ios::binary).write(zip.data(), static_cast<std::streamsize>(zip.size()));
    std::vector<int> order(kFiles);
    for (int i = 0; i < kFiles; ++i) order[static_cast<size_t>(i)] = i;
    // Shuffling makes the queries follow a different order from the one the files were built in.
    std::shuffle(order.begin(), order.end(), rng);
    for (int i : order) {
      upper.push_back(files[static_cast<size_t>(i)].first);
      std::string l = upper.back();
      for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      lower.push_back(l);
      contents.push_back(files[static_cast<size_t>(i)].second);
    }
    charFile = dir + "/chars.bin";
    std::string bytes(kCharFileBytes, '\0');
    for (char& b : bytes) b = static_cast<char>(rng());
    std::ofstream(charFile, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // The error_code overload keeps a failed removal from throwing in a destructor.
  ~Data() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Data& data() {
  // Built on the first call from main, and destroyed at exit, which removes the directory.
  static Data d;
  return d;
}

// Both lookups copy into this one buffer, so its contents reflect whichever lookup ran last.
char gBuffer[kFileBytes];

// Returns 0 when the file is not found, and otherwise the first byte plus one, so a found file
// always gives a nonzero value that both sides can be compared by.
int oursLookup(int i) {
  const Data& d = data();
  const auto* e = d.root->FindFile(d.lower[static_cast<size_t>(i)].c_str());
  if (e == nullptr) return 0;
  std::memcpy(gBuffer, e->data.get(), e->size);
  return static_cast<unsigned char>(gBuffer[0]) + 1;
}

int peerLookup(int i) {
  // PhysFS is asked for the name exactly as stored in the zip.
  PHYSFS_File* f = PHYSFS_openRead(data().upper[static_cast<size_t>(i)].c_str());
  if (f == nullptr) return 0;
  const PHYSFS_sint64 got = PHYSFS_readBytes(f, gBuffer, kFileBytes);
  PHYSFS_close(f);
  // A short read counts as a miss and returns 0.
  return got == kFileBytes ? static_cast<unsigned char>(gBuffer[0]) + 1 : 0;
}

// Returns the sum of all bytes; at most 2^20 * 255 = 267386880, which fits both unsigned and int.
int oursChars(int) {
  Velmora::Common::IReader* r = data().manager.createReader(data().charFile);
  unsigned sum = 0;
  char c;
  while (r->readChar(c)) sum += static_cast<unsigned char>(c);
  r->release();
  return static_cast<int>(sum);
}

int peerChars(int) {
  std::FILE* f = std::fopen(data().charFile.c_str(), "rb");
  unsigned sum = 0;
  // fgetc returns an int, so EOF stays distinct from the byte value 255.
  for (int c; (c = std::fgetc(f)) != EOF;) sum += static_cast<unsigned>(c);
  std::fclose(f);
  return static_cast<int>(sum);
}

// Both sides read the same bytes.
void check() {
  const Data& d = data();
  if (d.root == nullptr || d.root->files.count() != kFiles) std::abort();
  for (int i = 0; i < kFiles; ++i) {
    // The right side of || calls oursLookup last, so the memcmp below checks our copy against the
    // generated bytes, while the peer is compared only through the returned first byte.
    if (oursLookup(i) != peerLookup(i) || oursLookup(i) == 0) std::abort();
    if (std::memcmp(gBuffer, d.contents[static_cast<size_t>(i)].data(), kFileBytes) != 0) std::abort();
  }
  // The two byte sums over the 1 MiB file must match.
  if (oursChars(0) != peerChars(0)) std::abort();
}

void BM_Lookup_Ours(benchmark::State& s) {
  int i = 0;
  for (auto _ : s) {
    benchmark::DoNotOptimize(oursLookup(i));
    // The index cycles through the shuffled order and wraps after the last file.
    i = (i + 1) % kFiles;
  }
}
void BM_Lookup_Physfs(benchmark::State& s) {
  int i = 0;
  for (auto _ : s) {
    benchmark::DoNotOptimize(peerLookup(i));
    i = (i + 1) % kFiles;
  }
}
void BM_Chars_Ours(benchmark::State& s) {
  for (auto _ : s) benchmark::DoNotOptimize(oursChars(0));
  // Bytes processed make the table show bytes per second for the whole file.
  s.SetBytesProcessed(static_cast<int64_t>(s.iterations() * kCharFileBytes));
}
void BM_Chars_Fgetc(benchmark::State& s) {
  for (auto _ : s) benchmark::DoNotOptimize(peerChars(0));
  s.SetBytesProcessed(static_cast<int64_t>(s.iterations() * kCharFileBytes));
}

BENCHMARK(BM_Lookup_Ours)->Name("ours/look up and read 200 B of 10000");
BENCHMARK(BM_Lookup_Physfs)->Name("physfs/look up and read 200 B of 10000");
BENCHMARK(BM_Chars_Ours)->Name("ours/read 1 MiB byte by byte");
BENCHMARK(BM_Chars_Fgetc)->Name("fgetc/read 1 MiB byte by byte");

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // PhysFS must be initialized and the zip mounted before check; this data() call is the first, so
  // it builds every file.
  PHYSFS_init(argv[0]);
  if (!PHYSFS_mount((data().dir + "/tiles.zip").c_str(), nullptr, 1)) std::abort();
  check();
  if (std::getenv("GM_BENCH_NO_ALTERNATE") == nullptr) {
    std::printf("alternated rounds, fastest time per query:\n");
    AlternateRuns("look up and read", "physfs", kFiles, oursLookup, peerLookup);
    // The count is 1 because each call reads the whole file.
    AlternateRuns("readChar 1 MiB", "fgetc", 1, oursChars, peerChars);
    std::printf("\n");
  }
  ThroughputRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // PhysFS is shut down after the benchmarks, and the static Data removes its directory when the
  // program exits.
  PHYSFS_deinit();
  return 0;
}

// Level streaming: the texture manager loading the levels of the textures of a land textures
// file into the software device (PreLoad and Load until done: preloading, one measured step per
// level, copies into locked device levels), against a plain memory copy of the same level bytes
// from the mapped file into buffers of the same sizes. The requests before (which load each
// texture's smallest level) and the release to the spare pool after are not timed, on either
// side; the textures come from the spare pool as a running host's do. Both must leave the same
// bytes; the ratio is of throughput (bytes of levels per second), ours/memcpy, and should stay at
// 0.7 or above. Each step is a measured call (one read of the platform's counter between two
// steps, which costs 25 to 100 ns on some virtual machines, against a copy of 8 bytes for the
// smallest levels): the alternated rounds also show ours with a clock that costs nothing, which
// is the streaming's own cost.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "corvane/ring/ring_message_buffer.h"
#include "geomesh/texture_manager/texture_manager.h"
#include "geomesh/textures/test_textures.h"
#include "geomesh/textures/texture_file_writer.h"
#include "peer_timing.h"
#include "platform/gfx/format.h"
#include "platform/gfx/software_device.h"
#include "platform/testing/child_process.h"
#include "platform/testing/temp_dir.h"

namespace {

using platform::gfx::SoftwareDevice;

// A clock that costs nothing (and stands still).
class FreeClock final : public misc::TickClock {
 public:
  int64_t ticks() const override { return 0; }
  int64_t frequency() const override { return 1; }
};

struct Case {
  const char* name;
  int count;
  UINT side;
  D3DFORMAT format;
};
const Case kCases[] = {{"64x256_dxt1", 64, 256, D3DFMT_DXT1},
                       {"8x1024_dxt1", 8, 1024, D3DFMT_DXT1},
                       {"8x512_argb", 8, 512, D3DFMT_A8R8G8B8}};

// One case's file, a manager streaming it into a device, and the copy's buffers.
class Stream {
 public:
  explicit Stream(const Case& c) : case_(c) {
    SoftwareDevice builder;
    std::vector<textures::LandTextureSource> sources;
    std::vector<IDirect3DTexture8*> made;
    for (int i = 0; i < c.count; ++i) {
      made.push_back(textures::testing::patternTexture(builder, c.side, c.side, 0, c.format, static_cast<uint32_t>(i)));
      names_.push_back("t" + std::to_string(i) + ".dds");
      sources.push_back({names_.back(), made.back(), -1, {}});
    }
    path_ = dir_.file("land.tex");
    textures::WriteLandTexturesFile(path_.c_str(), sources);
    for (IDirect3DTexture8* t : made) t->Release();

    device_.setLogging(false);
    manager_.Init(&device_, D3DPOOL_MANAGED, false, nullptr);
    manager_.setCacheBudget(uint64_t{1} << 30);
    if (!manager_.InitTexFile(path_.c_str())) std::abort();
    for (int i = 0; i < c.count; ++i) {
      const TexFileHeader::texture* e = manager_.getTexturesFile().getTex(names_[static_cast<size_t>(i)].c_str());
      const auto& levels = e->levels();
      for (int l = 0; l + 1 < levels.count(); ++l) {  // the smallest loads with the request
        levels_.push_back(&levels[l]);
        copies_.emplace_back(static_cast<size_t>(levels[l].size));
        bytes_ += static_cast<uint64_t>(levels[l].size);
      }
    }
    round();  // the spare pool now holds a texture for every name
  }

  void round() {
    request();
    ours();
    release();
  }

  // Requests every texture (its smallest level loads at once).
  void request() {
    held_.reserve(names_.size());
    for (const std::string& n : names_) held_.push_back(manager_.getTexture(n.c_str(), 0, 1));
  }
  // The other levels, through the manager.
  int ours() {
    misc::FunEvalTimeCounter counter;
    for (bool done = false; !done;) {
      while (!manager_.PreLoad()) {
      }
      done = manager_.Load(counter, 1e9f);
    }
    return counter.calls;
  }
  // The textures go back to the spare pool.
  void release() {
    for (const auto& d : held_)
      if (d->loadedLevel != 0) std::abort();
    if (checking_) check(held_);
    held_.clear();
    manager_.freeUnused();
  }

  // The same bytes, copied.
  int memcpyPeer() {
    for (size_t i = 0; i < levels_.size(); ++i)
      std::memcpy(copies_[i].data(), levels_[i]->getData(), static_cast<size_t>(levels_[i]->size));
    benchmark::ClobberMemory();
    return case_.count;
  }

  // Both leave every level's bytes where they belong.
  void verify() {
    checking_ = true;
    round();
    checking_ = false;
    memcpyPeer();
    for (size_t i = 0; i < levels_.size(); ++i)
      if (std::memcmp(copies_[i].data(), levels_[i]->getData(), copies_[i].size()) != 0) std::abort();
  }

  uint64_t bytes() const { return bytes_; }
  void freeClock(bool on) {
    static const FreeClock free;
    manager_.setClock(on ? static_cast<const misc::TickClock&>(free) : misc::TickClock::system());
  }

 private:
  void check(const std::vector<lTextureManager::tex_desc_ref>& held) {
    for (const auto& d : held) {
      const auto& levels = d->source->levels();
      for (int l = 0; l < levels.count(); ++l) {
        const std::vector<uint8_t> got = device_.contents(d->texture, static_cast<UINT>(l));
        if (got.size() != static_cast<size_t>(levels[l].size) ||
            std::memcmp(got.data(), levels[l].getData(), got.size()) != 0) {
          std::fprintf(stderr, "%s: level %d of %s differs\n", case_.name, l, d->name.c_str());
          std::abort();
        }
      }
    }
  }

  Case case_;
  platform::testing::TempDir dir_;
  std::string path_;
  std::vector<std::string> names_;
  SoftwareDevice device_;
  lTextureManager manager_;
  std::vector<const TexFileHeader::surface*> levels_;
  std::vector<std::vector<uint8_t>> copies_;
  std::vector<lTextureManager::tex_desc_ref> held_;
  uint64_t bytes_ = 0;
  bool checking_ = false;
};

std::vector<std::unique_ptr<Stream>>& streams() {
  static std::vector<std::unique_ptr<Stream>> all;
  return all;
}

void BM_Stream(benchmark::State& state, size_t index, bool peer) {
  Stream& s = *streams()[index];
  for (auto _ : state) {
    if (peer) {
      benchmark::DoNotOptimize(s.memcpyPeer());
      continue;
    }
    state.PauseTiming();
    s.request();
    state.ResumeTiming();
    benchmark::DoNotOptimize(s.ours());
    state.PauseTiming();
    s.release();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.bytes()));
}

// The fastest of 15 rounds of each side, in turn (ours with the platform's clock, ours with a
// free clock, the copy); prints the times and the throughput ratios.
void alternate(const char* name, Stream& s) {
  using Clock = std::chrono::steady_clock;
  double best[3] = {1e30, 1e30, 1e30};
  for (int round = 0; round < 15; ++round) {
    for (int side = 0; side < 2; ++side) {
      s.freeClock(side == 1);
      s.request();
      const auto start = Clock::now();
      benchmark::DoNotOptimize(s.ours());
      best[side] = std::min(best[side], std::chrono::duration<double, std::micro>(Clock::now() - start).count());
      s.release();
    }
    s.freeClock(false);
    const auto start = Clock::now();
    benchmark::DoNotOptimize(s.memcpyPeer());
    best[2] = std::min(best[2], std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  std::printf("  %-12s %5.1f MB  ours %7.1f us  ours, free clock %7.1f us  memcpy %7.1f us  ratio %5.2f (%5.2f)\n",
              name, s.bytes() / 1e6, best[0], best[1], best[2], best[2] / best[0], best[2] / best[1]);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The manager reports to a ring of this run's own.
  const std::string ring = "gmbench.resman." + std::to_string(platform::testing::currentProcessId());
  lTextureManager::SetRingName(ring.c_str());
  for (const Case& c : kCases) {
    streams().push_back(std::make_unique<Stream>(c));
    streams().back()->verify();
  }
  if (std::getenv("GM_BENCH_NO_ALTERNATE") == nullptr) {
    std::printf("alternated rounds, time of all levels but the smallest; ratio memcpy time / ours (with a free clock)\n");
    for (size_t i = 0; i < streams().size(); ++i) alternate(kCases[i].name, *streams()[i]);
  }
  for (size_t i = 0; i < streams().size(); ++i) {
    benchmark::RegisterBenchmark((std::string("ours/") + kCases[i].name).c_str(), BM_Stream, i, false);
    benchmark::RegisterBenchmark((std::string("memcpy/") + kCases[i].name).c_str(), BM_Stream, i, true);
  }
  ThroughputRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  streams().clear();
  lTextureManager::SetRingName("");
  CRingMessageBuffer::Remove(ring.c_str());
  return 0;
}

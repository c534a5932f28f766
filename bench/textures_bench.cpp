// DXT encoding of a 1024 x 1024 picture: the image loader's encoder (textures::encodeLevel) with
// its default fit (stb_dxt's high-quality mode behind our block gathering and the DXT1
// transparency check) and with libsquish's three colour fits, against stb_dxt's encoder called
// directly (normal and high quality), for DXT1 and DXT5. Every encoding is decoded by the same
// decoder and its error measured (PSNR over the colour channels, and alpha for DXT5); all must
// keep the picture above 30 dB, and the default must match stb_dxt's high-quality bytes. Prints
// time and PSNR per encoder and the time ratios ours/stb and ours/stb_highqual.
#include <benchmark/benchmark.h>

#include <cstring>  // stb_dxt uses memcpy without including it

#define STB_DXT_IMPLEMENTATION
#define STB_DXT_STATIC
#include <stb_dxt.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "geomesh/textures/pixel_codec.h"

namespace {

using textures::DxtFit;
using textures::RgbaImage;

constexpr uint32_t kSide = 1024;

// A terrain-like picture: smooth colour fields, fine noise, sharp edges and (for DXT5) an alpha
// ramp; DXT1 keeps one bit of alpha, so its picture is opaque.
const RgbaImage& translucentPicture() {
  static const RgbaImage img = [] {
    RgbaImage p{kSide, kSide, std::vector<uint8_t>(size_t{kSide} * kSide * 4)};
    uint32_t seed = 12345;
    for (uint32_t y = 0; y < kSide; ++y)
      for (uint32_t x = 0; x < kSide; ++x) {
        seed = seed * 1103515245u + 12345u;
        const int noise = static_cast<int>((seed >> 16) & 15) - 8;
        const double fx = x / double(kSide), fy = y / double(kSide);
        int r = static_cast<int>(90 + 60 * std::sin(fx * 9) + 30 * fy * 4) + noise;
        int g = static_cast<int>(120 + 50 * std::cos(fy * 7 + fx * 3)) + noise;
        int b = static_cast<int>(60 + 40 * std::sin((fx + fy) * 13)) + noise / 2;
        if (((x / 37) + (y / 53)) % 5 == 0) r += 60, g -= 40;  // patches with hard edges
        uint8_t* o = &p.pixels[(size_t{y} * kSide + x) * 4];
        o[0] = static_cast<uint8_t>(std::clamp(r, 0, 255));
        o[1] = static_cast<uint8_t>(std::clamp(g, 0, 255));
        o[2] = static_cast<uint8_t>(std::clamp(b, 0, 255));
        o[3] = static_cast<uint8_t>(std::clamp(static_cast<int>(255 * fx) + noise, 0, 255));
      }
    return p;
  }();
  return img;
}

const RgbaImage& picture(bool alpha) {
  static const RgbaImage opaque = [] {
    RgbaImage p = translucentPicture();
    for (size_t i = 3; i < p.pixels.size(); i += 4) p.pixels[i] = 255;
    return p;
  }();
  return alpha ? translucentPicture() : opaque;
}

std::vector<uint8_t> encodeStb(const RgbaImage& img, bool dxt5, int mode) {
  const size_t blockBytes = dxt5 ? 16 : 8;
  std::vector<uint8_t> out(size_t{img.width / 4} * (img.height / 4) * blockBytes);
  uint8_t block[64];
  uint8_t* o = out.data();
  for (uint32_t by = 0; by < img.height / 4; ++by)
    for (uint32_t bx = 0; bx < img.width / 4; ++bx, o += blockBytes) {
      for (uint32_t y = 0; y < 4; ++y)
        std::memcpy(block + y * 16, &img.pixels[((size_t{by} * 4 + y) * img.width + bx * 4) * 4], 16);
      stb_compress_dxt_block(o, block, dxt5 ? 1 : 0, mode);
    }
  return out;
}

std::vector<uint8_t> encodeOurs(const RgbaImage& img, bool dxt5, DxtFit fit) {
  std::vector<uint8_t> out;
  if (!textures::encodeLevel(dxt5 ? D3DFMT_DXT5 : D3DFMT_DXT1, img, out, fit)) std::abort();
  return out;
}

double psnr(const RgbaImage& a, const std::vector<uint8_t>& encoded, bool dxt5) {
  RgbaImage b;
  if (!textures::decodeLevel(dxt5 ? D3DFMT_DXT5 : D3DFMT_DXT1, encoded.data(), a.width, a.height, b)) std::abort();
  const int channels = dxt5 ? 4 : 3;
  double sum = 0;
  size_t n = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    if (static_cast<int>(i % 4) >= channels) continue;
    const double d = double(a.pixels[i]) - double(b.pixels[i]);
    sum += d * d;
    ++n;
  }
  return sum == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / (sum / double(n)));
}

struct Encoder {
  const char* name;
  bool stb;
  DxtFit fit;
  int mode;
};
const Encoder kEncoders[] = {{"ours_default", false, textures::kDefaultDxtFit, 0},
                             {"squish_range", false, DxtFit::Range, 0},
                             {"squish_cluster", false, DxtFit::Cluster, 0},
                             {"squish_iterative", false, DxtFit::IterativeCluster, 0},
                             {"stb", true, DxtFit::Range, STB_DXT_NORMAL},
                             {"stb_highqual", true, DxtFit::Range, STB_DXT_HIGHQUAL}};

std::vector<uint8_t> encode(const Encoder& e, bool dxt5) {
  return e.stb ? encodeStb(picture(dxt5), dxt5, e.mode) : encodeOurs(picture(dxt5), dxt5, e.fit);
}

std::map<std::string, double> gSeconds, gPsnr;

void BM_Encode(benchmark::State& state, Encoder e, bool dxt5) {
  const std::string key = std::string(e.name) + (dxt5 ? "/dxt5" : "/dxt1");
  std::vector<uint8_t> out;
  for (auto _ : state) {
    out = encode(e, dxt5);
    benchmark::DoNotOptimize(out.data());
  }
  const double quality = psnr(picture(dxt5), out, dxt5);
  // Every encoder must keep the picture: the comparison is of speed at an acceptable error.
  if (quality < 30.0) state.SkipWithError("PSNR below 30 dB");
  state.counters["PSNR_dB"] = quality;
  state.counters["Mpixel/s"] = benchmark::Counter(double(kSide) * kSide / 1e6 * double(state.iterations()),
                                                  benchmark::Counter::kIsRate);
  gPsnr[key] = quality;
  // The default is stb_dxt's high-quality mode: the same bytes (the picture is opaque for DXT1).
  if (!e.stb && e.fit == DxtFit::StbHighQuality && out != encodeStb(picture(dxt5), dxt5, STB_DXT_HIGHQUAL))
    state.SkipWithError("the default encoder differs from stb_dxt's high-quality mode");
}

class Reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      std::string name = r.benchmark_name();
      name = name.substr(name.find('/') + 1);  // "Encode/<encoder>/<format>/iterations:n"
      const size_t cut = name.find("/iterations");
      if (cut != std::string::npos) name = name.substr(0, cut);
      const double t = r.GetAdjustedCPUTime();  // the machine is shared: CPU time, not wall time
      double& slot = gSeconds[name];
      if (slot == 0 || t < slot) slot = t;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* format : {"dxt1", "dxt5"}) {
      std::printf("\n%s of %u x %u: time (ms), PSNR (dB), time ratio ours/stb and ours/stb_highqual\n", format,
                  kSide, kSide);
      const double stb = gSeconds[std::string("stb/") + format];
      const double hq = gSeconds[std::string("stb_highqual/") + format];
      for (const Encoder& e : kEncoders) {
        const std::string key = std::string(e.name) + "/" + format;
        std::printf("  %-18s %9.1f %7.2f", e.name, gSeconds[key], gPsnr[key]);
        if (!e.stb && stb > 0 && hq > 0) std::printf("   %6.2f  %6.2f", gSeconds[key] / stb, gSeconds[key] / hq);
        std::printf("\n");
      }
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Both pictures are made before anything is timed.
  benchmark::DoNotOptimize(picture(false).pixels.data());
  benchmark::DoNotOptimize(picture(true).pixels.data());
  for (bool dxt5 : {false, true})
    for (const Encoder& e : kEncoders) {
      const bool slow = !e.stb && (e.fit == DxtFit::Cluster || e.fit == DxtFit::IterativeCluster);
      // The fast encoders run three times five iterations; the fastest run counts.
      benchmark::RegisterBenchmark((std::string("Encode/") + e.name + (dxt5 ? "/dxt5" : "/dxt1")).c_str(), BM_Encode, e,
                                   dxt5)
          ->Unit(benchmark::kMillisecond)
          ->Iterations(slow ? 1 : 5)
          ->Repetitions(slow ? 1 : 3);
    }
  benchmark::Initialize(&argc, argv);
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

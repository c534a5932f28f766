// The per-frame vector operations of numerix against Eigen on the same data: normalise, cross
// and dot products, and moving vectors through a frame (cPosition with mult / mult_move).
// Both answers are compared before timing; a mismatch stops the program.
#include <Eigen/Geometry>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench/numerix_bench_ratio.h"
#include "numerix/e3_vector.h"
#include "numerix/position.h"
#include "numerix/vector3.h"

namespace {

// Times numerix's per-frame vector operations (normalise, cross and dot products, moving vectors
// through a frame) against Eigen on 4096 random vector pairs held in both forms, built once and
// shared. The frame is mirrored as an Eigen matrix and affine transform taken from its axes and
// origin. Each kernel writes into one of four output arrays that the next kernel overwrites. check
// runs both sides of every pair and compares them item by item, and main registers "ours/" and
// "eigen/" benchmarks only after it passes.
constexpr int kCount = 4096;

struct Data {
  std::vector<E3::Vector> a, b;
  std::vector<Vector3> a3;
  std::vector<Eigen::Vector3f> ea, eb;
  alignas(16) cPosition frame;  // the peer's matrices are 16-byte aligned too
  Eigen::Matrix3f rot;      // columns are the frame's axes: rot * v == mult(frame, v)
  Eigen::Affine3f affine;   // rot plus the origin
  std::vector<E3::Vector> out;
  std::vector<Eigen::Vector3f> eout;
  std::vector<float> sout, seout;

  Data() {
    // The fixed seed gives the same data on every run, so a reported mismatch index can be
    // reproduced.
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> d(-100, 100);
    for (int i = 0; i < kCount; ++i) {
      a.emplace_back(d(gen), d(gen), d(gen));
      b.emplace_back(d(gen), d(gen), d(gen));
      // a3 holds the same values as a in the Vector3 type used by the guarded normalise.
      a3.emplace_back(a.back().x, a.back().y, a.back().z);
      ea.emplace_back(a.back().x, a.back().y, a.back().z);
      eb.emplace_back(b.back().x, b.back().y, b.back().z);
    }
    // The rotations are applied before rot is read from the axes, so Eigen gets the frame's final
    // matrix whatever order they compose in.
    frame.rotY(0.6f);
    frame.rotX(-0.3f);
    frame.rotZ(1.1f);
    frame.p = E3::Vector(10, -2, 5);
    const E3::Vector* axes[3] = {&frame.x, &frame.y, &frame.z};
    for (int c = 0; c < 3; ++c) rot.col(c) = Eigen::Vector3f(axes[c]->x, axes[c]->y, axes[c]->z);
    // The translation applied after rot gives affine * v == rot * v + p; check compares this with
    // mult_move.
    affine = Eigen::Translation3f(frame.p.x, frame.p.y, frame.p.z) * rot;
    // Outputs are sized once here; the kernels write by index and never resize them.
    out.resize(kCount);
    eout.resize(kCount);
    sout.resize(kCount);
    seout.resize(kCount);
  }
};

// The function-local static builds the data on first use, shared by check and every benchmark.
Data& data() {
  static Data d;
  return d;
}

// Equal up to rounding: scale is the size of the terms that were summed.
bool close(float a, float b, float scale) { return std::fabs(a - b) <= 1e-6f * std::max(1.0f, scale); }

bool same(const E3::Vector& v, const Eigen::Vector3f& e, float scale) {
  return close(v.x, e.x(), scale) && close(v.y, e.y(), scale) && close(v.z, e.z(), scale);
}

// Each kernel fills the output arrays once over the whole data set.
void oursNormalize(Data& d) { for (int i = 0; i < kCount; ++i) d.out[i] = d.a[i].ort(); }
// Writing the result into out lets check compare it through the same path as the other vector
// kernels.
void oursNormalizeGuarded(Data& d) {
  for (int i = 0; i < kCount; ++i) {
    const Vector3 n = d.a3[i].normed();
    d.out[i] = E3::Vector(n.x, n.y, n.z);
  }
}
void eigenNormalize(Data& d) { for (int i = 0; i < kCount; ++i) d.eout[i] = d.ea[i].normalized(); }
void oursCross(Data& d) { for (int i = 0; i < kCount; ++i) d.out[i] = d.a[i] ^ d.b[i]; }
void eigenCross(Data& d) { for (int i = 0; i < kCount; ++i) d.eout[i] = d.ea[i].cross(d.eb[i]); }
void oursDot(Data& d) { for (int i = 0; i < kCount; ++i) d.sout[i] = d.a[i] * d.b[i]; }
void eigenDot(Data& d) { for (int i = 0; i < kCount; ++i) d.seout[i] = d.ea[i].dot(d.eb[i]); }
void oursMult(Data& d) { for (int i = 0; i < kCount; ++i) mult(d.out[i], d.frame, d.a[i]); }
void eigenMult(Data& d) { for (int i = 0; i < kCount; ++i) d.eout[i] = d.rot * d.ea[i]; }
void oursMultMove(Data& d) { for (int i = 0; i < kCount; ++i) mult_move(d.out[i], d.frame, d.a[i]); }
void eigenMultMove(Data& d) { for (int i = 0; i < kCount; ++i) d.eout[i] = d.affine * d.ea[i]; }

using Kernel = void (*)(Data&);
struct Pair {
  const char* name;
  Kernel ours, peer;
  // Chooses whether check compares sout/seout or out/eout.
  bool scalar;
};
const Pair kPairs[] = {{"normalize", oursNormalize, eigenNormalize, false},
                       {"normalize_guarded", oursNormalizeGuarded, eigenNormalize, false},
                       {"cross", oursCross, eigenCross, false},
                       {"dot", oursDot, eigenDot, true},
                       {"mult", oursMult, eigenMult, false},
                       {"mult_move", oursMultMove, eigenMultMove, false}};

bool check() {
  Data& d = data();
  bool ok = true;
  for (const Pair& p : kPairs) {
    p.ours(d);
    p.peer(d);
    for (int i = 0; i < kCount; ++i) {
      // Example: |a| = 50, |b| = 80 and |p| ≈ 11.36 give scale ≈ 4011.36, a tolerance of about
      // 0.004.
      const float scale = d.a[i].norma() * std::max(1.0f, d.b[i].norma()) + d.frame.p.norma();
      const bool eq = p.scalar ? close(d.sout[i], d.seout[i], scale) : same(d.out[i], d.eout[i], scale);
      if (!eq) {
        std::fprintf(stderr, "%s: results differ at %d\n", p.name, i);
        ok = false;
        // Only the first mismatch of a pair is printed, but the remaining pairs still run, so
        // every failing name appears.
        break;
      }
    }
  }
  return ok;
}

void run(benchmark::State& s, Kernel k) {
  Data& d = data();
  for (auto _ : s) {
    k(d);
    // All four arrays are marked because each kernel writes only one of them.
    benchmark::DoNotOptimize(d.out.data());
    benchmark::DoNotOptimize(d.eout.data());
    benchmark::DoNotOptimize(d.sout.data());
    benchmark::DoNotOptimize(d.seout.data());
    benchmark::ClobberMemory();
  }
  // Items are counted per vector, not per pass over the set.
  s.SetItemsProcessed(s.iterations() * kCount);
}

}  // namespace

int main(int argc, char** argv) {
  // Returns before any benchmark is registered if the results differ.
  if (!check()) return 1;
  for (const Pair& p : kPairs) {
    benchmark::RegisterBenchmark((std::string("ours/") + p.name).c_str(), run, p.ours);
    benchmark::RegisterBenchmark((std::string("eigen/") + p.name).c_str(), run, p.peer);
  }
  return RunNumerixBenchmarks(argc, argv);
}

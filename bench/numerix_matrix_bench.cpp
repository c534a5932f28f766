// The matrix, quaternion and position operations of numerix against Eigen and glm on the same
// data: 4x4 products and inverses (float and double), the fast inverse of a rigid position,
// quaternion products and spherical interpolation, and points moved by a position (float, and
// the double matrix of gD3DMultMatrix44Point3f). Row-major row-vector matrices (ours) and
// column-major column-vector matrices (the peers) share one memory image, so every answer is
// compared as the same 16 or 4 numbers before timing; a mismatch stops the program.
#include <Eigen/Geometry>
#include <Eigen/LU>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/quaternion.hpp>
#include <random>
#include <string>
#include <vector>

#include "bench/numerix_bench_ratio.h"
#include "numerix/d3dx_matrix.h"
#include "numerix/matrix33.h"
#include "numerix/position3.h"
#include "numerix/quaternion.h"

namespace {

// Items per case: every kernel processes kCount entries per call, next() wraps at kCount, and each
// benchmark reports kCount items per iteration.
constexpr int kCount = 1024;

// Fixed-size Eigen types such as Matrix4f may need aligned storage, so they are kept in vectors
// that use Eigen's aligned allocator.
template <typename T>
using Aligned = std::vector<T, Eigen::aligned_allocator<T>>;

// All inputs, their typed copies and every output buffer live here, built once by the constructor
// and then only read (inputs) or overwritten (outputs) by the kernels.
struct Data {
  // Inputs, one memory image per matrix: rigid positions, and general (non-affine) matrices.
  std::vector<float> rigid, general;          // kCount * 16
  // The double images hold the same float values widened, so float and double cases start from
  // identical numbers.
  std::vector<double> rigidD, generalD;       // kCount * 16
  std::vector<float> points;                  // kCount * 3
  std::vector<float> quats;                   // kCount * 4, (w, x, y, z)
  // Each t lies in [0, 1), from (u + 1) / 2 with u in [-1, 1).
  std::vector<float> ts;                      // slerp parameters

  // Typed copies.
  std::vector<Position3> posRigid, posGeneral;
  std::vector<Quaternion> q;
  Aligned<Eigen::Matrix4f> eRigid, eGeneral;
  Aligned<Eigen::Matrix4d> eRigidD, eGeneralD;
  // eAffine and eIso are built from the same rigid matrix, for the point-transform case and the
  // isometry inverse respectively.
  Aligned<Eigen::Affine3f> eAffine;
  Aligned<Eigen::Isometry3f> eIso;
  Aligned<Eigen::Quaternionf> eq;
  Aligned<Eigen::Vector3f> ePoints;
  std::vector<glm::mat4> gRigid, gGeneral;
  std::vector<glm::dmat4> gRigidD, gGeneralD;
  std::vector<glm::quat> gq;
  std::vector<Vector3> ourPoints;

  // Outputs, one per result kind, compared as raw numbers.
  std::vector<Position3> outPos;
  Aligned<Eigen::Matrix4f> eOutM;
  Aligned<Eigen::Affine3f> eOutA;
  std::vector<glm::mat4> gOutM;
  // Flat array of kCount * 16 doubles written directly by the gD3D functions; item i starts at i *
  // 16.
  std::vector<double> outD;
  Aligned<Eigen::Matrix4d> eOutD;
  std::vector<glm::dmat4> gOutD;
  std::vector<Quaternion> outQ;
  Aligned<Eigen::Quaternionf> eOutQ;
  std::vector<glm::quat> gOutQ;
  std::vector<Vector3> outP;
  Aligned<Eigen::Vector3f> eOutP;
  // glm products give four components, but only x, y and z are read back for comparison.
  std::vector<glm::vec4> gOutP;
  // Flat kCount * 4 floats written by gD3DMultMatrix44Point3f, one group of four per point.
  std::vector<float> outP4;
  Aligned<Eigen::Vector4d> eOutP4;
  std::vector<glm::dvec4> gOutP4;

  // The fixed seed makes the data identical on every run. A single loop draws all random values in
  // a fixed order per item, so the numbers each item receives depend on that order.
  Data() {
    std::mt19937 gen(11);
    std::uniform_real_distribution<float> u(-1, 1);
    for (int i = 0; i < kCount; ++i) {
      Quaternion r(u(gen), u(gen), u(gen), u(gen));
      r.norm();
      const Matrix33 m = ~static_cast<Matrix33>(r);  // rows: a rotation in row-vector form
      Position3 p(m);
      p.origin = Vector3(u(gen) * 100, u(gen) * 100, u(gen) * 100);
      posRigid.push_back(p);
      Position3 g = p;
      float* gd = g.data();
      for (int k = 0; k < 16; ++k) gd[k] += u(gen) * 0.3f;  // general: no affine column
      gd[15] += 2;
      posGeneral.push_back(g);
      // The same 16 numbers, in memory order, go to all four images, so the float and double cases
      // see the same matrices.
      for (int k = 0; k < 16; ++k) {
        rigid.push_back(p.data()[k]);
        general.push_back(gd[k]);
        rigidD.push_back(p.data()[k]);
        generalD.push_back(gd[k]);
      }
      Quaternion qq(u(gen), u(gen), u(gen), u(gen));
      qq.norm();
      q.push_back(qq);
      quats.insert(quats.end(), {qq.w, qq.v.x, qq.v.y, qq.v.z});
      points.insert(points.end(), {u(gen) * 50, u(gen) * 50, u(gen) * 50});
      ts.push_back((u(gen) + 1) / 2);
    }
    // The peer copies are read straight from the raw images. Eigen::Map with the default
    // column-major layout, and glm's column-major storage, both see the same 16 numbers in the
    // same order.
    for (int i = 0; i < kCount; ++i) {
      eRigid.push_back(Eigen::Map<const Eigen::Matrix4f>(&rigid[i * 16]));
      eGeneral.push_back(Eigen::Map<const Eigen::Matrix4f>(&general[i * 16]));
      eRigidD.push_back(Eigen::Map<const Eigen::Matrix4d>(&rigidD[i * 16]));
      eGeneralD.push_back(Eigen::Map<const Eigen::Matrix4d>(&generalD[i * 16]));
      eAffine.emplace_back(eRigid.back());
      eIso.emplace_back(eRigid.back());
      eq.emplace_back(quats[i * 4], quats[i * 4 + 1], quats[i * 4 + 2], quats[i * 4 + 3]);
      ePoints.emplace_back(points[i * 3], points[i * 3 + 1], points[i * 3 + 2]);
      ourPoints.emplace_back(points[i * 3], points[i * 3 + 1], points[i * 3 + 2]);
      glm::mat4 gm, gg;
      glm::dmat4 gmd, ggd;
      // 64 bytes are 16 floats and 128 bytes are 16 doubles: one whole matrix image each.
      std::memcpy(&gm, &rigid[i * 16], 64);
      std::memcpy(&gg, &general[i * 16], 64);
      std::memcpy(&gmd, &rigidD[i * 16], 128);
      std::memcpy(&ggd, &generalD[i * 16], 128);
      gRigid.push_back(gm);
      gGeneral.push_back(gg);
      gRigidD.push_back(gmd);
      gGeneralD.push_back(ggd);
      gq.emplace_back(quats[i * 4], quats[i * 4 + 1], quats[i * 4 + 2], quats[i * 4 + 3]);
    }
    // Outputs are sized once here, so the timed kernels only write into existing storage and never
    // allocate.
    outPos.resize(kCount);
    eOutM.resize(kCount);
    eOutA.resize(kCount);
    gOutM.resize(kCount);
    outD.resize(kCount * 16);
    eOutD.resize(kCount);
    gOutD.resize(kCount);
    outQ.resize(kCount);
    eOutQ.resize(kCount);
    gOutQ.resize(kCount);
    outP.resize(kCount);
    eOutP.resize(kCount);
    gOutP.resize(kCount);
    outP4.resize(kCount * 4);
    eOutP4.resize(kCount);
    gOutP4.resize(kCount);
  }
};

// A function-local static is built on first use and shared. The checks in main and every
// registered benchmark therefore work on the same inputs and buffers.
Data& data() {
  static Data d;
  return d;
}

// Pairs each item with its neighbour and wraps the last back to the first: with kCount 1024,
// next(1023) is 0.
int next(int i) { return (i + 1) % kCount; }

// The slerp of the numerix operations: the relative turn scaled in angle, on the short way.
Quaternion slerpOurs(const Quaternion& a, const Quaternion& b, float t) {
  // Relative turn from a to b. If its w is negative it is negated, so the same turn is taken the
  // short way, with an angle of at most a half turn.
  Quaternion r = ~a * b;
  if (r.w < 0) r = r * -1.0f;
  // Scaling the angle by t gives no turn at t = 0, so the result is a, and the whole relative turn
  // at t = 1.
  r.set_angle(r.get_angle() * t);
  return a * r;
}

using Kernel = std::function<void(Data&)>;
// Reads the result of one implementation as numbers: count values per item.
using Reader = std::function<std::vector<double>(Data&)>;

// impls[0] must be "ours": main treats it as the reference for the checks. The reporter also looks
// for that name.
struct Impl {
  const char* name;
  Kernel run;
  Reader read;
};

// The name becomes the part after the slash in the benchmark name. It is also tested by
// sameAnswers for the "quat" prefix.
struct Case {
  std::string name;
  std::vector<Impl> impls;
  double tolerance;  // relative to the largest magnitude of the case's answers
};

// Each position contributes its 16 numbers in memory order, the same order the peers' readers
// produce from their column-major storage.
std::vector<double> readPos(Data& d) {
  std::vector<double> r;
  for (const Position3& p : d.outPos) r.insert(r.end(), p.data(), p.data() + 16);
  return r;
}

std::vector<double> readEigenM(Data& d) {
  std::vector<double> r;
  for (const auto& m : d.eOutM) r.insert(r.end(), m.data(), m.data() + 16);
  return r;
}
std::vector<double> readEigenA(Data& d) {
  std::vector<double> r;
  for (const auto& m : d.eOutA) r.insert(r.end(), m.data(), m.data() + 16);
  return r;
}
std::vector<double> readGlmM(Data& d) {
  std::vector<double> r;
  // glm stores a matrix's columns contiguously, so 16 numbers from the first element cover the
  // whole matrix.
  for (const auto& m : d.gOutM) r.insert(r.end(), &m[0][0], &m[0][0] + 16);
  return r;
}
std::vector<double> readOursD(Data& d) { return d.outD; }
std::vector<double> readEigenD(Data& d) {
  std::vector<double> r;
  for (const auto& m : d.eOutD) r.insert(r.end(), m.data(), m.data() + 16);
  return r;
}
std::vector<double> readGlmD(Data& d) {
  std::vector<double> r;
  for (const auto& m : d.gOutD) r.insert(r.end(), &m[0][0], &m[0][0] + 16);
  return r;
}
std::vector<double> readOursQ(Data& d) {
  std::vector<double> r;
  for (const auto& q : d.outQ) r.insert(r.end(), {q.w, q.v.x, q.v.y, q.v.z});
  return r;
}
std::vector<double> readEigenQ(Data& d) {
  std::vector<double> r;
  for (const auto& q : d.eOutQ) r.insert(r.end(), {q.w(), q.x(), q.y(), q.z()});
  return r;
}
std::vector<double> readGlmQ(Data& d) {
  std::vector<double> r;
  for (const auto& q : d.gOutQ) r.insert(r.end(), {q.w, q.x, q.y, q.z});
  return r;
}
std::vector<double> readOursP(Data& d) {
  std::vector<double> r;
  for (const auto& p : d.outP) r.insert(r.end(), {p.x, p.y, p.z});
  return r;
}
std::vector<double> readEigenP(Data& d) {
  std::vector<double> r;
  for (const auto& p : d.eOutP) r.insert(r.end(), {p.x(), p.y(), p.z()});
  return r;
}
std::vector<double> readGlmP(Data& d) {
  std::vector<double> r;
  for (const auto& p : d.gOutP) r.insert(r.end(), {p.x, p.y, p.z});
  return r;
}
std::vector<double> readOursP4(Data& d) { return std::vector<double>(d.outP4.begin(), d.outP4.end()); }
std::vector<double> readEigenP4(Data& d) {
  std::vector<double> r;
  // Peer results are rounded to float first, because ours writes floats. The comparison then
  // measures disagreement at the precision ours can express.
  for (const auto& p : d.eOutP4) r.insert(r.end(), {float(p.x()), float(p.y()), float(p.z()), float(p.w())});
  return r;
}
std::vector<double> readGlmP4(Data& d) {
  std::vector<double> r;
  for (const auto& p : d.gOutP4) r.insert(r.end(), {float(p.x), float(p.y), float(p.z), float(p.w)});
  return r;
}

// Each implementation writes only its own output buffer. Running a peer therefore never overwrites
// the reference answer already read in main.
std::vector<Case> cases() {
  std::vector<Case> c;
  // Because the shared image reads as the transpose in column-major form, our row-vector product A
  // * B corresponds to the peers' B * A. That is why the peers' operands are swapped.
  c.push_back({"mul44_float",
               {{"ours", [](Data& d) { for (int i = 0; i < kCount; ++i) d.outPos[i] = d.posGeneral[i] * d.posGeneral[next(i)]; }, readPos},
                {"eigen", [](Data& d) { for (int i = 0; i < kCount; ++i) d.eOutM[i].noalias() = d.eGeneral[next(i)] * d.eGeneral[i]; }, readEigenM},
                {"glm", [](Data& d) { for (int i = 0; i < kCount; ++i) d.gOutM[i] = d.gGeneral[next(i)] * d.gGeneral[i]; }, readGlmM}},
               1e-6});
  // Same operand order as the float case, through the raw double images.
  c.push_back({"mul44_double",
               {{"ours", [](Data& d) { for (int i = 0; i < kCount; ++i) gD3DMultMatrix44d(&d.generalD[i * 16], &d.generalD[next(i) * 16], &d.outD[i * 16]); }, readOursD},
                {"eigen", [](Data& d) { for (int i = 0; i < kCount; ++i) d.eOutD[i].noalias() = d.eGeneralD[next(i)] * d.eGeneralD[i]; }, readEigenD},
                {"glm", [](Data& d) { for (int i = 0; i < kCount; ++i) d.gOutD[i] = d.gGeneralD[next(i)] * d.gGeneralD[i]; }, readGlmD}},
               1e-14});
  c.push_back({"inverse44_float",
               {{"ours", [](Data& d) { for (int i = 0; i < kCount; ++i) d.outPos[i] = d.posGeneral[i].TrueInverted(); }, readPos},
                {"eigen", [](Data& d) { for (int i = 0; i < kCount; ++i) d.eOutM[i] = d.eGeneral[i].inverse(); }, readEigenM},
                {"glm", [](Data& d) { for (int i = 0; i < kCount; ++i) d.gOutM[i] = glm::inverse(d.gGeneral[i]); }, readGlmM}},
               1e-4});
  c.push_back({"inverse44_double",
               {{"ours", [](Data& d) { for (int i = 0; i < kCount; ++i) gD3DInvertMatrix44d(&d.generalD[i * 16], &d.outD[i * 16]); }, readOursD},
                {"eigen", [](Data& d) { for (int i = 0; i < kCount; ++i) d.eOutD[i] = d.eGeneralD[i].inverse(); }, readEigenD},
                {"glm", [](Data& d) { for (int i = 0; i < kCount; ++i) d.gOutD[i] = glm::inverse(d.gGeneralD[i]); }, readGlmD}},
               1e-12});
  // Our general double inverse runs on rigid input, while the peers use their affine-specific
  // inverses. Agreement is checked within the tolerance.
  c.push_back({"inverse_affine_double",
               {{"ours", [](Data& d) { for (int i = 0; i < kCount; ++i) gD3DInvertMatrix44d(&d.rigidD[i * 16], &d.outD[i * 16]); }, readOursD},
                {"eigen", [](Data& d) { for (int i = 0; i < kCount; ++i) d.eOutD[i] = Eigen::Affine3d(d.eRigidD[i]).inverse(Eigen::Affine).matrix(); }, readEigenD},
                {"glm", [](Data& d) { for (int i = 0; i < kCount; ++i) d.gOutD[i] = glm::affineInverse(d.gRigidD[i]); }, readGlmD}},
               1e-12});
  // Ours uses the ~ inverse of Position3. Eigen inverts as an isometry and writes an Affine3f,
  // read through readEigenA.
  c.push_back({"inverse_rigid_float",
               {{"ours", [](Data& d) { for (int i = 0; i < kCount; ++i) d.outPos[i] = ~d.posRigid[i]; }, readPos},
                {"eigen", [](Data& d) { for (int i = 0; i < kCount; ++i) d.eOutA[i] = d.eIso[i].inverse(Eigen::Isometry); }, readEigenA},
                {"glm", [](Data& d) { for (int i = 0; i < kCount; ++i) d.gOutM[i] = glm::affineInverse(d.gRigid[i]); }, readGlmM}},
               1e-4});
  c.push_back({"quat_mul",
               {{"ours", [](Data& d) { for (int i = 0; i < kCount; ++i) d.outQ[i] = d.q[i] * d.q[next(i)]; }, readOursQ},
                {"eigen", [](Data& d) { for (int i = 0; i < kCount; ++i) d.eOutQ[i] = d.eq[i] * d.eq[next(i)]; }, readEigenQ},
                {"glm", [](Data& d) { for (int i = 0; i < kCount; ++i) d.gOutQ[i] = d.gq[i] * d.gq[next(i)]; }, readGlmQ}},
               1e-6});
  c.push_back({"quat_slerp",
               {{"ours", [](Data& d) { for (int i = 0; i < kCount; ++i) d.outQ[i] = slerpOurs(d.q[i], d.q[next(i)], d.ts[i]); }, readOursQ},
                {"eigen", [](Data& d) { for (int i = 0; i < kCount; ++i) d.eOutQ[i] = d.eq[i].slerp(d.ts[i], d.eq[next(i)]); }, readEigenQ},
                {"glm", [](Data& d) { for (int i = 0; i < kCount; ++i) d.gOutQ[i] = glm::slerp(d.gq[i], d.gq[next(i)], d.ts[i]); }, readGlmQ}},
               2e-4});
  // Positions cycle through the first 16 (i & 15): items 0, 16, 32 and so on use position 0. Ours
  // multiplies the point on the left; the peers multiply on the right with w = 1.
  c.push_back({"transform_points_float",
               {{"ours", [](Data& d) { for (int i = 0; i < kCount; ++i) d.outP[i] = d.ourPoints[i] * d.posRigid[i & 15]; }, readOursP},
                {"eigen", [](Data& d) { for (int i = 0; i < kCount; ++i) d.eOutP[i] = d.eAffine[i & 15] * d.ePoints[i]; }, readEigenP},
                {"glm", [](Data& d) { for (int i = 0; i < kCount; ++i) d.gOutP[i] = d.gRigid[i & 15] * glm::vec4(d.points[i * 3], d.points[i * 3 + 1], d.points[i * 3 + 2], 1); }, readGlmP}},
               1e-6});
  // gD3DMultMatrix44Point3f takes the float point and a double matrix image and writes four
  // floats. The peers compute the same in double with w = 1.
  c.push_back({"transform_points_double",
               {{"ours", [](Data& d) { for (int i = 0; i < kCount; ++i) gD3DMultMatrix44Point3f(&d.points[i * 3], &d.generalD[(i & 15) * 16], &d.outP4[i * 4]); }, readOursP4},
                {"eigen", [](Data& d) { for (int i = 0; i < kCount; ++i) d.eOutP4[i].noalias() = d.eGeneralD[i & 15] * Eigen::Vector4d(d.points[i * 3], d.points[i * 3 + 1], d.points[i * 3 + 2], 1); }, readEigenP4},
                {"glm", [](Data& d) { for (int i = 0; i < kCount; ++i) d.gOutP4[i] = d.gGeneralD[i & 15] * glm::dvec4(d.points[i * 3], d.points[i * 3 + 1], d.points[i * 3 + 2], 1); }, readGlmP4}},
               1e-6});
  return c;
}

// Quaternions q and -q are the same turn: compare up to sign per item.
bool sameAnswers(const std::string& kase, const std::vector<double>& a, const std::vector<double>& b,
                 double tol) {
  // Answers of different lengths never match.
  if (a.size() != b.size()) return false;
  // The scale is at least 1, so small answers get an absolute margin of tol. With a largest
  // magnitude of 150 and tol 1e-6, differences up to 1.5e-4 pass.
  double scale = 1;
  for (double v : b) scale = std::max(scale, std::fabs(v));
  // kase is "<case> vs <peer>", so the prefix test selects quat_mul and quat_slerp.
  const bool quats = kase.rfind("quat", 0) == 0;
  for (size_t i = 0; i < a.size(); ++i) {
    double x = a[i];
    if (quats) {
      // base is the w of the item holding value i. If the two w's have opposite signs, ours is
      // negated. A zero w gives a product of 0, and the value is not flipped.
      const size_t base = i - i % 4;
      if (a[base] * b[base] < 0) x = -x;
    }
    if (std::fabs(x - b[i]) > tol * scale) {
      // The value printed is the possibly sign-flipped one that was actually compared.
      std::fprintf(stderr, "%s: value %zu differs: %.9g vs %.9g\n", kase.c_str(), i, x, b[i]);
      return false;
    }
  }
  return true;
}

}  // namespace

// The sequence is: check every case, register the benchmarks only if all agree, then run them with
// the ratio reporter.
int main(int argc, char** argv) {
  Data& d = data();
  // Static, because the registered benchmark lambdas hold references to these Impl entries, and
  // those must stay valid until the benchmarks run.
  static const std::vector<Case> all = cases();
  bool ok = true;
  for (const Case& c : all) {
    // The reference runs and is read before any peer. Each mismatching peer clears ok, but
    // checking continues, so every disagreeing pair is reported.
    c.impls[0].run(d);
    const std::vector<double> ours = c.impls[0].read(d);
    for (size_t k = 1; k < c.impls.size(); ++k) {
      c.impls[k].run(d);
      if (!sameAnswers(c.name + " vs " + c.impls[k].name, ours, c.impls[k].read(d), c.tolerance)) ok = false;
    }
  }
  // Exits before anything is registered, so no timing is reported for wrong answers.
  if (!ok) return 1;
  for (const Case& c : all)
    for (const Impl& impl : c.impls)
      benchmark::RegisterBenchmark((std::string(impl.name) + "/" + c.name).c_str(),
                                   [&impl](benchmark::State& s) {
                                     Data& dd = data();
                                     for (auto _ : s) {
                                       impl.run(dd);
                                       // ClobberMemory makes the outputs count as used, so the
                                       // kernel's writes are not optimized away.
                                       benchmark::ClobberMemory();
                                     }
                                     // Items are counted per matrix, quaternion or point, kCount
                                     // per iteration.
                                     s.SetItemsProcessed(s.iterations() * kCount);
                                   });
  return RunNumerixBenchmarks(argc, argv);
}

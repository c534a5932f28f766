// Damaged surface files opened as a host opens them, without the verifier: Init refuses damaged
// tables; a damaged square record answers as if absent and is reported once; nothing reads
// outside the file (the asan-ubsan build aborts if anything does).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "geomesh/frame/grid.h"
#include "geomesh/landscape/surface_impl.h"
#include "geomesh/landscape/testing/surface_fixture.h"
#include "misc/error.h"
#include "platform/testing/temp_dir.h"

namespace landscape {
namespace {

// This is the ground height at world (x, z); the sound east square is later checked against it
// within 0.5.
float hills(float x, float z) { return 100.0f + 20.0f * std::sin(x / 900.0f) + 0.01f * z; }
const char* land(intpoint, int, int) { return "Land"; }

// A two-square map (10..11, 16) read into memory, to be damaged and written back.
class SurfaceDamage : public ::testing::Test {
 protected:
  // Builds squares (10, 16) and (11, 16) at level 0 with 4 quads a side, writes them to good and
  // loads the whole file into bytes. The damage tests call SetUp again at the start of each case,
  // so every case damages a fresh copy.
  void SetUp() override {
    testing::SurfaceFixture f;
    for (int x = 10; x < 12; ++x) f.build(intpoint(x, 16), 0, 4, hills, land);
    f.write(good);
    ASSERT_TRUE(f.failed.empty()) << f.log;
    std::ifstream in(good, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Views the front of bytes as the file header; its self-relative references resolve inside the
  // vector, so getSquare on it reaches records of the in-memory copy.
  const lSurfaceFile& header() const { return *reinterpret_cast<const lSurfaceFile*>(bytes.data()); }
  // Gives the byte offset of an address inside bytes, turning a field reached through the header
  // into the place that put damages.
  size_t offsetOf(const void* p) const { return static_cast<const char*>(p) - bytes.data(); }
  template <class T>
  void put(size_t at, T value) {
    std::memcpy(&bytes[at], &value, sizeof value);
  }
  // Writes the damaged bytes to bad, leaving good untouched, and returns bad's path for Init.
  std::string write() {
    std::ofstream(bad, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bad;
  }

  platform::testing::TempDir dir;
  std::string good = dir.file("good.surface"), bad = dir.file("bad.surface");
  std::vector<char> bytes;
};

TEST_F(SurfaceDamage, DamagedSquaresAnswerAsAbsentAndAreReportedOnce) {
  const lSurfaceFile& h = header();
  const Square* west = h.getSquare(intpoint(10, 16), 0);
  const Square* east = h.getSquare(intpoint(11, 16), 0);
  ASSERT_NE(west, nullptr);
  ASSERT_NE(east, nullptr);
  struct Case {
    const char* name;
    size_t at;        // the field damaged
    int32_t value;
  };
  // The level-0 table has one row (16), so its depth is 1 and cell (10, 16) is entry (10 - 10) * 1
  // + 0 = 0.
  const misc::ptr<Square>& entry = h.levels[0].squares[(10 - h.levels[0].min.x) * 1];
  // Each case rewrites one 32-bit word of the west square or of its table entry, and the east
  // square stays sound. faces + 4 is the reference word that follows the vector's count.
  const Case kCases[] = {
      {"vertex count past the file", offsetOf(&west->verts), 0x7FFFFFFF},
      {"triangle array outside the file", offsetOf(&west->faces) + 4, -0x40000000},
      {"table entry outside the file", offsetOf(&entry), 0x40000000},
      {"table entry misaligned", offsetOf(&entry), entry.offset() + 1},
      {"neighbour link past the triangles", offsetOf(&west->neighbours[0].refs[1]), 0x7FFF0000},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Rebuilds bytes before each damage, and the offsets taken above are applied to that copy.
    SetUp();
    put(c.at, c.value);
    lSurfaceImpl s;
    const std::string path = write();
    // Init must accept the file: only a square record is damaged, so the fault shows when the
    // square is used.
    s.Init(nullptr, path.c_str());
    const E3::Vector w = GetSquarePosition(intpoint(10, 16)), e = GetSquarePosition(intpoint(11, 16));
    // Two rounds: the answers must be the same both times, while NextDamage yields the fault only
    // in the first.
    for (int round = 0; round < 2; ++round) {
      // The damaged square answers as an absent one: height 0, face type 33 and no triangle.
      EXPECT_EQ(s.getHeight(w.x + 10, w.z + 20), 0.0f);
      EXPECT_EQ(s.getFaceType(w.x, w.z), 33u);
      uint32_t face;
      intpoint sq;
      s.getFaceId(w.x, w.z, face, sq);
      EXPECT_EQ(face, kNoTriangle);
      EXPECT_EQ(s.getSquare(intpoint(10, 16), 0), nullptr);
      EXPECT_EQ(s.GetSquare(intpoint(10, 16)).getShape0(), nullptr);
      // A segment into the damaged square ends there; the sound square still answers.
      EXPECT_FALSE(s.segmentIntersect(E3::Vector(e.x, 500, e.z), E3::Vector(w.x, 50, w.z), nullptr));
      EXPECT_TRUE(s.segmentIntersect(E3::Vector(e.x - 2000, 500, e.z), E3::Vector(e.x + 2000, 50, e.z), nullptr));
      EXPECT_NEAR(s.getHeight(e.x + 10, e.z + 20), hills(e.x + 10, e.z + 20), 0.5);
      SquareDamage d;
      // NextDamage is true only in round 0, which shows that the repeated lookups do not queue the
      // damage again.
      ASSERT_EQ(s.NextDamage(d), round == 0);
      if (round == 0) {
        EXPECT_EQ(d.cell, intpoint(10, 16));
        EXPECT_EQ(d.level, 0);
        EXPECT_FALSE(d.fault.what.empty());
        EXPECT_FALSE(s.NextDamage(d));
      }
    }
    // Opened again, the file is checked afresh; closed, nothing of it is left to report.
    s.Init(nullptr, path.c_str());
    EXPECT_EQ(s.getHeight(w.x + 10, w.z + 20), 0.0f);
    s.Exit();
    SquareDamage d;
    EXPECT_FALSE(s.NextDamage(d));
  }
}

TEST_F(SurfaceDamage, DamagedTablesAreRefusedAtInit) {
  struct Case {
    const char* name;
    size_t at;
    int32_t value;
    const char* cause;
  };
  const lSurfaceFile& h = header();
  // The damaged words are the levels table reference (32, after its count at 28), the height-grid
  // count (36) and level 0's entry count, which is really 2 (cells 10 and 11 of row 16).
  const Case kCases[] = {
      {"level tables outside the file", offsetof(lSurfaceFile, levels) + 4, 0x7FFFFFF0, "level tables"},
      {"height grids counted past the file", offsetof(lSurfaceFile, heights), 1 << 30, "height grids"},
      {"level table of the wrong size", offsetOf(&h.levels[0].squares), 3, "level 0 table has 3 entries"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    put(c.at, c.value);
    lSurfaceImpl s;
    const std::string path = write();
    try {
      // Init must throw; reaching the next line means the damaged file was opened.
      s.Init(nullptr, path.c_str());
      ADD_FAILURE() << "opened";
    } catch (const misc::error& e) {
      const std::string text = e.text();
      // rfind(..., 0) == 0 checks only that the text starts with the path and cause, so more
      // detail may follow.
      EXPECT_EQ(text.rfind("can't open SURFACE file " + path + ", cause: " + c.cause, 0), 0u) << text;
    }
    // After a refused Init nothing stays mapped, and lookups answer as they do with no file.
    EXPECT_EQ(s.getSurfaceFile(), nullptr);
    EXPECT_EQ(s.mappedData(), nullptr);
    EXPECT_EQ(s.getHeight(0, 0), 0.0f);
  }
}

TEST_F(SurfaceDamage, FailedOpensAndExitLeaveNothingBehind) {
  lSurfaceImpl s;
  s.Init(nullptr, good.c_str());
  intpoint lo, hi;
  s.getSquaresBound(lo, hi);
  // The bound is one past the highest square: column 11, row 16.
  EXPECT_EQ(hi, intpoint(12, 17));
  // A file shorter than the header: the error of the mapped-file kit, and no mapping left open.
  const std::string shortFile = dir.file("short.surface");
  // The file is five bytes, far fewer than the 4140-byte header.
  std::ofstream(shortFile, std::ios::binary) << "short";
  // The throw must also drop the good file opened before.
  EXPECT_THROW(s.Init(nullptr, shortFile.c_str()), misc::error);
  EXPECT_EQ(s.mappedData(), nullptr);
  s.getSquaresBound(lo, hi);
  EXPECT_EQ(lo, intpoint());
  EXPECT_EQ(hi, intpoint());
  FILETIME t;
  s.GetSourceVersion(t);
  // The failed open reset the version time to zero.
  EXPECT_EQ(t.dwHighDateTime, 0u);

  s.Init(nullptr, good.c_str());
  // Exit after a successful Init clears the bounds and the mapping.
  s.Exit();
  s.getSquaresBound(lo, hi);
  EXPECT_EQ(hi, intpoint());
  EXPECT_EQ(s.mappedData(), nullptr);
}

}  // namespace
}  // namespace landscape

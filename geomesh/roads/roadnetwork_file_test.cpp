/*
 * Tests RoadnetworkFile against networks built by the test writer. Each case writes bytes to a
 * temporary file, opens them through the fixture's helper, and checks counts, record views, names
 * and vertex sums. Damaged and truncated copies of the sample are checked two ways. Open must
 * throw the range error under the expected record name and leave the object closed. Verify, run
 * over the raw bytes, must name the same record. The last test checks that the structural check
 * stays linear when many offsets share one record.
 */
#include "geomesh/roads/roadnetwork_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "geomesh/roads/testing/roadnet_writer.h"
#include "misc/error.h"
#include "platform/testing/temp_dir.h"

namespace {

using roads::testing::SourceNetwork;
using roads::testing::WrittenNetwork;
using roads::testing::sampleNetwork;
using roads::testing::writeRoadNetwork;

class RoadnetworkFileTest : public ::testing::Test {
 protected:
  // Writes the bytes and opens them; the range error's text when Open throws.
  bool open(const WrittenNetwork& w, RoadnetworkFile& f, std::string* error = nullptr) {
    // Every call writes to the same path, so a later case overwrites the file an earlier one used.
    const std::string path = dir_.file("net.rn");
    EXPECT_TRUE(w.save(path));
    try {
      // Open reports an unmappable file by returning false but a range fault by throwing. The
      // helper folds both into false and keeps the error's text for comparison.
      return f.Open(path.c_str());
    } catch (const misc::error& e) {
      if (error != nullptr) *error = e.text();
      return false;
    }
  }

  platform::testing::TempDir dir_;
};

TEST_F(RoadnetworkFileTest, OpensSectionsAndRecords) {
  const SourceNetwork n = sampleNetwork();
  const WrittenNetwork w = writeRoadNetwork(n);
  RoadnetworkFile f;
  EXPECT_TRUE(!f);
  ASSERT_TRUE(open(w, f));
  EXPECT_FALSE(!f);
  EXPECT_EQ(f.GetHeader()->version.get(), 6);
  EXPECT_EQ(f.GetRoadCount(), 5);
  EXPECT_EQ(f.GetCrossroadCount(), 3);
  EXPECT_EQ(f.GetSquareCount(), 3);
  EXPECT_EQ(f.GetSceneObjectCount(), 2);

  const RoadsSection::Road* west = f.GetRoad(0);
  ASSERT_NE(west, nullptr);
  // The road view must lie exactly at the offset the writer recorded, which shows the record is
  // viewed inside the mapping.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(west) - reinterpret_cast<const uint8_t*>(f.GetHeader()), w.roadAt[0]);
  EXPECT_STREQ(west->name, "west");
  EXPECT_EQ(west->segmentCount.get(), 2);
  EXPECT_EQ(west->segments()[1].endPoint.get().x, 4000.0f);
  // Road 3 is stored with offset 0, which the getter turns into null rather than a view at the
  // header.
  EXPECT_EQ(f.GetRoad(3), nullptr);  // offset 0
  EXPECT_EQ(f.GetCrossRoad(1), nullptr);
  EXPECT_EQ(f.GetSquare(1), nullptr);
  // Out of range: null, whatever the index.
  for (int i : {-1, 5, 1 << 30}) EXPECT_EQ(f.GetRoad(i), nullptr) << i;
  for (int i : {-1, 3}) EXPECT_EQ(f.GetCrossRoad(i), nullptr) << i;
  for (int i : {-1, 3}) EXPECT_EQ(f.GetSquare(i), nullptr) << i;
  for (int i : {-1, 2}) EXPECT_EQ(f.GetSceneObject(i), nullptr) << i;
  EXPECT_STREQ(f.GetSceneObject(1)->name, "sign_at_the_junction");
  EXPECT_EQ(f.GetCrossRoad(2)->sceneObject.get(), 9);

  // Strips and centre lines by offset; 0 is none.
  const RoadsSection::Road::RoadStripe* s = f.GetStrip(west->stripOffsets()[0]);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->vertexCount.get(), 8);
  EXPECT_EQ(s->faceCount.get(), 6);
  EXPECT_EQ(s->faces()[5].get().c, 6);
  EXPECT_EQ(s->tvertices()[7].get().v, 3.0f);
  EXPECT_EQ(f.GetStrip(west->stripOffsets()[1]), nullptr);
  const RoadsSection::Road::RoadCenterLine* c = f.GetCentrline(west->centerLineOffsets()[0]);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->square.get(), intpoint(10, 16));
  EXPECT_EQ(c->vertices()[2].get().z, 5000.0f);
  // A 72-byte strip head starting 71 bytes before the end would end one byte past it, so the check
  // throws.
  EXPECT_THROW(f.GetStrip(static_cast<int32_t>(w.bytes.size()) - 71), misc::error);
  EXPECT_THROW(f.GetCentrline(-4), misc::error);

  // The strips listed by square 0 add up to 8 + 6 vertices.
  EXPECT_EQ(f.getNumVertex(f.GetSquare(0)), 8 + 6);
  EXPECT_EQ(f.getNumVertex(west), 8);  // its second strip offset is 0
  EXPECT_EQ(f.getNumVertex(f.GetSquare(2)), 0);
  const SqrLinksSection::Square* sq = f.GetSquare(0);
  EXPECT_EQ(sq->roadCount.get(), 3);
  EXPECT_EQ(sq->crossroads()[1].get(), 2);
}

TEST_F(RoadnetworkFileTest, Names) {
  struct Case {
    const char* stored;
    const char* name;
  };
  // "Sample-roads.v6" is cut at the '-' at 6, before the '.' at 12. "-lead" cuts at 0 and gives an
  // empty name, and "a.b.c" keeps only "A".
  const Case cases[] = {{"Sample-roads.v6", "SAMPLE"}, {"net.v2-x", "NET"}, {"plain", "PLAIN"},
                        {"-lead", ""},                 {"a.b.c", "A"},      {"", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    SourceNetwork n;
    n.name = c.stored;
    RoadnetworkFile f;
    ASSERT_TRUE(open(writeRoadNetwork(n), f));
    EXPECT_EQ(f.getName(), c.name);
  }
  // A name filling all 128 bytes is read with its bound.
  WrittenNetwork w = writeRoadNetwork(SourceNetwork());
  // Offset 24 is the header's 128-byte name field. Filling it leaves no terminator, so only the
  // strnlen bound stops the read.
  std::memset(w.bytes.data() + 24, 'q', 128);
  RoadnetworkFile f;
  ASSERT_TRUE(open(w, f));
  EXPECT_EQ(f.getName(), std::string(128, 'Q'));
}

TEST_F(RoadnetworkFileTest, MissingAndEmptyFilesAreNotMapped) {
  RoadnetworkFile f;
  // A path that does not exist is refused by the mapping, and Open returns false without a throw.
  EXPECT_FALSE(f.Open(dir_.file("none.rn").c_str()));
  EXPECT_TRUE(!f);
  // A default WrittenNetwork has no bytes; whichever step refuses it, the helper reports false and
  // nothing stays mapped.
  WrittenNetwork empty;
  EXPECT_FALSE(open(empty, f));
  EXPECT_TRUE(!f);
  EXPECT_EQ(f.GetRoad(0), nullptr);
  EXPECT_EQ(f.GetSceneObject(0), nullptr);
  // The strip getter returns null on a closed file instead of checking the offset.
  EXPECT_EQ(f.GetStrip(100), nullptr);
}

// Damaged files: every bent extent is the range error under the record's name, and the file
// is left closed.
TEST_F(RoadnetworkFileTest, BentOffsetsAndCounts) {
  const WrittenNetwork good = writeRoadNetwork(sampleNetwork());
  const auto size = static_cast<int32_t>(good.bytes.size());
  // Positions of the first strip, road and square in the good file; the damages below write
  // relative to them.
  const uint32_t strip0 = good.stripAt[0], road0 = good.roadAt[0], square0 = good.squareAt[0];
  struct Case {
    const char* name;
    const char* record;
    std::function<void(WrittenNetwork&)> damage;
  };
  // The writes hit header offsets 8 and 12 (roads and junction sections). In road 0's head they
  // hit segmentCount at 0 and stripCount at 4. In strip 0 they hit vertexCount at 8, faceCount at
  // 12, verticesOffset at 56 and tverticesOffset at 60. They also set the high byte of square 0's
  // roadCount at 5, where 0x7F makes the count at least 32512. Road 0's first strip offset follows
  // its 64-byte head and two 64-byte segments.
  const Case cases[] = {
      {"roads section past the end", "RoadsSection", [&](WrittenNetwork& w) { w.put32(8, size - 3); }},
      {"negative section offset", "CrossroadsSection", [&](WrittenNetwork& w) { w.put32(12, -4); }},
      {"road count too large", "RoadsSection", [&](WrittenNetwork& w) { w.put32(good.roadsSection, 0x7FFFFFFF); }},
      {"negative road count", "RoadsSection", [&](WrittenNetwork& w) { w.put32(good.roadsSection, -1); }},
      {"road offset past the end", "Road", [&](WrittenNetwork& w) { w.put32(good.roadsSection + 4, size - 63); }},
      {"negative segment count", "Road", [&](WrittenNetwork& w) { w.put32(road0, -1); }},
      {"huge segment count", "Road", [&](WrittenNetwork& w) { w.put32(road0, 0x7FFFFFFF); }},
      {"strip counts reach past the end", "Road", [&](WrittenNetwork& w) { w.put32(road0 + 4, size / 4); }},
      {"strip offset bent", "Strip", [&](WrittenNetwork& w) { w.put32(road0 + 64 + 2 * 64, size - 8); }},
      {"strip vertices past the end", "Strip", [&](WrittenNetwork& w) { w.put32(strip0 + 8, 0x10000000); }},
      {"strip vertices before the file", "Strip", [&](WrittenNetwork& w) { w.put32(strip0 + 56, -1000); }},
      {"negative face count", "Strip", [&](WrittenNetwork& w) { w.put32(strip0 + 12, -2); }},
      {"face index past the vertices", "Strip",
       [&](WrittenNetwork& w) { w.bytes[strip0 + 72 + 20 * 8 + 4] = 8; }},
      {"negative face index", "Strip", [&](WrittenNetwork& w) { w.bytes[strip0 + 72 + 20 * 8 + 1] = 0x80; }},
      {"texture coordinates past the end", "Strip", [&](WrittenNetwork& w) { w.put32(strip0 + 60, size); }},
      {"centre line bent", "CenterLine",
       [&](WrittenNetwork& w) { w.put32(good.centerLineAt[0] + 48, size); }},
      {"centre-line vertex count", "CenterLine", [&](WrittenNetwork& w) { w.put32(good.centerLineAt[0], -1); }},
      {"junction offset past the end", "Crossroad",
       [&](WrittenNetwork& w) { w.put32(good.crossroadsSection + 4, size - 10); }},
      {"square arrays past the end", "Square",
       [&](WrittenNetwork& w) { w.bytes[square0 + 5] = 0x7F; }},
      {"square strip bent", "Strip", [&](WrittenNetwork& w) { w.put32(square0 + 14 + 4 * 5, -1); }},
      {"scene count too large", "SceneSection", [&](WrittenNetwork& w) { w.put32(good.sceneSection, 3); }},
      {"header cut", "RoadNetFileHeader", [&](WrittenNetwork& w) { w.bytes.resize(151); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case damages its own copy of the good bytes, so faults never combine.
    WrittenNetwork w = good;
    c.damage(w);
    RoadnetworkFile f;
    std::string error;
    EXPECT_FALSE(open(w, f, &error));
    // The error text ends in the record name, so a fault found under the wrong record fails here.
    EXPECT_EQ(error, std::string("try outside file access on reading ") + c.record);
    EXPECT_TRUE(!f);
    RoadnetworkFault fault;
    // Verify over the same bytes must agree with Open on which record holds the first fault.
    EXPECT_FALSE(RoadnetworkFile::Verify(w.bytes.data(), w.bytes.size(), &fault));
    EXPECT_STREQ(fault.record, c.record);
  }
}

// Every strict prefix of a file cuts some record or array: refused, never read past.
TEST_F(RoadnetworkFileTest, EveryTruncationIsRefused) {
  const WrittenNetwork good = writeRoadNetwork(sampleNetwork());
  ASSERT_TRUE(RoadnetworkFile::Verify(good.bytes.data(), good.bytes.size()));
  // Every length from 0 up to one byte short of the file is tried.
  for (size_t n = 0; n < good.bytes.size(); ++n) {
    std::vector<uint8_t> cut(good.bytes.begin(), good.bytes.begin() + static_cast<long>(n));
    EXPECT_FALSE(RoadnetworkFile::Verify(cut.data(), cut.size())) << n;
  }
  WrittenNetwork w = good;
  // The last byte belongs to the scene section's extent, so dropping it is reported under that
  // record.
  w.bytes.resize(w.bytes.size() - 1);
  RoadnetworkFile f;
  std::string error;
  EXPECT_FALSE(open(w, f, &error));
  EXPECT_EQ(error, "try outside file access on reading SceneSection");
}

// Records reached through many offsets are checked once; faces shared by different extents
// cost at most the file's size.
TEST_F(RoadnetworkFileTest, SharedRecordsStayLinear) {
  SourceNetwork n;
  n.strips = {roads::testing::stripAlong(E3::Vector(0, 0, 0), E3::Vector(100, 0, 0), 1000, 0, 0)};
  roads::testing::SourceSquare sq;
  sq.strips.assign(20000, 0);  // one strip of 2000 faces, listed 20000 times
  n.squares = {sq};
  WrittenNetwork w = writeRoadNetwork(n);
  RoadnetworkFile f;
  ASSERT_TRUE(open(w, f));
  // 20000 listings of a 2002-vertex strip give 40,040,000, below INT32_MAX, so no clamp occurs.
  // Open succeeding at all shows the shared strip is checked once rather than 20000 times.
  EXPECT_EQ(f.getNumVertex(f.GetSquare(0)), 20000 * 2002);

  // Distinct strip heads whose faces overlap with other extents: refused once the faces
  // scanned pass the file's size.
  roads::testing::SourceStrip small;
  small.verts.resize(3);
  small.faces = {{0, 1, 2}};
  n.strips.assign(400, small);
  n.strips[0] = roads::testing::stripAlong(E3::Vector(0, 0, 0), E3::Vector(100, 0, 0), 400, 0, 0);
  sq.strips.clear();
  for (int i = 0; i < 400; ++i) sq.strips.push_back(i);
  n.squares = {sq};
  w = writeRoadNetwork(n);
  // facesOffset at 68 counts from the strip's start, so adding strip 0's position gives the
  // absolute start of its face array.
  const uint32_t faces = w.stripAt[0] + static_cast<uint32_t>(w.get32(w.stripAt[0] + 68));
  // Strips 1 to 399 are pointed at strip 0's faces with lengths 799 down to 401. Each extent
  // differs, so none can be checked once for all. Their faces total 239,400, and a vertex count of
  // 802 keeps every index valid, leaving the size budget as the only fault.
  for (int i = 1; i < 400; ++i) {
    const uint32_t at = w.stripAt[static_cast<size_t>(i)];
    w.put32(at + 8, 802);  // as many vertices as strip 0
    w.put32(at + 12, 800 - i);
    // The offset is record-relative: the face array's absolute start minus this strip's start.
    w.put32(at + 68, static_cast<int32_t>(faces - at));
  }
  RoadnetworkFault fault;
  EXPECT_FALSE(RoadnetworkFile::Verify(w.bytes.data(), w.bytes.size(), &fault));
  EXPECT_STREQ(fault.record, "Strip");
  // The fault's description must name the size budget rather than a bad index or extent.
  EXPECT_NE(fault.what.find("beyond the file's size"), std::string::npos) << fault.what;
}

}  // namespace

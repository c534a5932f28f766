/*
 * Tests the old folder reader on temporary folders written by a fixture: an area file and square
 * files made from squares of the surface fixture. They open the folder and check the indexes,
 * duplicates, version fingerprint, bounds, standards, templates and the counts through the files.
 * They check that a record answers queries as the square it was made from. They check that damaged
 * area files, records, templates and square files are refused or left out with the expected lines
 * in GetError.
 */
#include "geomesh/landscape_old/land_area_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "geomesh/landscape_old/testing/old_folder_fixture.h"
#include "platform/file_time.h"
#include "platform/testing/temp_dir.h"

namespace landscape_old {
namespace {

using testing::AreaLayout;
using testing::Bytes;
using testing::OldFolderFixture;

float hills(float x, float z) { return 100.0f + 0.01f * x + 0.02f * z + 30.0f * std::sin(x * 0.001f); }
float flat10(float, float) { return 10.0f; }
// Every third diagonal quad is Lake and the rest Field, so squares of two or more quads per side
// have two parts; the square builder groups them in a std::map, making Field part 0 and Lake part
// 1.
const char* mixed(intpoint, int i, int j) { return (i + j) % 3 == 0 ? "Lake" : "Field"; }

// Squares [2, 6) x [3, 6), regions [1, 3) x [1, 3); square templates 0 (flat Field) and 1 (flat
// Sea), region template 0. a.ls: level 0 of (3, 4) and (4, 4), level 1 of (3, 4); b.ls: level 0
// of (3, 4) again and region (2, 2) of level 3.
struct Folder {
  platform::testing::TempDir dir;
  OldFolderFixture f;
  AreaLayout area;
  std::vector<Bytes> a, b;

  Folder() {
    area.minX = 2, area.maxX = 6, area.minZ = 3, area.maxZ = 6;
    // 4 x 3 = 12 cells stored x-major: the entry of (x, z) is (x - 2) * 3 + (z - 3), so (5, 5) is
    // 3 * 3 + 2 = 11, the last.
    area.squareStandards.assign(12, 0);
    area.squareStandards[(5 - 2) * 3 + (5 - 3)] = 1;  // square (5, 5)
    area.defaultSquareStandard = 1;
    // Template 0 has 2 x 2 quads (8 triangles); template 1 has a single quad, the 2 triangles
    // checked below.
    area.squareTemplates = {f.square(intpoint(0, 0), 0, 2, flat10, OldFolderFixture::all("Field")),
                            f.square(intpoint(0, 0), 0, 1, flat10, OldFolderFixture::all("Sea"))};
    area.regionTemplates = {f.region(intpoint(0, 0), 3, 2, flat10, OldFolderFixture::all("Field"))};
    // Each quad is two triangles: the 4 x 4 squares have 32, and b's 2 x 2 square of (3, 4) has 8,
    // which tells the duplicates apart below.
    a = {f.square(intpoint(3, 4), 0, 4, hills, mixed), f.square(intpoint(4, 4), 0, 4, hills, mixed),
         f.square(intpoint(3, 4), 1, 2, hills, mixed)};
    b = {f.square(intpoint(3, 4), 0, 2, flat10, mixed), f.region(intpoint(2, 2), 3, 2, hills, mixed)};
  }
  std::string areaPath() const { return dir.file("area.dat"); }
  void write() {
    testing::writeFile(areaPath(), testing::makeAreaFile(area));
    testing::writeFile(dir.file("a.ls"), testing::makeSquareFile(a));
    // Upper-case name: the extension is found regardless of case, and the test expects a.ls before
    // B.LS.
    testing::writeFile(dir.file("B.LS"), testing::makeSquareFile(b));
  }
};

TEST(LandAreaFile, OpensAndIndexesAFolder) {
  Folder folder;
  folder.write();
  LandAreaFile area;
  // Starts non-zero so the test sees Open replace it.
  FILETIME version{1, 1};
  ASSERT_TRUE(area.Open(folder.areaPath().c_str(), version, true)) << area.GetError();
  EXPECT_FALSE(!area);
  // The only line is b.ls repeating (3, 4) at level 0; every standard names a template.
  EXPECT_EQ(std::string(area.GetError()), "square (3, 4) level 0 duplicated\n");

  FILETIME ta{}, tb{};
  ASSERT_TRUE(platform::lastWriteTime(folder.dir.file("a.ls").c_str(), ta));
  ASSERT_TRUE(platform::lastWriteTime(folder.dir.file("B.LS").c_str(), tb));
  EXPECT_EQ(version.dwLowDateTime, ta.dwLowDateTime + tb.dwLowDateTime);
  EXPECT_EQ(version.dwHighDateTime, ta.dwHighDateTime + tb.dwHighDateTime);

  intpoint lo, hi;
  area.getSquaresBound(lo, hi);
  EXPECT_EQ(lo, intpoint(2, 3));
  EXPECT_EQ(hi, intpoint(6, 6));
  area.getRegionsBound(lo, hi);
  // The region bounds halve the square bounds: 2 >> 1, 3 >> 1 and 6 >> 1.
  EXPECT_EQ(lo, intpoint(1, 1));
  EXPECT_EQ(hi, intpoint(3, 3));

  // a.ls sorts first: its record of (3, 4) stays (4 x 4 quads: 32 triangles).
  ASSERT_EQ(area.getLandSquareFileCount(), 2);
  SquareRecord* s = area.getSquare(0, intpoint(3, 4));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->faceCount, 32u);
  EXPECT_EQ(s, area.getLandSquareFile(0)->getSquare(0));
  ASSERT_NE(area.getSquare(1, intpoint(3, 4)), nullptr);
  EXPECT_EQ(area.getSquare(1, intpoint(4, 4)), nullptr);
  EXPECT_EQ(area.getSquare(0, intpoint(2, 3)), nullptr);  // no record: the template serves
  EXPECT_EQ(area.getSquare(0, intpoint(6, 4)), nullptr);  // outside

  // A region record of level 3 is a region, not a square.
  SquareRecord* r = area.getRegion(3, intpoint(2, 2));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->size, 20000);
  EXPECT_EQ(area.getSquare(3, intpoint(2, 2)), nullptr);
  EXPECT_EQ(area.getRegion(3, intpoint(3, 2)), nullptr);  // outside the shifted bounds

  // Standards: the table inside the bounds, the defaults outside.
  EXPECT_EQ(area.getSquareType(intpoint(3, 4)), 0);
  EXPECT_EQ(area.getSquareType(intpoint(5, 5)), 1);
  // x 6 is past maxX, so default standard 1 answers; outside the region table the default is 0.
  EXPECT_EQ(area.getSquareType(intpoint(6, 5)), 1);
  EXPECT_EQ(area.getSquareType(intpoint(-7, 0)), 1);
  EXPECT_EQ(area.getRegionType(intpoint(1, 2)), 0);
  EXPECT_EQ(area.getRegionType(intpoint(9, 9)), 0);
  ASSERT_NE(area.getSquareTemplate(1, 0), nullptr);
  EXPECT_EQ(area.getSquareTemplate(1, 0)->faceCount, 2u);
  // The same record answers for any level argument.
  EXPECT_EQ(area.getSquareTemplate(1, 0), area.getSquareTemplate(1, 1));
  EXPECT_EQ(area.getSquareTemplate(2, 0), nullptr);
  EXPECT_EQ(area.getSquareTemplate(-1, 0), nullptr);
  EXPECT_EQ(area.getRegionTemplate(1, 0), nullptr);
  // Two square templates and one region template.
  EXPECT_EQ(area.getTemplateCount(), 3);
  EXPECT_EQ(area.getTemplate(2), area.getRegionTemplate(0, 0));
  EXPECT_EQ(area.getTemplate(3), nullptr);
  EXPECT_EQ(area.getTemplate(-1), nullptr);

  // All records counted through the files; the indexes by level, then cell.
  EXPECT_EQ(area.getSquareCount(), 5);
  EXPECT_EQ(area.getSquare(3)->faceCount, 8u);  // b.ls record 0
  EXPECT_EQ(area.getSquare(5), nullptr);
  EXPECT_EQ(area.getSquare(-1), nullptr);
  EXPECT_EQ(area.getLandSquareFile(2), nullptr);
  int n = 0;
  SquareRecord** list = area.getSquares(n);
  // The square index holds (3, 4) and (4, 4) at level 0 and (3, 4) at level 1; b's duplicate stays
  // out, and its region record goes to the region list.
  ASSERT_EQ(n, 3);
  EXPECT_EQ(list[0]->pos, intpoint(3, 4));
  EXPECT_EQ(list[1]->pos, intpoint(4, 4));
  EXPECT_EQ(list[2]->level, 1);
  area.getRegions(n);
  EXPECT_EQ(n, 1);

  area.Close();
  EXPECT_TRUE(!area);
  // Close also clears the error text.
  EXPECT_STREQ(area.GetError(), "");
  EXPECT_EQ(area.getSquare(0, intpoint(3, 4)), nullptr);
  EXPECT_EQ(area.getSquareType(intpoint(3, 4)), -1);
}

// The record answers the queries of the square it was made from.
TEST(LandAreaFile, RecordsAnswerAsTheirSquares) {
  OldFolderFixture f;
  // A 4 x 4 square of mixed semantics, made into a level-0 record and written as the only record
  // of a square file.
  landscape::Square* sq = f.surfaces().build(intpoint(3, 4), 0, 4, hills, mixed);
  Bytes rec = testing::makeRecord(*sq, intpoint(3, 4), 0, SquareRecord::kSquareSize);
  platform::testing::TempDir dir;
  testing::writeFile(dir.file("s.ls"), testing::makeSquareFile({rec}));
  LandSquareFile file;
  ASSERT_TRUE(file.Open(dir.file("s.ls").c_str(), true)) << file.GetError();
  SquareRecord* r = file.getSquare(0);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->getNumParts(), 2);
  // Part 0 is Field and part 1 Lake by name order; the fixture's materials use one name as both
  // texture and semantic.
  EXPECT_EQ(r->getPart(0)->getSemantic(), "Field");
  EXPECT_EQ(r->getPart(1)->getTexture(), "Lake");
  EXPECT_EQ(r->getNumFaces(1), sq->getNumFaces(1));
  EXPECT_EQ(r->getVert(1, 0), sq->getVrts()[sq->parts[1].firstVertex]);
  const li3V fv = r->getFaceVert(1, 0);
  const li3V raw = sq->getFaces()[sq->parts[1].firstFace];
  // Record triangles index their part's vertices, so the square's absolute index minus the part's
  // first vertex.
  EXPECT_EQ(fv.a, raw.a - sq->parts[1].firstVertex);
  const float pts[][2] = {{0, 0}, {-5000, -5000}, {5000, 5000}, {2500, 0}, {1234.5f, -4321}, {-2500, 2500}};
  // Triangle search and height must agree at each point, as must a NaN coordinate below.
  for (const auto& p : pts) {
    SCOPED_TRACE(p[0]);
    EXPECT_EQ(r->findTrg(p[0], p[1]), sq->findTrg(p[0], p[1]));
    EXPECT_EQ(r->getHeight(p[0], p[1]), sq->getHeight(p[0], p[1]));
  }
  EXPECT_EQ(r->findTrg(NAN, 0), sq->findTrg(NAN, 0));
  faceref out(1, 9999);
  // A face index far past part 1's triangles gives kNoTriangle.
  EXPECT_EQ(r->getFace(out), landscape::kNoTriangle);
  faceref ref(0, 0);
  E3::Vector hit;
  EXPECT_EQ(r->segmentSquareIntersect(E3::Vector(-4000, 1000, 100), E3::Vector(4000, -1000, 100), ref, &hit),
            sq->segmentSquareIntersect(E3::Vector(-4000, 1000, 100), E3::Vector(4000, -1000, 100), ref, &hit));
  // The file holds one record, so indexes 1 and -1 give null.
  EXPECT_EQ(file.getSquare(1), nullptr);
  EXPECT_EQ(file.getSquare(-1), nullptr);
}

TEST(LandAreaFile, SquareFileOfAnotherVersionIsLeftOut) {
  Folder folder;
  folder.write();
  const std::string bad = folder.dir.file("c.ls");
  testing::writeFile(bad, testing::makeSquareFile(folder.b, 3));
  LandAreaFile area;
  FILETIME version;
  ASSERT_TRUE(area.Open(folder.areaPath().c_str(), version, true));
  EXPECT_EQ(area.getLandSquareFileCount(), 2);
  // The square file's cause ends in a newline and addSquareFile adds another, hence "\n\n".
  const std::string expect = "file " + bad + " not opened: cause unsupported version of land file\n\n";
  EXPECT_NE(std::string(area.GetError()).find(expect), std::string::npos) << area.GetError();
}

TEST(LandAreaFile, NameFieldsAreReadWithinTheirBounds) {
  SquareRecord::Part p;
  // Neither array has a terminating zero, so the names must be read only to the array sizes, 84
  // and 64 characters.
  std::memset(p.texture, 'T', sizeof p.texture);
  std::memset(p.semantic, 'S', sizeof p.semantic);
  p.vertexCount = 0x41414141;
  EXPECT_EQ(p.getTexture(), std::string(84, 'T'));
  EXPECT_EQ(p.getSemantic(), std::string(64, 'S'));
}

// Damaged area files fail with a reason; none crashes.
TEST(LandAreaFile, DamagedAreaFilesAreRefused) {
  // shape changes the layout before the bytes are made, bytes edits them after; message must be
  // the whole of GetError.
  struct Case {
    const char* name;
    std::function<void(AreaLayout&)> shape;
    std::function<void(Bytes&)> bytes;
    const char* message;
  };
  auto header = [](Bytes& b) { return reinterpret_cast<LandAreaFileHeader*>(b.data()); };
  // Bounds out of order or outside 16-bit cells, tables and sections past or across the file's
  // end, and a header cut to 40 bytes.
  const Case cases[] = {
      {"version 3", [](AreaLayout& a) { a.version = 3; }, nullptr, "Unsupported version\n"},
      {"inverted x", [](AreaLayout&) {}, [&](Bytes& b) { header(b)->maxX = 1; }, "area bounds [2, 1) x [3, 6) refused\n"},
      {"inverted z", [](AreaLayout&) {}, [&](Bytes& b) { header(b)->minZ = 7; }, "area bounds [2, 6) x [7, 6) refused\n"},
      {"past 16 bits", [](AreaLayout&) {}, [&](Bytes& b) { header(b)->maxX = 40000; },
       "area bounds [2, 40000) x [3, 6) refused\n"},
      {"below 16 bits", [](AreaLayout&) {}, [&](Bytes& b) { header(b)->minZ = -2147483647 - 1; },
       "area bounds [2, 6) x [-2147483648, 6) refused\n"},
      {"table past the end", [](AreaLayout&) {}, [&](Bytes& b) { header(b)->maxZ = 30000; },
       "square standard table outside the file\n"},
      {"table offset", [](AreaLayout&) {}, [&](Bytes& b) { header(b)->squareStandardOffset = 0xFFFFFFF0u; },
       "square standard table outside the file\n"},
      {"table unaligned", [](AreaLayout&) {}, [&](Bytes& b) { header(b)->regionStandardOffset += 2; },
       "region standard table outside the file\n"},
      {"template section", [](AreaLayout&) {}, [&](Bytes& b) { header(b)->squareTemplateOffset = 0x7FFFFFF0u; },
       "square template section: section outside the file\n"},
      {"template count", [](AreaLayout&) {},
       [&](Bytes& b) {
         // A section count so large that its offset table runs past the end of the file.
         const uint32_t huge = 0x40000000u;
         std::memcpy(b.data() + header(b)->regionTemplateOffset, &huge, 4);
       },
       "region template section: section offsets outside the file\n"},
      {"short header", [](AreaLayout&) {}, [](Bytes& b) { b.resize(40); }, "area header outside the file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh folder with good square files, and only the area file is
    // replaced.
    Folder folder;
    c.shape(folder.area);
    folder.write();
    Bytes b = testing::makeAreaFile(folder.area);
    if (c.bytes) c.bytes(b);
    testing::writeFile(folder.areaPath(), b);
    LandAreaFile area;
    // Non-zero so the test sees a failing Open zero it.
    FILETIME version{5, 5};
    EXPECT_FALSE(area.Open(folder.areaPath().c_str(), version, true));
    EXPECT_TRUE(!area);
    EXPECT_STREQ(area.GetError(), c.message);
    EXPECT_EQ(version.dwLowDateTime, 0u);
    // A refused folder serves no record and no template.
    EXPECT_EQ(area.getSquare(0, intpoint(3, 4)), nullptr);
    EXPECT_EQ(area.getSquareTemplate(0, 0), nullptr);
  }
  LandAreaFile area;
  FILETIME version;
  EXPECT_FALSE(area.Open("/nonexistent/area.dat", version, true));
  EXPECT_STREQ(area.GetError(), "File not found\n");
}

// A damaged record is left out with a line; the rest of its file serves.
TEST(LandAreaFile, DamagedRecordsAreLeftOut) {
  struct Case {
    const char* name;
    std::function<void(SquareRecord&)> damage;
    const char* what;
  };
  const Case cases[] = {
      {"faces outside", [](SquareRecord& r) { r.faces = 0xFFFFFF00u; }, "triangles outside the file"},
      {"faces missing", [](SquareRecord& r) { r.faces = 0; }, "triangles outside the file"},
      {"verts unaligned", [](SquareRecord& r) { r.verts += 2; }, "vertices not aligned"},
      {"vertex count", [](SquareRecord& r) { r.vertexCount = 0x10000000u; }, "vertices outside the file"},
      {"index past vertices",
       [](SquareRecord& r) { r.vertexCount = 3, r.partCount = 0; }, "triangle index outside the vertices"},
      {"parts outside", [](SquareRecord& r) { r.partCount = 0x01000000u; }, "parts outside the file"},
      {"part faces", [](SquareRecord& r) { r.getPart(1)->faceCount += 1; }, "part triangles outside the record's"},
      {"part first vertex",
       [](SquareRecord& r) { r.getPart(0)->firstVertex = 0xFFFFFFFFu; }, "part vertices outside the record's"},
      {"neighbour face",
       [](SquareRecord& r) { r.getNeighbour()[3].refs[1] = faceref(0, 500); }, "neighbour reference unresolved"},
      {"neighbour side",
       [](SquareRecord& r) { r.getNeighbour()[0].refs[0] = faceref(7, 0); }, "neighbour reference unresolved"},
      {"bound count", [](SquareRecord& r) { r.getBoundFaces(2)->count = 0x3FFFFFFFu; }, "bound list outside the file"},
      {"bound entry", [](SquareRecord& r) { r.getBoundFaces(1)->faces()[0] = 32; }, "bound list entry outside the triangles"},
      {"types outside", [](SquareRecord& r) { r.types = 0x80000000u; }, "types outside the file"},
      {"source norms", [](SquareRecord& r) { r.sourceNorms = 1; }, "source normals not aligned"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folder folder;
    folder.write();
    Bytes a = testing::makeSquareFile(folder.a);
    // Damages only record 1 of a.ls, the level-0 square (4, 4).
    c.damage(*testing::recordIn(a, 4, 1));
    testing::writeFile(folder.dir.file("a.ls"), a);
    LandAreaFile area;
    FILETIME version;
    ASSERT_TRUE(area.Open(folder.areaPath().c_str(), version, true));
    const std::string error = area.GetError();
    EXPECT_NE(error.find(std::string("record 1 left out: ") + c.what), std::string::npos) << error;
    EXPECT_EQ(area.getSquare(0, intpoint(4, 4)), nullptr);
    EXPECT_EQ(area.getLandSquareFile(0)->getSquare(1), nullptr);
    // The other two records of a.ls still serve.
    EXPECT_NE(area.getSquare(0, intpoint(3, 4)), nullptr);
    EXPECT_NE(area.getSquare(1, intpoint(3, 4)), nullptr);
  }
}

TEST(LandAreaFile, DamagedTemplatesAndStandardsAreReported) {
  Folder folder;
  folder.area.squareStandards[0] = 7;   // (2, 3): no such template
  // With a single region template, default 4 names none; this gives the one region line.
  folder.area.defaultRegionStandard = 4;
  folder.write();
  Bytes b = testing::makeAreaFile(folder.area);
  const auto* h = reinterpret_cast<LandAreaFileHeader*>(b.data());
  // Damaging square template 1 leaves it null, so standard 1 names no template either.
  testing::recordIn(b, h->squareTemplateOffset, 1)->faces = 0xFFFFFF00u;
  testing::writeFile(folder.areaPath(), b);
  LandAreaFile area;
  FILETIME version;
  ASSERT_TRUE(area.Open(folder.areaPath().c_str(), version, true));
  const std::string error = area.GetError();
  EXPECT_NE(error.find("square template 1 left out: triangles outside the file"), std::string::npos) << error;
  // (2, 3), (5, 5) and the default.
  EXPECT_NE(error.find("3 square standards name no template\n"), std::string::npos) << error;
  EXPECT_NE(error.find("1 region standards name no template\n"), std::string::npos) << error;
  // The standard is kept as stored even though it names no template.
  EXPECT_EQ(area.getSquareType(intpoint(2, 3)), 7);
  EXPECT_EQ(area.getSquareTemplate(7, 0), nullptr);
  EXPECT_EQ(area.getSquareTemplate(1, 0), nullptr);
  EXPECT_NE(area.getSquareTemplate(0, 0), nullptr);
}

TEST(LandAreaFile, EmptyBoundsAndFolderWithoutSquareFiles) {
  platform::testing::TempDir dir;
  AreaLayout a;
  // Empty x bounds: the square table has no cells, so only the default standard is checked.
  a.minX = a.maxX = 5;
  a.minZ = -3, a.maxZ = 4;
  OldFolderFixture f;
  a.squareTemplates = {f.square(intpoint(0, 0), 0, 1, flat10, OldFolderFixture::all("Field"))};
  testing::writeFile(dir.file("area.dat"), testing::makeAreaFile(a));
  LandAreaFile area;
  FILETIME version{3, 3};
  ASSERT_TRUE(area.Open(dir.file("area.dat").c_str(), version, true)) << area.GetError();
  // With no square files the sums stay at 0.
  EXPECT_EQ(version.dwLowDateTime, 0u);
  EXPECT_EQ(area.getLandSquareFileCount(), 0);
  EXPECT_EQ(area.getSquareType(intpoint(5, 0)), 0);  // the default
  EXPECT_NE(area.getSquareTemplate(0, 0), nullptr);
  // No region template: the default region standard names none.
  EXPECT_STREQ(area.GetError(), "1 region standards name no template\n");
}

TEST(LandSquareFile, OpenFailures) {
  platform::testing::TempDir dir;
  LandSquareFile f;
  // A missing file, then a version-5 file, opened on the same object.
  EXPECT_FALSE(f.Open(dir.file("none.ls").c_str(), true));
  EXPECT_TRUE(!f);
  testing::writeFile(dir.file("v.ls"), testing::makeSquareFile({}, 5));
  EXPECT_FALSE(f.Open(dir.file("v.ls").c_str(), true));
  // Earlier messages stay.
  EXPECT_STREQ(f.GetError(), "File not found\nunsupported version of land file\n");
  Bytes b = testing::makeSquareFile({});
  const uint32_t huge = 0xFFFFFFFFu;
  // An all-ones value at byte 4 makes the section's offsets run past the file.
  std::memcpy(b.data() + 4, &huge, 4);
  testing::writeFile(dir.file("c.ls"), b);
  EXPECT_FALSE(f.Open(dir.file("c.ls").c_str(), true));
  EXPECT_NE(std::string(f.GetError()).find("section offsets outside the file"), std::string::npos);
  // A failed open leaves no records.
  EXPECT_EQ(f.getSquareCount(), 0u);
  EXPECT_EQ(f.getSquare(0), nullptr);
  // Two empty records are both counted, and both read as null.
  testing::writeFile(dir.file("e.ls"), testing::makeSquareFile({Bytes{}, Bytes{}}));
  ASSERT_TRUE(f.Open(dir.file("e.ls").c_str(), true));
  EXPECT_EQ(f.getSquareCount(), 2u);
  EXPECT_EQ(f.getSquare(0), nullptr);
}

}  // namespace
}  // namespace landscape_old

/*
 * Tests conversion of an old folder into the current surface file through
 * LandAreaFile::ConvertToNewFormat: an area file with square and region templates, plus two record
 * files. Folder writes the fixture's bytes to a temporary directory, and each test opens the area
 * before converting, since a never-opened area answers false. The first test compares the
 * converted surface's heights, triangles and segment hits against brute-force barycentric tests
 * and against the old records' own queries. The others check the stored tables, materials and
 * texture coordinates, that failures leave the output alone, and both allocation paths of the
 * Square setters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "geomesh/frame/grid.h"
#include "geomesh/landscape/surface.h"
#include "geomesh/landscape/surface_file.h"
#include "geomesh/landscape/surface_verify.h"
#include "geomesh/landscape_old/land_area_file.h"
#include "geomesh/landscape_old/testing/old_folder_fixture.h"
#include "platform/testing/temp_dir.h"

namespace landscape_old {
namespace {

using testing::AreaLayout;
using testing::Bytes;
using testing::OldFolderFixture;

// Height functions handed to the fixture. hills varies in both directions so triangle heights
// differ, slope is a plane, and flat10 is level at 10.
float hills(float x, float z) { return 100.0f + 0.01f * x + 0.02f * z + 30.0f * std::sin(x * 0.0011f) * std::cos(z * 0.0007f); }
float slope(float x, float z) { return 50.0f + 0.003f * x - 0.002f * z; }
float flat10(float, float) { return 10.0f; }
// Semantic per grid cell: cells whose i + j is a multiple of 3 are "Lake" and the rest "Field",
// which gives the converted squares two parts.
const char* mixed(intpoint, int i, int j) { return (i + j) % 3 == 0 ? "Lake" : "Field"; }

// Squares [2, 6) x [3, 6) with their own level-0 records in three cells (one of them in two
// files, the first kept), a level-1 record of (3, 4), template 1 for (5, 5), template 0 elsewhere; regions
// [1, 3) x [1, 3) with a level-3 record for (2, 2) and template 0 elsewhere.
struct Folder {
  // dir holds the written files. a and b are the records of a.ls and b.ls, written in that order.
  platform::testing::TempDir dir;
  OldFolderFixture f;
  AreaLayout area;
  std::vector<Bytes> a, b;

  Folder() {
    area.minX = 2, area.maxX = 6, area.minZ = 3, area.maxZ = 6;
    area.squareStandards.assign(12, 0);
    // squareStandards is indexed (x - minX) * 3 + (z - minZ), where 3 is the z span 6 - 3. So (5,
    // 5) is entry 11 of 12 and the only cell on template 1.
    area.squareStandards[(5 - 2) * 3 + (5 - 3)] = 1;
    // Level-0 squares side by side meet edge for edge: all of 6 x 6 quads.
    area.squareTemplates = {f.square(intpoint(0, 0), 0, 6, flat10, OldFolderFixture::all("Field")),
                            f.square(intpoint(0, 0), 0, 6, flat10, OldFolderFixture::all("Sea"))};
    area.regionTemplates = {f.region(intpoint(0, 0), 3, 2, flat10, OldFolderFixture::all("Field"))};
    a = {f.square(intpoint(3, 4), 0, 6, hills, mixed), f.square(intpoint(4, 4), 0, 6, hills, mixed),
         f.square(intpoint(3, 4), 1, 2, hills, mixed)};
    b = {f.square(intpoint(3, 4), 0, 2, flat10, mixed), f.square(intpoint(2, 5), 0, 6, slope, mixed),
         f.region(intpoint(2, 2), 3, 2, hills, mixed)};
  }
  std::string areaPath() const { return dir.file("area.dat"); }
  std::string outPath() const { return dir.file("out.srf"); }
  void write() {
    testing::writeFile(areaPath(), testing::makeAreaFile(area));
    testing::writeFile(dir.file("a.ls"), testing::makeSquareFile(a));
    testing::writeFile(dir.file("b.ls"), testing::makeSquareFile(b));
  }
};

// The triangles of a record under a local point, by plain barycentric tests.
struct BruteHit {
  std::vector<uint32_t> faces;
  float height = 0;
};

// Tests every triangle in the xz plane. d is twice the signed area; u and w are the weights of b
// and c. A point counts when u, w and u + w lie within margin of [0, 1]. A positive margin also
// takes edge points, a negative one only strictly inside points. For a = (0, 0), b = (1, 0), c =
// (0, 1) and point (0.25, 0.25): d = 1 and u = w = 0.25. Flat triangles are skipped, and height is
// the last hit's interpolated y.
BruteHit brute(const SquareRecord& r, double x, double z, double margin) {
  BruteHit hit;
  const li3V* f = r.getFaces();
  const E3::Vector* v = r.getVrts();
  for (uint32_t i = 0; i < r.faceCount; ++i) {
    const E3::Vector &a = v[f[i].a], &b = v[f[i].b], &c = v[f[i].c];
    const double d = (double(b.x) - a.x) * (double(c.z) - a.z) - (double(c.x) - a.x) * (double(b.z) - a.z);
    if (d == 0) continue;
    const double u = ((x - a.x) * (double(c.z) - a.z) - (double(c.x) - a.x) * (z - a.z)) / d;
    const double w = ((double(b.x) - a.x) * (z - a.z) - (x - a.x) * (double(b.z) - a.z)) / d;
    if (u < -margin || w < -margin || u + w > 1 + margin) continue;
    hit.faces.push_back(i);
    hit.height = static_cast<float>(a.y + u * (double(b.y) - a.y) + w * (double(c.y) - a.y));
  }
  return hit;
}

// The converted file passes the verifier, and the current surface over it answers the heights
// and triangles of a brute force over the source records' triangles.
TEST(ConvertToNewFormat, ConvertedSurfaceAnswersAsTheSourceTriangles) {
  Folder folder;
  folder.write();
  LandAreaFile area;
  FILETIME version;
  ASSERT_TRUE(area.Open(folder.areaPath().c_str(), version, true));
  ASSERT_TRUE(area.ConvertToNewFormat(folder.outPath().c_str())) << area.GetError();
  landscape::SurfaceFault fault;
  ASSERT_TRUE(landscape::VerifySurfaceFile(folder.outPath().c_str(), fault)) << fault.what << " at " << fault.offset;

  landscape::lSurface* surface = landscape::CreateLandSurface();
  surface->Init(nullptr, folder.outPath().c_str());
  intpoint lo, hi;
  surface->getSquaresBound(lo, hi);
  EXPECT_EQ(lo, intpoint(2, 3));
  EXPECT_EQ(hi, intpoint(6, 6));

  std::mt19937 rng(29);
  // World coordinates over squares x 2 to 6 and z 3 to 6, at 10000 per square from the grid
  // origin: the area's whole level-0 range.
  std::uniform_real_distribution<float> ux(2 * 10000.0f + GRID_ORIGIN_X, 6 * 10000.0f + GRID_ORIGIN_X);
  std::uniform_real_distribution<float> uz(3 * 10000.0f + GRID_ORIGIN_Z, 6 * 10000.0f + GRID_ORIGIN_Z);
  std::vector<std::pair<float, float>> points;
  for (int i = 0; i < 3000; ++i) points.emplace_back(ux(rng), uz(rng));
  // Grid lines, vertices and the corners where squares meet, at round coordinates.
  for (float x = 2 * 10000.0f + GRID_ORIGIN_X; x < 6 * 10000.0f + GRID_ORIGIN_X; x += 2500.0f / 3)
    for (float z = 3 * 10000.0f + GRID_ORIGIN_Z; z < 6 * 10000.0f + GRID_ORIGIN_Z; z += 1250.0f) points.emplace_back(x, z);
  int strict = 0;
  for (const auto& [x, z] : points) {
    E3::Vector centre;
    const intpoint cell = GetAbsoluteSquare(x, z, &centre);
    const SquareRecord* r = area.getSquare(0, cell);
    if (r == nullptr) r = area.getSquareTemplate(area.getSquareType(cell), 0);
    ASSERT_NE(r, nullptr);
    // brute and the record queries take coordinates relative to the cell centre that
    // GetAbsoluteSquare returns.
    const double lx = double(x) - centre.x, lz = double(z) - centre.z;
    // Every point must lie on some source triangle, edges included. The surface's height must
    // match the interpolated one within 2e-2.
    const BruteHit loose = brute(*r, lx, lz, 1e-4);
    ASSERT_FALSE(loose.faces.empty()) << x << ", " << z;
    const float h = surface->getHeight(x, z);
    EXPECT_NEAR(h, loose.height, 2e-2f) << x << ", " << z;
    // The old record's own queries answer as the converted square's.
    landscape::Square* converted = surface->getSquare(cell, 0);
    ASSERT_NE(converted, nullptr);
    EXPECT_EQ(r->getHeight(float(lx), float(lz)), converted->getHeight(float(lx), float(lz)));
    EXPECT_EQ(r->findTrg(float(lx), float(lz)), converted->findTrg(float(lx), float(lz)));
    // Face ids are compared only where exactly one triangle holds the point strictly inside, since
    // on a shared edge either neighbour is a right answer. strict counts these points and must
    // pass 2000, so the check is not vacuous.
    const BruteHit tight = brute(*r, lx, lz, -1e-4);
    if (tight.faces.size() != 1) continue;
    ++strict;
    uint32_t face = 0;
    intpoint square;
    surface->getFaceId(x, z, face, square);
    EXPECT_EQ(square, cell);
    EXPECT_EQ(face, tight.faces[0]) << x << ", " << z;
  }
  EXPECT_GT(strict, 2000);

  // Segments inside one square: the old record's walk and the converted square's meet the
  // ground at the same triangle and point.
  std::uniform_real_distribution<float> local(-5000, 5000), lift(-50, 250);
  const intpoint cells[] = {intpoint(3, 4), intpoint(4, 4), intpoint(2, 5)};
  for (int i = 0; i < 600; ++i) {
    const intpoint cell = cells[i % 3];
    const SquareRecord* r = area.getSquare(0, cell);
    landscape::Square* converted = surface->getSquare(cell, 0);
    // p0 starts 50 to 350 high and p1 ends -150 to 150 high, so segments range from misses to
    // crossings.
    const E3::Vector p0(local(rng), 100 + lift(rng), local(rng)), p1(local(rng), 100 - lift(rng), local(rng));
    // Both walks start from the same faceref, built from the record's start triangle. Each updates
    // its own copy, so comparing a and b compares the triangles they end on.
    faceref a(0, static_cast<uint16_t>(r->startFace)), b = a;
    E3::Vector ha, hb;
    const bool hitA = r->segmentSquareIntersect(p0, p1, a, &ha);
    const bool hitB = converted->segmentSquareIntersect(p0, p1, b, &hb);
    ASSERT_EQ(hitA, hitB) << i;
    EXPECT_EQ(a, b) << i;
    if (hitA) {
      EXPECT_EQ(ha, hb) << i;
    }
  }
  surface->Release();
}

TEST(ConvertToNewFormat, TablesMaterialsAndTextureCoordinates) {
  Folder folder;
  // Texture coordinate (0.25, 0.75) on vertex 0 of (3, 4).
  Bytes& rec = folder.a[0];
  // The record's bytes are edited in place before writing. The converter flips v, so 0.75 comes
  // back as 0.25.
  auto* r = reinterpret_cast<SquareRecord*>(rec.data());
  r->getTVerts()[0] = ltv2V{0.25f, 0.75f};
  folder.write();
  LandAreaFile area;
  FILETIME version;
  ASSERT_TRUE(area.Open(folder.areaPath().c_str(), version, true));
  ASSERT_TRUE(area.ConvertToNewFormat(folder.outPath().c_str())) << area.GetError();
  misc::mmf file;
  FILETIME t;
  landscape::lSurfaceFile* h = landscape::lSurfaceFile::Open(folder.outPath().c_str(), file, t);
  ASSERT_NE(h, nullptr);
  // Two square levels and the region level, which sits at index 2 with scale 1.
  ASSERT_EQ(h->levels.count(), 3);
  ASSERT_EQ(h->heights.count(), 7);
  // One off-side square per templated level: [0] for square template 0 at level 0, and [1] for
  // region template 0.
  ASSERT_EQ(h->offsideSquares.count(), 2);
  EXPECT_EQ(h->levels[2].scale, 1);
  // Every level-0 cell has a square; level 1 only where a record is.
  for (int x = 2; x < 6; ++x)
    for (int z = 3; z < 6; ++z) {
      SCOPED_TRACE(x * 100 + z);
      EXPECT_NE(h->getSquare(intpoint(x, z), 0), nullptr);
      EXPECT_EQ(h->getSquare(intpoint(x, z), 1) != nullptr, x == 3 && z == 4);
    }
  // Template cells share one stored square with the off-side square of level 0.
  EXPECT_EQ(h->getSquare(intpoint(2, 3), 0), h->offsideSquares[0].get());
  EXPECT_EQ(h->getSquare(intpoint(5, 4), 0), h->offsideSquares[0].get());
  EXPECT_NE(h->getSquare(intpoint(5, 5), 0), h->offsideSquares[0].get());
  EXPECT_EQ(h->getSquare(intpoint(1, 1), 2), h->offsideSquares[1].get());
  ASSERT_NE(h->getSquare(intpoint(2, 2), 2), nullptr);
  EXPECT_NE(h->getSquare(intpoint(2, 2), 2), h->offsideSquares[1].get());

  landscape::Square* s = h->getSquare(intpoint(3, 4), 0);
  EXPECT_EQ(s->getTVerts()[0], (ltv2V{0.25f, 0.25f}));
  // 72 faces are 6 x 6 quads of two triangles each. The two parts are Field and Lake, from mixed.
  EXPECT_EQ(s->getNumFaces(), 72);
  ASSERT_EQ(s->getNumParts(), 2);
  // mat and sem are fixed-size fields, read only up to their size.
  auto matName = [](landscape::Square* sq, int p) {
    const material::Material* m = sq->getPart(p)->material.get();
    return std::string(m->mat, strnlen(m->mat, sizeof m->mat)) + "/" + std::string(m->sem, strnlen(m->sem, sizeof m->sem));
  };
  EXPECT_EQ(matName(s, 0), "Surface&Noise/Field");
  EXPECT_EQ(matName(s, 1), "Surface/Lake");
  const material::Material* m = s->getPart(1)->material.get();
  ASSERT_EQ(m->params.count(), 1);
  EXPECT_EQ(m->params[0].type, 1);
  EXPECT_EQ(std::string(m->params[0].text, strnlen(m->params[0].text, 32)), "Lake");
  // Coarser levels take Surface1 and Surface2 whatever the semantic. (5, 5)'s Sea template gives
  // plain Surface.
  EXPECT_EQ(matName(h->getSquare(intpoint(3, 4), 1), 1), "Surface1/Lake");
  EXPECT_EQ(matName(h->getSquare(intpoint(2, 2), 2), 1), "Surface2/Lake");
  EXPECT_EQ(matName(h->getSquare(intpoint(5, 5), 0), 0), "Surface/Sea");
  // Level 0: types are the part numbers and the source normals the normals.
  ASSERT_EQ(s->types.count(), 72);
  for (int f = 0; f < 72; ++f) {
    // Part 0 holds the faces before part 1's first face, so each face's type is 0 or 1 by that
    // boundary.
    const int p = f >= s->parts[1].firstFace ? 1 : 0;
    EXPECT_EQ(s->types[f], static_cast<uint32_t>(p));
  }
  ASSERT_EQ(s->sourceNorms.count(), s->norms.count());
  EXPECT_EQ(std::memcmp(s->getSourceNorms(), s->getNorms(), sizeof(E3::Vector) * s->norms.count()), 0);
  EXPECT_NE(s->startFace, landscape::kNoTriangle);
  EXPECT_TRUE(s->isInTrg(0, 0, s->startFace));
  // Other levels get no neighbour table, types or start triangle.
  landscape::Square* s1 = h->getSquare(intpoint(3, 4), 1);
  EXPECT_TRUE(s1->neighbours.empty());
  EXPECT_TRUE(s1->types.empty());
  // startFace keeps the 0 the constructor sets first, since findTrg runs only at level 0.
  EXPECT_EQ(s1->startFace, 0u);
  // Heights: the highest square top per cell.
  EXPECT_EQ(h->getSquareHeigth(intpoint(2, 3), 0), 10.0f);
}

// A raw record of nv vertices on the cell's corners and no triangles, or one triangle.
Bytes rawRecord(intpoint pos, uint32_t nv, bool triangle) {
  SquareRecord r{};
  r.pos = pos;
  r.size = SquareRecord::kSquareSize;
  r.vertexCount = nv;
  r.faceCount = triangle ? 1 : 0;
  Bytes b(sizeof r, 0);
  std::vector<E3::Vector> v(nv, E3::Vector(0, 0, 0));
  for (uint32_t i = 0; i < nv; ++i) v[i] = E3::Vector(float(i % 100), 1, float(i / 100));
  const li3V face{0, 1, 100};
  r.faces = testing::detail::append(b, &face, 1);
  r.verts = testing::detail::append(b, v.data(), v.size());
  r.norms = testing::detail::append(b, v.data(), v.size());
  std::vector<ltv2V> tv(nv, ltv2V{0, 0});
  r.tverts = testing::detail::append(b, tv.data(), tv.size());
  std::memcpy(b.data(), &r, sizeof r);
  return b;
}

// On any failure nothing is written, the answer is false and every reason is given.
TEST(ConvertToNewFormat, FailuresWriteNothing) {
  Folder folder;
  // 32769 vertices is one past the 32768 limit the message reports, so the constructor throws.
  folder.b.push_back(rawRecord(intpoint(4, 5), 32769, false));
  folder.b.push_back(rawRecord(intpoint(5, 3), 200, true));  // an open triangle inside the cell
  folder.write();
  {
    // A 3-byte file stands at the output path; its size afterwards shows nothing was written over
    // it.
    std::ofstream old(folder.outPath());
    old << "old";
  }
  LandAreaFile area;
  FILETIME version;
  ASSERT_TRUE(area.Open(folder.areaPath().c_str(), version, true)) << area.GetError();
  EXPECT_FALSE(area.ConvertToNewFormat(folder.outPath().c_str()));
  const std::string error = area.GetError();
  // Both failures appear in one message, so conversion goes on after the first one.
  EXPECT_NE(error.find("conversion: square (4, 5) level 0: square (4, 5) level 0: 32769 vertices, more than 32768\n"),
            std::string::npos) << error;
  EXPECT_NE(error.find("conversion: square (5, 3) level 0: "), std::string::npos) << error;
  EXPECT_EQ(std::filesystem::file_size(folder.outPath()), 3u);
}

TEST(ConvertToNewFormat, MissingTemplateZeroAnswersFalse) {
  struct Case {
    const char* name;
    bool square, region;
    const char* message;
  };
  // Each case removes one template list. The message must name it, and no output file may appear.
  const Case cases[] = {{"no square template", false, true, "conversion: no square template 0\n"},
                        {"no region template", true, false, "conversion: no region template 0\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folder folder;
    if (!c.square) folder.area.squareTemplates.clear();
    if (!c.region) folder.area.regionTemplates.clear();
    folder.write();
    LandAreaFile area;
    FILETIME version;
    ASSERT_TRUE(area.Open(folder.areaPath().c_str(), version, true));
    EXPECT_FALSE(area.ConvertToNewFormat(folder.outPath().c_str()));
    EXPECT_NE(std::string(area.GetError()).find(c.message), std::string::npos) << area.GetError();
    EXPECT_FALSE(std::filesystem::exists(folder.outPath()));
  }
  // An area that was never opened answers false too.
  LandAreaFile closed;
  EXPECT_FALSE(closed.ConvertToNewFormat(Folder().outPath().c_str()));
}

TEST(ConvertToNewFormat, SettersTakeTheirArrays) {
  OldFolderFixture f;
  landscape::Square* s = f.surfaces().build(intpoint(0, 0), 0, 2, flat10, mixed);
  misc::mmf_write& image = f.surfaces().scratch();
  std::vector<uint32_t> types(20, 7);
  s->setFaceTypes(types.data(), 20, &image);  // a new array in the image
  ASSERT_EQ(s->types.count(), 20);
  EXPECT_EQ(s->types[19], 7u);
  types.assign(20, 3);
  s->setFaceTypes(types.data(), 5, nullptr);  // over the existing elements
  EXPECT_EQ(s->types[4], 3u);
  // Element 5 keeps the 7 from the first call, since without an image only the first count
  // elements are written.
  EXPECT_EQ(s->types[5], 7u);
  EXPECT_THROW(s->setFaceTypes(types.data(), 21, nullptr), misc::error);  // past a shorter array
  std::vector<E3::Vector> norms(s->norms.count() + 1, E3::Vector(0, 1, 0));
  // The square's source normals are shorter than this array, so without an image the call throws.
  // With an image, a new full-size array replaces them.
  EXPECT_THROW(s->setSourceNorms(norms.data(), static_cast<int>(norms.size()), nullptr), misc::error);
  s->setSourceNorms(norms.data(), static_cast<int>(norms.size()), &image);
  EXPECT_EQ(s->sourceNorms.count(), static_cast<int>(norms.size()));
  std::vector<landscape::FaceNeighbour> links(s->faces.count());
  s->setFaceNeighbours(links.data(), static_cast<int>(links.size()), nullptr);
  EXPECT_EQ(s->neighbours[0], landscape::FaceNeighbour());

  // An anonymous struct laid out as a count followed by faces, read by the setter through
  // LandSideBoundFaces.
  struct {
    uint32_t count = 2;
    uint32_t faces[2] = {5, 6};
  } list;
  auto* side = reinterpret_cast<LandSideBoundFaces*>(&list);
  s->setSideBounds(2, side, &image);
  ASSERT_EQ(s->boundFaces[2].count(), 2);
  EXPECT_EQ(s->boundFaces[2][1], 6u);
  EXPECT_THROW(s->setSideBounds(4, side, &image), misc::error);
  list.count = 3;
  // Three elements no longer fit the two-element array and no image is given, so this throws.
  EXPECT_THROW(s->setSideBounds(2, side, nullptr), misc::error);
  // A square without an array gets one in ordinary memory.
  landscape::Square* t = f.surfaces().build(intpoint(0, 0), 1, 2, flat10, mixed);
  ASSERT_TRUE(t->types.empty());
  t->setFaceTypes(types.data(), 4, nullptr);
  EXPECT_EQ(t->types.count(), 4);
  // The array was allocated with no image, so it is freed from the heap here.
  t->types.freeHeap();
}

}  // namespace
}  // namespace landscape_old

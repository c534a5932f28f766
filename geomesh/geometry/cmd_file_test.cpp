/*
 * Tests lCmdFile and lCmdFileHeader against images that CmdFileWriter writes byte by byte in the
 * outside tool's layout. A fixture writes each image to a temporary directory. Its standard image
 * has two textures and four objects, one without a shape list and one with an empty list. The
 * cases cover lookup that ignores case, files that add up, unaligned shape lists, and damaged
 * files with their exact error text. They also cover a shape list shared by many objects, which
 * must be checked only once.
 */
#include "geomesh/geometry/cmd_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "misc/mmf.h"
#include "misc/verify.h"
#include "platform/testing/temp_dir.h"

namespace {

// Writes a command file byte by byte, laid out as the outside tool does: the header, the texture
// names, the object records, then per object its shape list followed by its shape records (8
// bytes each, "S<object><shape>"). References are self-relative offsets.
struct CmdFileWriter {
  // An object record and the length of its shape list.
  struct Object {
    std::string name;
    int shapes;  // -1: the record has no shape list
  };
  // Matches lCmdFileHeader::kVersion, so an unchanged writer's image opens.
  int32_t version = 2;
  std::vector<std::string> textures;
  std::vector<Object> objects;
  bool misalign = false;  // one byte before the first shape list

  // Where the parts went, for tests that damage them.
  size_t objectsAt = 0;
  // The offset of each object's shape list; 0 for objects without one.
  std::vector<size_t> shapeListAt;

  // Each offset field holds the target minus the field's own position. With two textures the table
  // starts at 28, so field 20 holds 8; the object table then starts at 92 and field 24 holds 68.
  std::vector<uint8_t> bytes() {
    std::vector<uint8_t> b(28, 0);
    put(b, 0, version);
    put(b, 12, static_cast<int32_t>(objects.size()));
    put(b, 16, static_cast<int32_t>(textures.size()));
    // An empty table leaves its field at 0, a null reference.
    if (!textures.empty()) put(b, 20, static_cast<int32_t>(b.size() - 20));
    for (const std::string& t : textures) name(b, t);
    objectsAt = b.size();
    if (!objects.empty()) put(b, 24, static_cast<int32_t>(objectsAt - 24));
    for (const Object& o : objects) {
      name(b, o.name);
      // The shape reference stays 0 (null) until its list is written below.
      b.resize(b.size() + 4, 0);
    }
    if (misalign) b.push_back(0xEE);
    shapeListAt.assign(objects.size(), 0);
    for (size_t i = 0; i < objects.size(); ++i) {
      if (objects[i].shapes < 0) continue;
      // Each object record is 36 bytes, with its reference at byte 32.
      const size_t list = b.size(), field = objectsAt + 36 * i + 32;
      shapeListAt[i] = list;
      put(b, field, static_cast<int32_t>(list - field));
      const int n = objects[i].shapes;
      // Example: Tree's list at L holds its count at L and references at L+4 and L+8, so the
      // vector grows to L+12 before the first shape.
      b.resize(list + 4 + 4 * static_cast<size_t>(n), 0);
      put(b, list, n);
      for (int k = 0; k < n; ++k) {
        const size_t ref = list + 4 + 4 * static_cast<size_t>(k);
        // The reference points at the current end, where its 8-byte shape is appended next. For
        // Tree that is 8 for the first shape and 12 for the second, at L+20.
        put(b, ref, static_cast<int32_t>(b.size() - ref));
        // A shape's bytes read S, the object digit and the shape digit, then zeros; shapeText
        // compares the first three.
        const char shape[8] = {'S', static_cast<char>('0' + i), static_cast<char>('0' + k)};
        b.insert(b.end(), shape, shape + 8);
      }
    }
    return b;
  }

  // Little-endian, as the header's static_assert requires.
  static void put(std::vector<uint8_t>& b, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i)
      b[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
  }
  static void name(std::vector<uint8_t>& b, const std::string& s) {
    const size_t at = b.size();
    b.resize(at + 32, 0);
    // Longer names are cut at 32 bytes and get no terminator.
    std::memcpy(b.data() + at, s.data(), std::min<size_t>(s.size(), 32));
  }
};

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct CmdFileTest : ::testing::Test {
  platform::testing::TempDir dir;
  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = dir.file(name);
    writeFile(path, bytes);
    return path;
  }
  static CmdFileWriter standard() {
    CmdFileWriter w;
    w.textures = {"grass.dds", "road.tga"};
    // Lamp (-1) has no shape list and Bush has an empty one. Tree's list starts at 236 and the
    // image ends at 284 bytes.
    w.objects = {{"Tree", 2}, {"house", 1}, {"Lamp", -1}, {"Bush", 0}};
    return w;
  }
};

std::string shapeText(const lCmdFileHeader::Shape* s) {
  return s == nullptr ? "" : std::string(reinterpret_cast<const char*>(s), 3);
}

TEST_F(CmdFileTest, FindsObjectsWhateverTheCase) {
  CmdFileWriter w = standard();
  const std::string path = write("a.cmd", w.bytes());
  lCmdFile file;
  ASSERT_TRUE(file.Open(path.c_str()));
  // A successful Open adds no error text.
  EXPECT_STREQ(file.GetError(), "");

  // Lamp has no shape list: it is not named.
  ASSERT_EQ(file.GetObjectCount(), 3);
  // Names come back in order with case ignored, but spelled as in the file.
  EXPECT_STREQ(file.GetObjectA(0), "Bush");
  EXPECT_STREQ(file.GetObjectA(1), "house");
  EXPECT_STREQ(file.GetObjectA(2), "Tree");
  EXPECT_EQ(file.GetObjectA(3), nullptr);
  EXPECT_EQ(file.GetObjectA(-1), nullptr);

  lCmdFileHeader::ObjectShape* tree = file.GetObjectA("Tree");
  ASSERT_NE(tree, nullptr);
  for (const char* n : {"tree", "TREE", "tReE"}) EXPECT_EQ(file.GetObjectA(n), tree) << n;
  EXPECT_EQ(file.GetObjectA("Lamp"), nullptr);
  // A prefix is not a match.
  EXPECT_EQ(file.GetObjectA("Tre"), nullptr);
  EXPECT_EQ(file.GetObjectA(static_cast<const char*>(nullptr)), nullptr);
  EXPECT_EQ(tree->count, 2u);
  EXPECT_EQ(shapeText(tree->getShape(0)), "S00");
  EXPECT_EQ(shapeText(tree->getShape(1)), "S01");
  EXPECT_EQ(tree->getShape(2), nullptr);
  EXPECT_EQ(shapeText(file.GetObjectA("HOUSE")->getShape(0)), "S10");
  EXPECT_EQ(file.GetObjectA("bush")->count, 0u);
  EXPECT_EQ(file.GetObjectA("bush")->getShape(0), nullptr);

  EXPECT_EQ(file.getTextureCount(), 2);
  EXPECT_STREQ(file.getTexture(1), "road.tga");
  EXPECT_EQ(file.getTexture(2), nullptr);

  // The header's own lookup by record.
  misc::mmf m(path.c_str());
  // A second mapping reads the header directly, without lCmdFile.
  lCmdFileHeader* h = nullptr;
  m.get(0, h);
  char* name = nullptr;
  EXPECT_EQ(h->getObjectShape(0, name)->count, 2u);
  EXPECT_STREQ(name, "Tree");
  char* kept = name;
  // Lamp has no shape, so name keeps the Tree record's name.
  EXPECT_EQ(h->getObjectShape(2, name), nullptr);  // Lamp
  EXPECT_EQ(name, kept);
  EXPECT_EQ(h->getObjectShape(4, name), nullptr);
  EXPECT_EQ(name, kept);

  file.Close();
  EXPECT_EQ(file.GetObjectCount(), 0);
  EXPECT_EQ(file.getTextureCount(), 0);
}

TEST_F(CmdFileTest, FilesAccumulateAndLaterNamesReplaceEarlierOnes) {
  CmdFileWriter a;
  a.objects = {{"Tree", 1}, {"Pine", 1}, {"PINE", 2}};
  CmdFileWriter b;
  b.textures = {"bark.dds"};
  b.objects = {{"TREE", 3}, {"Rock", 1}};
  lCmdFile file;
  ASSERT_TRUE(file.Open(write("a.cmd", a.bytes()).c_str()));
  // PINE comes later in the same file, so it replaced Pine.
  EXPECT_EQ(file.GetObjectA("pine")->count, 2u);
  EXPECT_EQ(file.getTextureCount(), 0);
  ASSERT_TRUE(file.Open(write("b.cmd", b.bytes()).c_str()));
  EXPECT_EQ(file.GetObjectCount(), 3);
  EXPECT_EQ(file.GetObjectA("tree")->count, 3u);
  EXPECT_EQ(file.GetObjectA("Pine")->count, 2u);  // the first file stays mapped
  EXPECT_STREQ(file.getTexture(0), "bark.dds");

  // A failed Open closes everything.
  EXPECT_FALSE(file.Open(dir.file("missing.cmd").c_str()));
  // The earlier, good files are dropped too.
  EXPECT_EQ(file.GetObjectCount(), 0);
  EXPECT_EQ(file.GetObjectA("Rock"), nullptr);
  EXPECT_EQ(file.getTextureCount(), 0);
  EXPECT_STREQ(file.GetError(), "File not found\n");
}

TEST_F(CmdFileTest, ShapeListsNeedNoAlignment) {
  CmdFileWriter w = standard();
  w.misalign = true;
  std::vector<uint8_t> bytes = w.bytes();
  // The extra byte puts Tree's list at 237, which is not a multiple of 4.
  ASSERT_NE(w.shapeListAt[0] % 4, 0u);
  lCmdFile file;
  ASSERT_TRUE(file.Open(write("odd.cmd", bytes).c_str()));
  EXPECT_EQ(file.GetObjectA("tree")->count, 2u);
  EXPECT_EQ(shapeText(file.GetObjectA("tree")->getShape(1)), "S01");
}

TEST_F(CmdFileTest, BadFilesAreReportedAndLeaveTheObjectEmpty) {
  CmdFileWriter w = standard();
  const std::vector<uint8_t> good = w.bytes();
  const size_t tree = w.shapeListAt[0];
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* text;
  };
  // A copy of the good image with one 32-bit field replaced.
  auto with = [&](size_t at, int32_t v) {
    std::vector<uint8_t> b = good;
    CmdFileWriter::put(b, at, v);
    return b;
  };
  // The short header's text names no part, so it does not come from Check. Cutting 12 bytes ends
  // the image at 272, inside house's list. Its one shape at 272 then lies outside, so Check
  // returns "shapes" before it reaches Bush.
  const Case kCases[] = {
      {"empty file", {}, "File not found"},
      {"version 3", with(0, 3), "Unsupported version"},
      {"version 1", with(0, 1), "Unsupported version"},
      {"short header", std::vector<uint8_t>(good.begin(), good.begin() + 27),
       "try outside file access"},
      {"too many textures", with(16, 1000), "try outside file access on reading textures"},
      {"negative texture count", with(16, -1), "try outside file access on reading textures"},
      {"textures before the file", with(20, -4000), "try outside file access on reading textures"},
      {"too many objects", with(12, 1000), "try outside file access on reading objects"},
      {"objects missing", with(24, 0), "try outside file access on reading objects"},
      {"shape list outside", with(w.objectsAt + 32, 1 << 20),
       "try outside file access on reading object shapes"},
      {"shape count too large", with(tree, 0x40000000),
       "try outside file access on reading object shapes"},
      {"shape outside", with(tree + 4, -100000), "try outside file access on reading shapes"},
      {"cut in the shapes", std::vector<uint8_t>(good.begin(), good.end() - 12),
       "try outside file access on reading shapes"},
  };
  lCmdFile file;
  std::string errors;
  // Each case first opens the good file and then fails on the bad one, which must close both.
  // Nothing clears the error text, so it keeps every earlier line.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(file.Open(write("good.cmd", good).c_str()));
    EXPECT_FALSE(file.Open(write("bad.cmd", c.bytes).c_str()));
    errors += std::string(c.text) + "\n";
    EXPECT_EQ(file.GetError(), errors);
    EXPECT_EQ(file.GetObjectCount(), 0);
    EXPECT_EQ(file.getTextureCount(), 0);
  }
  // A null path fails like a missing file.
  EXPECT_FALSE(file.Open(nullptr));
}

TEST_F(CmdFileTest, ShapeListsThatManyObjectsNameAreCheckedOnce) {
  // Every object names the first object's list: the work of the check grows with the file,
  // not with objects times list length.
  const int kObjects = 2000, kShapes = 2000;
  CmdFileWriter w;
  w.objects.push_back({"first", kShapes});
  for (int i = 1; i < kObjects; ++i) w.objects.push_back({"o" + std::to_string(i), -1});
  std::vector<uint8_t> b = w.bytes();
  // Objects 1 to 1999 get a reference to the first object's list, so every object names the same
  // 2000 references.
  for (int i = 1; i < kObjects; ++i) {
    const size_t field = w.objectsAt + 36 * static_cast<size_t>(i) + 32;
    CmdFileWriter::put(b, field, static_cast<int32_t>(w.shapeListAt[0] - field));
  }
  const auto* h = reinterpret_cast<const lCmdFileHeader*>(b.data());
  {
    misc::verifier v(b.data(), b.size());
    EXPECT_EQ(lCmdFileHeader::Check(*h, v), nullptr);
    // Checking the list once per object would take 2000 times 2000 reference checks; the bound
    // allows about 8 checks per object and per shape.
    EXPECT_LT(v.checks(), 8u * (kObjects + kShapes));
  }
  lCmdFile file;
  ASSERT_TRUE(file.Open(write("shared.cmd", b).c_str()));
  EXPECT_EQ(file.GetObjectCount(), kObjects);
  EXPECT_EQ(file.GetObjectA("o1999"), file.GetObjectA("FIRST"));

  // A bad reference at the end of the shared list is still found.
  const size_t last = w.shapeListAt[0] + 4 + 4 * (kShapes - 1);
  // The reference then targets last + (-last - 1) = -1, one byte before the image.
  CmdFileWriter::put(b, last, -static_cast<int32_t>(last) - 1);
  {
    misc::verifier v(b.data(), b.size());
    EXPECT_STREQ(lCmdFileHeader::Check(*h, v), "shapes");
  }
  EXPECT_FALSE(file.Open(write("bad.cmd", b).c_str()));
  // The earlier successful Open added no text, so only this line is present.
  EXPECT_STREQ(file.GetError(), "try outside file access on reading shapes\n");
}

}  // namespace

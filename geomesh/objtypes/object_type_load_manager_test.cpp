/*
 * Tests the manager end to end on folders of ".sht" files in a temporary directory. It covers
 * parsing versus reading the cache, default fields and name folding, index order, duplicate and
 * non-standard tables, text errors, cache staleness by file times, damaged caches, running with no
 * persistors manager, and positions. Each test gets a fresh persistors manager and a recording
 * message hook from the fixture. Held releases each manager at the end of its scope, and many
 * tests open twice, expecting the second open to come from the cache the first wrote.
 */
#include "geomesh/objtypes/object_type_load_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "corvane/serial/persistors_manager.h"
#include "corvane/serial/storage_serializer.h"
#include "geomesh/frame/find_files.h"
#include "geomesh/frame/terra_positioning.h"
#include "geomesh/objtypes/object_type_load_manager_impl.h"
#include "geomesh/objtypes/testing/plane_surface.h"
#include "geomesh/objtypes/testing/table_folder.h"
#include "platform/testing/temp_dir.h"

namespace {

using objtypes::testing::PlaneSurface;
using objtypes::testing::writeText;
using platform::testing::TempDir;
using Velmora::Common::Persistor;
using Velmora::Common::PersistorsManager;
using Velmora::Common::StorageSerializer;

// One shadow "s0" with its three pairs of wings; most tests need a shapes file that parses.
const std::string kShapes = "s0 { wings0 = {\"a\", \"b\"}; wings1 = {\"c\", \"d\"}; wings2 = {\"e\", \"f\"}; }\r\n";

struct HookCall {
  std::string text, caption;
};
// Shared across tests; SetUp clears it.
std::vector<HookCall> hookCalls;
void recordHook(const char* text, const char* caption) { hookCalls.push_back({text, caption}); }

// Releases a manager at the end of a scope.
struct Held {
  explicit Held(ObjectTypeLoadManager* m) : m(m) {}
  ~Held() {
    if (m != nullptr) m->Release();
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  // The cast is valid because CreateObjectTypeLoadManager builds an ObjectTypeLoadManagerImpl; it
  // reaches the accessors the interface lacks.
  ObjectTypeLoadManagerImpl* operator->() const { return static_cast<ObjectTypeLoadManagerImpl*>(m); }
  ObjectTypeLoadManager* m;
};

std::string errorOf(const Held& h) {
  const char* e = h->GetError();
  return e != nullptr ? e : "";
}

class ObjectTypes : public ::testing::Test {
 protected:
  void SetUp() override {
    // A manager with no search paths; NoCachePathAndNoPersistorsManager takes it away for a while.
    globalPersistorsManager = new PersistorsManager(std::vector<std::string>{});
    globalPersistorsManager->AddRef();
    hookCalls.clear();
    // The previous hook is kept so TearDown can put it back for later tests.
    previous_ = SetObjectTypeMessageHook(&recordHook);
  }
  void TearDown() override {
    SetObjectTypeMessageHook(previous_);
    globalPersistorsManager->Release();
    globalPersistorsManager = nullptr;
  }
  void write(const std::string& name, const std::string& text) { writeText(dir.file(name), text); }
  // withCache false passes a null cache path, so the manager neither reads nor writes a cache.
  ObjectTypeLoadManager* open(bool withCache = true, landscape_old::lSurface* surface = nullptr) {
    return CreateObjectTypeLoadManager(surface, dir.path().c_str(), "shapes.sht",
                                       withCache ? cache().c_str() : nullptr);
  }
  std::string cache() const { return dir.file("cache.bin"); }
  // Moves a file's time on, as an edit does.
  void touch(const std::string& name, int seconds) {
    const std::string path = dir.file(name);
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(seconds));
  }
  // The same sums the constructor computes, for writing cache heads that match the folder.
  TimeSums sums() const {
    FoundFiles files;
    FindFilesByExtension(dir.path().c_str(), "sht", files);
    TimeSums s;
    for (const auto& [name, file] : files) s.add(file.time);
    return s;
  }

  TempDir dir;
  ObjectTypeMessageHook previous_ = nullptr;
};

TEST_F(ObjectTypes, ParsedTablesGoThroughTheCacheUnchanged) {
  objtypes::testing::writeSampleFolder(dir.path(), 20);
  Held parsed(open());
  // The first open parses and writes the cache, and the temporary ".new" file must be gone
  // afterwards.
  EXPECT_EQ(errorOf(parsed), "");
  EXPECT_FALSE(parsed->fromCache());
  ASSERT_TRUE(std::filesystem::exists(cache()));
  EXPECT_FALSE(std::filesystem::exists(cache() + ".new"));
  ASSERT_EQ(parsed->tables().size(), 2u);
  ASSERT_EQ(parsed->shadows().size(), 2u);

  Held cached(open());
  EXPECT_EQ(errorOf(cached), "");
  EXPECT_TRUE(cached->fromCache());
  EXPECT_EQ(cached->shadows(), parsed->shadows());
  EXPECT_EQ(cached->tables(), parsed->tables());
  for (const char* name : {"Type0", "type19", "TYPE39"}) EXPECT_STREQ(cached->getFile(name), parsed->getFile(name));
  EXPECT_STREQ(cached->getFile("Type7"), "shapes/type7.sh");
}

TEST_F(ObjectTypes, FieldsDefaultsAndNames) {
  write("shapes.sht", kShapes);
  write("t.sht",
        "TreesTable {\r\n"
        "  default { life = 5; vis = 2; shadow = \"S0\"; load = {1, 1}; fire = {7, 8}; classname = \"Tree\"; }\r\n"
        "  a { file = \"Oak.SH\"; }\r\n"
        "  b { name = \"Birch\"; file = \"B.sh\"; life = 6; vis = 0.25; desrt = \"Stump.SH\"; load = {0}; fire = {1}; }\r\n"
        "  c { name = \"Pine\"; load = {0, 1, 1}; fire = {3, 4, 5}; username = \"Big Pine\"; index = 9; positioning = \"by_xz\"; }\r\n"
        "  d { life = 1; }\r\n"  // no name, no file: not stored
        "}\r\n");
  // No cache, so every field below comes from the text.
  Held m(open(false));
  ASSERT_EQ(errorOf(m), "");
  const TypeMap& t = m->tables().at("TreesTable");
  // Entry d has neither name nor file, so three of the four are stored.
  ASSERT_EQ(t.size(), 3u);
  ObjectTypeDecl oak;
  oak.name = "Oak.SH";  // the file as written
  // file and shadow are stored lower-cased ("Oak.SH" becomes "oak.sh", "S0" becomes "s0"); life,
  // vis, load, fire and classname come from default.
  oak.file = "oak.sh";
  oak.life = 5;
  oak.vis = 2;
  oak.shadow = "s0";
  oak.load = {true, true};
  oak.fire = {7, 8};
  oak.classname = "Tree";
  EXPECT_EQ(t.at("Oak.SH"), oak);

  ObjectTypeDecl birch = oak;  // fewer than two values keep the defaults
  birch.name = "Birch";
  birch.file = "b.sh";
  birch.life = 6;
  birch.vis = 0.25f;
  birch.desrt = "stump.sh";
  EXPECT_EQ(t.at("Birch"), birch);

  ObjectTypeDecl pine = oak;
  pine.name = "Pine";
  pine.file = "";  // the default's file is empty
  // load = {0, 1, 1} and fire = {3, 4, 5} keep only their first two values.
  pine.load = {false, true};
  pine.fire = {3, 4};
  pine.username = "Big Pine";
  pine.index = 9;
  pine.positioning = "by_xz";
  EXPECT_EQ(t.at("Pine"), pine);

  EXPECT_STREQ(m->getFile("oak.sh"), "oak.sh");
  EXPECT_STREQ(m->getFile("OAK.SH"), "oak.sh");
  // A known type with an empty file gives an empty string, not null; null is for unknown names.
  EXPECT_STREQ(m->getFile("pine"), "");
  EXPECT_EQ(m->getFile("Elm"), nullptr);
  EXPECT_EQ(m->getFile(nullptr), nullptr);
  EXPECT_EQ(m->shadows().at("s0").wings, (std::array<std::string, 6>{"a", "b", "c", "d", "e", "f"}));
}

TEST_F(ObjectTypes, NamesOfAnyLengthAndCase) {
  write("shapes.sht", kShapes);
  // Names of 63, 64 and 300 letters, the longer two in mixed case.
  const std::string n63(63, 'x'), n64 = "Long" + std::string(60, 'Y'), n300 = "Very" + std::string(296, 'Z');
  write("t.sht", "treestable {\r\n  a { name = \"" + n63 + "\"; file = \"a.sh\"; }\r\n  b { name = \"" + n64 +
                     "\"; file = \"b.sh\"; }\r\n  c { name = \"" + n300 + "\"; file = \"c.sh\"; }\r\n}\r\n");
  Held m(open());
  ASSERT_EQ(errorOf(m), "");  // the standard names ignore case too
  struct Case {
    std::string name;
    const char* file;
  };
  const Case kCases[] = {{n63, "a.sh"}, {n64, "b.sh"}, {n300, "c.sh"}, {toLowerAscii(n300), "c.sh"},
                         {n300 + "z", nullptr}, {n300.substr(0, 63), nullptr}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name.size());
    if (c.file == nullptr)
      EXPECT_EQ(m->getFile(c.name.c_str()), nullptr);
    else
      EXPECT_STREQ(m->getFile(c.name.c_str()), c.file);
  }
  // The second open reads the cache, which must keep the 300-letter name whole.
  Held again(open());
  EXPECT_TRUE(again->fromCache());
  EXPECT_STREQ(again->getFile(n300.c_str()), "c.sh");
}

TEST_F(ObjectTypes, ALaterTableInNameOrderWinsTheIndex) {
  write("shapes.sht", kShapes);
  write("a.sht", "TreesTable { t { name = \"Same\"; file = \"trees.sh\"; } }\r\n");
  write("b.sht", "BombTable { t { name = \"same\"; file = \"bomb.sh\"; } }\r\n");
  Held m(open(false));
  ASSERT_EQ(errorOf(m), "");
  // Both tables declare one name in different case; the index keeps one entry for it.
  EXPECT_EQ(m->tables().size(), 2u);
  EXPECT_STREQ(m->getFile("SAME"), "trees.sh");  // "BombTable" < "TreesTable"
}

TEST_F(ObjectTypes, ADuplicateCallsTheHookAndIndexesNothing) {
  write("shapes.sht", kShapes);
  write("t.sht",
        "TreesTable {\r\n  a { name = \"Oak\"; file = \"1.sh\"; }\r\n  b { name = \"Elm\"; file = \"e.sh\"; }\r\n"
        "  c { name = \"Oak\"; file = \"2.sh\"; }\r\n  d { name = \"Elm\"; }\r\n}\r\n");
  Held m(open());
  // One call lists both repeated names, comma-separated, while error_ gets a line per name.
  ASSERT_EQ(hookCalls.size(), 1u);
  EXPECT_EQ(hookCalls[0].caption, "EROOR SHAPES");
  EXPECT_EQ(hookCalls[0].text, "Oak, Elm");
  EXPECT_EQ(errorOf(m), "Oak already declared in shapes.txt\nElm already declared in shapes.txt\n");
  EXPECT_EQ(m->tables().at("TreesTable").at("Oak").file, "2.sh");  // the later one kept
  // Neither repeated name is indexed and no cache is written, since the constructor stops before
  // saving.
  EXPECT_EQ(m->getFile("Oak"), nullptr);
  EXPECT_EQ(m->getFile("Elm"), nullptr);
  EXPECT_FALSE(std::filesystem::exists(cache()));
}

TEST_F(ObjectTypes, TheDefaultHookWritesALineAndReturns) {
  // A null hook restores the default, which writes "caption: text" and a newline to standard
  // error.
  SetObjectTypeMessageHook(nullptr);
  write("shapes.sht", kShapes);
  write("t.sht", "TreesTable { a { name = \"Oak\"; } b { name = \"Oak\"; } }\r\n");
  testing::internal::CaptureStderr();
  Held m(open());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "EROOR SHAPES: Oak\n");
  EXPECT_EQ(m->getFile("Oak"), nullptr);
}

TEST_F(ObjectTypes, ANonStandardTableStopsTheIndexThere) {
  write("shapes.sht", kShapes);
  write("a.sht", "BombTable { t { name = \"Bomb\"; file = \"bomb.sh\"; } }\r\n");
  write("b.sht", "MyTable { t { name = \"Mine\"; file = \"mine.sh\"; } }\r\n");
  write("c.sht", "TreesTable { t { name = \"Tree\"; file = \"tree.sh\"; } }\r\n");
  // Tables index in name order (BombTable, MyTable, TreesTable), so only BombTable's types are
  // found.
  Held m(open());
  EXPECT_EQ(errorOf(m), "Table MyTable not standart");
  EXPECT_STREQ(m->getFile("bomb"), "bomb.sh");
  EXPECT_EQ(m->getFile("mine"), nullptr);
  EXPECT_EQ(m->getFile("tree"), nullptr);
  EXPECT_FALSE(std::filesystem::exists(cache()));
}

TEST_F(ObjectTypes, TextFailures) {
  struct Case {
    const char* name;
    std::string shapes, table, error;
  };
  const std::string table = "TreesTable { t { name = \"Oak\"; } }\r\n";
  const Case kCases[] = {
      {"no shapes file", "", table, "File \"shapes.sht\" not found\n"},
      {"shadow twice", kShapes + "S0 { wings0 = {\"x\", \"y\"}; }\r\n", table, "Shadow s0 duplicated\n"},
      {"no wings1", "s { wings0 = {\"a\", \"b\"}; wings2 = {\"a\", \"b\"}; }\r\n", table, "Can't find 'wings1' value\n"},
      {"one value", "s { wings0 = {\"a\", \"b\"}; wings1 = {\"a\", \"b\"}; wings2 = {\"a\"}; }\r\n", table,
       "Error read 'wings2' value\n"},
      {"wings not strings", "s { wings0 = {1, 2}; }\r\n", table, "parse error\n"},
      {"shapes do not parse", "s { wings0 = ", table, "Parse error File \"" + dir.file("shapes.sht") + "\"\n"},
      {"table does not parse", kShapes, "TreesTable { t { name = ", "Parse error File \"" + dir.file("t.sht") + "\"\n"},
      {"a value of the wrong kind", kShapes, "TreesTable { t { name = \"Oak\"; life = \"long\"; } }\r\n",
       "parse error\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The shapes file is removed each time, so a case with empty shapes runs with none at all.
    std::filesystem::remove(dir.file("shapes.sht"));
    if (!c.shapes.empty()) write("shapes.sht", c.shapes);
    write("t.sht", c.table);
    Held m(open());
    // Each failure leaves Oak unindexed and writes no cache.
    EXPECT_EQ(errorOf(m), c.error);
    EXPECT_EQ(m->getFile("Oak"), nullptr);
    EXPECT_FALSE(std::filesystem::exists(cache()));
  }
}

TEST_F(ObjectTypes, ATouchedFileRewritesTheCache) {
  write("shapes.sht", kShapes);
  write("t.sht", "TreesTable { t { name = \"Oak\"; file = \"old.sh\"; } }\r\n");
  { Held m(open()); ASSERT_EQ(errorOf(m), ""); }
  const auto written = std::filesystem::last_write_time(cache());
  {
    Held m(open());
    EXPECT_TRUE(m->fromCache());
  }
  // New contents of the same length: only the time tells.
  write("t.sht", "TreesTable { t { name = \"Oak\"; file = \"new.sh\"; } }\r\n");
  // Moving the time ten seconds on changes the sums, which is what makes the cache stale.
  touch("t.sht", 10);
  {
    Held m(open());
    EXPECT_FALSE(m->fromCache());
    EXPECT_EQ(errorOf(m), "");  // the cache's reason is not kept
    EXPECT_STREQ(m->getFile("oak"), "new.sh");
  }
  // The reparse rewrote the cache in place.
  EXPECT_NE(std::filesystem::last_write_time(cache()), written);
  Held m(open());
  EXPECT_TRUE(m->fromCache());
  EXPECT_STREQ(m->getFile("oak"), "new.sh");
}

// Writes the cache's data stream as given, through the store a host would use.
template <class F>
void writeStore(const std::string& path, F body) {
  // The store is created, filled by body, closed and released, leaving a store file whose data
  // stream is what body wrote.
  auto* s = new StorageSerializer();
  s->AddRef();
  s->open(path, Persistor::Create);
  body(*s);
  s->close();
  s->Release();
}

TEST_F(ObjectTypes, ADamagedCacheFallsBackAndIsRewritten) {
  write("shapes.sht", kShapes);
  write("t.sht", "TreesTable { t { name = \"Oak\"; file = \"oak.sh\"; } }\r\n");
  const TimeSums now = sums();
  using S = Velmora::Common::Serializer;
  struct Case {
    const char* name;
    std::function<void(S&)> body;  // empty: not a store at all
  };
  // head writes the version and then the sums, low before high, in the order writeObjectTypeCache
  // uses.
  auto head = [now](S& s, int version) {
    TimeSums t = now;
    s << version << t.low << t.high;
  };
  const Case kCases[] = {
      {"not a store", {}},
      {"empty stream", [](S&) {}},
      {"version 2", [&](S& s) { head(s, 2); }},
      {"older sums", [&](S& s) { int v = 3; unsigned lo = now.low - 1, hi = now.high; s << v << lo << hi; }},
      {"cut after the sums", [&](S& s) { head(s, 3); }},
      {"shadow count past the end", [&](S& s) { head(s, 3); unsigned n = 0xFFFFFFFF; s << n; }},
      {"string length past the end",
       [&](S& s) { head(s, 3); unsigned n = 1, len = 0xFFFFFFF0; s << n << len; }},
      {"table count past the end",
       [&](S& s) { head(s, 3); unsigned none = 0, n = 0x7FFFFFFF; s << none << n; std::string t = "TreesTable"; s << t; }},
      {"type cut in its fields",
       [&](S& s) {
         // No shadows, then one table named TreesTable holding one type: its key and then its name
         // field, after which the fields end.
         head(s, 3);
         unsigned none = 0, one = 1;
         std::string t = "TreesTable", name = "Oak";
         s << none << one << t << one << name << name;
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.body)
      writeStore(cache(), c.body);
    else
      writeText(cache(), "garbage, not a compound file");
    {
      Held m(open());
      EXPECT_FALSE(m->fromCache());
      // The fallback parse leaves no error and rewrites the cache, which the second open then
      // reads.
      EXPECT_EQ(errorOf(m), "");
      EXPECT_STREQ(m->getFile("OAK"), "oak.sh");
    }
    Held m(open());
    EXPECT_TRUE(m->fromCache());
    EXPECT_STREQ(m->getFile("OAK"), "oak.sh");
  }
}

TEST_F(ObjectTypes, NoCachePathAndNoPersistorsManager) {
  write("shapes.sht", kShapes);
  write("t.sht", "TreesTable { t { name = \"Oak\"; file = \"oak.sh\"; } }\r\n");
  {
    Held m(open(false));
    EXPECT_EQ(errorOf(m), "");  // the loader's reason is replaced by the parse
    EXPECT_STREQ(m->getFile("oak"), "oak.sh");
  }
  // Without a persistors manager, Store opens a StorageSerializer on the cache path directly; the
  // first open writes through it and the second reads.
  globalPersistorsManager->Release();
  globalPersistorsManager = nullptr;
  { Held m(open()); EXPECT_EQ(errorOf(m), ""); EXPECT_FALSE(m->fromCache()); }
  Held m(open());
  EXPECT_TRUE(m->fromCache());
  EXPECT_STREQ(m->getFile("oak"), "oak.sh");
  // Put back so that TearDown has a manager to release.
  globalPersistorsManager = new PersistorsManager(std::vector<std::string>{});
  globalPersistorsManager->AddRef();
}

TEST_F(ObjectTypes, PositionsAreThoseOfTerraPositioning) {
  write("shapes.sht", kShapes);
  write("t.sht",
        "PlaneTable {\r\n"
        "  a { name = \"Normal\"; positioning = \"BYNORMAL\"; }\r\n"
        "  b { name = \"Height\"; positioning = \"onlyheigth\"; }\r\n"
        "  c { name = \"XZ\"; positioning = \"By_Xz\"; }\r\n"
        "  d { name = \"No\"; positioning = \"NO\"; }\r\n"
        "  e { name = \"Unknown\"; positioning = \"SIDEWAYS\"; }\r\n"
        "  f { name = \"None\"; }\r\n"
        "}\r\n");
  struct Case {
    const char* type;
    TYPE_POSITINING mode;
  };
  // Positioning names match in any letter case; an unknown name and a missing one both work as
  // TP_NO.
  const Case kCases[] = {{"normal", TP_BYNORMAL}, {"HEIGHT", TP_ONLYHEIGTH}, {"xz", TP_BY_XZ},
                         {"no", TP_NO},           {"unknown", TP_NO},        {"none", TP_NO}};
  struct Ground {
    const char* name;
    float h0, sx, sz;
  };
  // Planes of height h0 + sx*x + sz*z; at the general origin (100, 55, -250) the slope gives -3 +
  // 25 + 125 = 147.
  const Ground kGrounds[] = {{"flat", 12, 0, 0}, {"slope", -3, 0.25f, -0.5f}};
  struct Origin {
    const char* name;
    E3::Vector p;
  };
  // The huge and NaN origins check that the manager hands even such coordinates on unchanged.
  const Origin kOrigins[] = {{"general", E3::Vector(100, 55, -250)},
                             {"round", E3::Vector(0, 0, 0)},
                             {"huge", E3::Vector(1e30f, 0, -1e30f)},
                             {"nan", E3::Vector(std::nanf(""), 1, 2)}};
  cPosition at;
  // A nonzero turn, so the orientation is part of what is compared.
  at.rotY(0.7f);
  at.p = kOrigins[0].p;
  const Box box(-1, 0, -2, 1, 3, 2);
  for (const Ground& g : kGrounds) {
    PlaneSurface ground(g.h0, g.sx, g.sz);
    // ground is declared before m, so the manager is released before the surface it uses; the
    // second ground's open reads the cache the first wrote.
    Held m(open(true, &ground));
    for (const Origin& o : kOrigins) {
      for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(g.name) + " " + o.name + " " + c.type);
        cPosition from = at;
        from.p = o.p;
        cPosition want = from;
        lTerraPositioning(c.mode, want, ground.normal(), g.h0 + g.sx * from.p.x + g.sz * from.p.z, box);
        Position3 got;
        m->getPosition(got, c.type, from, box);
        const Position3 expected = want;
        // Compared byte by byte, so NaN results count as equal when their bits match, which
        // EXPECT_EQ on floats would not allow.
        EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0);
      }
    }
    const int calls = ground.heightCalls;
    Position3 untouched = Position3::Zero;
    m->getPosition(untouched, "elm", at, box);
    EXPECT_EQ(std::memcmp(&untouched, &Position3::Zero, sizeof untouched), 0);
    // An unknown type must not ask the surface for a height.
    EXPECT_EQ(ground.heightCalls, calls);
  }
  // No surface: the position as it is.
  Held m(open());
  Position3 got;
  m->getPosition(got, "normal", at, box);
  const Position3 expected = at;
  EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0);
}

}  // namespace

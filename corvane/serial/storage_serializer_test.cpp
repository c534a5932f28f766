// StorageSerializer and PersistorsManager: object graphs saved and loaded within a store and
// across stores, the file checked by olefile and by a decoder of the table written here, the
// configuration files, and damaged or hostile input.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "corvane/diag/assertion_capture.h"
#include "corvane/factory/factory_manager.h"
#include "corvane/log/async_log_file.h"
#include "corvane/serial/persistors_manager.h"
#include "corvane/serial/storage_serializer.h"
#include "corvane/storage/storage.h"
#include "platform/testing/temp_dir.h"

namespace {

using namespace Velmora::Common;
using platform::testing::TempDir;

// An object that refers to up to two others, holding one reference to each.
class Unit final : public Unknown<Serializable> {
 public:
  // Tracks every Unit alive, so a test can count the objects that loading made and TearDown can
  // end the ones left over.
  static inline std::set<Unit*> alive;
  int value = 0;
  Persistable* first = nullptr;
  Persistable* second = nullptr;

  Unit() { alive.insert(this); }
  // Takes the new reference before dropping the old one, so setting a slot to the object it
  // already holds never lets that object reach zero.
  void set(Persistable*& slot, Persistable* p) {
    if (p != nullptr) p->AddRef();
    if (slot != nullptr) slot->Release();
    slot = p;
  }
  // Saves or loads value, then the two references. persist works on copies, and on loading set
  // takes a reference to each object read and releases the previous one.
  void serialize(Serializer& s) override {
    s << value;
    Persistable* a = first;
    Persistable* b = second;
    s.persist(a);
    s.persist(b);
    if (s.isLoading()) {
      set(first, a);
      set(second, b);
    }
  }
  void dispose() override { delete this; }

 private:
  // Gives back both references before leaving alive, which may end the objects referred to.
  ~Unit() {
    set(first, nullptr);
    set(second, nullptr);
    alive.erase(this);
  }
};

// An object that fails while it is written or read.
class Faulty final : public Unknown<Serializable> {
 public:
  // Moves one int and then throws, leaving its stream part-way through the object.
  void serialize(Serializer& s) override {
    int v = 1;
    s << v;
    throw "faulty";
  }
  void dispose() override { delete this; }

 private:
  ~Faulty() = default;
};

const Identifier kUnit("Unit");
const Identifier kFaulty("Faulty");

template <class T>
struct Held {
  T* p;
  // Holds one reference for a scope. Null is allowed, and copying is deleted so no object is
  // released twice.
  explicit Held(T* object = nullptr) : p(object) {
    if (p != nullptr) p->AddRef();
  }
  ~Held() {
    if (p != nullptr) p->Release();
  }
  Held(Held const&) = delete;
  T* operator->() { return p; }
  T* get() { return p; }
};

// Returns a new Unit with no reference taken yet; the caller takes the first one.
Unit* newUnit(std::string const& name, int value) {
  auto* u = new Unit;
  u->setIdentifier(kUnit);
  u->setName(name);
  u->value = value;
  return u;
}

// Gives the text thrown as char const* by f, or an empty string when f returns normally.
std::string text(std::function<void()> const& f) {
  try {
    f();
  } catch (char const* t) {
    return t;
  }
  return "";
}

// The uuid line of StorageSerializer's class: its GUID as four integers in memory order.
std::string storageClassLine() {
  // The 16 bytes of the GUID are copied into four int32 values and printed as signed decimals, in
  // the uuid line form that the manager's configuration files use.
  const _GUID g = PersistorsManager::storageSerializerClass().getGUID();
  int32_t w[4];
  std::memcpy(w, &g, 16);
  return "uuid = {" + std::to_string(w[0]) + ", " + std::to_string(w[1]) + ", " +
         std::to_string(w[2]) + ", " + std::to_string(w[3]) + "};\r\n";
}

// The process's factory manager serves Unit; the persistors manager reads configuration files
// of the test's directory. Objects a test leaves behind are ended after it.
class StorageSerializerTest : public ::testing::Test {
 protected:
  // The factory manager is process-wide, so Unit's factory is added only once even if the suite is
  // set up again.
  static void SetUpTestSuite() {
    static bool registered = false;
    if (!registered) {
      obtainGlobalFactoryManager()->add(new StandardFactory<Unit>(kUnit));
      registered = true;
    }
  }
  // Each test starts with a manager that reads no configuration files.
  void SetUp() override { makeManager({}); }
  void TearDown() override {
    if (globalPersistorsManager != nullptr) globalPersistorsManager->Release();
    globalPersistorsManager = nullptr;
    // Iterates over a copy because dispose erases from alive. Membership is checked again because
    // ending one Unit can end others it held.
    std::set<Unit*> left = Unit::alive;
    for (Unit* u : left)
      if (Unit::alive.count(u) != 0) u->dispose();
  }
  // A manager that reads these configuration files (written into the test's directory).
  void makeManager(std::map<std::string, std::string> const& files) {
    // Releases the previous manager before the new one takes its place. Each file is written into
    // the test's directory before the manager reads it.
    if (globalPersistorsManager != nullptr) globalPersistorsManager->Release();
    std::vector<std::string> paths;
    for (auto const& [name, content] : files) {
      paths.push_back(dir.file(name));
      std::ofstream(paths.back()) << content;
    }
    globalPersistorsManager = new PersistorsManager(paths);
    globalPersistorsManager->AddRef();
  }
  std::string path(std::string const& name) { return dir.file(name); }

  TempDir dir;
};

// A and C both refer to B. Loading finds B's record already entered on the second reference, so
// only one B is made and both fields point to it.
TEST_F(StorageSerializerTest, AReferredObjectIsMadeOnceAndNullStaysNull) {
  const std::string file = path("graph.stg");
  {
    Held<StorageSerializer> s(new StorageSerializer(file, Persistor::Create));
    Held<Unit> a(newUnit("A", 1)), b(newUnit("B", 2)), c(newUnit("C", 3));
    a->set(a->first, b.get());  // and a->second stays null
    c->set(c->first, b.get());
    s->save(a.get());
    s->save(c.get());
    s->close();
  }
  Held<StorageSerializer> s(new StorageSerializer(file, Persistor::Read));
  Held<Unit> a(newUnit("A", 0)), c(newUnit("C", 0));
  s->load(a.get());
  s->load(c.get());
  EXPECT_EQ(a->value, 1);
  EXPECT_EQ(c->value, 3);
  ASSERT_NE(a->first, nullptr);
  EXPECT_EQ(a->second, nullptr);
  EXPECT_EQ(a->first, c->first);  // B made once
  auto* b = static_cast<Unit*>(a->first);
  EXPECT_EQ(b->value, 2);
  EXPECT_EQ(b->getName(), "B");
  EXPECT_EQ(Unit::alive.size(), 3u);  // A, C and the one B
}

// a and b have empty names. write names a "Unit1" when persist queues it, and b gets "Unit2" when
// a's deferred save reaches it.
TEST_F(StorageSerializerTest, PersistMakesTheRootAndItsReferences) {
  const std::string file = path("root.stg");
  {
    Held<StorageSerializer> s(new StorageSerializer(file, Persistor::Create));
    Held<Unit> a(newUnit("", 10)), b(newUnit("", 20));
    a->set(a->first, b.get());
    Persistable* root = a.get();
    s->persist(root);  // into the data stream: the record, then (deferred) the objects
    s->close();
  }
  Held<StorageSerializer> s(new StorageSerializer(file, Persistor::Read));
  Persistable* root = nullptr;
  s->persist(root);
  ASSERT_NE(root, nullptr);
  // root came from fill with a count of 0, and Held takes the first reference.
  Held<Unit> a(static_cast<Unit*>(root));
  EXPECT_EQ(a->getName(), "Unit1");
  EXPECT_EQ(a->value, 10);
  // The object fill made (count 0 until its holder took it) is alive.
  ASSERT_NE(a->first, nullptr);
  EXPECT_EQ(static_cast<Unit*>(a->first)->value, 20);
  EXPECT_EQ(a->first->getName(), "Unit2");
}

// The second save finds the Record already in the offset table and throws.
TEST_F(StorageSerializerTest, SavingAnObjectTwiceIsADuplicate) {
  Held<StorageSerializer> s(new StorageSerializer(path("twice.stg"), Persistor::Create));
  Held<Unit> a(newUnit("A", 1));
  s->save(a.get());
  EXPECT_EQ(text([&] { s->save(a.get()); }), "Record duplication detected");
}

TEST_F(StorageSerializerTest, VersionAndMissingTable) {
  const std::string other = path("other.stg");
  const std::string bare = path("bare.stg");
  // Writes a compound file holding one stream with the given bytes and nothing else.
  auto write = [](std::string const& file, char const* stream, std::string const& bytes) {
    IStorage* st = nullptr;
    ASSERT_EQ(StgCreateDocfile(file.c_str(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE, &st), S_OK);
    IStream* out = nullptr;
    ASSERT_EQ(st->CreateStream(stream, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, &out), S_OK);
    out->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
    out->Release();
    st->Release();
  };
  // A Table whose version text is not the current one, which open refuses in both modes.
  write(other, "Table", std::string("\x15\0\0\0StorageSerializer v.2", 25));
  // A data stream but no Table. The store opens with an empty offset table, so any load throws
  // "Record not found".
  write(bare, "StorageSerializer v.3", "");
  for (auto mode : {Persistor::Read, Persistor::Write}) {
    EXPECT_EQ(text([&] { Held<StorageSerializer> s(new StorageSerializer(other, mode)); }),
              "New version detected");
  }
  Held<StorageSerializer> s(new StorageSerializer(bare, Persistor::Read));
  EXPECT_TRUE(s->isOpened());
  Held<Unit> a(newUnit("A", 0));
  EXPECT_EQ(text([&] { s->load(a.get()); }), "Record not found");
}

TEST_F(StorageSerializerTest, NamesContinueAcrossOpenings) {
  const std::string file = path("names.stg");
  {
    Held<StorageSerializer> s(new StorageSerializer(file, Persistor::Create));
    EXPECT_EQ(s->allocate(kUnit), "Unit1");
    EXPECT_EQ(s->allocate(kUnit), "Unit2");
  }
  Held<StorageSerializer> s(new StorageSerializer(file, Persistor::Write));
  // The counter reached 2 and was saved in Table on close, so reopening continues at 3.
  EXPECT_EQ(s->allocate(kUnit), "Unit3");
  EXPECT_EQ(text([&] { s->deallocate(kUnit, "Unit1"); }), "Not implemented yet");
}

// What olefile sees of a file, "name<TAB>size" per stream; any defect fails the script.
std::string olefileListing(TempDir const& dir, std::string const& file) {
  // Writes a Python script that opens the file with olefile, fails on any parsing issue, and
  // prints each stream's name and length in sorted order.
  const std::string script = dir.file("list.py");
  std::ofstream(script) << R"(
import sys, olefile
ole = olefile.OleFileIO(sys.argv[1], raise_defects=olefile.DEFECT_UNSURE)
if ole.parsing_issues:
    sys.exit("parsing issues: %r" % (ole.parsing_issues,))
for path in sorted(ole.listdir()):
    name = "/".join(path)
    print("%s\t%d" % (name, len(ole.openstream(name).read())))
)";
  std::string out;
  // stderr is merged into the output so failure text reaches the test. A non-zero or abnormal exit
  // turns the result into "failed: " followed by that output.
  FILE* p = ::popen(("/usr/bin/python3 " + script + " " + file + " 2>&1").c_str(), "r");
  if (p == nullptr) return "popen failed";
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = ::pclose(p);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "failed: " + out;
  return out;
}

// Gives the whole content of one stream, or an empty string when the file or the stream does not
// open.
std::string readStream(std::string const& file, char const* name) {
  IStorage* st = nullptr;
  if (StgOpenStorage(file.c_str(), STGM_READ | STGM_SHARE_EXCLUSIVE, &st) != S_OK) return "";
  IStream* in = nullptr;
  std::string bytes;
  if (st->OpenStream(name, STGM_READ | STGM_SHARE_EXCLUSIVE, &in) == S_OK) {
    char buf[4096];
    ULONG got = 0;
    while (in->Read(buf, sizeof buf, &got) == S_OK && got > 0) bytes.append(buf, got);
    in->Release();
  }
  st->Release();
  return bytes;
}

// A decoder of "Table" of our own, written from the format's description alone.
struct TableEntry {
  std::string className;
  bool hasGuid;
  std::string persistor, object;
  uint64_t offset;
};
struct Table {
  std::string version;
  std::vector<TableEntry> entries;
  uint32_t counter = 0;
  bool whole = false;
};
// Reads length-prefixed strings and 32-bit counts, checking the bytes left before each read. at
// never passes b.size(), so the subtraction cannot wrap. Any shortfall returns the table with
// whole still false.
Table decodeTable(std::string const& b) {
  Table t;
  size_t at = 0;
  auto u32 = [&](uint32_t& v) {
    if (b.size() - at < 4) return false;
    std::memcpy(&v, b.data() + at, 4);
    at += 4;
    return true;
  };
  auto str = [&](std::string& v) {
    uint32_t n;
    if (!u32(n) || b.size() - at < n) return false;
    v.assign(b.data() + at, n);
    at += n;
    return true;
  };
  uint32_t count;
  if (!str(t.version) || !u32(count)) return t;
  for (uint32_t i = 0; i < count; ++i) {
    TableEntry e;
    if (!str(e.className) || b.size() - at < 1) return t;
    // In this decoder, a flag byte of 0 means 16 GUID bytes follow, and they are skipped.
    e.hasGuid = b[at++] == 0;
    if (e.hasGuid) {
      if (b.size() - at < 16) return t;
      at += 16;
    }
    if (!str(e.persistor) || !str(e.object) || b.size() - at < 8) return t;
    std::memcpy(&e.offset, b.data() + at, 8);
    at += 8;
    t.entries.push_back(e);
  }
  // whole is true only when the counter is read and no byte is left over.
  t.whole = u32(t.counter) && at == b.size();
  return t;
}

TEST_F(StorageSerializerTest, TheFileAsOlefileAndAnIndependentDecoderSeeIt) {
  const std::string file = path("oracle.stg");
  {
    Held<StorageSerializer> s(new StorageSerializer(file, Persistor::Create));
    // Distinct values mark where each object's bytes start. b's empty name makes it the only
    // allocated name, Unit1, which leaves the counter at 1.
    Held<Unit> a(newUnit("A", 0x11111111)), b(newUnit("", 0x22222222));
    a->set(a->first, b.get());
    s->save(a.get());
    s->close();
  }
  const std::string data = readStream(file, "StorageSerializer v.3");
  const std::string table = readStream(file, "Table");
  // olefile must list exactly the data stream and Table, with the same sizes as read here.
  EXPECT_EQ(olefileListing(dir, file), "StorageSerializer v.3\t" + std::to_string(data.size()) +
                                           "\nTable\t" + std::to_string(table.size()) + "\n");
  Table t = decodeTable(table);
  ASSERT_TRUE(t.whole);
  EXPECT_EQ(t.version, "StorageSerializer v.3");
  EXPECT_EQ(t.counter, 1u);  // B was named Unit1
  ASSERT_EQ(t.entries.size(), 2u);
  std::map<std::string, uint64_t> offsets;
  for (TableEntry const& e : t.entries) {
    EXPECT_EQ(e.className, "Unit");
    EXPECT_FALSE(e.hasGuid);
    EXPECT_EQ(e.persistor, "");
    offsets[e.object] = e.offset;
  }
  ASSERT_EQ(offsets.count("A"), 1u);
  ASSERT_EQ(offsets.count("Unit1"), 1u);
  // Each object's bytes begin with its value where the table says.
  for (auto [name, value] : {std::pair<std::string, uint32_t>{"A", 0x11111111},
                             std::pair<std::string, uint32_t>{"Unit1", 0x22222222}}) {
    // Each object's first 4 bytes are its value, since Unit saves value first.
    uint32_t stored = 0;
    ASSERT_LE(offsets[name] + 4, data.size());
    std::memcpy(&stored, data.data() + offsets[name], 4);
    EXPECT_EQ(stored, value) << name;
  }
}

// The configuration names two stores served by StorageSerializer. wheel belongs to parts, so
// saving A writes a reference naming parts as its store, and wheel saves itself there.
TEST_F(StorageSerializerTest, ACrossStoreReferenceLoadsFromTheOtherStore) {
  makeManager({{"Persistors.cfg", storageClassLine() + "main = \"" + path("main.stg") +
                                      "\";\r\nparts = \"" + path("parts.stg") + "\";\r\n"}});
  {
    Persistor* parts = nullptr;
    globalPersistorsManager->query(&parts, "parts", Persistor::Create);
    ASSERT_NE(parts, nullptr);
    Held<StorageSerializer> main(new StorageSerializer("main", Persistor::Create));
    Held<Unit> a(newUnit("A", 1)), wheel(newUnit("Wheel", 7));
    wheel->setPersistor(parts);
    a->set(a->first, wheel.get());
    a->set(a->second, wheel.get());
    main->save(a.get());
    main->close();
    parts->close();
    parts->Release();
  }
  {
    Held<StorageSerializer> main(new StorageSerializer("main", Persistor::Read));
    Held<Unit> a(newUnit("A", 0));
    main->load(a.get());
    ASSERT_NE(a->first, nullptr);
    // Both fields carry the same record, so the second finds the object the first one made.
    EXPECT_EQ(a->first, a->second);
    EXPECT_EQ(static_cast<Unit*>(a->first)->value, 7);
    EXPECT_EQ(a->first->getName(), "Wheel");
    // The other store is open (and held) while main is.
    Persistor* again = nullptr;
    globalPersistorsManager->query(&again, "parts", Persistor::Read);
    // parts stays open under main's reference, so a second query for it answers null while main is
    // open.
    EXPECT_EQ(again, nullptr);
    main->close();
    // Closing main gave it back.
    globalPersistorsManager->query(&again, "parts", Persistor::Read);
    ASSERT_NE(again, nullptr);
    again->Release();
  }
}

// Names come from every configuration file that parses. A file that fails to parse gives no names,
// and a name that appears nowhere is its own path.
TEST_F(StorageSerializerTest, TheManagerMapsNamesFromItsFiles) {
  AssertionCapture capture;
  makeManager({{"Persistors.cfg", "uuid = {1, 2, 3, 4};\r\nfirst = \"one.stg\";\r\n"
                                  "uuid = {5, 6};\r\nsecond = \"two.stg\";\r\n"},
               {"Localizer.cfg", "third = \"three.stg\";\r\n"},
               {"Broken.cfg", "fourth = \"four.stg\";\r\nbroken = {"}});
  EXPECT_EQ(globalPersistorsManager->getPath("first"), "one.stg");
  EXPECT_EQ(globalPersistorsManager->getPath("second"), "two.stg");
  EXPECT_EQ(globalPersistorsManager->getPath("third"), "three.stg");
  EXPECT_EQ(globalPersistorsManager->getPath("fourth"), "fourth");  // its file did not parse
  EXPECT_EQ(globalPersistorsManager->getPath("elsewhere"), "elsewhere");
  // The short uuid list is reported and skipped.
  EXPECT_EQ(capture.count(), 1u);

  // A name not in the files is its own path, served by a StorageSerializer.
  const std::string loose = path("loose.stg");
  Persistor* p = nullptr;
  // Creating through the manager makes the file, and the manager's clear removes it.
  globalPersistorsManager->query(&p, loose, Persistor::Create);
  ASSERT_NE(p, nullptr);
  EXPECT_NE(dynamic_cast<StorageSerializer*>(p), nullptr);
  EXPECT_EQ(p->getFactory(), globalFactoryManager);
  p->Release();
  EXPECT_TRUE(std::filesystem::exists(loose));
  globalPersistorsManager->clear(loose);
  EXPECT_FALSE(std::filesystem::exists(loose));
}

// Each name takes its class from the uuid line before it. The second name's class has no factory.
TEST_F(StorageSerializerTest, ConfigurationClassesComeFromTheUuidLists) {
  makeManager({{"Persistors.cfg", storageClassLine() + "store = \"" + path("s.stg") + "\";\r\n"
                                      "uuid = {1, 2, 3, 4};\r\nodd = \"" + path("odd.stg") + "\";\r\n"}});
  Persistor* p = nullptr;
  globalPersistorsManager->query(&p, "store", Persistor::Create);
  ASSERT_NE(p, nullptr);
  p->Release();
  // No factory serves the second class: no persistor.
  globalPersistorsManager->query(&p, "odd", Persistor::Create);
  EXPECT_EQ(p, nullptr);
  // No file is created for a store whose persistor could not be made.
  EXPECT_FALSE(std::filesystem::exists(path("odd.stg")));
}

// The faults of the design that the store mends, each shown by what the plain form would do.

TEST_F(StorageSerializerTest, OpenCreatesOnlyWhereNoFileIs) {
  // A file that is not a compound file is neither opened nor overwritten in Read or Write mode. 16
  // is the length of the text written, so the size shows the file unchanged. A missing file opened
  // for reading is not created.
  const std::string damaged = path("damaged.stg");
  { std::ofstream(damaged) << "damaged contents"; }
  for (auto mode : {Persistor::Read, Persistor::Write}) {
    EXPECT_EQ(text([&] { Held<StorageSerializer> s(new StorageSerializer(damaged, mode)); }),
              "Create docfile failed");
  }
  EXPECT_EQ(std::filesystem::file_size(damaged), 16u);
  const std::string missing = path("missing.stg");
  EXPECT_EQ(text([&] { Held<StorageSerializer> s(new StorageSerializer(missing, Persistor::Read)); }),
            "Create docfile failed");
  EXPECT_FALSE(std::filesystem::exists(missing));
  // A failing query answers null and releases what it made.
  Persistor* p = nullptr;
  globalPersistorsManager->query(&p, damaged, Persistor::Write);
  EXPECT_EQ(p, nullptr);
  globalPersistorsManager->query(&p, missing, Persistor::Read);
  EXPECT_EQ(p, nullptr);
  EXPECT_FALSE(std::filesystem::exists(missing));
}

// Opened for reading, the data stream starts at 0, and the failed load must put it back there, so
// the next int read is A's value, 5.
TEST_F(StorageSerializerTest, AFailedLoadPutsThePositionBack) {
  const std::string file = path("position.stg");
  {
    Held<StorageSerializer> s(new StorageSerializer(file, Persistor::Create));
    Held<Unit> a(newUnit("A", 5));
    s->save(a.get());
    int after = 99;
    *s.p << after;
    s->close();
  }
  Held<StorageSerializer> s(new StorageSerializer(file, Persistor::Read));
  // A Faulty under A's record: reading it fails half-way.
  Held<Faulty> f(new Faulty);
  f->setIdentifier(kUnit);
  f->setName("A");
  EXPECT_EQ(text([&] { s->load(f.get()); }), "faulty");
  // The data stream reads on from where it was: A's bytes first.
  int value = 0;
  *s.p << value;
  EXPECT_EQ(value, 5);
}

TEST_F(StorageSerializerTest, ClosingInTheDestructorNeverThrows) {
  AssertionCapture capture;
  auto* s = new StorageSerializer(path("faulty.stg"), Persistor::Create);
  s->AddRef();
  Held<Unit> a(newUnit("A", 1));
  Held<Faulty> f(new Faulty);
  f->setIdentifier(kFaulty);
  a->set(a->first, f.get());
  Persistable* root = a.get();
  // persist queues A, and the Faulty it refers to is queued when A saves.
  s->persist(root);  // A and then f wait, deferred
  // The last Release closes: the deferred Faulty throws, which is reported, not thrown.
  s->Release();
  ASSERT_GE(capture.count(), 1u);
  EXPECT_NE(capture.expressions()[0].find("faulty"), std::string::npos);
  // defer saved and detached A before the Faulty threw.
  EXPECT_EQ(a->getPersistor(), nullptr);
}

TEST_F(StorageSerializerTest, ADyingObjectLeavesTheStore) {
  const std::string file = path("dying.stg");
  Held<StorageSerializer> s(new StorageSerializer(file, Persistor::Create));
  {
    Held<Unit> a(newUnit("A", 1));
    auto* b = newUnit("B", 2);
    b->AddRef();
    a->set(a->first, b);
    s->save(a.get());  // b is written now (deferred to the end of the fill)
    b->Release();
    Persistable* c = newUnit("C", 3);
    c->AddRef();
    s->persist(c);  // queued for the next defer
    c->Release();   // ends before it is written
  }
  s->close();  // writes no freed object
  // Loading gives B's value through A's reference, so the save of b completed.
  Held<StorageSerializer> r(new StorageSerializer(file, Persistor::Read));
  Held<Unit> a(newUnit("A", 0));
  r->load(a.get());
  EXPECT_EQ(static_cast<Unit*>(a->first)->value, 2);
}

// A refers to a Ghost and C to a Unit. With a fresh FactoryManager set, Unit is still made through
// the process's manager, while nothing makes Ghost. So A's load throws "Record not found" and
// leaves A's first field null.
TEST_F(StorageSerializerTest, AClassWithoutAFactoryIsNotFound) {
  const std::string file = path("ghost.stg");
  {
    Held<StorageSerializer> s(new StorageSerializer(file, Persistor::Create));
    Held<Unit> a(newUnit("A", 1)), ghost(newUnit("G", 2)), c(newUnit("C", 3)), d(newUnit("D", 4));
    ghost->setIdentifier(Identifier("Ghost"));
    a->set(a->first, ghost.get());
    c->set(c->first, d.get());
    s->save(a.get());
    s->save(c.get());
    s->close();
  }
  Held<StorageSerializer> s(new StorageSerializer(file, Persistor::Read));
  // The serializer's own factory serves neither class: Unit comes from the process's manager,
  // Ghost from nowhere.
  s->setFactory(new FactoryManager);
  Held<Unit> a(newUnit("A", 0)), c(newUnit("C", 0));
  EXPECT_EQ(text([&] { s->load(a.get()); }), "Record not found");
  EXPECT_EQ(a->first, nullptr);
  s->load(c.get());
  ASSERT_NE(c->first, nullptr);
  EXPECT_EQ(static_cast<Unit*>(c->first)->value, 4);
}

TEST_F(StorageSerializerTest, NestingFromTheDataIsCapped) {
  // Builds chains 10 shorter and 10 longer than kMaxNesting, each Unit's first reference pointing
  // to the next. Loading the head nests one fill per link, so only the longer chain exceeds the
  // cap.
  for (int length : {kMaxNesting - 10, kMaxNesting + 10}) {
    SCOPED_TRACE(length);
    const std::string file = path("chain" + std::to_string(length) + ".stg");
    {
      Held<StorageSerializer> s(new StorageSerializer(file, Persistor::Create));
      std::vector<Unit*> chain;
      for (int k = 0; k < length; ++k) {
        chain.push_back(newUnit("", k));
        // The vector holds a reference to each Unit so the chain outlives the save; they are
        // released after close.
        chain.back()->AddRef();
        if (k > 0) chain[k - 1]->set(chain[k - 1]->first, chain[k]);
      }
      Persistable* head = chain[0];
      s->persist(head);
      s->close();
      for (Unit* u : chain) u->Release();
    }
    Held<StorageSerializer> s(new StorageSerializer(file, Persistor::Read));
    Persistable* head = nullptr;
    const std::string failure = text([&] { s->persist(head); });
    if (length < kMaxNesting) {
      EXPECT_EQ(failure, "");
      ASSERT_NE(head, nullptr);
      // Takes and gives back a reference, so the chain that fill made with a count of 0 is
      // released.
      head->AddRef();
      head->Release();
    } else {
      EXPECT_EQ(failure, "Nesting too deep");
    }
  }
}

}  // namespace

namespace {

// The configuration files of the current directory, and the line a file that does not parse
// leaves in the log.
TEST_F(StorageSerializerTest, TheDefaultManagerReadsTheCurrentDirectory) {
  // Switches the working directory for the test's scope and returns on exit. If returning fails,
  // the process aborts rather than run further tests in the wrong directory.
  struct InDirectory {
    char old[4096];
    bool moved;
    explicit InDirectory(std::string const& d)
        : moved(::getcwd(old, sizeof old) != nullptr && ::chdir(d.c_str()) == 0) {}
    ~InDirectory() {
      if (moved && ::chdir(old) != 0) std::abort();
    }
  } in(dir.path());
  ASSERT_TRUE(in.moved);
  // A configuration file in the directory that the default manager reads.
  std::ofstream("Persistors.cfg") << storageClassLine() << "here = \"here.stg\";\r\n";
  // No Localizer.cfg.
  AsyncLogFile log("test.log");
  ASSERT_TRUE(log.start());
  // The log is set only while the default manager is built, so it records that manager's parse
  // messages and nothing else.
  globalLog = &log;
  globalPersistorsManager->Release();
  globalPersistorsManager = new PersistorsManager;  // released by the fixture
  globalPersistorsManager->AddRef();
  globalLog = nullptr;
  log.finish();
  EXPECT_EQ(globalPersistorsManager->getPath("here"), "here.stg");
  Persistor* p = nullptr;
  globalPersistorsManager->query(&p, "here", Persistor::Create);
  ASSERT_NE(p, nullptr);
  p->Release();
  EXPECT_TRUE(std::filesystem::exists(dir.file("here.stg")));
  std::ifstream file(dir.file("test.log"), std::ios::binary);
  const std::string logged((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The only line logged is the failure for the absent Localizer.cfg.
  EXPECT_EQ(logged, "Failed to parse  Localizer.cfg\n\r\n");
}

}  // namespace

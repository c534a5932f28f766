// The encodings of every value through a Bufferizer (byte tables), loading short and damaged
// buffers, CommonBufferizer's capacity, numerix's values, and CommonSerializer's compound files.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "corvane/diag/assertion_capture.h"
#include "corvane/factory/factory_manager.h"
#include "corvane/serial/bufferizer.h"
#include "corvane/serial/common_bufferizer.h"
#include "corvane/serial/common_serializer.h"
#include "corvane/storage/storage.h"
#include "numerix/serializer_ops.h"
#include "platform/testing/temp_dir.h"

namespace {

using namespace Velmora::Common;
using platform::testing::TempDir;

// A Bufferizer held for one test.
struct Buf {
  // Holds one reference, taken in each constructor and given back in the destructor, so the
  // Bufferizer lives as long as the test scope.
  Bufferizer* b;
  Buf() : b(new Bufferizer) { b->AddRef(); }
  // Starts a Bufferizer over the given bytes, which makes its operator<< load rather than save.
  // The size is narrowed to the unsigned int that the constructor takes.
  explicit Buf(std::string const& bytes)
      : b(new Bufferizer(bytes.data(), static_cast<unsigned int>(bytes.size()))) {
    b->AddRef();
  }
  ~Buf() { b->Release(); }
  Bufferizer& operator*() { return *b; }
  // Copies out exactly what getBuffer reports, so a test can compare the saved bytes or pass them
  // to a second Buf for loading.
  std::string bytes() const {
    void const* data = nullptr;
    unsigned int size = 0;
    b->getBuffer(data, size);
    return std::string(static_cast<char const*>(data), size);
  }
};

// Turns bytes into uppercase hex pairs separated by single spaces, with none at either end: the
// bytes 0x3F and 0x0A give "3F 0A". Iterating as unsigned char keeps bytes above 0x7F from going
// negative before the shift and mask.
std::string hex(std::string const& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Runs one writer against a fresh, empty Bufferizer and returns its hex, so no case sees another
// case's bytes.
std::string saved(std::function<void(Serializer&)> const& write) {
  Buf buf;
  write(*buf);
  return hex(buf.bytes());
}

// The GUID given to identifiers in the cases below and in the round trip.
constexpr _GUID kGuid{0x04030201, 0x0605, 0x0807, {9, 10, 11, 12, 13, 14, 15, 16}};

// Each case saves one value and compares the exact bytes with the expected hex. The map case is
// built with "b" before "a", but std::map keeps its keys sorted, so the expected bytes follow key
// order.
TEST(Bufferizer, EncodesEveryType) {
  struct Case {
    const char* name;
    std::function<void(Serializer&)> write;
    const char* bytes;
  };
  const Case cases[] = {
      {"int 1", [](Serializer& s) { int v = 1; s << v; }, "01 00 00 00"},
      {"int -2", [](Serializer& s) { int v = -2; s << v; }, "FE FF FF FF"},
      {"unsigned int", [](Serializer& s) { unsigned int v = 0x01020304; s << v; }, "04 03 02 01"},
      {"long (4 bytes)", [](Serializer& s) { long v = -1; s << v; }, "FF FF FF FF"},
      {"unsigned long (4 bytes)", [](Serializer& s) { unsigned long v = 0xFFFFFFFEul; s << v; },
       "FE FF FF FF"},
      {"short", [](Serializer& s) { short v = 0x1234; s << v; }, "34 12"},
      {"unsigned short", [](Serializer& s) { unsigned short v = 0xFFFE; s << v; }, "FE FF"},
      {"char", [](Serializer& s) { char v = 'a'; s << v; }, "61"},
      {"unsigned char", [](Serializer& s) { unsigned char v = 0xC8; s << v; }, "C8"},
      {"bool true", [](Serializer& s) { bool v = true; s << v; }, "01"},
      {"bool false", [](Serializer& s) { bool v = false; s << v; }, "00"},
      {"float 1", [](Serializer& s) { float v = 1.0f; s << v; }, "00 00 80 3F"},
      {"double 1", [](Serializer& s) { double v = 1.0; s << v; }, "00 00 00 00 00 00 F0 3F"},
      {"long double 1 (8 bytes)", [](Serializer& s) { long double v = 1.0L; s << v; },
       "00 00 00 00 00 00 F0 3F"},
      {"string abc", [](Serializer& s) { std::string v = "abc"; s << v; },
       "03 00 00 00 61 62 63"},
      {"empty string", [](Serializer& s) { std::string v; s << v; }, "00 00 00 00"},
      {"identifier without GUID", [](Serializer& s) { Identifier v("Ab"); s << v; },
       "02 00 00 00 41 62 01"},
      {"identifier with GUID", [](Serializer& s) { Identifier v("A", kGuid); s << v; },
       "01 00 00 00 41 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10"},
      {"map", [](Serializer& s) { std::map<std::string, int> v{{"b", 2}, {"a", 1}}; s << v; },
       "02 00 00 00 01 00 00 00 61 01 00 00 00 01 00 00 00 62 02 00 00 00"},
      {"empty map", [](Serializer& s) { std::map<int, int> v; s << v; }, "00 00 00 00"},
      {"record", [](Serializer& s) { Record v(Identifier("U"), "p", "n"); s << v; },
       "01 00 00 00 55 01 01 00 00 00 70 01 00 00 00 6E"},
      {"E3::Vector", [](Serializer& s) { E3::Vector v(1, 2, -2); s << v; },
       "00 00 80 3F 00 00 00 40 00 00 00 C0"},
      {"E3D::Vector", [](Serializer& s) { E3D::Vector v(1, 0, 2); s << v; },
       "00 00 00 00 00 00 F0 3F 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 40"},
  };
  for (Case const& c : cases) {
    // SCOPED_TRACE adds the case name to any failure in the loop, since all cases share one EXPECT
    // line.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(saved(c.write), c.bytes);
  }
}

// Four E3::Vectors of three floats each make 4 × 3 × 4 = 48 bytes. Those bytes are then loaded
// into q, which starts from four default vectors.
TEST(Bufferizer, PositionIsItsFourVectorsInOrder) {
  cPosition p(E3::Vector(1, 0, 0), E3::Vector(0, 1, 0), E3::Vector(0, 0, 1), E3::Vector(5, 6, 7));
  Buf out;
  *out << p;
  EXPECT_EQ(out.bytes().size(), 48u);
  Buf in(out.bytes());
  cPosition q{E3::Vector(), E3::Vector(), E3::Vector(), E3::Vector()};
  *in << q;
  // False here means every byte has been consumed, so the load took all 48.
  EXPECT_FALSE(static_cast<bool>(*in));
  // memcmp compares the two positions bit for bit, so any float that changed in the round trip
  // shows up.
  EXPECT_EQ(std::memcmp(&p, &q, sizeof p), 0);
}

// Saves one value of every supported type in a fixed order, loads them back in the same order from
// a Bufferizer over the saved bytes, and compares each pair.
TEST(Bufferizer, RoundTripsEveryType) {
  Buf out;
  int i = -7;
  unsigned int u = 0xFFFFFFFF;
  // The smallest 32-bit value, the edge of what a long can hold when it is saved in four bytes.
  long l = std::numeric_limits<int32_t>::min();
  unsigned long ul = 0xFFFFFFFFul;
  short sh = -3;
  unsigned short us = 65535;
  char c = 'z';
  unsigned char uc = 255;
  bool b = true;
  float f = 0.25f;
  double d = -1e300;
  long double ld = 0.5L;
  // The embedded NUL checks that a string's length comes from its stored count, not from a
  // terminator.
  std::string str("x\0y", 3);
  Identifier id("Unit", kGuid), bare("Bare");
  // A nested map whose keys are identifiers with and without a GUID, and which holds one empty
  // inner map.
  std::map<Identifier, std::map<std::string, unsigned int>> table{{id, {{"n", 3}}}, {bare, {}}};
  *out << i << u << l << ul << sh << us << c << uc << b << f << d << ld;
  *out << str << id << bare << table;

  Buf in(out.bytes());
  int i2 = 0;
  unsigned int u2 = 0;
  long l2 = 0;
  unsigned long ul2 = 0;
  short sh2 = 0;
  unsigned short us2 = 0;
  char c2 = 0;
  unsigned char uc2 = 0;
  bool b2 = false;
  float f2 = 0;
  double d2 = 0;
  long double ld2 = 0;
  std::string str2;
  // bare2 starts with a GUID, so the check below shows that loading an identifier saved without
  // one clears it. id2 starts empty, so loading sets its GUID.
  Identifier id2, bare2("x", kGuid);
  std::map<Identifier, std::map<std::string, unsigned int>> table2;
  *in << i2 << u2 << l2 << ul2 << sh2 << us2 << c2 << uc2 << b2 << f2 << d2 << ld2;
  *in << str2 << id2 << bare2 << table2;
  EXPECT_FALSE(static_cast<bool>(*in));
  EXPECT_EQ(i2, i);
  EXPECT_EQ(u2, u);
  EXPECT_EQ(l2, l);
  EXPECT_EQ(ul2, ul);
  EXPECT_EQ(sh2, sh);
  EXPECT_EQ(us2, us);
  EXPECT_EQ(c2, c);
  EXPECT_EQ(uc2, uc);
  EXPECT_EQ(b2, b);
  EXPECT_EQ(f2, f);
  EXPECT_EQ(d2, d);
  EXPECT_EQ(ld2, ld);
  EXPECT_EQ(str2, str);
  EXPECT_EQ(id2, id);
  EXPECT_TRUE(id2.hasGUID());
  EXPECT_EQ(bare2.getClassName(), "Bare");
  EXPECT_FALSE(bare2.hasGUID());
  EXPECT_EQ(table2, table);
}

// Both values need more than 32 bits. Each write throws a text and leaves the buffer empty, so a
// refused long writes nothing partial.
TEST(Bufferizer, ALongOutside32BitsIsRefused) {
  Buf out;
  long big = 1L << 40;
  unsigned long ubig = 1ul << 32;
  EXPECT_THROW(*out << big, char const*);
  EXPECT_THROW(*out << ubig, char const*);
  EXPECT_EQ(out.bytes().size(), 0u);
}

TEST(Bufferizer, AStoredBoolOtherThanZeroReadsAsTrue) {
  for (unsigned char byte : {0, 1, 2, 0x80, 0xFF}) {
    SCOPED_TRACE(int(byte));
    Buf in(std::string(1, static_cast<char>(byte)));
    // v starts as the opposite of the expected result, so a skipped load would fail the check.
    bool v = byte == 0;
    *in << v;
    // raw holds the object representation of the loaded bool, which must be 0 or 1 whatever byte
    // was stored.
    unsigned char raw;
    std::memcpy(&raw, &v, 1);
    EXPECT_EQ(v, byte != 0);
    EXPECT_EQ(raw, byte != 0 ? 1 : 0);  // a valid bool, never the stored byte
  }
}

// Three bytes cannot hold an int. The load leaves v as it was, and the Bufferizer still converts
// to true because the bytes remain unread. After that failure even a one-byte load is refused, and
// failed() reports it.
TEST(Bufferizer, ShortLoadExhaustsAndLeavesTargets) {
  Buf in(std::string("\x01\x02\x03", 3));
  int v = 42;
  char c = 'q';
  *in << v;
  EXPECT_TRUE(static_cast<bool>(*in));
  EXPECT_EQ(v, 42);
  *in << c;  // one byte would be there
  EXPECT_EQ(c, 'q');
  EXPECT_TRUE(in.b->failed());
}

// Each case carries a length that the remaining bytes cannot satisfy. The target must stay as it
// was, and the Bufferizer must not count as exhausted.
TEST(Bufferizer, CountsFromTheDataAreOnlyClaims) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"string of 4 GiB - 1", std::string("\xFF\xFF\xFF\xFF" "abc", 7)},
      {"string one short", std::string("\x04\x00\x00\x00" "abc", 7)},
      {"identifier cut in its GUID", std::string("\x01\x00\x00\x00" "A\x00\x01\x02", 8)},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    {
      Buf in(c.bytes);
      std::string s = "kept";
      *in << s;
      // The string check is skipped for the identifier case: its first bytes form a whole one-byte
      // string, so loading them as a string succeeds. rfind at position 0 tests for the prefix.
      if (std::string(c.name).rfind("identifier", 0) != 0) {
        EXPECT_EQ(s, "kept");
        EXPECT_TRUE(static_cast<bool>(*in));
      }
    }
    // A fresh Buf, so the identifier load starts from the first byte again.
    Buf in(c.bytes);
    Identifier id("kept");
    *in << id;
    EXPECT_EQ(id.getClassName(), "kept");
    EXPECT_TRUE(static_cast<bool>(*in));
  }
  // A map claiming 4 billion entries over a few bytes stops at the first that does not arrive
  // and leaves the map as it was.
  Buf in(std::string("\xFF\xFF\xFF\xFF\x01\x00\x00\x00\x02\x00\x00\x00\x03", 13));
  // m starts with one entry, so a partial load that cleared it or added to it would show.
  std::map<int, int> m{{9, 9}};
  *in << m;
  EXPECT_EQ(m, (std::map<int, int>{{9, 9}}));
  EXPECT_TRUE(static_cast<bool>(*in));
}

TEST(Bufferizer, NullBufferWithSizeIsReported) {
  // AssertionCapture collects the assertion that setBuffer raises for a null pointer with a
  // non-zero size, instead of letting it stop the test.
  AssertionCapture capture;
  Buf in;
  in.b->setBuffer(nullptr, 4);
  ASSERT_EQ(capture.count(), 1u);
  EXPECT_EQ(capture.expressions()[0], "!(data==0 && size!=0) && \"invalid buffer\"");
  // After the refused buffer nothing is loaded: v keeps its value and the Bufferizer stays in
  // loading mode.
  int v = 5;
  *in << v;
  EXPECT_EQ(v, 5);
  EXPECT_TRUE(in.b->isLoading());
}

// A plain Bufferizer has no object table and no store. persist throws "Not implemented", open
// answers false and leaves it closed, and allocate gives an empty name.
TEST(Bufferizer, BaseOperationsAreNotImplemented) {
  Buf b;
  Persistable* p = nullptr;
  try {
    b.b->persist(p);
    FAIL() << "no throw";
  } catch (char const* text) {
    EXPECT_STREQ(text, "Not implemented");
  }
  EXPECT_FALSE(b.b->open(std::string("x"), Persistor::Read));
  EXPECT_FALSE(b.b->isOpened());
  EXPECT_EQ(b.b->allocate(Identifier("U")), "");
}

// A CommonBufferizer held for one test.
struct CBuf {
  // The object from Create gets its one reference in the constructor and gives it back in the
  // destructor.
  CommonBufferizer* b = CommonBufferizer::Create();
  CBuf() { b->AddRef(); }
  ~CBuf() { b->Release(); }
};

// An 8-byte block is filled by two 4-byte ints. A further write of 1, 2 or 4 bytes must throw
// "Buffer overload", and Close still reports 8 bytes used, so the refused write added nothing.
TEST(CommonBufferizer, CapacityIsComparedWithTheRoomLeft) {
  for (unsigned int third : {1u, 2u, 4u}) {
    SCOPED_TRACE(third);
    uint8_t block[8];
    CBuf cb;
    cb.b->Open(Persistor::Write, block, sizeof block);
    int a = 1, b = 2;
    *cb.b << a << b;
    uint8_t extra[4] = {};
    try {
      cb.b->serialize(extra, third);
      FAIL() << "no throw";
    } catch (char const* text) {
      EXPECT_STREQ(text, "Buffer overload");
    }
    unsigned int used = 0;
    cb.b->Close(used);
    EXPECT_EQ(used, 8u);
  }
  // A size whose sum with the position would wrap is refused, not wrapped.
  uint8_t block[8];
  CBuf cb;
  cb.b->Open(Persistor::Write, block, sizeof block);
  char c = 'x';
  *cb.b << c;
  // With one byte used, 1 + 0xFFFFFFFF wraps to 0 in 32-bit unsigned arithmetic, which would look
  // like room. The write must throw instead.
  EXPECT_THROW(cb.b->serialize(block, 0xFFFFFFFFu), char const*);
}

// A minimal Serializable holding two ints. The private destructor leaves dispose, reached through
// the last Release, as the only way to end it.
struct Point final : public Unknown<Serializable> {
  int x = 0, y = 0;
  void serialize(Serializer& s) override { s << x << y; }
  void dispose() override { delete this; }

 private:
  ~Point() = default;
};

TEST(CommonBufferizer, ObjectsRoundTripInTheBlock) {
  uint8_t block[64];
  Point* p = new Point;
  p->AddRef();
  p->x = 3;
  p->y = -4;
  CBuf out;
  out.b->Open(Persistor::Write, block, sizeof block);
  *out.b << *p;
  unsigned int used = 0;
  out.b->Close(used);
  EXPECT_EQ(used, 8u);
  EXPECT_EQ(hex(std::string(reinterpret_cast<char*>(block), used)), "03 00 00 00 FC FF FF FF");
  // allocate counts from 0 here, handing out "0" and then "1".
  EXPECT_EQ(out.b->allocate(Identifier("P")), "0");
  EXPECT_EQ(out.b->allocate(Identifier("P")), "1");

  Point* q = new Point;
  q->AddRef();
  CBuf in;
  // Only the used bytes are read, so one object load succeeds and a second finds nothing left and
  // throws.
  in.b->Open(Persistor::Read, block, used);
  *in.b << *q;
  EXPECT_EQ(q->x, 3);
  EXPECT_EQ(q->y, -4);
  EXPECT_THROW(*in.b << *q, char const*);  // nothing left
  p->Release();
  q->Release();
}

// CommonSerializer over a compound file: objects in numbered streams found through "Table".
class Note final : public Unknown<Serializable> {
 public:
  std::string text;
  int value = 0;
  void serialize(Serializer& s) override { s << text << value; }
  void dispose() override { delete this; }

 private:
  ~Note() = default;
};

// Holds one reference to a reference-counted object for a scope. p stays reachable so the tests
// can apply operator<< to it.
template <class T>
struct Held {
  T* p;
  explicit Held(T* object) : p(object) { p->AddRef(); }
  ~Held() { p->Release(); }
  T* operator->() { return p; }
};

// Runs f and returns the text it throws as char const*, or an empty string when nothing is thrown.
// Any other exception passes through.
std::string text(std::function<void()> const& f) {
  try {
    f();
  } catch (char const* t) {
    return t;
  }
  return "";
}

// Saves a header int into "Enter" and three Notes into their own streams, then reopens the file
// for reading and loads the Notes by name in another order.
TEST(CommonSerializer, ObjectsComeBackFromTheirStreams) {
  TempDir dir;
  const std::string file = dir.file("common.stg");
  {
    Held<CommonSerializer> s(new CommonSerializer(file, Persistor::Create));
    EXPECT_TRUE(s->isOpened());
    int header = 77;
    *s.p << header;  // into "Enter"
    // Each Note has an explicit name, so saving never calls allocate and the counter below still
    // starts at 0. Text lengths of 0, 100 and 200 give streams of different sizes.
    for (int k = 0; k < 3; ++k) {
      Held<Note> n(new Note);
      n->setIdentifier(Identifier("Note"));
      n->setName("n" + std::to_string(k));
      n->text = std::string(k * 100, 'a' + k);
      n->value = k;
      s->save(n.p);
    }
    EXPECT_EQ(s->allocate(Identifier("Note")), "0");
    EXPECT_EQ(s->allocate(Identifier("Note")), "1");
    s->close();
  }
  {
    Held<CommonSerializer> s(new CommonSerializer(file, Persistor::Read));
    int header = 0;
    *s.p << header;
    EXPECT_EQ(header, 77);
    // Loading out of the saved order shows that each Note is found by its name, not by its
    // position.
    for (int k : {2, 0, 1}) {
      Held<Note> n(new Note);
      n->setIdentifier(Identifier("Note"));
      n->setName("n" + std::to_string(k));
      s->load(n.p);
      EXPECT_EQ(n->text, std::string(k * 100, 'a' + k));
      EXPECT_EQ(n->value, k);
    }
    Held<Note> unknown(new Note);
    unknown->setIdentifier(Identifier("Note"));
    unknown->setName("n9");
    EXPECT_EQ(text([&] { s->load(unknown.p); }), "Serializer: fill failed. Name not found.");
    // The stream is back: "Enter" reads on where it was.
    EXPECT_EQ(text([&] { *s.p << header; }), "Read from stream failed");
  }
  {
    // allocate goes on across openings.
    Held<CommonSerializer> s(new CommonSerializer(file, Persistor::Write));
    // The counter stood at 2 after two allocations, and reopening the file for writing continues
    // from there.
    EXPECT_EQ(s->allocate(Identifier("Note")), "2");
  }
  // The file holds the streams the format names.
  IStorage* st = nullptr;
  // Opens the file directly to check that every stream named below exists.
  ASSERT_EQ(StgOpenStorage(file.c_str(), STGM_READ | STGM_SHARE_EXCLUSIVE, &st), S_OK);
  for (const char* name : {"Enter", "Table", "Header", "0", "1", "2"}) {
    IStream* stream = nullptr;
    EXPECT_EQ(st->OpenStream(name, STGM_READ | STGM_SHARE_EXCLUSIVE, &stream), S_OK) << name;
    if (stream != nullptr) stream->Release();
  }
  st->Release();
}

TEST(CommonSerializer, ReadingNeverCreatesAndDamageIsNeverReplaced) {
  TempDir dir;
  const std::string missing = dir.file("missing.stg");
  // Neither a missing file opened for reading nor a file that is not a compound file is created or
  // overwritten. In each case the constructor throws "Create docfile failed".
  EXPECT_EQ(text([&] { Held<CommonSerializer> s(new CommonSerializer(missing, Persistor::Read)); }),
            "Create docfile failed");
  EXPECT_FALSE(std::filesystem::exists(missing));

  const std::string damaged = dir.file("damaged.stg");
  { std::ofstream(damaged) << "not a compound file"; }
  EXPECT_EQ(text([&] { Held<CommonSerializer> s(new CommonSerializer(damaged, Persistor::Write)); }),
            "Create docfile failed");
  // 19 is the length of the text written above, so the file is unchanged.
  EXPECT_EQ(std::filesystem::file_size(damaged), 19u);

  // A store held by one serializer is not replaced by a second one.
  const std::string held = dir.file("held.stg");
  // first keeps held.stg open for the rest of the test, so the second serializer's open of the
  // same file fails.
  Held<CommonSerializer> first(new CommonSerializer(held, Persistor::Create));
  int v = 5;
  *first.p << v;
  EXPECT_EQ(text([&] { Held<CommonSerializer> s(new CommonSerializer(held, Persistor::Write)); }),
            "Create docfile failed");
}

// Failing writes one int to its own stream and then throws. save must report "Serializer: fill
// failed" and make "Enter" the current stream again.
TEST(CommonSerializer, AFailingObjectPutsTheStreamBack) {
  TempDir dir;
  const std::string file = dir.file("restore.stg");
  struct Failing final : public Unknown<Serializable> {
    void serialize(Serializer& s) override {
      int v = 1;
      s << v;
      throw "boom";
    }
    void dispose() override { delete this; }
  };
  Held<CommonSerializer> s(new CommonSerializer(file, Persistor::Create));
  Held<Failing> f(new Failing);
  f->setIdentifier(Identifier("F"));
  f->setName("f");
  EXPECT_EQ(text([&] { s->save(f.p); }), "Serializer: fill failed");
  int after = 9;
  *s.p << after;  // goes to "Enter", not to the failed object's stream
  s->close();
  Held<CommonSerializer> r(new CommonSerializer(file, Persistor::Read));
  int back = 0;
  *r.p << back;
  // 9 is the first value in "Enter", so nothing of the failed save landed there.
  EXPECT_EQ(back, 9);
}

}  // namespace

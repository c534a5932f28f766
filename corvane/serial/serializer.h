// Serializer: moves values both ways. The same call `s << v` writes v when s is saving and
// fills v when it is loading, so a Serializable implements serialize(Serializer&) once.
//
// Encoding (every stored form is little-endian, and the widths are those of the stored format,
// whatever this platform's): bool, char, unsigned char 1 byte (a stored bool other than 0 reads
// as true); short 2; int, long, float and their unsigned forms 4 (a long outside 32 bits cannot
// be saved: "Value out of range"); double and long double 8 (IEEE double). A std::string is its
// length (4 bytes) and its characters, an Identifier its class name, one byte that is 1 when it
// has no GUID, then the GUID's 16 bytes when it has one; a map its element count (4 bytes) and
// each key and value in order; a Record its Identifier and its two names.
//
// Loading never trusts a count: strings are read in bounded pieces, a value is assigned only
// when it arrived whole, and maps stop at the first failure (a Bufferizer then reports failed();
// the stream serializers throw).
//
// Slots after Persistor's: serialize(void*, size), operator<<(Serializable&), then operator<< of
// unsigned int, unsigned long, unsigned short, unsigned char, long double, double, float, long,
// short, int, char, bool. One thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "corvane/export.h"
#include "corvane/serial/persistor.h"

namespace Velmora::Common {

class Serializer;

// A Persistable that writes and reads itself through a Serializer.
class CORVANE_API Serializable : public Persistable {
 public:
  virtual void serialize(Serializer& s) = 0;

 protected:
  using Persistable::Persistable;
  ~Serializable() = default;
};

class CORVANE_API Serializer : public Persistor {
 public:
  // Moves size raw bytes. The base throws "Not implemented".
  virtual void serialize(void* data, unsigned int size);
  // The base throws "Not implemented".
  virtual Serializer& operator<<(Serializable& s);
  // The unsigned forms go through the signed ones of their width (an unsigned long, which has
  // no signed form of its range here, is stored as 4 unsigned bytes).
  virtual Serializer& operator<<(unsigned int& v) { return *this << reinterpret_cast<int&>(v); }
  virtual Serializer& operator<<(unsigned long& v) { return serialize(v); }
  virtual Serializer& operator<<(unsigned short& v) {
    return *this << reinterpret_cast<short&>(v);
  }
  virtual Serializer& operator<<(unsigned char& v) { return *this << reinterpret_cast<char&>(v); }
  virtual Serializer& operator<<(long double& v) { return serialize(v); }
  virtual Serializer& operator<<(double& v) { return serialize(v); }
  virtual Serializer& operator<<(float& v) { return serialize(v); }
  virtual Serializer& operator<<(long& v) { return serialize(v); }
  virtual Serializer& operator<<(short& v) { return serialize(v); }
  virtual Serializer& operator<<(int& v) { return serialize(v); }
  virtual Serializer& operator<<(char& v) { return serialize(v); }
  virtual Serializer& operator<<(bool& v) { return serialize(v); }

  Serializer& serialize(bool& v);
  Serializer& serialize(char& v) { return raw(v); }
  Serializer& serialize(int& v) { return raw(v); }
  Serializer& serialize(short& v) { return raw(v); }
  Serializer& serialize(long& v);  // 4 bytes
  Serializer& serialize(float& v) { return raw(v); }
  Serializer& serialize(double& v) { return raw(v); }
  Serializer& serialize(long double& v);  // 8 bytes
  // The unsigned forms make the same bytes as the signed ones of their width.
  Serializer& serialize(unsigned int& v) { return raw(v); }
  Serializer& serialize(unsigned short& v) { return raw(v); }
  Serializer& serialize(unsigned char& v) { return raw(v); }
  Serializer& serialize(unsigned long& v);  // 4 bytes

  // True once a load came short (a Bufferizer past its end); the stream serializers throw
  // instead and never set it.
  bool failed() const { return failed_; }

 protected:
  Serializer() = default;
  ~Serializer() = default;

  bool failed_ = false;

 private:
  template <class T>
  Serializer& raw(T& v) {
    serialize(&v, sizeof v);
    return *this;
  }
};

CORVANE_API Serializer& operator<<(Serializer& s, std::string& v);
CORVANE_API Serializer& operator<<(Serializer& s, Identifier& v);
CORVANE_API Serializer& operator<<(Serializer& s, Record& v);

template <class K, class V, class C, class A>
Serializer& operator<<(Serializer& s, std::map<K, V, C, A>& m) {
  if (!s.isLoading()) {
    unsigned int count = static_cast<unsigned int>(m.size());
    s << count;
    for (auto& [key, value] : m) {
      K k = key;
      s << k;
      s << value;
    }
    return s;
  }
  unsigned int count = 0;
  s << count;
  if (s.failed()) return s;
  std::map<K, V, C, A> read;
  for (unsigned int i = 0; i < count; ++i) {
    K k{};
    V v{};
    s << k;
    s << v;
    if (s.failed()) return s;  // the map is left as it was
    read.insert_or_assign(std::move(k), std::move(v));
  }
  m.swap(read);
  return s;
}

}  // namespace Velmora::Common

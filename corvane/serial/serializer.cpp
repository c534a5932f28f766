/*
 * Implements the Serializer value forms over the raw serialize(void*, size) slot: most types copy
 * their bytes directly, which the static checks on byte order and sizes make equal to the stored
 * format, while bool, long, unsigned long and long double convert through a stored type of fixed
 * width. Composite values read into locals and are assigned only when the load has not failed.
 */
#include "corvane/serial/serializer.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

namespace Velmora::Common {

static_assert(std::endian::native == std::endian::little);
static_assert(sizeof(bool) == 1 && sizeof(char) == 1 && sizeof(short) == 2 && sizeof(int) == 4 &&
              sizeof(float) == 4 && sizeof(double) == 8);

namespace {
// Strings are read in pieces of this size: a stored length is only a claim.
constexpr unsigned int kPiece = 64 * 1024;
}  // namespace

void Serializer::serialize(void*, unsigned int) { throw "Not implemented"; }
Serializer& Serializer::operator<<(Serializable&) { throw "Not implemented"; }

Serializer& Serializer::serialize(bool& v) {
  unsigned char byte = v ? 1 : 0;
  serialize(&byte, 1);
  if (isLoading() && !failed_) v = byte != 0;
  return *this;
}

Serializer& Serializer::serialize(long& v) {
  if (isLoading()) {
    int32_t stored = 0;
    serialize(&stored, sizeof stored);
    if (!failed_) v = stored;
    return *this;
  }
  // Checked before writing, so e.g. 1L << 32 throws with no byte written.
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    throw "Value out of range";
  int32_t stored = static_cast<int32_t>(v);
  serialize(&stored, sizeof stored);
  return *this;
}

Serializer& Serializer::serialize(unsigned long& v) {
  if (isLoading()) {
    uint32_t stored = 0;
    serialize(&stored, sizeof stored);
    if (!failed_) v = stored;
    return *this;
  }
  if (v > std::numeric_limits<uint32_t>::max()) throw "Value out of range";
  uint32_t stored = static_cast<uint32_t>(v);
  serialize(&stored, sizeof stored);
  return *this;
}

Serializer& Serializer::serialize(long double& v) {
  // Saving narrows to double, so precision beyond double is not kept; loading widens back.
  double stored = static_cast<double>(v);
  serialize(&stored, sizeof stored);
  if (isLoading() && !failed_) v = stored;
  return *this;
}

Serializer& operator<<(Serializer& s, std::string& v) {
  if (!s.isLoading()) {
    if (v.size() > std::numeric_limits<unsigned int>::max()) throw "Value out of range";
    unsigned int length = static_cast<unsigned int>(v.size());
    s << length;
    if (length != 0) s.serialize(v.data(), length);
    return s;
  }
  unsigned int length = 0;
  s << length;
  if (s.failed()) return s;
  std::string read;
  while (read.size() < length) {
    const size_t done = read.size();
    // A claimed length of 150000 reads as pieces of 65536, 65536 and 18928 bytes, so memory grows
    // only as bytes actually arrive.
    const unsigned int piece = std::min<unsigned int>(kPiece, length - static_cast<unsigned int>(done));
    read.resize(done + piece);
    s.serialize(read.data() + done, piece);
    if (s.failed()) return s;
  }
  v.swap(read);
  return s;
}

Serializer& operator<<(Serializer& s, Identifier& v) {
  std::string name = v.getClassName();
  bool noGUID = !v.hasGUID();
  _GUID guid = v.getGUID();
  s << name;
  s << noGUID;
  // On loading, noGUID was just read from the stream, so it decides whether the 16 bytes follow.
  if (!noGUID) {
    auto* bytes = reinterpret_cast<char*>(&guid);
    for (size_t i = 0; i < sizeof guid; ++i) s << bytes[i];
  }
  if (!s.isLoading() || s.failed()) return s;
  Identifier read(name);
  if (!noGUID) read.setGUID(guid);
  v = read;
  return s;
}

Serializer& operator<<(Serializer& s, Record& v) {
  // Working on a copy leaves v untouched when the load fails partway.
  Record r = v;
  s << r.identifier;
  s << r.persistorName;
  s << r.objectName;
  if (s.isLoading() && !s.failed()) v = std::move(r);
  return s;
}

}  // namespace Velmora::Common

// The records of the object type tables: a type (ObjectTypeDecl) as a table file declares it,
// a shadow (ShadowDecl) as the shapes file declares it, the maps that hold them, and their
// stored form in the binary cache (through a Velmora::Common::Serializer). Plain values; the
// table names and the cache codec are pure functions over them. Any thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "platform/file_time.h"

namespace Velmora::Common {
class Serializer;
}

// The six strings of a shadow: the two values of "wings0", of "wings1" and of "wings2", in order.
struct ShadowDecl {
  std::array<std::string, 6> wings;

  bool operator==(const ShadowDecl&) const = default;
};

// One object type; the defaults are those of a type its table's "default" entry leaves alone.
struct ObjectTypeDecl {
  std::string name;         // as written; the lookup index lower-cases it
  std::string file;         // shape file, lower-cased
  int32_t life = -1;
  float vis = 0;
  std::string desrt;        // lower-cased
  std::string shadow;       // a shadow's name, lower-cased
  std::array<bool, 2> load{false, false};
  std::array<int32_t, 2> fire{0, 0};
  std::string username;
  int32_t index = -1;
  std::string classname;
  std::string positioning;  // a positioning mode's name (GetPositioningType)

  bool operator==(const ObjectTypeDecl&) const = default;
};

using ShadowMap = std::map<std::string, ShadowDecl>;         // lower-cased shadow name
using TypeMap = std::map<std::string, ObjectTypeDecl>;       // type name as written
using TableMap = std::map<std::string, TypeMap>;             // table name as written

// ASCII letters only are folded.
std::string toLowerAscii(std::string text);
// Whether name is one of the standard table names ("ForestTable" ... "Table0"), case ignored.
bool isStandardTableName(const std::string& name);

// The binary cache's version.
inline constexpr int32_t kObjectTypeCacheVersion = 3;

// The sums that key the cache: low words and high words of the files' times, each added modulo
// 2^32.
struct TimeSums {
  uint32_t low = 0;
  uint32_t high = 0;

  bool operator==(const TimeSums&) const = default;
  void add(FILETIME t) {
    low += t.dwLowDateTime;
    high += t.dwHighDateTime;
  }
};

// Writes version 3, the sums, the shadow map and the table map. Throws what the serializer
// throws.
void writeObjectTypeCache(Velmora::Common::Serializer& s, TimeSums sums, ShadowMap& shadows,
                          TableMap& tables);

// Reads a cache written by writeObjectTypeCache into shadows and tables (both left alone unless
// the whole cache arrived). Throws misc::error "Не та версия" (another version) or
// "Повторить парсинг таблицы объектов" (other sums), misc::error "Cache damaged" when the data
// ends early (a serializer that reports failed()), and whatever the serializer throws. Counts
// and string lengths never make memory ahead of the bytes that arrive: elements and strings
// are read piece by piece, so a count past the end fails at the end of the data.
void readObjectTypeCache(Velmora::Common::Serializer& s, TimeSums sums, ShadowMap& shadows,
                         TableMap& tables);

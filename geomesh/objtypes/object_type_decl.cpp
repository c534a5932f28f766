/*
 * Gives the standard table names, the ASCII case folding used by the type index, and the binary
 * cache codec. One Serializer operator per record serves both directions, so a write and a read
 * walk the same fields in the same order. readObjectTypeCache checks the version and the time sums
 * first, fills fresh maps, and hands them over only after everything has arrived.
 */
#include "geomesh/objtypes/object_type_decl.h"

#include <strings.h>

#include <utility>

#include "corvane/serial/serializer.h"
#include "misc/error.h"

using Velmora::Common::Serializer;

namespace {

// The fourteen names isStandardTableName accepts; their order does not matter.
constexpr const char* kStandardTables[] = {
    "ForestTable",  "TreesTable",     "HelicopterTable", "PartsTable", "ParachuteTable",
    "StructureTable", "SAM_AND_AAGTable", "TechnicsTable", "PlaneTable", "ContainerTable",
    "MissileTable", "BombTable",      "ShipTable",       "Table0",
};

// "Не та версия" in Windows-1251.
constexpr const char* kOtherVersion = "\xcd\xe5 \xf2\xe0 \xe2\xe5\xf0\xf1\xe8\xff";
// "Повторить парсинг таблицы объектов" in Windows-1251.
constexpr const char* kParseAgain =
    "\xcf\xee\xe2\xf2\xee\xf0\xe8\xf2\xfc \xef\xe0\xf0\xf1\xe8\xed\xe3 \xf2\xe0\xe1\xeb\xe8\xf6"
    "\xfb \xee\xe1\xfa\xe5\xea\xf2\xee\xe2";

void checkArrived(Serializer& s) {
  if (s.failed()) throw misc::error("Cache damaged");
}

}  // namespace

// The stored forms of the two records, found by the map operators of Serializer.
Serializer& operator<<(Serializer& s, ShadowDecl& d) {
  for (std::string& w : d.wings) s << w;
  return s;
}

Serializer& operator<<(Serializer& s, ObjectTypeDecl& d) {
  // The numeric fields pass through int and bool locals, which are copied back after the calls: on
  // a read they take what arrived, on a write the fields keep their values.
  int life = d.life, index = d.index, fire0 = d.fire[0], fire1 = d.fire[1];
  bool load0 = d.load[0], load1 = d.load[1];
  // This order is the stored layout; reordering it makes existing caches read wrongly while their
  // version still matches.
  s << d.name;
  s << d.file;
  s << life;
  s << d.vis;
  s << d.desrt;
  s << d.shadow;
  s << load0;
  s << load1;
  s << fire0;
  s << fire1;
  s << d.username;
  s << index;
  s << d.classname;
  s << d.positioning;
  d.life = life;
  d.index = index;
  d.fire = {fire0, fire1};
  d.load = {load0, load1};
  return s;
}

std::string toLowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

bool isStandardTableName(const std::string& name) {
  // strcasecmp stops at the first NUL, so without this check "Table0\0x" would match "Table0".
  if (name.find('\0') != std::string::npos) return false;
  for (const char* standard : kStandardTables)
    if (strcasecmp(standard, name.c_str()) == 0) return true;
  return false;
}

void writeObjectTypeCache(Serializer& s, TimeSums sums, ShadowMap& shadows, TableMap& tables) {
  int version = kObjectTypeCacheVersion;
  s << version;
  s << sums.low;
  s << sums.high;
  s << shadows;
  s << tables;
  if (s.failed()) throw misc::error("Cache not written");
}

void readObjectTypeCache(Serializer& s, TimeSums sums, ShadowMap& shadows, TableMap& tables) {
  int version = 0;
  s << version;
  checkArrived(s);
  if (version != kObjectTypeCacheVersion) throw misc::error("%s", kOtherVersion);
  TimeSums stored;
  s << stored.low;
  s << stored.high;
  checkArrived(s);
  if (!(stored == sums)) throw misc::error("%s", kParseAgain);
  ShadowMap readShadows;
  TableMap readTables;
  s << readShadows;
  checkArrived(s);
  s << readTables;
  checkArrived(s);
  // The fresh maps are swapped in only here, so any throw above leaves the caller's maps as they
  // were.
  shadows.swap(readShadows);
  tables.swap(readTables);
}

/*
 * Defines the null record and the ordering and equality that let Record key the persistor's maps.
 */
#include "corvane/serial/record.h"

#include <tuple>

namespace Velmora::Common {

Identifier const& Record::nullIdentifier() {
  static const Identifier id(
      std::string(), _GUID{0xFECCC68F, 0x2FA5, 0x485F, {0xBC, 0xD6, 0x09, 0xF2, 0x84, 0xCE, 0xB7, 0x44}});
  return id;
}

Record const& Record::null() {
  static const Record r(nullIdentifier(), std::string(), std::string());
  return r;
}

bool Record::isNull() const {
  return identifier == nullIdentifier() && persistorName.empty() && objectName.empty();
}

bool operator<(Record const& a, Record const& b) {
  if (a.identifier < b.identifier) return true;
  if (b.identifier < a.identifier) return false;
  // With the same identifier, store names and then object names are compared as strings; e.g. ("",
  // "b") sorts before ("a", "a") since the empty store name is smallest.
  return std::tie(a.persistorName, a.objectName) < std::tie(b.persistorName, b.objectName);
}

bool operator==(Record const& a, Record const& b) {
  return a.identifier == b.identifier && a.persistorName == b.persistorName &&
         a.objectName == b.objectName;
}

}  // namespace Velmora::Common

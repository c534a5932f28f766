// Record: the key of a stored object, (class, store, name). An empty store name means the store
// that holds the reference; the null record stands for a null reference. A value type.
#pragma once

#include <string>

#include "corvane/export.h"
#include "corvane/factory/identifier.h"

namespace Velmora::Common {

struct CORVANE_API Record {
  Identifier identifier;
  std::string persistorName;
  std::string objectName;

  Record() = default;
  Record(Identifier const& id, std::string const& persistor, std::string const& object)
      : identifier(id), persistorName(persistor), objectName(object) {}

  // The identifier of a null reference: no class name, the GUID
  // {FECCC68F-2FA5-485F-BCD6-09F284CEB744}.
  static Identifier const& nullIdentifier();
  // The record of a null reference: the null identifier and two empty names.
  static Record const& null();
  bool isNull() const;

  // By identifier (name, then the GUID's bytes), then the store's name, then the object's.
  friend CORVANE_API bool operator<(Record const& a, Record const& b);
  friend CORVANE_API bool operator==(Record const& a, Record const& b);
};

}  // namespace Velmora::Common

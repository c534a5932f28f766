// The identity of a creatable class: its name and, once set, its GUID. Factories announce the
// identifiers they serve and managers route creation requests by them; stored objects carry
// theirs so that they can be made again. A value type; one thread per object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "corvane/export.h"
#include "platform/com.h"

namespace Velmora::Common {

class CORVANE_API Identifier {
 public:
  Identifier() = default;  // empty name, no GUID
  Identifier(std::string const& name) : className_(name) {}  // NOLINT: names convert
  Identifier(char const* name) : className_(name != nullptr ? name : "") {}  // NOLINT
  Identifier(_GUID const& guid) : noGUID_(false), guid_(guid) {}  // NOLINT: GUIDs convert
  Identifier(std::string const& name, _GUID const& guid)
      : className_(name), noGUID_(false), guid_(guid) {}
  Identifier(char const* name, _GUID const& guid)
      : className_(name != nullptr ? name : ""), noGUID_(false), guid_(guid) {}

  void setClassName(std::string const& name) { className_ = name; }
  std::string const& getClassName() const { return className_; }
  // Sets the GUID and notes that it was set.
  void setGUID(_GUID const& guid) {
    guid_ = guid;
    noGUID_ = false;
  }
  _GUID const& getGUID() const { return guid_; }  // all zero until set
  bool hasGUID() const { return !noGUID_; }

  // Equal names and equal GUID bytes; whether a GUID was set is not compared, so a name given
  // an all-zero GUID equals the same name without one.
  friend CORVANE_API bool operator==(Identifier const& a, Identifier const& b);
  friend bool operator!=(Identifier const& a, Identifier const& b) { return !(a == b); }
  // By name; for equal names by the GUID's 16 bytes in memory order, each compared as a signed
  // byte (0x80 comes before 0x00).
  friend CORVANE_API bool operator<(Identifier const& a, Identifier const& b);

  // The stored form, as the serializers write it: the name's length (32-bit little-endian),
  // the name's bytes, one byte that is 1 when no GUID is set and 0 otherwise, then (only when a
  // GUID is set) its 16 bytes in memory order.
  void appendBytes(std::string& out) const;
  std::string toBytes() const {
    std::string out;
    appendBytes(out);
    return out;
  }
  // Reads a stored form from the first `size` bytes at data into *out: the bytes it took, or 0
  // (and *out untouched) when they do not hold a whole one or its flag byte is neither 0 nor 1.
  static size_t readBytes(void const* data, size_t size, Identifier* out);

 private:
  std::string className_;
  bool noGUID_ = true;
  _GUID guid_{};
};

}  // namespace Velmora::Common

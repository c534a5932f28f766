/*
 * Gives Identifier its comparisons and a byte form. Equality compares the class name and the
 * GUID's bytes. Ordering goes by name, then by GUID bytes read as signed chars. appendBytes writes
 * a little-endian 32-bit name length, the name, a flag byte (1 means no GUID) and the GUID's raw
 * bytes when present. readBytes reads that form back and answers the bytes used, or 0 for input
 * that is too short or malformed.
 */
#include "corvane/factory/identifier.h"

#include <bit>
#include <cstring>

namespace Velmora::Common {

// The length prefix is copied in native byte order, so this pins the byte form to little-endian.
static_assert(std::endian::native == std::endian::little);

bool operator==(Identifier const& a, Identifier const& b) {
  return a.className_ == b.className_ && std::memcmp(&a.guid_, &b.guid_, sizeof(_GUID)) == 0;
}

bool operator<(Identifier const& a, Identifier const& b) {
  if (a.className_ != b.className_) return a.className_ < b.className_;
  unsigned char x[sizeof(_GUID)], y[sizeof(_GUID)];
  std::memcpy(x, &a.guid_, sizeof x);
  std::memcpy(y, &b.guid_, sizeof y);
  for (size_t i = 0; i < sizeof x; ++i) {
    const auto sx = static_cast<signed char>(x[i]), sy = static_cast<signed char>(y[i]);
    if (sx != sy) return sx < sy;
  }
  return false;
}

void Identifier::appendBytes(std::string& out) const {
  const auto length = static_cast<uint32_t>(className_.size());
  char prefix[4];
  std::memcpy(prefix, &length, sizeof prefix);
  out.append(prefix, sizeof prefix);
  out.append(className_);
  out.push_back(noGUID_ ? 1 : 0);
  if (!noGUID_) out.append(reinterpret_cast<char const*>(&guid_), sizeof(_GUID));
}

size_t Identifier::readBytes(void const* data, size_t size, Identifier* out) {
  if (data == nullptr || out == nullptr) return 0;
  auto const* bytes = static_cast<unsigned char const*>(data);
  uint32_t length = 0;
  if (size < sizeof length) return 0;
  std::memcpy(&length, bytes, sizeof length);
  size_t used = sizeof length;
  // Comparing against the remaining size avoids overflowing used + length. The second test
  // requires a byte left for the flag. For example, size 6 with length 2 leaves 0 bytes after the
  // name, so the answer is 0.
  if (length > size - used || size - used - length < 1) return 0;
  std::string name(reinterpret_cast<char const*>(bytes + used), length);
  used += length;
  const unsigned char flag = bytes[used++];
  // Only 0 and 1 are written by appendBytes; any other flag is refused.
  if (flag > 1) return 0;
  Identifier id(name);
  if (flag == 0) {
    if (size - used < sizeof(_GUID)) return 0;
    _GUID guid;
    std::memcpy(&guid, bytes + used, sizeof guid);
    used += sizeof guid;
    id.setGUID(guid);
  }
  *out = std::move(id);
  // For a nameless text "Ab" without a GUID: 4 + 2 + 1 = 7 bytes.
  return used;
}

}  // namespace Velmora::Common

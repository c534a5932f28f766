// Reads stored identifiers one after another from arbitrary bytes: no read may leave the input,
// and whatever reads back writes the same bytes again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "corvane/factory/identifier.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using Velmora::Common::Identifier;
  size_t at = 0;
  while (at < size) {
    Identifier id;
    const size_t used = Identifier::readBytes(data + at, size - at, &id);
    if (used == 0) break;
    const std::string again = id.toBytes();
    if (again.size() != used || std::memcmp(again.data(), data + at, used) != 0) std::abort();
    Identifier back;
    if (Identifier::readBytes(again.data(), again.size(), &back) != used || !(back == id)) std::abort();
    at += used;
  }
  return 0;
}

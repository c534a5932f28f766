// The object type tables' binary cache from outside: the input is the cache's data as a
// StorageSerializer's data stream holds it (version, time sums 1 and 2, shadows, tables), read
// through a Bufferizer whose counts and lengths are only claims. A cache that is read whole must
// write back to bytes that read again to the same shadows and write again to the same bytes (a
// NaN compares unequal, its bits do not); a refused one must leave the maps alone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "corvane/serial/bufferizer.h"
#include "geomesh/objtypes/object_type_decl.h"
#include "misc/error.h"

namespace {

using Velmora::Common::Bufferizer;

void check(bool ok) {
  if (!ok) std::abort();
}

// Reads bytes; true when the whole cache arrived.
bool read(const std::string& bytes, ShadowMap& shadows, TableMap& tables) {
  auto* b = new Bufferizer(bytes.data(), static_cast<unsigned>(bytes.size()));
  b->AddRef();
  bool ok = true;
  try {
    readObjectTypeCache(*b, TimeSums{1, 2}, shadows, tables);
  } catch (const misc::error&) {
    ok = false;
  } catch (const char*) {
    ok = false;
  }
  b->Release();
  return ok;
}

std::string write(ShadowMap& shadows, TableMap& tables) {
  auto* out = new Bufferizer();
  out->AddRef();
  writeObjectTypeCache(*out, TimeSums{1, 2}, shadows, tables);
  const void* data = nullptr;
  unsigned size = 0;
  out->getBuffer(data, size);
  std::string bytes(static_cast<const char*>(data), size);
  out->Release();
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  ShadowMap shadows{{"kept", {}}};
  TableMap tables{{"kept", {}}};
  if (!read(bytes, shadows, tables)) {
    check(shadows.size() == 1 && shadows.count("kept") == 1);
    check(tables.size() == 1 && tables.count("kept") == 1);
    return 0;
  }
  const std::string again = write(shadows, tables);
  ShadowMap s;
  TableMap t;
  check(read(again, s, t));
  check(s == shadows);
  check(write(s, t) == again);
  return 0;
}

// Mapped typed access and the reference verifier on arbitrary bytes: a file mapped with
// misc::mmf and read through get/read driven by the input, and the same bytes seen as an image
// of records with misc::ptr and misc::vector, whose references are followed only once the
// verifier accepts them (the heap copy lets the sanitizer catch any read past the input).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/fuzz_temp_file.h"
#include "misc/mmf.h"
#include "misc/ptr.h"
#include "misc/vector.h"
#include "misc/verify.h"

namespace {

struct Item {
  int32_t id;
  misc::ptr<Item> partner;
  misc::vector<uint16_t> values;
};
struct Header {
  int32_t version;
  misc::vector<Item> items;
  misc::ptr<Item> last;
  misc::vector<misc::ptr<Item>> index;
};
static_assert(sizeof(Item) == 16 && sizeof(Header) == 24);

volatile uint64_t gSink;

struct Eight {
  uint8_t b[8];
};

void walkImage(const uint8_t* data, size_t size) {
  if (size < sizeof(Header)) return;
  // A copy of exactly the input, aligned for the records: a read past it is caught.
  std::unique_ptr<uint8_t[]> storage(new uint8_t[size]);
  std::memcpy(storage.get(), data, size);
  misc::verifier v(storage.get(), size);
  const auto* h = reinterpret_cast<const Header*>(storage.get());
  uint64_t sum = 0;
  if (v.record(h) && v.elements(h->items)) {
    for (const Item& it : h->items) {
      sum += static_cast<uint32_t>(it.id);
      if (v.reference(it.partner) && it.partner.get()) sum += static_cast<uint32_t>(it.partner->id);
      if (v.elements(it.values))
        for (uint16_t x : it.values) sum += x;
    }
  }
  if (v.reference(h->last) && h->last.get()) sum += static_cast<uint32_t>(h->last->id);
  if (v.elements(h->index)) {
    for (const misc::ptr<Item>& p : h->index)
      if (v.reference(p) && p.get()) sum += static_cast<uint32_t>(p->id);
  }
  gSink = sum;
}

void readFile(const uint8_t* data, size_t size) {
  const std::string& path = fuzzing::tempFile("misc_mmf");
  if (!fuzzing::writeFile(path, data, size)) return;
  misc::mmf file;
  if (!file.Open(path.c_str(), true)) return;  // empty files fail to map
  uint64_t sum = 0;
  // Offsets taken from the input itself, so that both sides of every bound get exercised.
  for (size_t i = 0; i + 4 <= size && i < 64; i += 4) {
    uint32_t off;
    std::memcpy(&off, data + i, 4);
    try {
      const Eight* q;  // byte-aligned: get gives any offset
      sum += file.get(off % (file.getSize() + 16), q)->b[7];
    } catch (const misc::error&) {
    }
    try {
      const uint8_t* b;
      sum += *file.get(off, b, "byte");
    } catch (const misc::error&) {
    }
  }
  uint32_t cursor = 0;
  try {
    for (;;) {
      const uint32_t* w;
      sum += *file.read(cursor, w, "word");
    }
  } catch (const misc::error&) {
  }
  gSink = sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  walkImage(data, size);
  readFile(data, size);
  return 0;
}

// Junction template files from outside: the structural check over an exact heap copy, then
// CrossroadTypeFile::Open over the same bytes as a mapped file, which must agree with it; on a
// file it accepts, every template's exits are read, its own junctions are matched against every
// template and the roads between their ends looked up, and the file is copied with BuildCopy,
// whose result must pass the check too. None may crash or read outside.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "fuzz/fuzz_temp_file.h"
#include "geomesh/roads/crossroad_type.h"
#include "misc/error.h"
#include "misc/mmf.h"
#include "misc/mmf_write.h"

namespace {

uint64_t sum = 0;

void walk(const roads::CrossroadTypeFile& h) {
  const int n = std::min(h.getTypeCount(), 8);
  for (int i = 0; i < n; ++i) {
    const roads::CrossroadType* t = h.getType(i);
    sum += std::strlen(t->name);
    for (const roads::CrossroadType::CrossAngle& e : t->angles) {
      sum += static_cast<uint64_t>(e.getOutPoint().x == 0) + static_cast<uint64_t>(e.getOutTangent().z == 0);
    }
    int junctions = 0;
    for (const roads::Crossroad& c : t->crossroads) {
      if (++junctions > 8) break;
      for (int k = 0; k < n; ++k) {
        float best = std::numeric_limits<float>::infinity(), rotation = 0;
        int shift = 0;
        sum += h.getType(k)->CheckType(0, &c, best, rotation, shift);
        const int ends = std::min(c.anchors.empty() ? 0 : c.anchors.count(), 6);
        for (int a = 0; a < ends; ++a)
          for (int b = 0; b < ends; ++b) {
            bool reversed = false;
            sum += h.getType(k)->getRoad(&c, c.anchors[static_cast<size_t>(a)].get(),
                                         c.anchors[static_cast<size_t>(b)].get(), reversed) != nullptr;
          }
      }
    }
  }
}

void copy(const roads::CrossroadTypeFile& h) {
  misc::mmf_write out(1);
  out.Create(nullptr, 1 << 26);
  try {
    auto* c = ::new (out) roads::CrossroadTypeFile();
    c->BuildCopy(h, out);
  } catch (const misc::error&) {
    out.Release();
    return;  // out of space, or model items that cannot be merged
  }
  if (!roads::CrossroadTypeFile::Verify(out.getBase(), static_cast<size_t>(out.getUsed()))) std::abort();
  out.Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[size > 0 ? size : 1]);
  if (size) std::memcpy(bytes.get(), data, size);
  const bool sound = roads::CrossroadTypeFile::Verify(bytes.get(), size);

  const std::string& path = fuzzing::tempFile("crossroad_type");
  if (!fuzzing::writeFile(path, data, size)) return 0;
  misc::mmf file;
  roads::CrossroadTypeFile* h = nullptr;
  try {
    h = roads::CrossroadTypeFile::Open(path.c_str(), file);
  } catch (const misc::error& e) {
    if (size >= sizeof(roads::CrossroadTypeFile) ||
        std::strcmp(e.text(), "try outside file access on reading CrossroadTypeFile") != 0)
      std::abort();
  }
  if ((h != nullptr) != sound) std::abort();
  if (h != nullptr) {
    walk(*h);
    copy(*h);
  }
  volatile uint64_t sink = sum;
  (void)sink;
  return 0;
}

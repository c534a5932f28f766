// Scene files from outside: the structural verifier over an exact heap copy (so the sanitizers
// see any read past the bytes), a walk of every record it accepted, and the reader over the
// same bytes as a mapped file, as a host opens it, which must agree with the verifier and hand
// the host no more placements than the file can hold.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/fuzz_temp_file.h"
#include "geomesh/frame/object_manager.h"
#include "geomesh/scene/scene_file.h"
#include "geomesh/scene/scene_file_manager.h"
#include "geomesh/scene/scene_verify.h"
#include "misc/error.h"

namespace {

// Refuses every third object; reads every byte it is handed.
class Host final : public viObjectManager {
 public:
  viObject* CreateObject(const char* type, const void* position, int, int) override {
    sum += std::strlen(type);
    float f[12];
    std::memcpy(f, position, sizeof f);
    for (float v : f) sum += static_cast<uint64_t>(v == v);
    return ++calls % 3 == 0 ? nullptr : reinterpret_cast<viObject*>(this);
  }
  void* GetLinkTarget(viObject* object) override { return object; }
  viObject* FindObject(const char*, float, float) override { return nullptr; }

  uint64_t calls = 0, sum = 0;
};

// Every record the verifier accepted, read in full; the placements reached.
uint64_t walk(const SceneFileHeader& h, uint64_t& sum) {
  uint64_t reached = 0;
  for (int i = 0; i < h.count; ++i) {
    const SceneFileHeader::Square* q = h.square(i);
    sum += static_cast<uint64_t>(q->pos.x + q->pos.y);
    for (int j = 0; j < q->groupCount; ++j) {
      const SceneFileHeader::Group* g = q->group(j);
      if (std::strlen(g->name) >= 32) std::abort();
      for (int k = 0; k < g->objectCount; ++k) sum += static_cast<uint64_t>(g->placements()[k].p.x == 0);
      reached += static_cast<uint64_t>(g->objectCount);
    }
  }
  return reached;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[size]);  // exactly the bytes; new[] aligns them for any record
  if (size) std::memcpy(copy.get(), data, size);
  SceneFault fault;
  const bool sound = VerifySceneFile(copy.get(), size, fault);
  uint64_t sum = 0, reached = 0;
  if (sound) {
    reached = walk(*reinterpret_cast<const SceneFileHeader*>(copy.get()), sum);
    if (reached > size / 48) std::abort();
  }

  const std::string& path = fuzzing::tempFile("scene");
  if (!fuzzing::writeFile(path, data, size)) return 0;
  SceneFile file;
  bool opened = false;
  try {
    opened = file.Open(path.c_str());
  } catch (const misc::error& e) {
    if (std::strncmp(e.text(), "try outside file access on reading SceneFileHeader", 50) != 0) std::abort();
  }
  // An empty file cannot be mapped; every other file opens exactly when it verifies.
  if (opened != (sound && size > 0)) std::abort();
  if (opened) {
    Host host;
    std::string errors;
    const int created = file.LoadScene(&host, errors);
    if (host.calls != reached || static_cast<uint64_t>(created) != reached - reached / 3) std::abort();
  }

  SceneFileManager manager;
  try {
    if (manager.Open(path.c_str())) {
      for (int i = 0; i < manager.getSquareCount(); ++i)
        for (const SceneFileHeader::Square* q : manager.GetSquare(i)) sum += static_cast<uint64_t>(q->groupCount);
    }
  } catch (const misc::error&) {
    if (manager.getSquareCount() != 0) std::abort();
  }
  volatile uint64_t sink = sum;
  (void)sink;
  return 0;
}

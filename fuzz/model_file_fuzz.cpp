// Model files from arbitrary bytes: Open (bounds error, null or a checked header), then every
// model by index and by name, every item's source, material and ranges; and the same checks over
// a heap copy, where the sanitizers catch any read that the verifier let through.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_temp_file.h"
#include "geomesh/geometry/model_file.h"
#include "geomesh/material/material.h"
#include "misc/error.h"

namespace {

using geometry::GeometryItem;
using geometry::GeometrySource;
using models::File;
using models::lModel;

volatile uint64_t gSink;

template <class T>
uint64_t touch(const misc::vector<T>& v, int first, int count) {
  uint64_t sum = 0;
  for (int i = first; i < first + count; ++i) {
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &v[static_cast<size_t>(i)], sizeof(T));
    sum += bytes[0];
  }
  return sum;
}

uint64_t useItem(const GeometryItem& item) {
  uint64_t sum = static_cast<uint64_t>(item.group) + std::bit_cast<uint32_t>(item.bounds.radius);  // any float, NaN too
  if (const material::Material* m = item.material.get()) {
    char text[40];
    for (const material::Material::Parameter& p : m->params) sum += p.ToString(text, sizeof text);
    sum += static_cast<uint64_t>(m->mat[0]) + static_cast<uint64_t>(m->sem[31]);
  }
  const GeometrySource* s = item.source.get();
  if (s == nullptr) return sum;
  sum += static_cast<uint64_t>(s->getType());
  sum += s->IsPointInside(0.5f, 0.5f, item.firstFace, item.faceCount);
  sum += item.IsPointInside(-1.0f, 2.0f);
  if (s->faces.empty()) {
    sum += touch(s->lines, item.firstFace, item.faceCount);
  } else {
    for (int i = item.firstFace; i < item.firstFace + item.faceCount; ++i) {
      const li3V& f = s->faces[static_cast<size_t>(i)];
      // Indices were checked against the vertices: read them as a renderer would.
      sum += static_cast<uint64_t>(s->verts[static_cast<uint16_t>(f.a)].x != 0.0f);
      sum += static_cast<uint64_t>(s->verts[static_cast<uint16_t>(f.c)].z != 0.0f);
    }
  }
  sum += touch(s->verts, item.firstVertex, item.vertexCount);
  if (!s->norms.empty()) sum += touch(s->norms, item.firstVertex, item.vertexCount);
  if (!s->colors.empty()) sum += touch(s->colors, item.firstVertex, item.vertexCount);
  for (const auto& t : s->tverts) {
    if (!t.empty()) sum += touch(t, item.firstVertex, item.vertexCount);
  }
  return sum;
}

void useFile(const File* f) {
  uint64_t sum = 0;
  for (int i = 0; i < f->getModelCount(); ++i) {
    char name[File::kNameSize + 1] = {};
    std::memcpy(name, f->getModelName(i), File::kNameSize);
    sum += f->getModel(name) != nullptr;
    const lModel* m = f->getModel(i);
    if (m == nullptr) continue;
    for (const GeometryItem& item : m->items) sum += useItem(item);
  }
  sum += f->getModel("model") != nullptr;
  sum += f->getModel(f->getModelCount()) != nullptr;
  gSink = sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= sizeof(File)) {
    std::vector<uint64_t> storage((size + 7) / 8);
    std::memcpy(storage.data(), data, size);
    const auto* h = reinterpret_cast<const File*>(storage.data());
    if (File::Verify(h, misc::verifier(storage.data(), size))) useFile(h);
  }
  const std::string& path = fuzzing::tempFile("model_file");
  if (!fuzzing::writeFile(path, data, size)) return 0;
  misc::mmf file;
  try {
    if (File* h = File::Open(path.c_str(), file)) useFile(h);
  } catch (const misc::error&) {
    // a file shorter than its header
  }
  return 0;
}

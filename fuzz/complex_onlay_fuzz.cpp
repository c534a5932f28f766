// Complex onlay files from arbitrary bytes: the strict check over an 8-byte-aligned heap copy
// (where the sanitizers catch any read it lets through), the squares of files that pass drawn
// group by group; and Open through a file, as a host opens one, with every square it keeps.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_temp_file.h"
#include "geomesh/onlay/complex_file.h"

namespace {

using Header = onlay2::OnLayFileHeader;

volatile float gSink;

void draw(const Header::Square& s) {
  float sum = 0;
  for (const Header::Group& g : s.groups) {
    for (int k = 0; k < g.faceCount; ++k) {
      const li3V& f = s.faces[static_cast<size_t>(g.firstFace + k)];
      sum += s.vertices[static_cast<uint16_t>(f.a)].x + s.normals[static_cast<uint16_t>(f.b)].y +
             s.tvertices[static_cast<uint16_t>(f.c)].u;
    }
    sum += static_cast<float>(strnlen(g.textureRef->texture, Header::kNameSize));
  }
  for (const Header::Semantic& m : s.semantics) {
    for (const misc::ptr<Header::Group>& r : m.groupRefs) sum += static_cast<float>(r->vertexCount);
  }
  gSink = sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint64_t> storage((size + 7) / 8);
  if (size != 0) std::memcpy(storage.data(), data, size);
  if (onlay2::OnLayFileImpl::Verify(storage.data(), size)) {
    for (const Header::Square& s : reinterpret_cast<const Header*>(storage.data())->squares) draw(s);
  }

  const std::string& path = fuzzing::tempFile("complex_onlay");
  if (!fuzzing::writeFile(path, data, size)) return 0;
  onlay2::OnLayFile* f = onlay2::CreateOnLayFile();
  if (f->Open(path.c_str())) {
    // Open checked the header's tables: the positions can be read from the same bytes.
    const auto* h = reinterpret_cast<const Header*>(storage.data());
    for (const Header::Square& record : h->squares) {
      const Header::Square* s = f->getSquare(record.pos, record.level);
      if (s != nullptr) draw(*s);
    }
    gSink = static_cast<float>(std::strlen(f->GetError()));
  }
  f->Release();
  return 0;
}

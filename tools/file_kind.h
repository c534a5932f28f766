// The kinds of file that `geomesh info` and `geomesh verify` recognise. Each kind lives in a file
// of its own (kind_<name>.cpp) and registers itself with a static FileKindRegistrar, so adding a
// kind touches no shared list. Kinds are tried in the order of their `order` field, then name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace misc {
class mmf;
}

namespace tool {

// The first fault a structural check found, and the file offset of the field that holds it.
struct KindFault {
  std::string what;
  uint64_t offset = 0;
};

struct FileKind {
  const char* name;  // short word for messages and JSON ("surface", "superficial", ...)
  int order;         // lower is tried first; kinds recognised by a signature go before guesses
  // True when the bytes (and, for formats without a signature, the path) say the file is of this kind.
  bool (*recognise)(const unsigned char* data, size_t size, const std::string& path);
  // Prints what the file holds; returns the exit code. The mapping stays open for the call.
  int (*info)(const std::string& path, const misc::mmf& file, bool json);
  // Structural check of the mapped bytes: true, or false with the first fault.
  bool (*verify)(const misc::mmf& file, KindFault& fault);
};

struct FileKindRegistrar {
  explicit FileKindRegistrar(const FileKind& kind);
};

// Every registered kind, sorted by order then name.
std::vector<FileKind> fileKinds();

// The kind that recognises the mapped file, or null. When several claim it, the first whose
// structural check passes.
const FileKind* recogniseFile(const misc::mmf& file, const std::string& path);

}  // namespace tool

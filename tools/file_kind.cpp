#include "tools/file_kind.h"

#include <algorithm>
#include <cstring>

#include "misc/mmf.h"

namespace tool {

namespace {

std::vector<FileKind>& registry() {
  static std::vector<FileKind> kinds;
  return kinds;
}

}  // namespace

FileKindRegistrar::FileKindRegistrar(const FileKind& kind) { registry().push_back(kind); }

std::vector<FileKind> fileKinds() {
  std::vector<FileKind> kinds = registry();
  std::sort(kinds.begin(), kinds.end(), [](const FileKind& a, const FileKind& b) {
    return a.order != b.order ? a.order < b.order : std::strcmp(a.name, b.name) < 0;
  });
  return kinds;
}

const FileKind* recogniseFile(const misc::mmf& file, const std::string& path) {
  // Several formats share a small version number as their first word: when more than one kind
  // claims the file, the first whose structural check passes wins, else the first claimant.
  static std::vector<FileKind> kinds;
  kinds = fileKinds();
  const FileKind* first = nullptr;
  int claims = 0;
  for (const FileKind& k : kinds) {
    if (!k.recognise(file.getData(), file.getSize(), path)) continue;
    if (!first) first = &k;
    ++claims;
  }
  if (claims <= 1) return first;
  for (const FileKind& k : kinds) {
    KindFault ignored;
    if (k.recognise(file.getData(), file.getSize(), path) && k.verify(file, ignored)) return &k;
  }
  return first;
}

}  // namespace tool

// Onlay files as `geomesh info` and `geomesh verify` see them: the first generation (".olo",
// version 2: onlays per square, level and semantic) and the complex onlay file (version 1: the
// onlays of each square merged into batches per kind, semantic and texture). Both share their
// version number with other kinds; the structural check tells them apart.
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "geomesh/onlay/complex_file.h"
#include "geomesh/onlay/onlay_file.h"
#include "misc/mmf.h"
#include "misc/nocase.h"
#include "tools/file_kind.h"
#include "tools/text.h"

namespace tool {

namespace {

// memcpy reads the leading 32-bit word at any alignment. A buffer under four bytes yields -1.
int32_t firstWord(const unsigned char* data, size_t size) {
  int32_t v = -1;
  if (size >= 4) std::memcpy(&v, data, 4);
  return v;
}

// strnlen stops at the field size, so a name that fills its whole field without a terminator is
// still read only within the field. The text is then converted from CP1251.
std::string name(const char* text, size_t field) { return fromCp1251(std::string(text, strnlen(text, field))); }

// The set gives names sorted and without duplicates. JSON output quotes each name and separates
// them with ", ", while text output uses single spaces, so {"b", "a"} prints as a b.
std::string joined(const std::set<std::string>& names, bool json) {
  std::string out;
  for (const std::string& n : names) {
    if (!out.empty()) out += json ? ", " : " ";
    out += json ? jsonString(n) : n;
  }
  return out;
}

// First generation.

// Superficial files share the version: a file is claimed by its ".olo" name (so that a damaged
// one is reported as an onlay file) or by passing the check.
bool recogniseOlo(const unsigned char* data, size_t size, const std::string& path) {
  if (firstWord(data, size) != OnLayFile::kVersion) return false;
  // The suffix test ignores case, so a file named "MAP.OLO" is claimed by its name alone even when
  // its structure is broken; verify then reports the fault.
  if (path.size() >= 4 && misc::compareNoCase(std::string_view(path).substr(path.size() - 4), ".olo") == 0) return true;
  return OnLayFile::Verify(data, size);
}

bool verifyOlo(const misc::mmf& file, KindFault& out) {
  OnLayFault f;
  // On failure, the onlay fault's text and offset are copied into the tool's common fault record.
  if (OnLayFile::Verify(file.getData(), file.getSize(), &f)) return true;
  out.what = f.what;
  out.offset = f.offset;
  return false;
}

int infoOlo(const std::string& path, const misc::mmf& file, bool json) {
  // The file passed the strict check: every offset below lands inside it.
  const uint8_t* base = file.getData();
  const auto* h = reinterpret_cast<const OnLayFile::Header*>(base);
  // The square section is found through the header's offset from the start of the file.
  const auto* section = reinterpret_cast<const OnLaySquareSection*>(base + h->squareSectionOffset);
  std::map<int, int> levels;
  std::set<std::string> semantics, textures;
  long long groups = 0, onlays = 0, triangles = 0, vertices = 0;
  // Each record's offset is relative to its parent: squares to the section, semantic groups to
  // their square, and onlays to their group.
  for (int i = 0; i < section->count; ++i) {
    const auto* s = reinterpret_cast<const OnLaySquareSection::Square*>(
        reinterpret_cast<const char*>(section) + section->squareOffset(i));
    // levels maps each level to its square count. std::map keeps the levels ascending in both
    // outputs.
    ++levels[s->level];
    for (int j = 0; j < s->semanticCount; ++j) {
      const auto* g = reinterpret_cast<const OnLaySquareSection::Semantic*>(
          reinterpret_cast<const char*>(s) + s->semanticOffset(j));
      // Every semantic group is counted, but the semantics set gains only names it hasn't seen
      // yet.
      ++groups;
      semantics.insert(name(g->name, sizeof g->name));
      for (int k = 0; k < g->onlayCount; ++k) {
        const auto* o = reinterpret_cast<const OnLaySquareSection::OnLay*>(
            reinterpret_cast<const char*>(g) + g->onlayOffset(k));
        ++onlays;
        // Face and vertex counts are summed in long long across all onlays.
        triangles += o->faceCount;
        vertices += o->vertexCount;
        textures.insert(name(o->texture, sizeof o->texture));
      }
    }
  }
  // Textures appear only as a count of distinct names, while semantics appear as the full sorted
  // list.
  if (json) {
    std::printf("{\"file\": %s, \"format\": \"onlay\", \"version\": %d, \"bytes\": %u, \"squares\": %d,\n \"levels\": [",
                jsonString(path).c_str(), h->version, file.getSize(), section->count);
    bool first = true;
    for (const auto& [level, count] : levels) {
      std::printf("%s{\"level\": %d, \"squares\": %d}", first ? "" : ", ", level, count);
      first = false;
    }
    std::printf("],\n \"groups\": %lld, \"onlays\": %lld, \"triangles\": %lld, \"vertices\": %lld, \"textures\": %zu,\n"
                " \"semantics\": [%s]}\n",
                groups, onlays, triangles, vertices, textures.size(), joined(semantics, true).c_str());
    return 0;
  }
  std::printf("%s: onlay file, version %d, %u bytes\n", path.c_str(), h->version, file.getSize());
  std::printf("squares   %d\n", section->count);
  for (const auto& [level, count] : levels)
    std::printf("  level %d: %d%s\n", level, count, level == 2 ? " regions" : level < 0 || level > 2 ? " (not loaded)" : "");
  std::printf("onlays    %lld in %lld groups; %lld triangles, %lld vertices, %zu textures\n", onlays, groups, triangles,
              vertices, textures.size());
  std::printf("semantics %zu: %s\n", semantics.size(), joined(semantics, false).c_str());
  return 0;
}

// Complex onlay files.

using Header = onlay2::OnLayFileHeader;

bool recogniseComplex(const unsigned char* data, size_t size, const std::string&) {
  // Only the version word is compared here; the structural check runs only in verifyComplex.
  return firstWord(data, size) == Header::kVersion;
}

bool verifyComplex(const misc::mmf& file, KindFault& out) {
  onlay2::ComplexFault f;
  if (onlay2::OnLayFileImpl::Verify(file.getData(), file.getSize(), &f)) return true;
  out.what = f.what;
  out.offset = f.offset;
  return false;
}

int infoComplex(const std::string& path, const misc::mmf& file, bool json) {
  const auto& h = *reinterpret_cast<const Header*>(file.getData());
  std::map<int, int> levels;
  long long groups = 0, triangles = 0, vertices = 0;
  // Each square adds the counts of its group, face and vertex tables, without opening any group.
  for (const Header::Square& s : h.squares) {
    ++levels[s.level];
    groups += s.groups.count();
    triangles += s.faces.count();
    vertices += s.vertices.count();
  }
  if (json) {
    std::printf("{\"file\": %s, \"format\": \"complex onlay\", \"version\": %d, \"bytes\": %u, \"squares\": %d,\n",
                jsonString(path).c_str(), h.version, file.getSize(), h.squares.count());
    std::printf(" \"groups\": %lld, \"triangles\": %lld, \"vertices\": %lld,\n \"textures\": [", groups, triangles, vertices);
    for (int i = 0; i < h.textures.count(); ++i) {
      const Header::Texture& t = h.textures[static_cast<size_t>(i)];
      // A comma comes before every texture object except the first, as in the other JSON lists.
      std::printf("%s\n  {\"kind\": %s, \"semantic\": %s, \"texture\": %s}", i ? "," : "",
                  jsonString(name(t.kind, Header::kNameSize)).c_str(), jsonString(name(t.semantic, Header::kNameSize)).c_str(),
                  jsonString(name(t.texture, Header::kNameSize)).c_str());
    }
    std::printf("]}\n");
    return 0;
  }
  std::printf("%s: complex onlay file, version %d, %u bytes\n", path.c_str(), h.version, file.getSize());
  std::printf("squares   %d\n", h.squares.count());
  for (const auto& [level, count] : levels) std::printf("  level %d: %d\n", level, count);
  std::printf("batches   %lld groups; %lld triangles, %lld vertices\n", groups, triangles, vertices);
  std::printf("textures  %d\n", h.textures.count());
  for (const Header::Texture& t : h.textures)
    std::printf("  %-9s %-32s %s\n", name(t.kind, Header::kNameSize).c_str(), name(t.semantic, Header::kNameSize).c_str(),
                name(t.texture, Header::kNameSize).c_str());
  return 0;
}

// This file makes two registrations, one for the first-generation kind and one for the complex
// kind, each with its own recogniser, printer and verifier.
const FileKindRegistrar olo({"onlay", 29, recogniseOlo, infoOlo, verifyOlo});
const FileKindRegistrar complex({"complex onlay", 12, recogniseComplex, infoComplex, verifyComplex});

}  // namespace

}  // namespace tool

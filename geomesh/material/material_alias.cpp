/*
 * Builds the renderer strings of material aliases and opens alias files. FromString splits a text
 * such as "ab{2}c{0}d" into the template "abcd" and slots (position 2, index 2) and (position 3,
 * index 0). ToString puts the "{index}" marks back into the template, and BuildString puts the
 * material's type-1 parameter texts there instead. Each of them writes through Out, which records
 * any cut. BuildGeometryString then replaces a "$" with the geometry pointer. Open maps the file,
 * checks its version and runs Verify before any alias is read through getAlias.
 */
#include "geomesh/material/material_alias.h"

#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "misc/verify.h"

namespace material {

namespace {

using ParameterPosition = MaterialAlias::RealMaterial::ParameterPosition;
constexpr size_t kTemplate = MaterialAlias::RealMaterial::kTemplateSize;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalNoCase(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
    if (a[i] == 0) return true;
  }
  return b[n] == 0;  // a full-length name matches only a text of the same length
}

// Appends to a bounded buffer; remembers when something did not fit.
struct Out {
  char* buffer;
  size_t size;  // capacity with the terminator, > 0
  size_t length = 0;
  bool cut = false;

  void append(const char* text, size_t n) {
    // room excludes the terminator byte; append keeps length at most size - 1. Example: size 8
    // with 5 used leaves room 2, so appending 4 bytes copies 2 and sets cut.
    size_t room = size - 1 - length;
    if (n > room) {
      n = room;
      cut = true;
    }
    std::memcpy(buffer + length, text, n);
    length += n;
    buffer[length] = 0;
  }
};

// The number after "{" as atoi reads it, kept within int.
int32_t slotNumber(const char* p) {
  // strtol stops at the first non-digit, so "{12}" gives 12 and "{x}" gives 0; the clamp keeps
  // values beyond the int32 range from wrapping.
  long v = std::strtol(p, nullptr, 10);
  return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v));
}

}  // namespace

MaterialAlias::RealMaterial::RealMaterial()
    : name{}, materialTemplate{}, geometryTemplate{"lgeom $"}, flag(1), word{}, byte(0) {
  setWord(-1);
}

int16_t MaterialAlias::RealMaterial::getWord() const {
  int16_t v;
  // word sits at the odd offset 305, so it is read and written through memcpy rather than as an
  // int16.
  std::memcpy(&v, word, 2);
  return v;
}

void MaterialAlias::RealMaterial::setWord(int16_t value) { std::memcpy(word, &value, 2); }

bool MaterialAlias::RealMaterial::FromString(const char* source, misc::mmf_write& image,
                                             char* tmpl, misc::vector<ParameterPosition>& slots) {
  if (tmpl == nullptr) return false;
  std::vector<ParameterPosition> found;
  size_t length = 0;
  bool fits = true;
  for (const char* p = source ? source : ""; *p != 0;) {
    if (*p == '{') {
      // The position is the template length reached so far, so the slot sits between the
      // characters kept before and after it.
      found.push_back(ParameterPosition{static_cast<int32_t>(length), slotNumber(p + 1)});
      const char* close = std::strchr(p, '}');
      p = close != nullptr ? close + 1 : p + std::strlen(p);  // an open slot ends the text
      continue;
    }
    // One byte is kept for the terminator; the break also ends the scan, so slots after the cut
    // point are not recorded.
    if (length + 1 >= kTemplate) {
      fits = false;
      break;
    }
    tmpl[length++] = *p++;
  }
  tmpl[length] = 0;
  int n = static_cast<int>(found.size());
  // This returns before allocate, so existing slot entries are left as they were.
  if (!slots.empty() && slots.count() != n) return false;
  slots.allocate(n, image);
  for (int i = 0; i < n; ++i) slots[static_cast<size_t>(i)] = found[static_cast<size_t>(i)];
  return fits;
}

bool MaterialAlias::RealMaterial::ToString(char* buffer, long size, const char* tmpl,
                                           const misc::vector<ParameterPosition>& slots) {
  if (buffer == nullptr || size <= 0 || tmpl == nullptr) return false;
  Out out{buffer, static_cast<size_t>(size)};
  out.append("", 0);
  size_t length = strnlen(tmpl, kTemplate);
  size_t at = 0;
  for (int i = 0; i < slots.count(); ++i) {
    const ParameterPosition& s = slots[static_cast<size_t>(i)];
    // Positions are clamped into [0, length], and a slot at or before the last one adds no
    // template text, so reads stay inside the template. Example: "abcd" with slots (2, 2) and (3,
    // 0) gives "ab{2}c{0}d".
    size_t pos = s.position < 0 ? 0 : static_cast<size_t>(s.position);
    if (pos > length) pos = length;
    if (pos > at) {
      out.append(tmpl + at, pos - at);
      at = pos;
    }
    char slot[16];
    // 16 bytes hold even "{-2147483648}" and its terminator.
    int n = std::snprintf(slot, sizeof slot, "{%d}", static_cast<int>(s.index));
    out.append(slot, static_cast<size_t>(n));
  }
  out.append(tmpl + at, length - at);
  return !out.cut;
}

bool MaterialAlias::RealMaterial::BuildString(const Material* material, char* buffer, long size,
                                              const char* tmpl,
                                              const misc::vector<ParameterPosition>& slots) {
  if (buffer == nullptr || size <= 0 || tmpl == nullptr) return false;
  Out out{buffer, static_cast<size_t>(size)};
  out.append("", 0);
  size_t length = strnlen(tmpl, kTemplate);
  size_t at = 0;
  int count = material != nullptr ? material->params.count() : 0;
  for (int i = 0; i < slots.count(); ++i) {
    const ParameterPosition& s = slots[static_cast<size_t>(i)];
    size_t pos = s.position < 0 ? 0 : static_cast<size_t>(s.position);
    if (pos > length) pos = length;
    if (pos > at) {
      out.append(tmpl + at, pos - at);
      at = pos;
    }
    if (s.index < 0 || s.index >= count) return false;
    const Material::Parameter& p = material->params[static_cast<size_t>(s.index)];
    if (p.type != 1) return false;
    // p.ToString writes at most room - 1 characters and a terminator into the rest of the buffer,
    // and its count advances length; cut is set when the full text was longer than that.
    size_t room = out.size - out.length;
    size_t wanted = strnlen(p.text, sizeof p.text);
    out.length += static_cast<size_t>(p.ToString(out.buffer + out.length, static_cast<long>(room)));
    if (wanted > room - 1) out.cut = true;
  }
  out.append(tmpl + at, length - at);
  return !out.cut;
}

bool MaterialAlias::RealMaterial::BuildMaterialString(const Material* material, char* buffer,
                                                      long size) const {
  return BuildString(material, buffer, size, materialTemplate, materialSlots);
}

bool MaterialAlias::RealMaterial::BuildGeometryString(const Material* material,
                                                      const void* geometry, char* buffer,
                                                      long size) const {
  char text[1024];
  // The filled template goes to a local 1024-byte buffer first so that the "$" can be replaced
  // afterwards; a result longer than 1023 characters fails here.
  if (!BuildString(material, text, sizeof text, geometryTemplate, geometrySlots)) return false;
  if (buffer == nullptr || size <= 0) return false;
  Out out{buffer, static_cast<size_t>(size)};
  out.append("", 0);
  // Only the first "$" is replaced. Example: "lgeom $" with geometry at 0x1a2b gives "lgeom 1a2b".
  if (const char* dollar = std::strchr(text, '$')) {
    // The whole pointer: 64 bits here, never cut to 32.
    char hex[32];
    int n = std::snprintf(hex, sizeof hex, "%" PRIxPTR, reinterpret_cast<uintptr_t>(geometry));
    out.append(text, static_cast<size_t>(dollar - text));
    out.append(hex, static_cast<size_t>(n));
    out.append(dollar + 1, std::strlen(dollar + 1));
  } else {
    out.append(text, std::strlen(text));
  }
  return !out.cut;
}

MaterialAlias::MaterialAlias() : name{}, key{}, description{}, flags(0), pad_{}, word(0) {}

MaterialAliasFile::MaterialAliasFile() : version(kVersion) {}

namespace {

// Lists of real materials that several aliases name, or that overlap, are checked once.
bool verifyReal(const misc::verifier& v, const misc::vector<MaterialAlias::RealMaterial>& list,
                misc::each_once<MaterialAlias::RealMaterial>& seen) {
  if (!v.elements(list)) return false;
  return seen.visit(list.data(), list.count(), [&v](const MaterialAlias::RealMaterial& r) {
    return v.elements(r.materialSlots) && v.elements(r.geometrySlots);
  });
}

}  // namespace

MaterialAliasFile* MaterialAliasFile::Open(const char* path, misc::mmf& file) {
  if (!file.Open(path, true)) return nullptr;
  MaterialAliasFile* header;
  file.get(0, header, "MaterialAliasFile");
  // Verify runs only after the version matches; either failure gives null, though the mapping
  // stays open in file.
  if (header->version != kVersion || !Verify(header, misc::verifier(file))) return nullptr;
  return header;
}

bool MaterialAliasFile::Verify(const MaterialAliasFile* header, const misc::verifier& v) {
  if (!v.record(header) || !v.elements(header->aliases)) return false;
  misc::each_once<MaterialAlias::RealMaterial> seen;
  // The two real-material lists and paramSources of every alias are checked; the first failure
  // ends the check.
  for (const MaterialAlias& a : header->aliases) {
    if (!verifyReal(v, a.realMaterials, seen) || !v.elements(a.paramSources) ||
        !verifyReal(v, a.moreMaterials, seen))
      return false;
  }
  return true;
}

MaterialAlias* MaterialAliasFile::getAlias(const char* key) const {
  if (key == nullptr) return nullptr;
  // A linear scan in file order, comparing at most the 32 bytes of each key.
  for (MaterialAlias& a : aliases)
    if (equalNoCase(a.key, key, sizeof a.key)) return &a;
  return nullptr;
}

}  // namespace material

/*
 * Implements the fixed-size Material record: bounded name copies, a case-insensitive ordering and
 * copying into a file image. copyName zero-fills each 32-byte field before copying, so every byte
 * of a stored name is defined. operator< builds on compareNoCase, and through
 * Pred_MaterialPointers it lets a MaterialSet keep one entry per distinct value. WriteMaterials
 * then places one copy of each entry in the image and records it in the map.
 */
#include "geomesh/material/material.h"

#include <cstring>
#include <new>

namespace material {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares two names of at most n bytes without regard to letter case: <0, 0 or >0.
int compareNoCase(const char* a, const char* b, size_t n) {
  // Stops at the first differing byte or at a shared terminator, so bytes after the end of equal
  // names are ignored; with n = 32 a name filling all 32 bytes is compared in full. Example:
  // "Grass" and "GRASS" lower to the same bytes and meet the terminator at index 5, giving 0.
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(lower(a[i]));
    unsigned char y = static_cast<unsigned char>(lower(b[i]));
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
  return 0;
}

void copyName(char (&to)[32], const char* from) {
  // Zeroing the whole field first leaves no stale bytes behind a shorter name.
  std::memset(to, 0, sizeof to);
  // Up to 32 characters; a name of exactly 32 has no terminator.
  if (from != nullptr) std::memcpy(to, from, strnlen(from, sizeof to));
}

}  // namespace

int Material::Parameter::ToString(char* buffer, long size) const {
  if ((type != 1 && type != 2) || buffer == nullptr || size <= 0) return 0;
  size_t n = strnlen(text, sizeof text);
  // Example: size 5 and a 20-character text give n = 4, so four characters and a terminator are
  // written and the result is 4.
  if (n > static_cast<size_t>(size - 1)) n = static_cast<size_t>(size - 1);
  std::memcpy(buffer, text, n);
  buffer[n] = 0;
  return static_cast<int>(n);
}

void Material::Parameter::setText(const char* value) { copyName(text, value); }

Material::Material() {
  std::memset(mat, 0, sizeof mat);
  std::memset(sem, 0, sizeof sem);
}

Material::Material(const char* m, const char* s) {
  copyName(mat, m);
  copyName(sem, s);
}

void Material::setMat(const char* name) { copyName(mat, name); }

void Material::setSem(const char* name) { copyName(sem, name); }

void Material::CopyFrom(const Material& source, misc::mmf_write& image) {
  std::memcpy(mat, source.mat, sizeof mat);
  std::memcpy(sem, source.sem, sizeof sem);
  int n = source.params.count();
  params.allocate(n, image);
  if (params.count() < n) n = params.count();  // already allocated with fewer entries
  for (int i = 0; i < n; ++i) params[static_cast<size_t>(i)] = source.params[static_cast<size_t>(i)];
}

bool Material::operator<(const Material& other) const {
  if (int c = compareNoCase(mat, other.mat, sizeof mat)) return c < 0;
  if (int c = compareNoCase(sem, other.sem, sizeof sem)) return c < 0;
  int n = params.count(), m = other.params.count();
  if (n != m) return n > m;  // more parameters first
  for (int i = 0; i < n; ++i) {
    const Parameter& a = params[static_cast<size_t>(i)];
    const Parameter& b = other.params[static_cast<size_t>(i)];
    if (a.type != b.type) return a.type > b.type;  // larger type first
    if (int c = compareNoCase(a.text, b.text, sizeof a.text)) return c < 0;
  }
  return false;
}

void WriteMaterials(const MaterialSet& materials, misc::mmf_write& image, MaterialMap& written) {
  for (Material* source : materials) {
    Material* copy = new (image) Material();
    copy->CopyFrom(*source, image);
    written[source] = copy;
  }
}

}  // namespace material
